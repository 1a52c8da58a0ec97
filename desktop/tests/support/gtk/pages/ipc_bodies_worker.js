// In a dedicated worker: sends the bodies that its first message asks for
// and posts the rows back.
import { sendBodies } from './ipc_bodies.js';

self.onmessage = async (event) => self.postMessage(await sendBodies(event.data));
