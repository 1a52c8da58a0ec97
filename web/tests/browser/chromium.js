// Debian's Chromium, headless, through playwright-core, with every outside
// request refused so that no test reaches past the loopback server.
import { after, before } from 'node:test';
import { cpSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveDist } from './static-server.js';

// Screenshots are kept here for people to look at (git ignores the folder).
export const kShots = fileURLToPath(new URL('../../test-results', import.meta.url));
const kDist = fileURLToPath(new URL('../../dist', import.meta.url));

export const kViewport = { width: 1100, height: 720 };

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    timeout: 30_000,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// init: a function, or [function, argument], run before the page's scripts.
// A page whose console errors and page errors (policy violations included)
// are collected in `problems`, and whose requests off `origin` are aborted
// and collected in `blocked`.
export async function openPage(browser, origin, { colorScheme = 'light', init } = {}) {
  const context = await browser.newContext({ viewport: kViewport, colorScheme });
  const problems = [];
  const blocked = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin)) return route.continue();
    blocked.push(url);
    return route.abort();
  });
  if (init) await context.addInitScript(...[init].flat());
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  return { context, page, problems, blocked };
}

// Serves a private copy of the build (a rebuild of web/dist while the tests
// run cannot disturb them) and starts Chromium before the file's tests; stops
// both after them. The returned object holds `server` and `browser`.
export function useBuiltPages() {
  const running = {};
  let copy;
  before(async () => {
    copy = mkdtempSync(join(tmpdir(), 'quorl-web-'));
    cpSync(kDist, copy, { recursive: true });
    running.server = await serveDist(copy);
    running.browser = await launchChromium();
    mkdirSync(kShots, { recursive: true });
  });
  after(async () => {
    await running.browser?.close();
    await running.server?.close();
    if (copy) rmSync(copy, { recursive: true, force: true });
  });
  return running;
}
