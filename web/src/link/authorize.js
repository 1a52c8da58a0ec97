// Asking the chat server for an approval code on the user's behalf.
import { kRequestKeys } from './link-request.js';

export const kAuthorizePath = '/api/auth/device-link/authorize';
const kDefaultFailure = 'could not approve';

// POSTs the request's keys (all but `state`, as received) with the session's
// bearer token. Resolves {code} on success or {error} with the server's error
// text (or "could not approve" when it gave none, or the request failed).
export async function requestApprovalCode(fetchImpl, token, request) {
  const body = Object.fromEntries(
    kRequestKeys.filter((key) => key !== 'state').map((key) => [key, request[key]]));
  let response;
  let answer;
  try {
    response = await fetchImpl(kAuthorizePath, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify(body),
      credentials: 'omit',
      cache: 'no-store',
    });
    answer = await response.json().catch(() => null);
  } catch {
    return { error: kDefaultFailure };
  }
  if (response.ok && typeof answer?.code === 'string') return { code: answer.code };
  const error = typeof answer?.error === 'string' && answer.error !== '' ? answer.error : kDefaultFailure;
  return { error };
}
