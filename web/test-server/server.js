// Stand-in chat server for tests (not part of the product): serves the web
// build and the few API endpoints that the tested pages and the desktop's
// device link use. Node's own http module, nothing else.
//
//   node test-server/server.js [--dist DIR] [--user nick:password]…
//
// listens on 127.0.0.1 at a port the system chooses and prints that port on
// a line of its own. Tests in node import createTestServer instead.
import { createHash, randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const kDefaultDist = resolve(fileURLToPath(new URL('../dist', import.meta.url)));
const kMaxBody = 64 * 1024;
const kCodeLifetimeMs = 5 * 60 * 1000;
const kContentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
};
// The policy that the pages' own meta elements state, sent as a header too,
// so that anything inline in the build shows up as a violation.
const kPagePolicy = "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; "
  + "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'";

const base64url = (bytes) => Buffer.from(bytes).toString('base64url');
const s256 = (verifier) => base64url(createHash('sha256').update(verifier, 'ascii').digest());
const isText = (value) => typeof value === 'string';

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function sendJson(response, status, value) {
  const body = JSON.stringify(value);
  response.writeHead(status, {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
  });
  response.end(body);
}

async function readJson(request) {
  const chunks = [];
  let size = 0;
  for await (const chunk of request) {
    size += chunk.length;
    if (size > kMaxBody) throw new HttpError(413, 'request too large');
    chunks.push(chunk);
  }
  try {
    const value = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error();
    return value;
  } catch {
    throw new HttpError(400, 'the body must be a JSON object');
  }
}

// users: { nick: password }. Returns { server, sessions, signIn(nick) → token,
// failNextAuthorize(status, body), listen() → port, close() }.
export function createTestServer({ dist = kDefaultDist, users = { ann: 'secret' } } = {}) {
  const sessions = new Map();  // token → nick
  const codes = new Map();     // code → { nick, challenge, redirectUri, expires }
  const injected = [];         // answers for the next authorize calls: { status, body }

  const newSession = (nick) => {
    const token = base64url(randomBytes(24));
    sessions.set(token, nick);
    return token;
  };
  const bearerNick = (request) => {
    const match = /^Bearer (\S+)$/.exec(request.headers.authorization ?? '');
    const nick = match ? sessions.get(match[1]) : undefined;
    if (nick === undefined) throw new HttpError(401, 'sign in first');
    return nick;
  };

  const api = {
    'POST /api/auth/login': async (request) => {
      const { nick, password } = await readJson(request);
      if (!isText(nick) || !Object.hasOwn(users, nick) || users[nick] !== password) {
        throw new HttpError(401, 'wrong nick or password');
      }
      return { token: newSession(nick) };
    },
    'GET /api/auth/me': async (request) => ({ nick: bearerNick(request) }),
    'POST /api/auth/device-link/authorize': async (request) => {
      const nick = bearerNick(request);
      const body = await readJson(request);
      if (injected.length > 0) return injected.shift();
      const { redirect_uri: redirectUri, code_challenge: challenge } = body;
      if (!isText(redirectUri) || redirectUri === '') throw new HttpError(400, 'redirect_uri missing');
      if (body.code_challenge_method !== 'S256' || !isText(challenge) || !/^[\w-]{43}$/.test(challenge)) {
        throw new HttpError(400, 'an S256 code challenge is required');
      }
      const code = base64url(randomBytes(32));
      codes.set(code, { nick, challenge, redirectUri, expires: Date.now() + kCodeLifetimeMs });
      return { code, redirect_uri: redirectUri };
    },
    'POST /api/auth/device-link/token': async (request) => {
      const { code, code_verifier: verifier, redirect_uri: redirectUri } = await readJson(request);
      const grant = isText(code) ? codes.get(code) : undefined;
      codes.delete(code);  // one attempt per code, whatever its outcome
      if (grant === undefined || grant.expires < Date.now()) throw new HttpError(400, 'unknown or used code');
      if (redirectUri !== grant.redirectUri) throw new HttpError(400, 'redirect_uri does not match');
      if (!isText(verifier) || s256(verifier) !== grant.challenge) {
        throw new HttpError(400, 'code_verifier does not match');
      }
      return { token: newSession(grant.nick) };
    },
  };

  async function serveFile(request, response, pathname) {
    if (request.method !== 'GET' && request.method !== 'HEAD') throw new HttpError(405, 'method not allowed');
    const root = resolve(dist);
    const file = resolve(join(root, pathname === '/' ? 'index.html' : pathname));
    if (file !== root && !file.startsWith(root + sep)) throw new HttpError(404, 'not found');
    let body;
    try {
      body = await readFile(file);
    } catch {
      throw new HttpError(404, 'not found');
    }
    const type = kContentTypes[extname(file)] ?? 'application/octet-stream';
    const headers = { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store' };
    if (type.startsWith('text/html')) headers['Content-Security-Policy'] = kPagePolicy;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  }

  const server = createServer(async (request, response) => {
    try {
      const { pathname } = new URL(request.url, 'http://test-server');
      const endpoint = api[`${request.method} ${pathname}`];
      if (endpoint) {
        const answer = await endpoint(request);
        if (answer.status !== undefined) sendJson(response, answer.status, answer.body);
        else sendJson(response, 200, answer);
      } else if (pathname.startsWith('/api/')) {
        throw new HttpError(404, 'no such endpoint');
      } else {
        let path;
        try {
          path = decodeURIComponent(pathname);
        } catch {
          throw new HttpError(400, 'bad path');
        }
        await serveFile(request, response, path);
      }
    } catch (error) {
      if (response.headersSent) {
        response.destroy();
        return;
      }
      const status = error instanceof HttpError ? error.status : 500;
      sendJson(response, status, { error: error instanceof HttpError ? error.message : 'server error' });
    }
  });

  return {
    server,
    signIn: (nick) => newSession(nick),
    // The next authorize call that passes the bearer check answers this instead.
    failNextAuthorize: (status, body) => injected.push({ status, body }),
    listen: () => new Promise((resolveListen, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => resolveListen(server.address().port));
    }),
    close: () => new Promise((resolveClose) => {
      server.closeAllConnections();
      server.close(() => resolveClose());
    }),
  };
}

function parseArguments(argv) {
  const options = { users: {} };
  for (let i = 0; i < argv.length; i += 2) {
    const [flag, value] = [argv[i], argv[i + 1]];
    if (flag === '--dist' && value) options.dist = value;
    else if (flag === '--user' && value?.includes(':')) {
      const at = value.indexOf(':');
      options.users[value.slice(0, at)] = value.slice(at + 1);
    } else throw new Error(`usage: server.js [--dist DIR] [--user nick:password]…  (at "${flag}")`);
  }
  if (Object.keys(options.users).length === 0) delete options.users;
  return options;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const testServer = createTestServer(parseArguments(process.argv.slice(2)));
  const port = await testServer.listen();
  process.stdout.write(`${port}\n`);
  const stop = () => testServer.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
