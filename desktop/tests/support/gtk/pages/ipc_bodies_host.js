// Sends request bodies of every kind to the page channel's addresses
// (ipc_bodies.js) from this page, from a frame it embeds, or from a worker of
// its origin, and answers the rows that each sender reports. Served from the
// application's origin and from the tests' loopback servers alike.
import { sendBodies } from './ipc_bodies.js';

// A frame at `src` (an ipc_bodies_frame.html) posts its rows back once.
const inFrame = (src) =>
  new Promise((resolve) => {
    const frame = document.createElement('iframe');
    const heard = (event) => {
      if (event.source !== frame.contentWindow) return;
      removeEventListener('message', heard);
      frame.remove();
      resolve(event.data);
    };
    addEventListener('message', heard);
    frame.src = src;
    document.body.append(frame);
  });

const inWorker = (options) =>
  new Promise((resolve, reject) => {
    const worker = new Worker('ipc_bodies_worker.js', { type: 'module' });
    worker.onmessage = (event) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = (event) => reject(new Error(`the worker failed: ${event.message}`));
    worker.postMessage(options);
  });

window.ipcBodies = { here: sendBodies, inFrame, inWorker };
