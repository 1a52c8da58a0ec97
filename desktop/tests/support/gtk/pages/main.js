// Tells the native side that the page runs, with what the framework told the
// page about itself.
const ipc = window.__QUORL_IPC__;
const { windowLabel, webviewLabel } = ipc.metadata;
await ipc.invoke('log', { line: `ready window=${windowLabel} webview=${webviewLabel} origin=${location.origin}` });
document.getElementById('status').textContent = 'ready';
