// The framework's page side of the IPC (see desktop/framework/IPC.md), injected
// by the gtk backend at document start into the top frame of every page, right
// after the one-line assignment of window.__QUORL_IPC_INIT__ (this view's
// labels, token and message address). Defines window.__QUORL_IPC__; only
// web/src/shell/ uses it.
//
// A command goes to the native side as a POST of "<token>\n<message>" to the
// message address; the answer is the JSON value (status 200) or the error
// text (any other status).
(() => {
  'use strict';
  const start = window.__QUORL_IPC_INIT__;
  delete window.__QUORL_IPC_INIT__;
  if (!start || Object.prototype.hasOwnProperty.call(window, '__QUORL_IPC__')) return;

  // Taken now, before any page script runs, so a page that replaces them
  // cannot break the channel for itself by accident.
  const send = window.fetch.bind(window);
  const readText = Function.prototype.call.bind(Response.prototype.text);
  const statusOf = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Response.prototype, 'status').get);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const { token, endpoint } = start;

  const errorText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  const invoke = (cmd, args) => {
    let message;
    try {
      message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    const answer = (response) => readText(response).then((text) => {
      if (statusOf(response) !== 200) throw text;
      return parse(text);
    });
    return send(endpoint, { method: 'POST', body: `${token}\n${message}` }).then(answer).catch((error) => {
      throw errorText(error);
    });
  };

  let sink = null;
  const setEventSink = (fn) => {
    sink = typeof fn === 'function' ? fn : null;
  };

  // Native → page: `text` is one message of the wire format, as a string.
  const receive = (text) => {
    if (!sink) return;
    const message = parse(text);
    try {
      sink(message);
    } catch (error) {
      // The sink's fault is the page's to see, not the sender's.
      window.reportError(error);
    }
  };

  const ipc = {
    invoke,
    setEventSink,
    metadata: Object.freeze({
      windowLabel: start.metadata.windowLabel,
      webviewLabel: start.metadata.webviewLabel,
    }),
  };
  Object.defineProperty(ipc, '__receive', { value: receive, enumerable: false });
  Object.defineProperty(window, '__QUORL_IPC__', {
    value: Object.freeze(ipc),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
