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
// command's value; and, one at a time, an empty request to the events
// address, answered with the messages sent to this page since the last one.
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
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const { token, commands, events } = start;

  const errorText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  // Resolves with the answer's JSON value, rejects with its error text.
  const request = (address, text) => {
    const answer = (response) => readText(response).then((body) => {
      if (statusOf(response) !== 200) throw body;
      return parse(body);
    });
    return send(address, { method: 'POST', body: `${token}\n${text}` }).then(answer).catch((error) => {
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

  // Native → page. A refused or failed request (the page is going away) ends
  // the waiting; the page gets no events after it.
  const waitForEvents = () => {
    request(events, '').then((messages) => {
      waitForEvents();
      for (let i = 0; i < messages.length; i += 1) deliver(messages[i]);
    }, () => {});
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
