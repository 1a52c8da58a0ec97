import { beforeEach, describe, expect, it } from 'vitest';
import { loadSettings, normalizeChannel, normalizeNick, parseWords, saveSetting } from '../../src/settings/settings.js';

describe('names', () => {
  it.each([
    ['ana', 'ana'], ['  ana  ', 'ana'], ['Zoë_1', 'Zoë_1'], ['a'.repeat(32), 'a'.repeat(32)],
    ['a'.repeat(33), null], ['', null], ['   ', null], ['two words', null], ['tab\there', null], ['nul\u0000', null],
  ])('nick %j → %j', (text, nick) => {
    expect(normalizeNick(text)).toBe(nick);
  });

  it.each([
    ['lunch', 'lunch'], ['#Lunch', 'lunch'], [' dev-ops_2 ', 'dev-ops_2'], ['café', 'café'],
    ['a,b', null], ['two words', null], ['#', null], ['', null], ['x'.repeat(33), null], ['##x', null],
  ])('channel %j → %j', (text, name) => {
    expect(normalizeChannel(text)).toBe(name);
  });

  it('splits highlight words on commas and blanks, without repeats', () => {
    expect(parseWords(' deploy, release  deploy,,lunch ')).toEqual(['deploy', 'release', 'lunch']);
    expect(parseWords('')).toEqual([]);
  });
});

describe('stored settings', () => {
  beforeEach(() => localStorage.clear());

  it('reads back what was saved under quorl. keys', () => {
    saveSetting(localStorage, 'nick', 'ana');
    saveSetting(localStorage, 'channels', ['lunch', 'dev']);
    saveSetting(localStorage, 'alertMode', 'system');
    saveSetting(localStorage, 'theme', 'midnight');
    saveSetting(localStorage, 'highlights', ['deploy']);
    expect(localStorage.getItem('quorl.channels')).toBe('["lunch","dev"]');
    expect(loadSettings(localStorage)).toEqual({
      nick: 'ana', channels: ['lunch', 'dev'], alertMode: 'system', theme: 'midnight', highlights: ['deploy'],
    });
  });

  it('replaces values that do not read back with defaults', () => {
    localStorage.setItem('quorl.nick', 'two words');
    localStorage.setItem('quorl.channels', '{"lunch":1}');
    localStorage.setItem('quorl.alertMode', 'loud');
    localStorage.setItem('quorl.theme', 'neon');
    localStorage.setItem('quorl.highlights', 'not json');
    expect(loadSettings(localStorage, { prefersDark: true })).toEqual({
      nick: '', channels: [], alertMode: 'window', theme: 'midnight', highlights: [],
    });
    localStorage.setItem('quorl.channels', '["ok", "not ok", 5, "#OK"]');
    expect(loadSettings(localStorage).channels).toEqual(['ok']);
  });

  it('keeps working when the storage refuses access', () => {
    const refusing = {
      getItem() { throw new Error('SecurityError'); },
      setItem() { throw new Error('QuotaExceededError'); },
    };
    expect(loadSettings(refusing).theme).toBe('creme');
    expect(saveSetting(refusing, 'nick', 'ana')).toBe(false);
    expect(loadSettings(null).channels).toEqual([]);
  });
});
