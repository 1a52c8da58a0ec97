// The page's one link to the native shell: the object that the shell injects
// into every page at document start (window.__QUORL_IPC__). No other module
// touches it. Whether the shell is present is decided once, when this module
// loads; in a plain browser every call here rejects and no event arrives.

import { errorText } from '../error-text.js';

const native = globalThis.__QUORL_IPC__;
const present = Boolean(native && typeof native.invoke === 'function');

// listener id → handler(payload, event name); filled by listen() in event.js.
const handlers = new Map();

if (present && typeof native.setEventSink === 'function') {
  native.setEventSink(({ event, id, payload }) => {
    const handler = handlers.get(id);
    if (!handler) return;
    try {
      handler(payload, event);
    } catch (error) {
      console.error(`event ${event}: handler failed:`, error);
    }
  });
}

export function isDesktop() {
  return present;
}

// Sends a command; resolves with its JSON answer, rejects with an Error whose
// message is the shell's error text.
export async function invoke(cmd, args = {}) {
  if (!present) throw new Error(`the desktop shell is not present (${cmd})`);
  try {
    return await native.invoke(cmd, args);
  } catch (error) {
    throw new Error(errorText(error), { cause: error });
  }
}

// The label of the window that holds this page ("main", "notify"), or null.
export function currentLabel() {
  return present ? (native.metadata?.windowLabel ?? null) : null;
}

export function addHandler(id, handler) {
  handlers.set(id, handler);
}

export function removeHandler(id) {
  handlers.delete(id);
}
