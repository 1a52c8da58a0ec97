// The framework's page side of the IPC (see desktop/framework/IPC.md), injected
// by the gtk backend at document start into the top frame of every page. The
// native side fills in the placeholders below: the application's name of the
// IPC object, and this view's labels, token and the two addresses it answers.
// Defines the IPC object window[IPC_OBJECT]; only the application's own
// page-side module uses it.
//
// Both directions are POSTs of "<token>\n" and a text to an address of the
// native side, answered with JSON (status 200) or an error text (any other
// status): a command's message to the commands address, answered with the
// command's value; and, one at a time, a request to the events address that
// names the number of the next message this page expects, answered with
// {first, messages}: the messages from number `first` on.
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
  const later = window.setTimeout.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const { token, commands, events } = start;

  const errorText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  // The options have no prototype: fetch() reads options the object lacks
  // through it, and a getter there would see the token.
  const post = (address, text) => send(address, { __proto__: null, method: 'POST', body: `${token}\n${text}` });

  // Resolves with the answer's JSON value, rejects with its error text.
  const request = (address, text) => {
    const answer = (response) => readText(response).then((body) => {
      if (statusOf(response) !== 200) throw body;
      return parse(body);
    });
    return post(address, text).then(answer).catch((error) => {
      throw errorText(error);
    });
  };

  const invoke = (cmd, args) => {
    let message;
    try {
      message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return request(commands, message);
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

  // Native → page. The engine abandons a page's requests when a navigation
  // starts, also one that is then refused and leaves the page where it is:
  // a request that failed is made again, later each time it fails, and asks
  // again for what the failed one may have carried. A refusal ends the
  // waiting: the page gets no events after it.
  let expected = '';
  let retryDelay = 0;
  const take = ({ first, messages }) => {
    if (expected === '') expected = first;
    for (let i = 0; i < messages.length; i += 1) {
      if (first + i < expected) continue;
      expected = first + i + 1;
      deliver(messages[i]);
    }
  };
  const waitForEvents = () => {
    post(events, String(expected))
      .then((response) => readText(response).then((body) => ({ status: statusOf(response), body })))
      .then(({ status, body }) => {
        if (status !== 200) return;
        retryDelay = 0;
        take(parse(body));
        waitForEvents();
      }, () => {
        retryDelay = Math.min(Math.max(retryDelay * 2, 50), 5000);
        later(waitForEvents, retryDelay);
      });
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
