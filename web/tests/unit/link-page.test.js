import { beforeEach, describe, expect, it, vi } from 'vitest';
import { kTexts, renderLinkPage } from '../../src/link/link-page.js';

const kChallenge = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';
const kSearch = `?device_name=%3Cimg%20src%3Dx%3E%20box&platform=desktop`
  + `&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcb&state=st&code_challenge=${kChallenge}`
  + '&code_challenge_method=S256';
const signedIn = { getItem: () => JSON.stringify({ token: 'tok', server: 'chat.example' }) };
const answer = (status, body) => Promise.resolve(new Response(JSON.stringify(body), { status }));

let root;
let env;
beforeEach(() => {
  document.body.replaceChildren();
  root = document.createElement('main');
  document.body.append(root);
  env = { search: kSearch, host: 'chat.example:8443', storage: signedIn, fetch: vi.fn(), navigate: vi.fn() };
});
const text = (selector) => root.querySelector(selector)?.textContent;
const click = (selector) => root.querySelector(selector).click();
const settle = () => new Promise((resolve) => { setTimeout(resolve, 0); });

describe('renderLinkPage', () => {
  it.each([
    ['?redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb&code_challenge_method=S256'],
    [`?code_challenge=${kChallenge}&code_challenge_method=S256`],
    [`?redirect_uri=x&code_challenge=${kChallenge}&code_challenge_method=plain`],
    [''],
  ])('shows an incomplete request and nothing more: %s', (search) => {
    renderLinkPage(root, { ...env, search });
    expect(root.textContent).toBe(kTexts.incomplete);
    expect(root.querySelector('button')).toBe(null);
  });

  it('asks to sign in first without a stored session, and leads to "/"', () => {
    renderLinkPage(root, { ...env, storage: { getItem: () => null } });
    expect(text('#link-message')).toBe('sign in first');
    click('#link-sign-in');
    expect(env.navigate).toHaveBeenCalledWith('/');
  });

  it('names the requester, the device as text, and the server host', () => {
    renderLinkPage(root, env);
    expect(text('#link-platform')).toBe('desktop app');
    expect(text('#link-device')).toBe('<img src=x> box');
    expect(root.querySelector('img')).toBe(null);
    expect(text('#link-host')).toBe('chat.example:8443');
    expect(text('#link-approve')).toBe('approve');
    expect(text('#link-deny')).toBe('not me');
  });

  it('on approve posts the request with the bearer token and goes back with the code', async () => {
    env.fetch.mockReturnValue(answer(200, { code: 'c/1 2', redirect_uri: 'http://127.0.0.1:4711/cb' }));
    renderLinkPage(root, env);
    click('#link-approve');
    await settle();
    expect(env.fetch).toHaveBeenCalledTimes(1);
    const [path, init] = env.fetch.mock.calls[0];
    expect(path).toBe('/api/auth/device-link/authorize');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok' });
    expect(init.body).toBe(JSON.stringify({
      device_name: '<img src=x> box', platform: 'desktop', redirect_uri: 'http://127.0.0.1:4711/cb',
      code_challenge: kChallenge, code_challenge_method: 'S256',
    }));
    expect(env.navigate).toHaveBeenCalledWith('http://127.0.0.1:4711/cb?code=c%2F1+2&state=st');
  });

  it.each([
    ['the server\'s error text', () => answer(403, { error: 'device links are off' }), 'device links are off'],
    ['no error text', () => answer(500, { oops: 1 }), 'could not approve'],
    ['a body that is not JSON', () => Promise.resolve(new Response('<html>', { status: 502 })), 'could not approve'],
    ['success without a code', () => answer(200, {}), 'could not approve'],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), 'could not approve'],
  ])('shows %s and lets the user try again', async (_name, failure, shown) => {
    env.fetch.mockImplementationOnce(failure).mockReturnValueOnce(answer(200, { code: 'c' }));
    renderLinkPage(root, env);
    click('#link-approve');
    await settle();
    expect(text('#link-status')).toBe(shown);
    expect(root.querySelector('#link-approve').disabled).toBe(false);
    expect(env.navigate).not.toHaveBeenCalled();
    click('#link-approve');
    await settle();
    expect(env.navigate).toHaveBeenCalledWith('http://127.0.0.1:4711/cb?code=c&state=st');
  });

  it('on "not me" goes back with error=denied and the state', () => {
    renderLinkPage(root, env);
    click('#link-deny');
    expect(env.fetch).not.toHaveBeenCalled();
    expect(env.navigate).toHaveBeenCalledWith('http://127.0.0.1:4711/cb?error=denied&state=st');
  });

  it.each(['#link-approve', '#link-deny'])('refuses to send the result off this machine (%s)', async (button) => {
    const search = kSearch.replace('127.0.0.1', 'example.org');
    renderLinkPage(root, { ...env, search });
    click(button);
    await settle();
    expect(text('#link-status')).toBe('this link asks to send the result somewhere off this machine — refusing');
    expect(env.fetch).not.toHaveBeenCalled();
    expect(env.navigate).not.toHaveBeenCalled();
  });
});
