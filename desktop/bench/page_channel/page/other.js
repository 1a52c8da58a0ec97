// The second window: on the main window's word, sends `echo` every few
// milliseconds and records how long each answer took, or emits a burst of
// large events to the main window.
import { emitTo, listen, log, now } from './events.js';

const ipc = window.__QUORL_IPC__;

// [sent at, milliseconds to the answer or null, the answer was right or why it failed]
const pings = [];
const outstanding = new Set();
let timer = null;

const ping = () => {
  const sentAt = now();
  const value = pings.length;
  const record = [sentAt, null, 'unanswered'];
  pings.push(record);
  const call = ipc.invoke('echo', { value }).then(
    (answer) => {
      record[1] = now() - sentAt;
      record[2] = answer === value ? true : `answered ${JSON.stringify(answer)}`;
    },
    (error) => {
      record[2] = `failed: ${error}`;
    },
  );
  outstanding.add(call);
  call.finally(() => outstanding.delete(call));
};

const startPinging = ({ interval }) => {
  pings.length = 0;
  timer = setInterval(ping, interval);
};

const stopPinging = async () => {
  clearInterval(timer);
  await Promise.all([...outstanding]);
  await emitTo('main', 'bench:pings', { pings });
};

// `count` events of `bytes` characters each to the main window, one after the
// other, then when they went.
const burst = async ({ count, bytes }) => {
  const data = 'x'.repeat(bytes);
  const start = now();
  const failed = [];
  for (let index = 0; index < count; index += 1) {
    await emitTo('main', 'bench:burst', { index, data }).catch((error) => failed.push(`${index}: ${error}`));
  }
  const end = now();
  await log('burst sent');
  await emitTo('main', 'bench:burst-sent', { start, end, failed });
};

await listen('bench:ping-start', startPinging);
await listen('bench:ping-stop', stopPinging);
await listen('bench:burst-go', burst);
await log('ready window=other');
await emitTo('main', 'bench:other-ready', null);
