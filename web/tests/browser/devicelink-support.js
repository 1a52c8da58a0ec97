// Pieces shared by the device-link browser tests: the stand-in chat server
// with a signed-in browser context, and a loopback listener that plays the
// requesting program's side of the redirect.
import { createHash, randomBytes } from 'node:crypto';
import { createServer } from 'node:http';

export const kUser = { nick: 'ann', password: 'secret' };

export function makePkce() {
  const verifier = randomBytes(64).toString('base64url');
  const challenge = createHash('sha256').update(verifier, 'ascii').digest('base64url');
  return { verifier, challenge, state: randomBytes(16).toString('base64url') };
}

export function linkPath(query) {
  return `/link.html?${new URLSearchParams(query)}`;
}

// POSTs JSON to the stand-in server; resolves { status, body }.
export async function postJson(origin, path, value, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(origin + path, { method: 'POST', headers, body: JSON.stringify(value) });
  return { status: response.status, body: await response.json() };
}

export async function whoIs(origin, token) {
  const response = await fetch(`${origin}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
  return response.ok ? (await response.json()).nick : null;
}

// A browser context that may reach only `allowed` origins, with the user
// signed in to `origin` as the web client keeps it (or not, when `token` is
// null). Console and page errors are collected in `problems`.
export async function signedInContext(browser, origin, token, allowed = [origin]) {
  const context = await browser.newContext();
  await context.route('**/*', (route) => {
    const url = route.request().url();
    return allowed.some((o) => url.startsWith(`${o}/`)) ? route.continue() : route.abort();
  });
  if (token !== null) {
    await context.addInitScript(([key, value]) => {
      window.localStorage.setItem(key, value);
    }, ['quorl.session', JSON.stringify({ token, server: new URL(origin).host })]);
  }
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  return { context, page, problems };
}

// Stands in for the requesting program's loopback listener: records the
// target of every request and answers with a small page.
export async function startCallbackListener() {
  const targets = [];
  const server = createServer((request, response) => {
    targets.push(request.url);
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', Connection: 'close' });
    response.end('<!doctype html><title>back</title>');
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    redirectUri: `${origin}/cb`,
    targets,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
