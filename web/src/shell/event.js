// Events between the pages and the shell: listen to one by name, emit one to
// every page or to the pages of one window.
import { addHandler, invoke, removeHandler } from './ipc.js';

// Resolves with a function that stops listening (it never throws).
export async function listen(event, handler) {
  const id = await invoke('plugin:event|listen', { event });
  addHandler(id, handler);
  return async () => {
    removeHandler(id);
    await invoke('plugin:event|unlisten', { event, id }).catch(() => {});
  };
}

export function emit(event, payload = null) {
  return invoke('plugin:event|emit', { event, payload });
}

export function emitTo(label, event, payload = null) {
  return invoke('plugin:event|emit_to', { target: label, event, payload });
}
