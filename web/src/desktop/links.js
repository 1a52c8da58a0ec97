// Outside addresses: the shell keeps them out of the webview and hands them
// to the page (open-external-link), and links that the user clicks in the
// page lead out of it; both are opened by the system's browser.

// The address to open for a text, or null when there is nothing to open: an
// empty text, an in-page anchor ("#…") or a script address ("javascript:…").
export function externalTarget(text) {
  if (typeof text !== 'string') return null;
  const url = text.trim();
  if (url === '' || url.startsWith('#') || /^javascript:/i.test(url)) return null;
  return url;
}

// The absolute address of a link that leads off the page's own origin
// (http or https only), or null for links that stay on the page.
export function outsideHref(href, pageUrl) {
  let url;
  try {
    url = new URL(href, pageUrl);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return url.origin === new URL(pageUrl).origin ? null : url.href;
}

// Sends every click on an outside link in `root` to open(url) instead of
// letting the page follow it.
export function interceptOutsideLinks(root, open) {
  root.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const anchor = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!anchor) return;
    const url = outsideHref(anchor.getAttribute('href'), root.ownerDocument?.URL ?? document.URL);
    if (!url) return;
    event.preventDefault();
    open(url);
  });
}
