// Loads the real page-side shell module against a stand-in for the object the
// native shell injects (window.__QUORL_IPC__): the stand-in records every
// call, answers from a table, and delivers events to the listeners that the
// page registered.
import { vi } from 'vitest';

const kMonitor = {
  name: 'screen', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } }, scaleFactor: 1,
};

// answers: command → value, or function(args) returning a value or a Promise
// (a rejected Promise stands for the shell's error text).
export function createNative({ label = 'main', answers = {} } = {}) {
  let sink = null;
  let nextId = 1;
  const listeners = [];
  const calls = [];
  const table = {
    'plugin:event|listen': ({ event }) => {
      const id = nextId++;
      listeners.push({ id, event });
      return id;
    },
    'plugin:event|unlisten': ({ id }) => {
      listeners.splice(listeners.findIndex((l) => l.id === id), 1);
      return null;
    },
    'plugin:window|get_all_windows': () => ['main'],
    'plugin:window|outer_position': () => ({ x: 0, y: 0 }),
    'plugin:window|outer_size': () => ({ width: 1200, height: 800 }),
    'plugin:window|monitor_from_point': () => kMonitor,
    'plugin:window|current_monitor': () => kMonitor,
    ...answers,
  };
  return {
    metadata: { windowLabel: label, webviewLabel: label },
    setEventSink(fn) {
      sink = fn;
    },
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = table[cmd];
      return typeof answer === 'function' ? answer(args) : (answer ?? null);
    },
    deliver(event, payload) {
      for (const l of listeners.filter((x) => x.event === event)) sink?.({ event, id: l.id, payload });
    },
    listening: (event) => listeners.filter((l) => l.event === event).length,
    calls,
    argsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    commands: () => calls.map((c) => c.cmd),
  };
}

// A fresh copy of src/shell that found `native` (or, with null, no shell).
export async function loadShell(native) {
  vi.resetModules();
  if (native) globalThis.__QUORL_IPC__ = native;
  try {
    return await import('../../src/shell/index.js');
  } finally {
    delete globalThis.__QUORL_IPC__;
  }
}

// Lets queued promise callbacks run.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A page log that keeps its lines.
export function recordingLog() {
  const lines = [];
  return {
    lines,
    info: (text) => lines.push(`info ${text}`),
    warn: (text) => lines.push(`warn ${text}`),
  };
}
