import { describe, expect, it } from 'vitest';
import { AlertWindow, readAlertWindowHash, topRightPosition } from '../../src/alerts/alert-window.js';
import { pageLog } from '../../src/log/page-log.js';
import { createNative, loadShell, settle } from './native-stand-in.js';

const monitor = (x, y, width, height, scaleFactor = 1) => ({
  name: 'm', position: { x, y }, size: { width, height: height + 40 },
  workArea: { position: { x, y }, size: { width, height } }, scaleFactor,
});
const alert = { id: 'n_1', chan: 'dev', nick: 'bo', body: 'ana?' };

describe('topRightPosition', () => {
  it.each([
    [monitor(0, 0, 1920, 1040), 360, { x: 1548, y: 12 }],
    [monitor(1920, 0, 2560, 1400), 360, { x: 4108, y: 12 }],
    [monitor(-1280, 200, 1280, 984), 360, { x: -372, y: 212 }],
    [monitor(0, 0, 3840, 2100, 2), 720, { x: 3096, y: 24 }],
  ])('%# → %j', (m, width, position) => {
    expect(topRightPosition(m, width)).toEqual(position);
  });
});

async function setUp(answers) {
  const native = createNative({ answers });
  const shell = await loadShell(native);
  const win = new AlertWindow({ shell, log: pageLog(shell, 'notify: '), theme: () => 'midnight' });
  return { native, win };
}

describe('AlertWindow', () => {
  it('creates, places and shows the window on the main window\'s monitor, then makes it a panel', async () => {
    const second = monitor(1920, 0, 2560, 1400, 2);
    const { native, win } = await setUp({
      'plugin:window|outer_position': () => ({ x: 2000, y: 100 }),
      'plugin:window|monitor_from_point': () => second,
    });
    await win.show(alert);
    await settle();
    expect(native.argsOf('plugin:window|monitor_from_point')).toEqual([{ x: 2600, y: 500 }]);
    const [{ options }] = native.argsOf('plugin:webview|create_webview_window');
    expect(options).toMatchObject({ label: 'notify', x: 1868, y: 12, width: 360, height: 120, visible: false, focus: false,
      alwaysOnTop: true, skipTaskbar: true, decorations: false });
    expect(readAlertWindowHash(options.url.slice('/notify.html'.length))).toEqual({ alert, theme: 'midnight' });
    expect(native.commands().filter((c) => !c.startsWith('plugin:window|outer') && c !== 'plugin:window|monitor_from_point'))
      .toEqual(['plugin:window|get_all_windows', 'plugin:webview|create_webview_window', 'plugin:window|set_position',
        'plugin:window|show', 'convert_notify_to_panel']);
    expect(native.argsOf('plugin:window|set_position')).toEqual([{ label: 'notify', value: { x: 3736, y: 24 } }]);
  });

  it('falls back to the main window\'s current monitor', async () => {
    const { native, win } = await setUp({ 'plugin:window|monitor_from_point': () => null });
    await win.show(alert);
    expect(native.argsOf('plugin:window|current_monitor')).toEqual([{ label: 'main' }]);
    expect(native.argsOf('plugin:window|set_position')).toEqual([{ label: 'notify', value: { x: 1548, y: 12 } }]);
  });

  it('reuses an existing window without converting it again', async () => {
    const { native, win } = await setUp({ 'plugin:window|get_all_windows': () => ['main', 'notify'] });
    await win.show(alert);
    expect(native.argsOf('plugin:webview|create_webview_window')).toEqual([]);
    expect(native.argsOf('convert_notify_to_panel')).toEqual([]);
    expect(native.argsOf('plugin:event|emit_to')).toEqual([{ target: 'notify', event: 'notify-show', payload: alert }]);
  });

  it('logs a failed panel conversion as a notify warning', async () => {
    const { native, win } = await setUp({ convert_notify_to_panel: () => Promise.reject('no panels here') });
    await win.show(alert);
    await settle();
    expect(native.argsOf('js_log')).toEqual([{ level: 'warn', message: 'notify: panel conversion failed: no panels here' }]);
  });

  it('rejects when the window cannot be created', async () => {
    const { win } = await setUp({ 'plugin:webview|create_webview_window': () => Promise.reject('Command not allowed') });
    await expect(win.show(alert)).rejects.toThrow('Command not allowed');
  });
});

describe('readAlertWindowHash', () => {
  it.each([['', {}], ['#', {}], ['#%7Bbroken', {}], ['#5', {}], ['#%7B%22theme%22%3A%22creme%22%7D', { theme: 'creme' }]])(
    '%j → %j', (hash, value) => {
      expect(readAlertWindowHash(hash)).toEqual(value);
    });
});
