// What both windows of the benchmark share: events by name, and the clock.
const ipc = window.__QUORL_IPC__;

// Milliseconds on the wall clock, comparable between windows (the page's
// clock ticks in whole milliseconds).
export const now = () => performance.timeOrigin + performance.now();

const handlers = new Map();
ipc.setEventSink(({ event, payload }) => {
  const handler = handlers.get(event);
  if (handler) handler(payload);
});

// Calls `handler` with the payload of every `event` that reaches this page.
export const listen = (event, handler) => {
  handlers.set(event, handler);
  return ipc.invoke('plugin:event|listen', { event });
};

// The payload of the next `event` that reaches this page (which listens to it already).
export const nextEvent = (event) =>
  new Promise((resolve) => {
    const previous = handlers.get(event);
    handlers.set(event, (payload) => {
      handlers.set(event, previous);
      resolve(payload);
    });
  });

export const emitTo = (target, event, payload) => ipc.invoke('plugin:event|emit_to', { target, event, payload });

export const log = (line) => ipc.invoke('log', { line });

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
