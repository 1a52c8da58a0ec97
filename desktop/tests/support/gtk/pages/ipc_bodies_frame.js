// In a frame: sends the bodies that its address asks for
// (?marker=…&modes=cors,no-cors&origin=…) and posts the rows to its parent.
import { sendBodies } from './ipc_bodies.js';

const query = new URLSearchParams(location.search);
const rows = await sendBodies({
  marker: query.get('marker'),
  modes: query.get('modes').split(','),
  origin: query.get('origin'),
});
parent.postMessage(rows, '*');
