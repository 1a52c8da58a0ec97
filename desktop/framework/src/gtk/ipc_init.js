// The framework's page side of the IPC (see desktop/framework/IPC.md), injected
// by the gtk backend at document start into the top frame of every page, right
// after the one-line assignment of window.__QUORL_IPC_INIT__ (this view's
// labels and token). Defines window.__QUORL_IPC__; only web/src/shell/ uses it.
(() => {
  'use strict';
  const start = window.__QUORL_IPC_INIT__;
  delete window.__QUORL_IPC_INIT__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorl;
  if (!start || !handler || Object.prototype.hasOwnProperty.call(window, '__QUORL_IPC__')) return;

  // Taken now, before any page script runs, so a page that replaces them
  // cannot break the channel for itself by accident.
  const postMessage = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const token = start.token;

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
    return postMessage({ token, message }).then(
      (value) => value,
      (error) => {
        throw errorText(error);
      },
    );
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
