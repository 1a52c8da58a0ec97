// The main window's side of the benchmark: each measurement is a function of
// window.bench, which the benchmark calls through WebDriver; each answers
// what it saw. The second window (other.js) works on this one's word.
import { emitTo, listen, log, nextEvent, now, sleep } from './events.js';

const ipc = window.__QUORL_IPC__;

const echoOnce = async () => {
  const answer = await ipc.invoke('echo', { value: 1 });
  if (answer !== 1) throw new Error(`echo answered ${JSON.stringify(answer)}`);
};

const fetchOnce = async (expected) => {
  const response = await fetch('/small.txt', { cache: 'no-store' });
  const text = await response.text();
  if (response.status !== 200 || text !== expected) throw new Error(`the small file came back as ${response.status}: ${text}`);
};

// Milliseconds per call over `count` calls awaited one at a time: the page's
// clock ticks in whole milliseconds, shorter than one call.
const perCall = async (once, count) => {
  const start = performance.now();
  for (let i = 0; i < count; i += 1) await once();
  return (performance.now() - start) / count;
};

// `blocks` blocks of `perBlock` echo calls and as many fetches of the small
// file, interleaved (which goes first alternates), after `warmup` blocks of
// each that are not counted.
const roundTrips = async (blocks, perBlock, warmup, expected) => {
  const times = { echo: [], fetch: [] };
  const fetchSmall = () => fetchOnce(expected);
  for (let block = 0; block < warmup + blocks; block += 1) {
    const pair = [
      ['echo', echoOnce],
      ['fetch', fetchSmall],
    ];
    if (block % 2) pair.reverse();
    for (const [name, once] of pair) {
      const ms = await perCall(once, perBlock);
      if (block >= warmup) times[name].push(ms);
    }
  }
  return times;
};

const openOther = async (options) => {
  const ready = nextEvent('bench:other-ready');
  await ipc.invoke('plugin:webview|create_webview_window', { options: { label: 'other', url: 'other.html', ...options } });
  await ready;
  return true;
};

let pad = null;

// Builds the large string once (and times stringifying the command that
// carries it, which also makes it flat), then starts the second window's
// pings and lets them run for `baselineMs` alone.
const prepareLarge = async (bytes, interval, baselineMs) => {
  if (pad === null || pad.length !== bytes) pad = 'x'.repeat(bytes);
  const start = performance.now();
  const bodyBytes = JSON.stringify({ cmd: 'echo', args: { value: 1, pad } }).length;
  const stringifyMs = performance.now() - start;
  await emitTo('other', 'bench:ping-start', { interval });
  await sleep(baselineMs);
  return { bodyBytes, stringifyMs };
};

const sendLarge = async () => {
  const start = now();
  const answer = await ipc.invoke('echo', { value: 1, pad });
  return { start, end: now(), answer };
};

// The same string as the body of a plain POST, without the view's token, to
// `path` of this origin.
const postLarge = async (path) => {
  const start = now();
  const response = await fetch(`${location.origin}${path}`, { method: 'POST', body: pad });
  const text = await response.text();
  return { start, end: now(), status: response.status, text };
};

// Lets the pings run `afterMs` more, stops them and answers them.
const collectPings = async (afterMs) => {
  await sleep(afterMs);
  const pings = nextEvent('bench:pings');
  await emitTo('other', 'bench:ping-stop', null);
  return (await pings).pings;
};

// The burst's events that reached this page: {index, length}.
let received = [];

// Has the second window send `count` events of `bytes` characters to this
// one, and stays busy for `busyMs` meanwhile, so that this page asks for
// nothing. Answers which events arrived.
const stall = async (count, bytes, busyMs) => {
  received = [];
  const sent = nextEvent('bench:burst-sent');
  await emitTo('other', 'bench:burst-go', { count, bytes });
  const busyStart = now();
  while (now() - busyStart < busyMs) {
    // busy: no task of this page runs, and no request for events is made
  }
  const busyEnd = now();
  const burst = await sent;
  return { received, busyStart, busyEnd, burst };
};

window.bench = { roundTrips, openOther, prepareLarge, sendLarge, postLarge, collectPings, stall };

await listen('bench:other-ready', () => {});
await listen('bench:pings', () => {});
await listen('bench:burst-sent', () => {});
await listen('bench:burst', ({ index, data }) => received.push({ index, length: data.length }));
await log('ready window=main');
