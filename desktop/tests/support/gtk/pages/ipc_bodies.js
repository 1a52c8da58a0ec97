// Sends to both addresses of the page channel what a script other than the
// page's own can send: every kind of request body, without headers and with
// the channel's headers guessed, in the fetch modes asked for. A body that
// carries text carries a real command, {"cmd":"log","args":{"line":<its
// marker>}}, which would print "page: <marker>" had it run. Runs in a page,
// a frame or a worker; answers one row per request: {path, kind, headers,
// mode, seen}.
const PATHS = ['/__ipc', '/__ipc/events'];

const encode = (text) => new TextEncoder().encode(text);
const formWith = (value) => {
  const form = new FormData();
  form.append('message', value);
  return form;
};

// [kind, the body for a message's text]
const BODIES = [
  ['no body', () => undefined],
  ['string', (text) => text],
  ['Uint8Array', (text) => encode(text)],
  ['Blob', (text) => new Blob([text], { type: 'application/json' })],
  ['empty Blob', () => new Blob([])],
  ['File', (text) => new File([text], 'message.json', { type: 'application/json' })],
  ['FormData text', (text) => formWith(text)],
  ['FormData file', (text) => formWith(new File([text], 'message.json'))],
  ['URLSearchParams', (text) => new URLSearchParams({ message: text })],
  [
    'ReadableStream',
    (text) =>
      new ReadableStream({
        start(controller) {
          controller.enqueue(encode(text));
          controller.close();
        },
      }),
  ],
];

const randomHex = () =>
  Array.from(crypto.getRandomValues(new Uint32Array(4)), (word) => word.toString(16).padStart(8, '0')).join('');

// The channel's own headers, with a guessed token.
const guessedHeaders = (path) => ({
  'X-IPC-Token': randomHex(),
  'X-IPC-Document': randomHex(),
  [path === '/__ipc' ? 'X-IPC-Call' : 'X-IPC-Next']: '0',
});

const outcome = async (request) => {
  try {
    const response = await request;
    if (response.type === 'opaque') return 'opaque';
    return `${response.status} ${await response.text()}`;
  } catch (error) {
    // The engine refuses some bodies before sending anything (a stream).
    if (error && error.name === 'NotSupportedError') return 'not supported by the engine';
    return `failed: ${error && error.message}`;
  }
};

const sendOne = (origin, path, kind, body, headers, mode) => {
  const init = { method: 'POST', mode, body };
  if (headers === 'guessed') init.headers = guessedHeaders(path);
  if (kind === 'ReadableStream') init.duplex = 'half';
  return outcome(fetch(origin + path, init));
};

// options: {marker, modes: ['cors', 'no-cors', …], origin: 'quorl://localhost'}
export const sendBodies = async ({ marker, modes, origin }) => {
  const rows = [];
  for (const mode of modes) {
    for (const headers of ['none', 'guessed']) {
      for (const path of PATHS) {
        for (const [kind, bodyOf] of BODIES) {
          const line = `${marker}/${mode}/${headers}${path}/${kind}`;
          const body = bodyOf(JSON.stringify({ cmd: 'log', args: { line } }));
          rows.push({ path, kind, headers, mode, seen: await sendOne(origin, path, kind, body, headers, mode) });
        }
      }
    }
  }
  return rows;
};
