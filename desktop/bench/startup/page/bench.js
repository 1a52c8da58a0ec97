// The page's first command: through the framework's IPC in the application,
// as a request to the benchmark's server in a plain browser.
const ipc = window.__QUORL_IPC__;
if (ipc) {
  ipc.invoke('log', { line: 'bench first command' });
} else {
  fetch('/first-command');
}
