// The framework's page side of the IPC (see desktop/framework/IPC.md), injected
// by the gtk backend at document start into the top frame of every page. The
// native side fills in the placeholders below: the application's name of the
// IPC object, and this view's labels, token, the two addresses it answers and
// the names of the headers it reads.
// Defines the IPC object window[IPC_OBJECT]; only the application's own
// page-side module uses it.
//
// Every request is a POST that names the view's token, this document and the
// number of the next message this page expects, in headers; a body, when
// there is one, is text and nothing else (the native side reads no other
// kind). Commands go to the commands address in batches, one batch at a time:
// the calls made while one is on its way go in the next. A long batch goes in
// parts, one request each, the next once the previous one is answered. Each
// request but a refusal is answered with every message the native side keeps
// for the page (the answers to its calls and the events, numbered in the
// order given): a batch's own answers come back with its last part, and one
// request at a time waits at the events address for the rest. The page takes
// each number once, in order, whichever answer brings it.
// A request that failed on the way (the engine abandons a page's requests
// when a navigation starts, also one that is then refused and leaves the page
// where it is) is made again, later each time it fails; the native side runs
// each call once and keeps each message until the page has asked past it.
(() => {
  'use strict';
  const IPC_OBJECT = '@IPC_OBJECT@';
  const start = '@VIEW@';
  if (typeof start !== 'object' || Object.prototype.hasOwnProperty.call(window, IPC_OBJECT)) return;

  // Taken now, before any page script runs, so a page that replaces them
  // cannot break the channel for itself by accident.
  const send = window.fetch.bind(window);
  const readText = Function.prototype.call.bind(Response.prototype.text);
  const statusOf = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Response.prototype, 'status').get);
  const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  const later = window.setTimeout.bind(window);
  const soon = window.queueMicrotask.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseOf = Promise;
  const { token, commands, events, headers: names, maxBatchCalls, partChars } = start;
  const charCodeAt = Function.prototype.call.bind(String.prototype.charCodeAt);
  const sliceText = Function.prototype.call.bind(String.prototype.slice);

  // A new task, once the microtasks of the one running now have run.
  const tasks = new MessageChannel();
  const postToPort = Function.prototype.call.bind(MessagePort.prototype.postMessage);
  const inNewTask = () => postToPort(tasks.port2, null);

  // This document's id: the native side tells it from the one before it.
  const documentId = (() => {
    const words = crypto.getRandomValues(new Uint32Array(4));
    let id = '';
    for (let i = 0; i < words.length; i += 1) id += words[i].toString(16).padStart(8, '0');
    return id;
  })();

  const errorText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  const nextDelay = (delay) => Math.min(Math.max(delay * 2, 50), 5000);

  // The number of the next message this page expects.
  let expected = 0;

  // Resolves with the answer's status and text; rejects when the request
  // failed on the way. The options and headers have no prototype: fetch()
  // reads what an object lacks through it, and a getter there would see the
  // token.
  const post = (address, more, body) => {
    const headers = { __proto__: null, [names.token]: token, [names.document]: documentId };
    headers[names.next] = String(expected);
    for (const name in more) headers[name] = more[name];
    return send(address, { __proto__: null, method: 'POST', headers, body }).then((response) =>
      readText(response).then((text) => ({ status: statusOf(response), text })),
    );
  };

  // Calls waiting for their answers, by number.
  const pending = { __proto__: null };

  const settle = (call, message) => {
    const waiting = pending[call];
    if (!waiting) return;
    delete pending[call];
    if (hasOwn(message, 'error')) waiting.reject(errorText(message.error));
    else waiting.resolve(message.value);
  };

  let sink = null;
  const setEventSink = (fn) => {
    sink = typeof fn === 'function' ? fn : null;
  };

  const deliver = (message) => {
    if (!sink) return;
    try {
      sink(message);
    } catch (error) {
      // The sink's fault is the page's to see, not the sender's.
      window.reportError(error);
    }
  };

  // Native → page, in order. After an answer, what follows waits for a task
  // of its own: the page's reactions to the answer (a listener id it records,
  // say) run first, as they would had the answer come alone.
  const received = [];
  let taken = 0;
  let answered = false;
  const deliverReceived = () => {
    answered = false;
    while (taken < received.length) {
      const message = received[taken];
      const isAnswer = hasOwn(message, 'call');
      if (answered && !isAnswer) {
        inNewTask();
        return;
      }
      received[taken] = undefined;
      taken += 1;
      if (isAnswer) {
        answered = true;
        settle(message.call, message);
      } else {
        deliver(message);
      }
    }
    received.length = 0;
    taken = 0;
  };
  tasks.port1.onmessage = deliverReceived;

  // Takes the messages of an answer that this page has not had. True when
  // delivering them is left to a task already on its way.
  const accept = (text) => {
    const scheduled = taken < received.length;
    const { messages } = parse(text);
    for (let i = 0; i < messages.length; i += 1) {
      const number = messages[i][0];
      if (number < expected) continue;
      expected = number + 1;
      received[received.length] = messages[i][1];
    }
    return scheduled;
  };

  // Page → native. The texts of the calls not sent yet, by number: those from
  // unsentFrom to nextCall.
  const unsent = { __proto__: null };
  let unsentFrom = 0;
  let nextCall = 0;
  let sending = false;
  let sendingSoon = false;

  // A batch's text in parts of at most partChars characters, none of them
  // cut between the two halves of a character.
  const partsOf = (text) => {
    if (text.length <= partChars) return [text];
    const parts = [];
    for (let at = 0; at < text.length; ) {
      let end = Math.min(at + partChars, text.length);
      const before = charCodeAt(text, end - 1);
      if (end < text.length && before >= 0xd800 && before <= 0xdbff) end -= 1;
      parts[parts.length] = sliceText(text, at, end);
      at = end;
    }
    return parts;
  };

  // Sends the batch's part `part` and, once it is answered, the next; the
  // last part's answer brings the answers the calls were given at once.
  const sendBatch = (first, count, parts, part, delay) => {
    const more = { __proto__: null };
    more[names.call] = String(first);
    more[names.count] = String(count);
    more[names.part] = String(part);
    more[names.parts] = String(parts.length);
    post(commands, more, parts[part]).then(
      ({ status, text }) => {
        if (status !== 200) {
          // The whole batch refused.
          sending = false;
          for (let call = first; call < first + count; call += 1) settle(call, { error: text });
          sendUnsent();
          return;
        }
        const scheduled = accept(text);
        if (part + 1 < parts.length) {
          sendBatch(first, count, parts, part + 1, 0);
        } else {
          sending = false;
          sendUnsent();
        }
        if (!scheduled) deliverReceived();
      },
      () => {
        const retry = nextDelay(delay);
        later(() => sendBatch(first, count, parts, part, retry), retry);
      },
    );
  };

  const sendUnsent = () => {
    sendingSoon = false;
    if (sending || unsentFrom === nextCall) return;
    const first = unsentFrom;
    const count = Math.min(nextCall - first, maxBatchCalls);
    let body = '[';
    for (let call = first; call < first + count; call += 1) {
      if (call > first) body += ',';
      body += unsent[call];
      delete unsent[call];
    }
    body += ']';
    unsentFrom = first + count;
    sending = true;
    sendBatch(first, count, partsOf(body), 0, 0);
  };

  const invoke = (cmd, args) => {
    let text;
    try {
      text = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return PromiseOf.reject(errorText(error));
    }
    const call = nextCall;
    nextCall += 1;
    unsent[call] = text;
    // The calls made in this turn go together.
    if (!sendingSoon) {
      sendingSoon = true;
      soon(sendUnsent);
    }
    return new PromiseOf((resolve, reject) => {
      pending[call] = { resolve, reject };
    });
  };

  // The request waiting at the events address. A refusal ends the waiting:
  // the page gets no events after it.
  let retryDelay = 0;
  const waitForEvents = () => {
    const more = { __proto__: null };
    if (retryDelay > 0) more[names.retry] = '1';
    post(events, more).then(
      ({ status, text }) => {
        if (status !== 200) return;
        retryDelay = 0;
        const scheduled = accept(text);
        waitForEvents();
        if (!scheduled) deliverReceived();
      },
      () => {
        retryDelay = nextDelay(retryDelay);
        later(waitForEvents, retryDelay);
      },
    );
  };
  waitForEvents();

  const ipc = {
    invoke,
    setEventSink,
    metadata: Object.freeze({
      windowLabel: start.metadata.windowLabel,
      webviewLabel: start.metadata.webviewLabel,
    }),
  };
  Object.defineProperty(window, IPC_OBJECT, {
    value: Object.freeze(ipc),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
