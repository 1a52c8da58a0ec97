import { describe, expect, it, vi } from 'vitest';
import { createNative, loadShell, settle } from './native-stand-in.js';

describe('shell module', () => {
  it('reports no shell in a plain browser and never reaches for one', async () => {
    const shell = await loadShell(null);
    expect(shell.isDesktop()).toBe(false);
    expect(shell.currentLabel()).toBeNull();
    await expect(shell.invoke('js_log', {})).rejects.toThrow('the desktop shell is not present (js_log)');
  });

  it('passes commands through and turns the shell\'s error text into an Error', async () => {
    const native = createNative({ answers: { mesh_send: () => Promise.reject('nearby mode is not running') } });
    const shell = await loadShell(native);
    expect(shell.isDesktop()).toBe(true);
    await expect(shell.invoke('mesh_send', { chan: 'x' })).rejects.toThrow('nearby mode is not running');
    await shell.currentWindow().setPosition({ x: 5, y: 6 });
    expect(native.calls.at(-1)).toEqual({ cmd: 'plugin:window|set_position', args: { label: 'main', value: { x: 5, y: 6 } } });
  });

  it('delivers events to their listener until it stops listening', async () => {
    const native = createNative();
    const shell = await loadShell(native);
    const seen = [];
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const unlisten = await shell.listen('mesh:peers', (payload, event) => seen.push([event, payload]));
    await shell.listen('other', () => { throw new Error('a failing handler does not stop delivery'); });
    native.deliver('mesh:peers', []);
    native.deliver('other', 1);
    native.deliver('mesh:peers', [{ id: 'a', nick: 'b', chans: [] }]);
    await unlisten();
    native.deliver('mesh:peers', ['late']);
    expect(seen).toEqual([['mesh:peers', []], ['mesh:peers', [{ id: 'a', nick: 'b', chans: [] }]]]);
    expect(native.argsOf('plugin:event|unlisten')).toEqual([{ event: 'mesh:peers', id: 1 }]);
    expect(native.listening('mesh:peers')).toBe(0);
    expect(consoleError).toHaveBeenCalledTimes(1);
    consoleError.mockRestore();
  });

  it('finds windows by label and addresses emit_to by label', async () => {
    const native = createNative({ answers: { 'plugin:window|get_all_windows': () => ['main', { label: 'notify' }] } });
    const shell = await loadShell(native);
    expect((await shell.windowByLabel('notify'))?.label).toBe('notify');
    expect(await shell.windowByLabel('other')).toBeNull();
    await shell.emitTo('notify', 'notify-theme', 'midnight');
    await settle();
    expect(native.argsOf('plugin:event|emit_to')).toEqual([{ target: 'notify', event: 'notify-theme', payload: 'midnight' }]);
  });
});
