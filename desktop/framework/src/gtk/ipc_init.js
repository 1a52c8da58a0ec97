// The framework's page side of the IPC (see desktop/framework/IPC.md), injected
// by the gtk backend at document start into the top frame of every page. The
// native side fills in the placeholders below: the application's names of the
// IPC object and of the message handler, and this view's labels and token.
// Defines the IPC object window[IPC_OBJECT]; only the application's own
// page-side module uses it.
(() => {
  'use strict';
  const IPC_OBJECT = '@IPC_OBJECT@';
  const MESSAGE_HANDLER = '@MESSAGE_HANDLER@';
  const start = '@VIEW@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[MESSAGE_HANDLER];
  if (typeof start !== 'object' || !handler || Object.prototype.hasOwnProperty.call(window, IPC_OBJECT)) return;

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
  Object.defineProperty(window, IPC_OBJECT, {
    value: Object.freeze(ipc),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
