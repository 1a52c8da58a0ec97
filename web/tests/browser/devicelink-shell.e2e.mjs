// The device link end to end: the shell (on the headless backend, through
// its page command) opens the approval page with a stand-in xdg-open that
// hands the address to Chromium, which holds a signed-in session of the
// stand-in chat server; the user's click comes back to the shell's loopback
// listener, and the shell trades the code for a session of the same user.
//
// Needs QUORL_BINARY_DIR (with devicelink_driver) and the web build in
// web/dist. Run by desktop/tests/e2e/devicelink_browser.sh.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createTestServer } from '../../test-server/server.js';
import { launchChromium } from './chromium.js';
import { kUser, postJson, signedInContext, whoIs } from './devicelink-support.js';

const dist = fileURLToPath(new URL('../../dist', import.meta.url));
const driver = join(process.env.QUORL_BINARY_DIR ?? '', 'devicelink_driver');
const kLinked = 'You can close this tab and go back to Quorl.';
let browser;
let chat;
let origin;
let programs;

before(async () => {
  assert.ok(existsSync(driver), `no driver at ${driver} (QUORL_BINARY_DIR)`);
  assert.ok(existsSync(join(dist, 'link.html')), `no web build in ${dist}`);
  chat = createTestServer({ dist, users: { [kUser.nick]: kUser.password } });
  origin = `http://127.0.0.1:${await chat.listen()}`;
  browser = await launchChromium();
  programs = mkdtempSync(join(tmpdir(), 'devicelink-e2e-'));
});
after(async () => {
  await browser?.close();
  await chat?.close();
  if (programs) rmSync(programs, { recursive: true, force: true });
});

// Starts the driver with a stand-in xdg-open that records the address it is
// given in `opened`, and a stand-in hostname. Resolves the driver's outcome
// line once it ends.
function startDeviceLink(name, args) {
  const dir = mkdtempSync(join(programs, `${name}-`));
  const opened = join(dir, 'opened');
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" > '${opened}.part' && mv '${opened}.part' '${opened}'\n`);
  writeFileSync(join(dir, 'hostname'), "#!/bin/sh\nprintf 'e2e box\\n'\n");
  chmodSync(join(dir, 'xdg-open'), 0o755);
  chmodSync(join(dir, 'hostname'), 0o755);
  const child = spawn(driver, args, {
    env: { ...process.env, PATH: `${dir}:${process.env.PATH}` },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  const outcome = new Promise((resolve) => {
    child.on('close', (code) => resolve({ code, line: out.trim() }));
  });
  const linkUrl = async () => {
    for (let i = 0; i < 600 && !existsSync(opened); i += 1) {
      await new Promise((resolve) => { setTimeout(resolve, 50); });
    }
    return readFileSync(opened, 'utf8').trim();
  };
  return { child, outcome, linkUrl };
}

async function signIn() {
  const { status, body } = await postJson(origin, '/api/auth/login', kUser);
  assert.equal(status, 200);
  return body.token;
}

// The browser's context may reach the chat server and the shell's listener only.
async function browserFor(url) {
  const listener = new URL(new URL(url).searchParams.get('redirect_uri')).origin;
  return signedInContext(browser, origin, await signIn(), [origin, listener]);
}

test('approve: the shell gets a session token of the approving user', async () => {
  const run = startDeviceLink('approve', [`${origin}/`]);
  const url = await run.linkUrl();
  assert.ok(url.startsWith(`${origin}/link.html?device_name=e2e%20box&platform=desktop&redirect_uri=`), url);
  const { context, page, problems } = await browserFor(url);
  await page.goto(url, { waitUntil: 'load' });
  assert.equal(await page.textContent('#link-platform'), 'desktop app');
  assert.equal(await page.textContent('#link-device'), 'e2e box');

  await Promise.all([page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/cb\?code=/), page.click('#link-approve')]);
  assert.equal(await page.title(), 'Linked');
  assert.equal(await page.textContent('p'), kLinked);

  const { code, line } = await run.outcome;
  assert.equal(code, 0, line);
  const token = line.replace(/^token: /, '');
  assert.equal(await whoIs(origin, token), kUser.nick);
  assert.deepEqual(problems, []);
  await context.close();
});

test('not me: the shell reports the refusal', async () => {
  const run = startDeviceLink('deny', [origin, origin]);
  const url = await run.linkUrl();
  const { context, page } = await browserFor(url);
  await page.goto(url, { waitUntil: 'load' });
  await Promise.all([page.waitForURL(/\/cb\?error=denied&state=/), page.click('#link-deny')]);
  assert.equal(await page.title(), 'Not linked');
  assert.deepEqual(await run.outcome, { code: 1, line: 'error: link refused: denied' });
  await context.close();
});

test('a link whose result would leave the machine is refused by the page; the real one still works', async () => {
  const run = startDeviceLink('off-machine', [origin]);
  const url = await run.linkUrl();
  const { context, page } = await browserFor(url);

  const tampered = new URL(url);
  tampered.searchParams.set('redirect_uri', 'http://192.0.2.7:4711/cb');
  await page.goto(tampered.href, { waitUntil: 'load' });
  await page.click('#link-approve');
  await page.waitForSelector('#link-status:not(:empty)');
  assert.equal(await page.textContent('#link-status'),
    'this link asks to send the result somewhere off this machine — refusing');
  assert.equal(page.url(), tampered.href);

  await page.goto(url, { waitUntil: 'load' });
  await Promise.all([page.waitForURL(/\/cb\?code=/), page.click('#link-approve')]);
  const { code, line } = await run.outcome;
  assert.equal(code, 0, line);
  await context.close();
});
