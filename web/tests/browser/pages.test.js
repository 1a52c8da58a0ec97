// The built pages in a plain browser: no desktop shell is present, so no
// desktop invocation may happen, and everything a browser can do must work.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { kShots as shots, openPage, useBuiltPages } from './chromium.js';

const run = useBuiltPages();

// Counts reads of window.__QUORL_IPC__, the only way a page reaches the shell.
const watchShellLookups = () => {
  window.__shellLookups = 0;
  Object.defineProperty(window, '__QUORL_IPC__', {
    configurable: true,
    get() {
      window.__shellLookups += 1;
      return undefined;
    },
  });
};

async function openIndex(options) {
  const opened = await openPage(run.browser, run.server.url, options);
  await opened.page.goto(`${run.server.url}/index.html`, { waitUntil: 'load' });
  await opened.page.waitForSelector('#status:not(:empty)');
  return opened;
}

test('the entry page works without the shell and loads only its own files', async () => {
  const { context, page, problems, blocked } = await openIndex({ init: watchShellLookups });
  assert.equal(await page.textContent('#status'), 'browser');
  assert.equal(await page.isDisabled('#start-button'), true);
  assert.equal(await page.isVisible('#update-button'), false);
  // The shell is looked up once at load and never asked for anything.
  assert.equal(await page.evaluate(() => window.__shellLookups), 1);

  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    return document.fonts.check('600 14px Inter');
  });
  assert.equal(fonts, true);
  const paths = run.server.requests.map((r) => `${r.status} ${r.path}`);
  assert.ok(paths.includes('200 /fonts/g/fonts.css'), paths.join('\n'));
  assert.ok(paths.some((p) => /^200 \/assets\/main-[\w-]+\.js$/.test(p)), paths.join('\n'));
  assert.deepEqual(run.server.requests.filter((r) => r.status !== 200), []);
  assert.deepEqual(blocked, []);
  assert.deepEqual(problems, []);
  await context.close();
});

// The desktop webview serves a preloaded file a second time when the page
// then imports it, and warns that the preload was never used.
test('no page of the build asks for files ahead of its use', () => {
  const dist = fileURLToPath(new URL('../../dist', import.meta.url));
  const pages = readdirSync(dist).filter((name) => name.endsWith('.html'));
  assert.deepEqual(pages.sort(), ['index.html', 'link.html', 'notify.html']);
  for (const name of pages) {
    const hints = readFileSync(`${dist}/${name}`, 'utf8').match(/<link[^>]*rel="(module)?preload"[^>]*>/g);
    assert.equal(hints, null, `${name}: ${hints}`);
  }
});

for (const theme of ['creme', 'midnight']) {
  test(`screens in the ${theme} theme`, async () => {
    const colorScheme = theme === 'midnight' ? 'dark' : 'light';
    const { context, page, problems } = await openIndex({ colorScheme });
    assert.equal(await page.getAttribute('html', 'data-theme'), theme);
    await page.fill('#nick', 'ana');
    for (const name of ['lunch', '#Dev']) {
      await page.fill('#join-input', name);
      await page.press('#join-input', 'Enter');
    }
    await page.waitForSelector('.channel-item:nth-child(2)');
    assert.deepEqual(await page.locator('.channel-item__name').allTextContents(), ['lunch', 'dev']);
    assert.equal(await page.textContent('#channel-title'), '#dev');
    await page.screenshot({ path: `${shots}/index-${theme}.png` });

    await page.click('#settings-button');
    await page.waitForSelector('#settings[open]');
    await page.screenshot({ path: `${shots}/settings-${theme}.png` });
    await page.click('#sample-alert');
    await page.click('#settings button[type="submit"]');
    await page.waitForSelector('#alert-stack .alert-card');
    await page.screenshot({ path: `${shots}/alerts-${theme}.png` });
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test('an outside link opens apart from the page, never inside it', async () => {
  const { context, page, problems, blocked } = await openIndex();
  await page.evaluate(() => {
    const link = document.createElement('a');
    link.href = 'https://example.org/elsewhere';
    link.textContent = 'elsewhere';
    link.id = 'outside';
    document.getElementById('stream').append(link);
  });
  const [opened] = await Promise.all([context.waitForEvent('page'), page.click('#outside')]);
  await opened.waitForLoadState().catch(() => {});
  assert.equal(page.url(), `${run.server.url}/index.html`);
  assert.ok(blocked.includes('https://example.org/elsewhere'), blocked.join('\n'));
  assert.deepEqual(problems, []);
  await context.close();
});
