// The device-link request that the approval page is opened with, and where
// the page may send the browser afterwards.
//
// The desktop opens link.html?device_name=…&platform=…&redirect_uri=…&state=…
// &code_challenge=…&code_challenge_method=S256 and listens on its loopback
// address for the browser to come back to redirect_uri with the outcome.

export const kRequestKeys = [
  'device_name', 'platform', 'redirect_uri', 'state', 'code_challenge', 'code_challenge_method',
];

// The six keys of a query text ("?a=b…" or "a=b…"), each '' when absent; of
// repeated keys the first counts.
export function readLinkRequest(search) {
  const params = new URLSearchParams(search);
  return Object.fromEntries(kRequestKeys.map((key) => [key, params.get(key) ?? '']));
}

export function isComplete(request) {
  return request.redirect_uri !== '' && request.code_challenge !== ''
    && request.code_challenge_method === 'S256';
}

// How the page names the requesting program: "desktop app" for the desktop,
// another platform by its own name, none as "device".
export function requesterName(platform) {
  if (platform === 'desktop') return 'desktop app';
  return platform === '' ? 'device' : platform;
}

const kLoopbackHosts = ['127.0.0.1', '[::1]', '::1'];

// True when `uri` leads back to this machine: an http address on a loopback
// address, with a path, and no ".." anywhere in the text.
export function isLoopbackRedirect(uri) {
  if (uri.includes('..')) return false;
  let url;
  try {
    url = new URL(uri);
  } catch {
    return false;
  }
  return url.protocol === 'http:' && kLoopbackHosts.includes(url.hostname) && url.pathname !== '';
}

// redirect_uri with the outcome added, form-encoded: `code` after approval or
// `error=denied` after a refusal, then `state` unless it is empty.
export function redirectTarget(request, outcome) {
  const url = new URL(request.redirect_uri);
  if ('code' in outcome) url.searchParams.append('code', outcome.code);
  else url.searchParams.append('error', 'denied');
  if (request.state !== '') url.searchParams.append('state', request.state);
  return url.href;
}
