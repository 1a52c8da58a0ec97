import { describe, expect, it, vi } from 'vitest';
import { pageLog } from '../../src/log/page-log.js';
import { createNative, loadShell, settle } from './native-stand-in.js';

describe('page log', () => {
  it('writes through js_log with the level and prefix, and drops a refusal', async () => {
    const native = createNative({ answers: { js_log: () => Promise.reject('Command js_log not found') } });
    const log = pageLog(await loadShell(native), 'notify: ');
    log.info('window shown');
    log.warn('panel conversion failed: x');
    await settle();
    expect(native.argsOf('js_log')).toEqual([
      { level: 'info', message: 'notify: window shown' },
      { level: 'warn', message: 'notify: panel conversion failed: x' },
    ]);
  });

  it('writes to the console in a plain browser', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    pageLog(await loadShell(null)).warn('something odd');
    expect(warn).toHaveBeenCalledWith('something odd');
    warn.mockRestore();
  });
});
