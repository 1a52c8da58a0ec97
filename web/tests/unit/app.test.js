// The chat page's decisions with the page's own markup: what happens to what
// the user typed, to refused commands and to alerts.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatApp } from '../../src/app/app.js';
import { createNative, loadShell } from './native-stand-in.js';

const markup = readFileSync(resolve(import.meta.dirname, '../../index.html'), 'utf8');
const body = markup.slice(markup.indexOf('<body>') + 6, markup.indexOf('</body>'));
const frame = () => new Promise((resolve) => setTimeout(resolve, 30));
const msg = (id, chan, nick, text) => ({ id, chan, nick, body: text, ts: '2026-12-13T09:30:00Z', kind: '', reply_to: '' });

async function openApp({ desktop = true, answers = {}, channels = ['lunch', 'dev'] } = {}) {
  document.body.innerHTML = body;
  localStorage.clear();
  localStorage.setItem('quorl.channels', JSON.stringify(channels));
  const native = desktop ? createNative({ answers: { mesh_start: () => ({ id: 'a1b2c3d4e5f6' }), ...answers } }) : null;
  const shell = await loadShell(native);
  const app = new ChatApp({ doc: document, shell, storage: localStorage, version: '0.2.9' });
  await app.start();
  await frame();
  const $ = (id) => document.getElementById(id);
  const type = async (formId, inputId, text) => {
    $(inputId).value = text;
    $(formId).requestSubmit();
    await frame();
  };
  const notices = () => [...document.querySelectorAll('.row--notice')].map((n) => n.textContent);
  const warnings = () => (native?.argsOf('js_log') ?? []).filter((a) => a.level === 'warn').map((a) => a.message);
  return { app, native, $, type, notices, warnings };
}

async function started(options) {
  const opened = await openApp(options);
  await opened.type('start-form', 'nick', 'ana');
  return opened;
}

describe('chat page in a plain browser', () => {
  beforeEach(() => vi.restoreAllMocks());

  it('keeps a line it cannot send and says why', async () => {
    const { $, type, notices } = await openApp({ desktop: false });
    await type('composer', 'composer-input', 'hello there');
    expect($('composer-input').value).toBe('hello there');
    expect(notices()).toEqual(['messages need the Quorl desktop app']);
  });

  it('joins and leaves channels, keeping them in storage', async () => {
    const { $, type, notices } = await openApp({ desktop: false, channels: [] });
    await type('join-form', 'join-input', '#Release');
    await type('join-form', 'join-input', 'not valid');
    expect($('join-input').value).toBe('not valid');
    expect(notices()).toEqual(['a channel name is 1 to 32 letters, digits, "-" or "_"']);
    expect(localStorage.getItem('quorl.channels')).toBe('["release"]');
    $('leave-button').click();
    await frame();
    expect(localStorage.getItem('quorl.channels')).toBe('[]');
  });
});

describe('chat page with the desktop shell', () => {
  beforeEach(() => vi.restoreAllMocks());

  it('reports a refused start and stays off', async () => {
    const { $, notices, warnings } = await started({ answers: { mesh_start: () => Promise.reject('Address already in use (os error 98)') } });
    expect($('status').dataset.state).toBe('off');
    expect(notices()).toEqual(['could not start nearby mode: Address already in use (os error 98)']);
    expect(warnings()).toEqual(['nearby: could not start nearby mode: Address already in use (os error 98)']);
  });

  it('clears the composer only when the message was sent', async () => {
    let refuse = true;
    const { native, $, type, notices } = await started({
      answers: {
        mesh_send: (args) => (refuse ? Promise.reject('failed to write whole buffer') : msg('n_00000000000a', args.chan, 'ana', args.body)),
      },
    });
    await type('composer', 'composer-input', 'lunch at noon?');
    expect($('composer-input').value).toBe('lunch at noon?');
    expect(notices()).toEqual(['message not sent: failed to write whole buffer']);
    refuse = false;
    $('composer').requestSubmit();
    await frame();
    expect($('composer-input').value).toBe('');
    expect(native.argsOf('mesh_send').at(-1)).toEqual({ chan: 'lunch', body: 'lunch at noon?', kind: '', replyTo: '' });
    expect(document.querySelector('.row.is-own .row__body').textContent).toBe('lunch at noon?');
  });

  it('keeps an unknown command for the user to fix', async () => {
    const { $, type, notices } = await started();
    await type('composer', 'composer-input', '/updaet');
    expect($('composer-input').value).toBe('/updaet');
    expect(notices()).toEqual(['unknown command /updaet']);
  });

  it('alerts for a mention unless its channel is open in a focused window', async () => {
    const { native } = await started();
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    native.deliver('mesh:msg', msg('n_1', 'lunch', 'bo', 'ana, you coming?'));
    native.deliver('mesh:msg', msg('n_2', 'dev', 'bo', 'no mention here'));
    await frame();
    expect(native.argsOf('plugin:webview|create_webview_window')).toEqual([]);
    native.deliver('mesh:msg', msg('n_3', 'dev', 'bo', 'ana: the build broke'));
    await frame();
    const [{ options }] = native.argsOf('plugin:webview|create_webview_window');
    expect(options.url).toContain(encodeURIComponent('"body":"ana: the build broke"'));
  });

  it('brings the window forward and opens the channel of a clicked alert', async () => {
    const { native, $ } = await started();
    native.deliver('notify-open', { chan: 'dev' });
    native.deliver('notify-open', 'dev');
    await frame();
    expect(native.commands().filter((c) => /unminimize|\|show|set_focus/.test(c)))
      .toEqual(['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus']);
    expect($('channel-title').textContent).toBe('#dev');
  });
});
