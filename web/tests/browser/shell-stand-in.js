// A recording stand-in for the object that the desktop shell injects into
// its pages (window.__QUORL_IPC__), installed before the page's scripts run.
// It answers the commands the pages use the way the shell does, records every
// call in window.__shell.calls, and lets a test deliver events with
// window.__shell.deliver(event, payload). install_update stays pending until
// the test settles it with window.__shell.failInstall(text).
// Used to check the pages' desktop behaviour inside a real browser engine;
// the real shell's window is exercised by the desktop end-to-end tests.
export function installShellStandIn({ label, monitor }) {
  let sink = null;
  let nextId = 1;
  let nick = '';
  const listeners = [];  // { id, event }
  let failInstall = null;
  const hex = (n) => Array.from({ length: n }, () => Math.floor(Math.random() * 16).toString(16)).join('');

  const answers = {
    'plugin:event|listen': ({ event }) => {
      const id = nextId++;
      listeners.push({ id, event });
      return id;
    },
    'plugin:event|unlisten': ({ id }) => {
      const at = listeners.findIndex((l) => l.id === id);
      if (at >= 0) listeners.splice(at, 1);
      return null;
    },
    'plugin:window|get_all_windows': () => ['main', ...window.__shell.extraWindows],
    'plugin:window|outer_position': () => ({ x: 100, y: 80 }),
    'plugin:window|outer_size': () => ({ width: 1100, height: 720 }),
    'plugin:window|monitor_from_point': () => monitor,
    'plugin:window|current_monitor': () => monitor,
    'plugin:window|is_fullscreen': () => false,
    'plugin:window|is_visible': () => window.__shell.visible,
    'plugin:window|show': () => { window.__shell.visible = true; return null; },
    'plugin:window|hide': () => { window.__shell.visible = false; return null; },
    'plugin:webview|create_webview_window': ({ options }) => {
      window.__shell.extraWindows.push(options.label);
      return null;
    },
    mesh_start: (args) => {
      nick = args.nick;
      return { id: 'a1b2c3d4e5f6' };
    },
    mesh_send: ({ chan, body, kind, replyTo }) => ({
      id: `n_${hex(12)}`, chan, nick, body, ts: new Date().toISOString().slice(0, 19) + 'Z', kind, reply_to: replyTo,
    }),
    check_for_updates: () => null,
    install_update: () => new Promise((_resolve, reject) => { failInstall = reject; }),
  };

  window.__shell = {
    calls: [],
    extraWindows: [],
    visible: true,
    deliver(event, payload) {
      for (const l of listeners.filter((x) => x.event === event)) sink?.({ event, id: l.id, payload });
    },
    listening: (event) => listeners.some((l) => l.event === event),
    failInstall: (text) => failInstall?.(text),
  };
  window.__QUORL_IPC__ = {
    metadata: { windowLabel: label, webviewLabel: label },
    setEventSink: (fn) => { sink = fn; },
    invoke(cmd, args) {
      window.__shell.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = answers[cmd];
      return Promise.resolve(answer ? answer(args ?? {}) : null);
    },
  };
}
