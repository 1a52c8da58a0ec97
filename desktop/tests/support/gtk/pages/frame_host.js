// Embeds http://127.0.0.1:<port>/frame.html (the test's server), whose script
// tries to reach the native side from inside the frame.
const port = new URLSearchParams(location.search).get('port');
const frame = document.createElement('iframe');
frame.src = `http://127.0.0.1:${port}/frame.html`;
document.body.append(frame);
await window.__QUORL_IPC__.invoke('log', { line: 'frame host ready' });
