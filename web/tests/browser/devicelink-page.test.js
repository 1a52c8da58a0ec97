// The device-link approval page (link.html of the web build) in Chromium,
// served by the stand-in chat server.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { createTestServer } from '../../test-server/server.js';
import { launchChromium } from './chromium.js';
import {
  kUser, linkPath, makePkce, postJson, signedInContext, startCallbackListener, whoIs,
} from './devicelink-support.js';

const dist = fileURLToPath(new URL('../../dist', import.meta.url));
let browser;
let chat;
let origin;
let listener;

before(async () => {
  chat = createTestServer({ dist, users: { [kUser.nick]: kUser.password } });
  origin = `http://127.0.0.1:${await chat.listen()}`;
  browser = await launchChromium();
});
after(async () => {
  await listener?.close();
  await browser?.close();
  await chat?.close();
});
beforeEach(async () => {
  await listener?.close();
  listener = await startCallbackListener();
});

async function signIn() {
  const { status, body } = await postJson(origin, '/api/auth/login', kUser);
  assert.equal(status, 200);
  return body.token;
}

// Opens the approval page signed in (token) or not (null).
async function openLink(token, query) {
  const opened = await signedInContext(browser, origin, token, [origin, listener.origin]);
  await opened.page.goto(origin + linkPath(query), { waitUntil: 'load' });
  await opened.page.waitForSelector('#link-card > *');
  return opened;
}

function linkQuery(pkce, changes = {}) {
  return {
    device_name: 'my <b>box</b>', platform: 'desktop', redirect_uri: listener.redirectUri,
    state: pkce.state, code_challenge: pkce.challenge, code_challenge_method: 'S256', ...changes,
  };
}

async function waitForCallback() {
  for (let i = 0; i < 200 && listener.targets.length === 0; i += 1) {
    await new Promise((resolve) => { setTimeout(resolve, 25); });
  }
  assert.equal(listener.targets.length, 1);
  return new URL(listener.targets[0], listener.origin);
}

test('approve: the browser comes back with a code that buys a session of the same user', async () => {
  const pkce = makePkce();
  const { context, page, problems } = await openLink(await signIn(), linkQuery(pkce));
  assert.equal(await page.title(), 'link a device · quorl');
  assert.equal(await page.textContent('#link-platform'), 'desktop app');
  assert.equal(await page.textContent('#link-device'), 'my <b>box</b>');
  assert.equal(await page.locator('#link-card b').count(), 0);
  assert.equal(await page.textContent('#link-host'), new URL(origin).host);

  await page.click('#link-approve');
  const back = await waitForCallback();
  assert.equal(back.pathname, '/cb');
  assert.deepEqual([...back.searchParams.keys()], ['code', 'state']);
  assert.equal(back.searchParams.get('state'), pkce.state);

  const exchange = { code: back.searchParams.get('code'), code_verifier: pkce.verifier, redirect_uri: listener.redirectUri };
  const { status, body } = await postJson(origin, '/api/auth/device-link/token', exchange);
  assert.equal(status, 200);
  assert.equal(await whoIs(origin, body.token), kUser.nick);
  // The code is spent.
  assert.equal((await postJson(origin, '/api/auth/device-link/token', exchange)).status, 400);
  assert.deepEqual(problems, []);
  await context.close();
});

test('not me: the browser comes back with error=denied and the state', async () => {
  const pkce = makePkce();
  const { context, page, problems } = await openLink(await signIn(), linkQuery(pkce, { state: 'a b&c' }));
  await page.click('#link-deny');
  const back = await waitForCallback();
  assert.equal(back.search, '?error=denied&state=a+b%26c');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a result bound off this machine is refused and the page stays', async () => {
  const { context, page, problems } = await signedInContext(browser, origin, await signIn(), [origin, listener.origin]);
  for (const redirect of ['http://192.0.2.7:4711/cb', `${listener.redirectUri}/../x`, listener.redirectUri.replace('http:', 'https:')]) {
    await page.goto(origin + linkPath(linkQuery(makePkce(), { redirect_uri: redirect })), { waitUntil: 'load' });
    const address = page.url();
    for (const button of ['#link-approve', '#link-deny']) {
      await page.click(button);
      await page.waitForSelector('#link-status:not(:empty)');
      assert.equal(await page.textContent('#link-status'),
        'this link asks to send the result somewhere off this machine — refusing', redirect);
      assert.equal(page.url(), address);
    }
  }
  assert.equal(listener.targets.length, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a failed approval shows the error and can be tried again', async () => {
  const pkce = makePkce();
  const { context, page } = await openLink(await signIn(), linkQuery(pkce));
  chat.failNextAuthorize(503, { error: 'approvals are paused' });
  await page.click('#link-approve');
  await page.waitForSelector('#link-status:not(:empty)');
  assert.equal(await page.textContent('#link-status'), 'approvals are paused');
  chat.failNextAuthorize(500, {});
  await page.click('#link-approve');
  await page.waitForFunction(() => document.querySelector('#link-status').textContent === 'could not approve');
  await page.click('#link-approve');
  const back = await waitForCallback();
  assert.equal(back.searchParams.get('state'), pkce.state);
  await context.close();
});

test('an expired sign-in shows the server\'s refusal', async () => {
  const { context, page } = await openLink('no-such-session', linkQuery(makePkce()));
  await page.click('#link-approve');
  await page.waitForSelector('#link-status:not(:empty)');
  assert.equal(await page.textContent('#link-status'), 'sign in first');
  await context.close();
});

test('without a stored session the page asks to sign in first and leads to "/"', async () => {
  const { context, page, problems } = await openLink(null, linkQuery(makePkce()));
  assert.equal(await page.textContent('#link-message'), 'sign in first');
  assert.equal(await page.locator('#link-approve').count(), 0);
  await Promise.all([page.waitForURL(`${origin}/`), page.click('#link-sign-in')]);
  assert.deepEqual(problems, []);
  await context.close();
});

test('an incomplete request is said so and nothing more', async () => {
  const pkce = makePkce();
  const { context, page } = await signedInContext(browser, origin, await signIn(), [origin]);
  for (const changes of [{ redirect_uri: '' }, { code_challenge: '' }, { code_challenge_method: 'plain' }]) {
    await page.goto(origin + linkPath(linkQuery(pkce, changes)), { waitUntil: 'load' });
    await page.waitForSelector('#link-card > *');
    assert.equal(await page.textContent('#link-card'), 'this link request is incomplete');
    assert.equal(await page.locator('button').count(), 0);
  }
  await context.close();
});

test('the token endpoint wants the verifier, the same redirect URI and an unused code', async () => {
  const token = await signIn();
  const pkce = makePkce();
  const authorize = async () => {
    const { status, body } = await postJson(origin, '/api/auth/device-link/authorize', {
      device_name: 'box', platform: 'desktop', redirect_uri: listener.redirectUri,
      code_challenge: pkce.challenge, code_challenge_method: 'S256',
    }, token);
    assert.equal(status, 200);
    assert.equal(body.redirect_uri, listener.redirectUri);
    return body.code;
  };
  const cases = [
    [{ code_verifier: makePkce().verifier }, 400, 'code_verifier does not match'],
    [{ redirect_uri: `${listener.redirectUri}x` }, 400, 'redirect_uri does not match'],
    [{ code: 'unknown' }, 400, 'unknown or used code'],
  ];
  for (const [change, status, error] of cases) {
    const request = { code: await authorize(), code_verifier: pkce.verifier, redirect_uri: listener.redirectUri, ...change };
    assert.deepEqual(await postJson(origin, '/api/auth/device-link/token', request), { status, body: { error } });
  }
  const noBearer = await postJson(origin, '/api/auth/device-link/authorize', {});
  assert.deepEqual(noBearer, { status: 401, body: { error: 'sign in first' } });
});
