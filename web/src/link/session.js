// The browser's sign-in to this chat server, as the web client keeps it: the
// JSON {token, server} under the web storage key "quorl.session" of the
// server's own origin.
import { getItem } from '../settings/storage.js';

export const kSessionKey = 'quorl.session';

// The stored session's bearer token, or null when there is none (nothing
// stored, not JSON, no non-empty text token).
export function storedSessionToken(storage) {
  const text = storage ? getItem(storage, kSessionKey) : null;
  if (text === null) return null;
  try {
    const session = JSON.parse(text);
    return typeof session?.token === 'string' && session.token !== '' ? session.token : null;
  } catch {
    return null;
  }
}
