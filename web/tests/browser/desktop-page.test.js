// The pages' desktop behaviour in Chromium, with a recording stand-in for the
// shell's injected object (shell-stand-in.js): nearby chat through the
// shell's commands and events, alerts in the alert window, the update button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { kShots as shots, openPage, useBuiltPages } from './chromium.js';
import { installShellStandIn } from './shell-stand-in.js';

const run = useBuiltPages();
const monitor = {
  name: 'screen', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 32 }, size: { width: 1920, height: 1048 } }, scaleFactor: 1,
};

async function openDesktop(path, { label = 'main', colorScheme = 'light' } = {}) {
  const opened = await openPage(run.browser, run.server.url, { colorScheme, init: [installShellStandIn, { label, monitor }] });
  await opened.page.goto(`${run.server.url}${path}`, { waitUntil: 'load' });
  const { page } = opened;
  const calls = (cmd) => page.evaluate((c) => window.__shell.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
  const deliver = (event, payload) => page.evaluate(([e, p]) => window.__shell.deliver(e, p), [event, payload]);
  const listening = (event) => page.waitForFunction((e) => window.__shell.listening(e), event);
  return { ...opened, calls, deliver, listening };
}

const message = (id, chan, nick, body, ts = '2026-12-13T09:30:00Z') => ({ id, chan, nick, body, ts, kind: '', reply_to: '' });

for (const theme of ['creme', 'midnight']) {
  test(`nearby chat through the shell (${theme})`, async () => {
    const { context, page, problems, calls, deliver, listening } =
      await openDesktop('/index.html', { colorScheme: theme === 'midnight' ? 'dark' : 'light' });
    await listening('open-external-link');
    for (const name of ['lunch', 'dev']) {
      await page.fill('#join-input', name);
      await page.press('#join-input', 'Enter');
    }
    await page.click('.channel-item:first-child .channel-item__open');
    // Nothing nearby is invoked before nearby mode starts.
    assert.deepEqual(await calls('mesh_join'), []);

    await page.fill('#nick', 'ana');
    await page.click('#start-button');
    await page.waitForSelector('#status[data-state="on"]');
    assert.deepEqual(await calls('mesh_start'), [{ nick: 'ana' }]);
    assert.deepEqual(await calls('mesh_join'), [{ chans: ['lunch', 'dev'] }]);

    await deliver('mesh:peers', [
      { id: '0a0b0c0d0e0f', nick: 'bo', chans: ['lunch'] },
      { id: '1a1b1c1d1e1f', nick: 'chidi', chans: ['lunch', 'dev'] },
    ]);
    await deliver('mesh:msg', message('n_000000000001', 'lunch', 'bo', 'noodles at 12? https://example.org/menu'));
    await deliver('mesh:msg', message('n_000000000001', 'lunch', 'bo', 'noodles at 12? https://example.org/menu'));
    await deliver('mesh:msg', message('n_000000000002', 'lunch', 'bo', 'or the place by the river', '2026-12-13T09:31:00Z'));
    await deliver('mesh:msg', message('n_000000000003', 'lunch', 'chidi', 'count me in, ana!', '2026-12-13T09:33:00Z'));
    await deliver('mesh:frame', { from: '0a0b0c0d0e0f', nick: 'bo', t: 'file.offer', d: { name: 'menu.pdf' } });
    await page.fill('#composer-input', 'see you both there');
    await page.press('#composer-input', 'Enter');
    await page.waitForSelector('.row.is-own');
    assert.deepEqual(await calls('mesh_send'), [{ chan: 'lunch', body: 'see you both there', kind: '', replyTo: '' }]);
    assert.equal(await page.inputValue('#composer-input'), '');
    // A message id is shown once.
    assert.equal(await page.locator('[data-id="n_000000000001"]').count(), 1);
    assert.equal(await page.locator('.row--msg').count(), 4);

    // A mention in another channel raises the alert window at the top right.
    await deliver('mesh:msg', message('n_000000000004', 'dev', 'chidi', 'ana, can you review the build?'));
    await page.waitForFunction(() => window.__shell.calls.some((c) => c.cmd === 'convert_notify_to_panel'));
    const [created] = await calls('plugin:webview|create_webview_window');
    assert.equal(created.options.label, 'notify');
    assert.match(created.options.url, /^\/notify\.html#/);
    const hash = JSON.parse(decodeURIComponent(created.options.url.split('#')[1]));
    assert.deepEqual(hash, { alert: { id: 'n_000000000004', chan: 'dev', nick: 'chidi', body: 'ana, can you review the build?' }, theme });
    assert.deepEqual((await calls('plugin:window|set_position')).at(-1), { label: 'notify', value: { x: 1920 - 360 - 12, y: 44 } });
    assert.equal(await page.textContent('.channel-item:nth-child(2) .badge'), '1');

    // An outside link in a message opens in the system's browser, not here.
    await page.click('.row__body a');
    assert.deepEqual(await calls('plugin:opener|open_url'), [{ url: 'https://example.org/menu' }]);
    assert.equal(page.url(), `${run.server.url}/index.html`);

    await page.screenshot({ path: `${shots}/desktop-chat-${theme}.png` });
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test('open-external-link opens addresses and ignores anchors and scripts', async () => {
  const { context, page, calls, deliver, listening } = await openDesktop('/index.html');
  await listening('open-external-link');
  for (const payload of ['  https://example.org/a  ', '', '   ', '#top', 'JavaScript:alert(1)', 42, 'mailto:x@example.org']) {
    await deliver('open-external-link', payload);
  }
  await page.waitForFunction(() => window.__shell.calls.filter((c) => c.cmd === 'plugin:opener|open_url').length === 2);
  assert.deepEqual(await calls('plugin:opener|open_url'), [{ url: 'https://example.org/a' }, { url: 'mailto:x@example.org' }]);
  const warnings = (await calls('js_log')).filter((a) => a.level === 'warn').map((a) => a.message);
  assert.ok(warnings.some((m) => m.startsWith('open-external-link:')), warnings.join('\n'));
  await context.close();
});

test('the update button offers, installs with progress and recovers from a failure', async () => {
  const { context, page, calls, deliver, listening } = await openDesktop('/index.html');
  await listening('update://available');
  assert.deepEqual(await calls('check_for_updates'), [{}]);
  await deliver('update://available', '0.3.0');
  await page.waitForSelector('#update-button:not([hidden])');
  assert.equal(await page.textContent('#update-button'), 'Update to 0.3.0');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorl.update')), '0.3.0');

  await page.click('#update-button');
  await listening('update://progress');
  assert.deepEqual(await calls('install_update'), [{}]);
  await deliver('update://progress', [300, 600]);
  await page.waitForFunction(() => document.getElementById('update-button').textContent === 'updating… 50%');
  await page.screenshot({ path: `${shots}/desktop-updating-creme.png`, clip: { x: 700, y: 0, width: 400, height: 48 } });
  await deliver('update://progress', [1, 1]);
  await page.waitForFunction(() => document.getElementById('update-button').textContent === 'restarting…');
  await page.evaluate(() => window.__shell.failInstall('signature mismatch'));
  await page.waitForFunction(() => document.getElementById('update-button').textContent === 'Update to 0.3.0');
  assert.equal(await page.locator('.row--notice', { hasText: 'update failed: signature mismatch' }).count(), 1);

  // An older version withdraws the offer.
  await deliver('update://available', '0.2.8');
  await page.waitForSelector('#update-button[hidden]', { state: 'attached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('quorl.update')), null);
  await context.close();
});

for (const theme of ['creme', 'midnight']) {
  test(`the alert window stacks alerts, sizes itself and hides when empty (${theme})`, async () => {
    const first = { id: 'n_1', chan: 'dev', nick: 'chidi', body: 'ana, can you review the build?' };
    const hash = encodeURIComponent(JSON.stringify({ alert: first, theme }));
    const { context, page, problems, calls, deliver, listening } =
      await openDesktop(`/notify.html#${hash}`, { label: 'notify' });
    await page.setViewportSize({ width: 360, height: 400 });
    await listening('notify-show');
    await deliver('notify-show', { id: 'n_2', chan: 'lunch', nick: 'bo', body: 'lunch is here — come down to the lobby, ana' });
    await deliver('notify-show', { id: 'n_3', chan: 'dev', nick: 'dee', body: 'deploy done' });
    await deliver('notify-show', { bogus: true });
    await page.waitForFunction(() => document.querySelectorAll('.alert-card').length === 3);
    await page.waitForFunction(() => document.getAnimations().length === 0);
    await page.screenshot({ path: `${shots}/notify-${theme}.png` });
    const sizes = await calls('plugin:window|set_size');
    assert.ok(sizes.length >= 3 && sizes.every((s) => s.value.width === 360), JSON.stringify(sizes));
    assert.ok(sizes.at(-1).value.height > sizes[0].value.height);

    // A click asks the main window to open the channel; dismissing the rest hides the window.
    await page.click('.alert-card[data-id="n_2"]');
    assert.deepEqual((await calls('plugin:event|emit_to')).at(-1),
      { target: 'main', event: 'notify-open', payload: { chan: 'lunch' } });
    await page.click('.alert-card[data-id="n_3"] .alert-card__close');
    await page.click('.alert-card[data-id="n_1"] .alert-card__close');
    await page.waitForFunction(() => window.__shell.calls.at(-1).cmd === 'plugin:window|hide');
    const warnings = (await calls('js_log')).map((a) => `${a.level} ${a.message}`);
    assert.deepEqual(warnings, ['warn notify: ignored an alert of the wrong shape']);
    assert.deepEqual(problems, []);
    await context.close();
  });
}
