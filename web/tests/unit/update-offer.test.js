import { describe, expect, it } from 'vitest';
import { UpdateOffer } from '../../src/update/update-offer.js';
import { createNative, loadShell, recordingLog, settle } from './native-stand-in.js';

// An installation that stays pending until the test rejects it.
function pendingInstall() {
  const handle = {};
  handle.answer = () => new Promise((_resolve, reject) => { handle.fail = reject; });
  return handle;
}

async function setUp({ answers = {}, desktop = true, stored = null } = {}) {
  const native = desktop ? createNative({ answers }) : null;
  const shell = await loadShell(native);
  localStorage.clear();
  if (stored !== null) localStorage.setItem('quorl.update', stored);
  const log = recordingLog();
  const notices = [];
  const clock = { now: 1_000_000 };
  let changes = 0;
  const offer = new UpdateOffer({
    shell, storage: localStorage, currentVersion: '0.2.9', log,
    notice: (text) => notices.push(text), onChange: () => { changes += 1; }, now: () => clock.now,
  });
  return { native, offer, log, notices, clock, changes: () => changes };
}

describe('update offer', () => {
  it('offers a newer version once, and withdraws it for one that is not newer', async () => {
    const { native, offer, changes } = await setUp();
    await offer.start();
    const before = changes();
    native.deliver('update://available', '0.3.0');
    expect([offer.label, localStorage.getItem('quorl.update')]).toEqual(['Update to 0.3.0', '0.3.0']);
    native.deliver('update://available', '0.3.0');
    expect(changes()).toBe(before + 1);
    native.deliver('update://available', '0.2.9');
    expect([offer.offer, localStorage.getItem('quorl.update')]).toEqual([null, null]);
  });

  it.each([
    ['0.3.0', '0.3.0'],
    ['0.2.9', null],
    ['not a version', null],
  ])('restores a stored %j as %j', async (stored, kept) => {
    const { offer } = await setUp({ stored });
    await offer.start();
    expect([offer.offer, localStorage.getItem('quorl.update')]).toEqual([kept, kept]);
  });

  it('offers nothing in a plain browser', async () => {
    const { offer } = await setUp({ desktop: false, stored: '0.3.0' });
    await offer.start();
    expect(offer.offer).toBeNull();
  });

  it('checks once at start, quietly', async () => {
    const { native, offer, log, notices } = await setUp({ answers: { check_for_updates: () => Promise.reject('offline') } });
    await offer.start();
    expect(native.argsOf('check_for_updates')).toHaveLength(1);
    expect(notices).toEqual([]);
    expect(log.lines).toEqual(['warn update check failed: offline']);
  });

  it('ignores an announcement that is not text', async () => {
    const { native, offer, log } = await setUp();
    await offer.start();
    native.deliver('update://available', { version: '9.9.9' });
    expect(offer.offer).toBeNull();
    expect(log.lines).toEqual(['warn update://available: ignored a payload that is not text (object)']);
  });

  it('answers "/update" with a check at most once a minute, reporting each outcome', async () => {
    const answers = ['0.3.0'];
    const { native, offer, notices, clock } = await setUp({ answers: { check_for_updates: () => answers.shift() ?? null } });
    await offer.command();
    expect(notices).toEqual(['update available: 0.3.0 (type /update or use the update button)']);
    offer.offer = null;  // as if the offer had been withdrawn
    clock.now += 59_000;
    await offer.command();
    expect(notices.at(-1)).toBe('updates were checked less than a minute ago; try again later');
    clock.now += 1_000;
    await offer.command();
    expect(notices.at(-1)).toBe('no update available');
    expect(native.argsOf('check_for_updates')).toHaveLength(2);
  });

  it('installs one at a time, shows progress, and returns to the offer on failure', async () => {
    const install = pendingInstall();
    const { native, offer, notices } = await setUp({ answers: { install_update: install.answer } });
    await offer.start();
    native.deliver('update://available', '0.3.0');
    const running = offer.command();
    await settle();
    offer.install();
    await settle();
    expect(native.argsOf('install_update')).toHaveLength(1);
    expect(offer.label).toBe('updating…');
    const labels = [];
    for (const payload of [[100, 600], [300, null], 'bad', [1, 1]]) {
      native.deliver('update://progress', payload);
      labels.push(offer.label);
    }
    expect(labels).toEqual(['updating… 16%', 'updating…', 'updating…', 'restarting…']);
    install.fail('signature mismatch');
    await running;
    expect(offer.label).toBe('Update to 0.3.0');
    expect(notices).toEqual(['update failed: signature mismatch']);
    expect(native.listening('update://progress')).toBe(0);
  });
});
