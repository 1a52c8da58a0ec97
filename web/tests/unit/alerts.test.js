import { describe, expect, it, vi } from 'vitest';
import { mentions } from '../../src/alerts/mentions.js';
import { alertRoute } from '../../src/alerts/route.js';
import { AlertRouter } from '../../src/alerts/router.js';
import { notifySystem } from '../../src/alerts/system-notification.js';
import { recordingLog } from './native-stand-in.js';

describe('mentions', () => {
  it.each([
    ['ana, lunch?', 'ana', [], true],
    ['ANA lunch?', 'ana', [], true],
    ['hey @ana!', 'ana', [], true],
    ['banana bread', 'ana', [], false],
    ['ana_b is here', 'ana', [], false],
    ['nothing here', 'ana', ['deploy'], false],
    ['the Deploy failed', 'ana', ['deploy'], true],
    ['deployment', 'ana', ['deploy'], false],
    ['c++ is fun', 'ana', ['c++'], true],
    ['zoë?', 'Zoë', [], true],
    ['a.b', '', ['a.b'], true],
    ['axb', '', ['a.b'], false],  // word characters are not patterns
    ['anything', '', [], false],
    ['anything', '', ['  '], false],
  ])('%j by %j with %j: %s', (body, nick, words, hit) => {
    expect(mentions(body, nick, words)).toBe(hit);
  });
});

describe('alertRoute', () => {
  it.each([
    ['window', true, false, 'window'],
    ['window', false, false, 'stack'],
    ['system', true, false, 'system'],
    ['system', false, false, 'system'],
    ['off', true, false, null],
    ['off', false, false, null],
    ['window', true, true, null],
    ['system', false, true, null],
  ])('mode %s, desktop %s, channel seen in place %s → %s', (mode, desktop, seenInPlace, route) => {
    expect(alertRoute({ mode, desktop, seenInPlace })).toBe(route);
  });
});

describe('notifySystem', () => {
  const alert = { id: 'n_1', chan: 'dev', nick: 'bo', body: 'ana?' };
  const notifier = (granted, request) => ({
    isGranted: vi.fn(granted), request: vi.fn(request), show: vi.fn(async () => {}),
  });

  it.each([
    ['already granted', async () => true, async () => 'denied', true, 0],
    ['granted on request', async () => false, async () => 'granted', true, 1],
    ['refused on request', async () => false, async () => 'denied', false, 1],
    ['check fails', async () => { throw new Error('no'); }, async () => 'granted', false, 0],
    ['request fails', async () => false, async () => { throw new Error('no'); }, false, 1],
  ])('%s', async (_name, granted, request, shown, requests) => {
    const n = notifier(granted, request);
    expect(await notifySystem(n, alert)).toBe(shown);
    expect(n.request).toHaveBeenCalledTimes(requests);
    expect(n.show.mock.calls).toEqual(shown ? [[{ title: 'bo in #dev', body: 'ana?' }]] : []);
  });
});

describe('AlertRouter', () => {
  const alert = { id: 'n_1', chan: 'dev', nick: 'bo', body: 'ana?' };
  const router = (overrides) => {
    const log = recordingLog();
    const parts = {
      mode: () => 'window',
      desktop: true,
      seenInPlace: () => false,
      alertWindow: { show: vi.fn(async () => {}) },
      stack: { add: vi.fn() },
      notifier: { isGranted: async () => false, request: async () => 'denied', show: vi.fn() },
      log,
      ...overrides,
    };
    return { parts, log, router: new AlertRouter(parts) };
  };

  it('shows the alert in the page when the alert window cannot be opened', async () => {
    const { parts, log, router: r } = router({ alertWindow: { show: async () => { throw new Error('no window'); } } });
    expect(await r.raise(alert)).toBe('stack');
    expect(parts.stack.add).toHaveBeenCalledWith(alert);
    expect(log.lines).toEqual(['warn alert window failed, showing the alert in the page: no window']);
  });

  it('stays quiet for the channel in view, unless asked for a preview', async () => {
    const { parts, router: r } = router({ seenInPlace: (chan) => chan === 'dev' });
    expect(await r.raise(alert)).toBeNull();
    expect(parts.alertWindow.show).not.toHaveBeenCalled();
    expect(await r.raise(alert, { preview: true })).toBe('window');
    expect(parts.alertWindow.show).toHaveBeenCalledWith(alert);
  });

  it('notes when system notifications are not permitted', async () => {
    const { parts, log, router: r } = router({ mode: () => 'system' });
    expect(await r.raise(alert)).toBe('system');
    expect(parts.notifier.show).not.toHaveBeenCalled();
    expect(log.lines).toEqual(['info system notifications are not permitted']);
  });
});
