// Opens outside links with the system's handler instead of inside the
// application: a click that the page left unhandled, with the primary button
// and without Meta or Alt, on a link that targets "_blank" (or any link while
// Ctrl or Shift is held) whose scheme is http, https, mailto or tel. The
// framework fills in the application's name for its IPC object.
(() => {
  const IPC_OBJECT = '@IPC_OBJECT@';
  const OPENED_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (const node of path) {
      if (node instanceof HTMLAnchorElement && node.href) return node;
    }
    const target = event.target instanceof Element ? event.target.closest('a[href]') : null;
    return target instanceof HTMLAnchorElement ? target : null;
  }

  function onClick(event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!OPENED_SCHEMES.has(url.protocol)) return;
    event.preventDefault();
    const ipc = window[IPC_OBJECT];
    if (ipc) ipc.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  }

  // On window, in the bubbling phase: the page's own handlers run first and
  // can claim the click by preventing its default action.
  window.addEventListener('click', onClick);
})();
