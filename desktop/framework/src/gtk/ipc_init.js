// The framework's page side of the IPC (see desktop/framework/IPC.md), injected
// by the gtk backend at document start into the top frame of every page. The
// native side fills in the placeholders below: the application's name of the
// IPC object, and this view's labels, token, the two addresses it answers and
// the names of the headers it reads.
// Defines the IPC object window[IPC_OBJECT]; only the application's own
// page-side module uses it.
//
// Every request is a POST that names the view's token and this document in
// headers; a body, when there is one, is text and nothing else (the native
// side reads no other kind). A command goes to the commands address, numbered
// in order; its request is answered with an empty 200 once the native side
// has taken the call, and the call's answer comes with the events. One
// request at a time waits at the events address, naming the number of the
// next message this page expects; it is answered with {next, messages}: the
// events and answers from there on, in the order the native side gave them.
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
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseOf = Promise;
  const { token, commands, events, headers: names } = start;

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

  // The options and headers have no prototype: fetch() reads what an object
  // lacks through it, and a getter there would see the token.
  const post = (address, more, body) => {
    const headers = { __proto__: null, [names.token]: token, [names.document]: documentId };
    for (const name in more) headers[name] = more[name];
    return send(address, { __proto__: null, method: 'POST', headers, body });
  };

  const nextDelay = (delay) => Math.min(Math.max(delay * 2, 50), 5000);

  // Page → native. Calls waiting for their answers, by number.
  const pending = { __proto__: null };
  let nextCall = 0;

  const settle = (call, message) => {
    const waiting = pending[call];
    if (!waiting) return;
    delete pending[call];
    if (hasOwn(message, 'error')) waiting.reject(errorText(message.error));
    else waiting.resolve(message.value);
  };

  const sendCall = (call, text, delay) => {
    post(commands, { __proto__: null, [names.call]: String(call) }, text).then(
      (response) => {
        // Taken: the answer comes with the events. Anything else is a refusal.
        if (statusOf(response) === 200) return;
        readText(response).then(
          (error) => settle(call, { error }),
          (error) => settle(call, { error: errorText(error) }),
        );
      },
      () => {
        if (!pending[call]) return;
        const retry = nextDelay(delay);
        later(() => sendCall(call, text, retry), retry);
      },
    );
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
    return new PromiseOf((resolve, reject) => {
      pending[call] = { resolve, reject };
      sendCall(call, text, 0);
    });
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

  // A refusal ends the waiting: the page gets no events after it.
  let next = null;
  let retryDelay = 0;
  const waitForEvents = () => {
    const more = { __proto__: null };
    if (next !== null) more[names.next] = String(next);
    post(events, more)
      .then((response) => readText(response).then((body) => ({ status: statusOf(response), body })))
      .then(
        ({ status, body }) => {
          if (status !== 200) return;
          retryDelay = 0;
          const batch = parse(body);
          next = batch.next;
          const idle = taken === received.length;
          for (let i = 0; i < batch.messages.length; i += 1) received[received.length] = batch.messages[i];
          waitForEvents();
          if (idle) deliverReceived();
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
