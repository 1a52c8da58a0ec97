import { describe, expect, it } from 'vitest';
import {
  isComplete, isLoopbackRedirect, readLinkRequest, redirectTarget, requesterName,
} from '../../src/link/link-request.js';
import { storedSessionToken } from '../../src/link/session.js';

const kChallenge = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';
const complete = {
  device_name: 'box', platform: 'desktop', redirect_uri: 'http://127.0.0.1:4711/cb', state: 's',
  code_challenge: kChallenge, code_challenge_method: 'S256',
};

describe('readLinkRequest', () => {
  it('reads the six keys, decoded, each empty when absent', () => {
    expect(readLinkRequest('?device_name=my%20box&platform=desktop&state=a+b&state=c&other=1')).toEqual({
      device_name: 'my box', platform: 'desktop', redirect_uri: '', state: 'a b',
      code_challenge: '', code_challenge_method: '',
    });
  });
});

describe('isComplete', () => {
  it.each([
    [{}, true],
    [{ redirect_uri: '' }, false],
    [{ code_challenge: '' }, false],
    [{ code_challenge_method: 'plain' }, false],
    [{ code_challenge_method: 's256' }, false],
    [{ code_challenge_method: '' }, false],
    [{ device_name: '', platform: '', state: '' }, true],
  ])('%j → %s', (change, expected) => {
    expect(isComplete({ ...complete, ...change })).toBe(expected);
  });
});

describe('isLoopbackRedirect', () => {
  it.each([
    ['http://127.0.0.1:4711/cb', true],
    ['http://127.0.0.1/cb', true],
    ['http://[::1]:4711/cb', true],
    ['HTTP://127.0.0.1:4711/', true],
    ['http://user@127.0.0.1:4711/cb', true],
    ['https://127.0.0.1:4711/cb', false],
    ['http://localhost:4711/cb', false],
    ['http://127.0.0.2:4711/cb', false],
    ['http://127.0.0.1.example.org/cb', false],
    ['http://127.0.0.1@example.org/cb', false],
    ['http://example.org/cb?back=http://127.0.0.1/', false],
    ['http://127.0.0.1:4711/../cb', false],
    ['http://127.0.0.1:4711/cb?x=..', false],
    ['javascript:alert(1)//127.0.0.1', false],
    ['//127.0.0.1/cb', false],
    ['127.0.0.1:4711/cb', false],
    ['', false],
  ])('%s → %s', (uri, expected) => {
    expect(isLoopbackRedirect(uri)).toBe(expected);
  });
});

describe('redirectTarget', () => {
  it('adds code or error=denied, then state, form-encoded', () => {
    expect(redirectTarget(complete, { code: 'a b+c/é' }))
      .toBe('http://127.0.0.1:4711/cb?code=a+b%2Bc%2F%C3%A9&state=s');
    expect(redirectTarget({ ...complete, state: 'x&y=z' }, { error: 'denied' }))
      .toBe('http://127.0.0.1:4711/cb?error=denied&state=x%26y%3Dz');
  });

  it('leaves an empty state out', () => {
    expect(redirectTarget({ ...complete, state: '' }, { code: 'c' })).toBe('http://127.0.0.1:4711/cb?code=c');
  });
});

describe('requesterName', () => {
  it.each([['desktop', 'desktop app'], ['tablet', 'tablet'], ['', 'device']])('%s → %s', (platform, name) => {
    expect(requesterName(platform)).toBe(name);
  });
});

describe('storedSessionToken', () => {
  const storage = (value) => ({ getItem: (key) => (key === 'quorl.session' ? value : null) });
  it.each([
    ['{"token":"t-1","server":"chat.example"}', 't-1'],
    ['{"token":"t-1"}', 't-1'],
    ['{"token":""}', null],
    ['{"token":5}', null],
    ['null', null],
    ['not json', null],
    [null, null],
  ])('%s → %s', (stored, token) => {
    expect(storedSessionToken(storage(stored))).toBe(token);
  });

  it('reads no session from a storage that throws or is missing', () => {
    expect(storedSessionToken({ getItem: () => { throw new Error('denied'); } })).toBe(null);
    expect(storedSessionToken(null)).toBe(null);
  });
});
