import { describe, expect, it, vi } from 'vitest';
import { NearbyBridge } from '../../src/nearby/bridge.js';
import { NearbyModel } from '../../src/nearby/model.js';
import { readMeshMsg, readPeerFrame, readPeers } from '../../src/nearby/payloads.js';
import { createNative, loadShell, recordingLog } from './native-stand-in.js';

const msg = (id, chan = 'lunch', nick = 'bo', body = 'hi') =>
  ({ id, chan, nick, body, ts: '2026-12-13T09:30:00Z', kind: '', reply_to: '' });

async function bridgeWith(answers = {}) {
  const native = createNative({
    answers: {
      mesh_start: () => ({ id: 'a1b2c3d4e5f6' }),
      mesh_send: (args) => msg('n_00000000000a', args.chan, 'ana', args.body),
      ...answers,
    },
  });
  const shell = await loadShell(native);
  const core = { meshPeers: vi.fn(), meshMsg: vi.fn(), meshFrame: vi.fn() };
  const bridge = new NearbyBridge({ shell, core, log: recordingLog(), now: () => 1234 });
  return { native, core, bridge };
}

const say = { kind: 'MeshSay', chan: 'lunch', body: 'hello', msg_kind: 'me', reply_to: 'n_000000000001' };
const sendTo = { kind: 'MeshSendTo', peer: '0a0b0c0d0e0f', t: 'file.ack', json: '{"n":3}' };

describe('nearby bridge', () => {
  it('carries out nothing but MeshStart before the first start', async () => {
    const { native, bridge } = await bridgeWith();
    const carried = [];
    for (const effect of [{ kind: 'MeshStop' }, { kind: 'MeshJoin', chans: ['a'] }, say, sendTo]) {
      carried.push(await bridge.carryOut(effect));
    }
    expect(carried).toEqual([false, false, false, false]);
    expect(native.calls).toEqual([]);
    expect(bridge.exists).toBe(false);
  });

  it('subscribes once, on the first start, and invokes mesh_start every time', async () => {
    const { native, bridge } = await bridgeWith();
    await bridge.carryOut({ kind: 'MeshStart', nick: 'ana' });
    await bridge.carryOut({ kind: 'MeshStart', nick: 'ana2' });
    expect(native.argsOf('plugin:event|listen').map((a) => a.event)).toEqual(['mesh:peers', 'mesh:msg', 'mesh:frame']);
    expect(native.argsOf('mesh_start')).toEqual([{ nick: 'ana' }, { nick: 'ana2' }]);
  });

  it('invokes each nearby command with its arguments once the bridge exists', async () => {
    const { native, core, bridge } = await bridgeWith();
    await bridge.carryOut({ kind: 'MeshStart', nick: 'ana' });
    for (const effect of [{ kind: 'MeshJoin', chans: ['lunch', 'dev'] }, say, sendTo, { kind: 'MeshStop' }]) {
      expect(await bridge.carryOut(effect)).toBe(true);
    }
    expect(native.calls.filter((c) => c.cmd.startsWith('mesh_')).slice(1)).toEqual([
      { cmd: 'mesh_join', args: { chans: ['lunch', 'dev'] } },
      { cmd: 'mesh_send', args: { chan: 'lunch', body: 'hello', kind: 'me', replyTo: 'n_000000000001' } },
      { cmd: 'mesh_send_to', args: { peer: '0a0b0c0d0e0f', t: 'file.ack', d: { n: 3 } } },
      { cmd: 'mesh_stop', args: {} },
    ]);
    // The sent message reaches the message input as JSON text with the time.
    expect(core.meshMsg.mock.calls).toEqual([[JSON.stringify(msg('n_00000000000a', 'lunch', 'ana', 'hello')), 1234]]);
  });

  it('lets a refused message reject, and hands nothing to the message input', async () => {
    const { core, bridge } = await bridgeWith({ mesh_send: () => Promise.reject('nearby mode is not running') });
    await bridge.carryOut({ kind: 'MeshStart', nick: 'ana' });
    await expect(bridge.carryOut(say)).rejects.toThrow('nearby mode is not running');
    expect(core.meshMsg).not.toHaveBeenCalled();
  });

  it('lets a refused start reject; the bridge still exists for a later start', async () => {
    const { bridge } = await bridgeWith({ mesh_start: () => Promise.reject('Address already in use (os error 98)') });
    await expect(bridge.carryOut({ kind: 'MeshStart', nick: 'ana' })).rejects.toThrow('os error 98');
    expect(bridge.exists).toBe(true);
  });

  it('hands every nearby event to its input as JSON text', async () => {
    const { native, core, bridge } = await bridgeWith();
    await bridge.carryOut({ kind: 'MeshStart', nick: 'ana' });
    native.deliver('mesh:peers', []);
    native.deliver('mesh:msg', msg('n_000000000001'));
    native.deliver('mesh:frame', { from: 'x', nick: '', t: 'file.done', d: null });
    expect(core.meshPeers.mock.calls).toEqual([['[]']]);
    expect(core.meshMsg.mock.calls).toEqual([[JSON.stringify(msg('n_000000000001')), 1234]]);
    expect(core.meshFrame.mock.calls).toEqual([['{"from":"x","nick":"","t":"file.done","d":null}', 1234]]);
  });
});

describe('nearby payloads', () => {
  it.each([
    [{ id: 'n_1', chan: 'c', nick: 'n', body: 'b', ts: 't' }, { id: 'n_1', chan: 'c', nick: 'n', body: 'b', ts: 't', kind: '', reply_to: '' }],
    [{ ...msg('n_1'), replyTo: 'x', extra: 1 }, msg('n_1')],
    [{ ...msg('n_1'), body: null }, null],
    [{ ...msg('n_1'), kind: 3 }, null],
    [{ id: 'n_1', chan: 'c', nick: 'n', body: 'b' }, null],
    [['n_1', 'c', 'n', 'b', 't'], null],
    ['text', null],
    [null, null],
  ])('MeshMsg %j → %j', (value, record) => {
    expect(readMeshMsg(value)).toEqual(record);
  });

  it.each([
    [[], []],
    [[{ id: 'a', nick: 'b', chans: ['x'] }], [{ id: 'a', nick: 'b', chans: ['x'] }]],
    [[{ id: 'a', nick: 'b', chans: [1] }], null],
    [[{ id: 'a', nick: 'b' }], null],
    [{ id: 'a' }, null],
  ])('peers %j → %j', (value, peers) => {
    expect(readPeers(value)).toEqual(peers);
  });

  it.each([
    [{ from: 'a', nick: '', t: 'file.done' }, { from: 'a', nick: '', t: 'file.done', d: null }],
    [{ from: 'a', nick: 'b', t: 'x', d: [1] }, { from: 'a', nick: 'b', t: 'x', d: [1] }],
    [{ from: 'a', nick: 'b', t: 5 }, null],
    [{ nick: 'b', t: 'x' }, null],
  ])('frame %j → %j', (value, frame) => {
    expect(readPeerFrame(value)).toEqual(frame);
  });
});

describe('nearby view model', () => {
  const model = (overrides = {}) => new NearbyModel({ nick: 'ana', channels: ['lunch', 'dev'], highlights: ['deploy'], log: recordingLog(), ...overrides });

  it('starts with its nick and then joins its channels', () => {
    expect(model().start('ana')).toEqual([{ kind: 'MeshStart', nick: 'ana' }, { kind: 'MeshJoin', chans: ['lunch', 'dev'] }]);
  });

  it('sends a plain line to the open channel only', () => {
    const m = model();
    expect(m.say('hi all')).toEqual([{ kind: 'MeshSay', chan: 'lunch', body: 'hi all', msg_kind: '', reply_to: '' }]);
    expect(model({ channels: [] }).say('hi')).toEqual([]);
  });

  it('shows each message id once, counts unread and marks mentions', () => {
    const m = model();
    const rows = [
      m.meshMsg(JSON.stringify(msg('n_1', 'lunch', 'bo', 'hi ana')), 1),
      m.meshMsg(JSON.stringify(msg('n_1', 'lunch', 'bo', 'hi ana')), 2),
      m.meshMsg(JSON.stringify(msg('n_2', 'dev', 'bo', 'deploy now')), 3),
      m.meshMsg(JSON.stringify(msg('n_3', 'dev', 'ana', 'ana will deploy')), 4),
      m.meshMsg(JSON.stringify(msg('n_4', 'elsewhere', 'bo', 'ana?')), 5),
    ];
    expect(rows.map((r) => r && [r.msg.id, r.mention, r.own])).toEqual(
      [['n_1', true, false], null, ['n_2', true, false], ['n_3', false, true], null]);
    expect(m.unread.get('dev')).toBe(2);
    m.openChannel('dev');
    expect(m.unread.has('dev')).toBe(false);
    expect(m.openRows().map((r) => r.msg.id)).toEqual(['n_2', 'n_3']);
  });

  it('ignores inputs of the wrong shape with a warn line and keeps what it had', () => {
    const log = recordingLog();
    const m = model({ log });
    m.meshPeers('[{"id":"a","nick":"b","chans":[]}]');
    m.meshPeers('{"not":"a list"}');
    expect(m.meshMsg('{"id":1}', 1)).toBeNull();
    m.meshMsg('not json', 1);
    m.meshFrame('[]', 1);
    m.meshFrame('{"from":"a","nick":"b","t":"file.offer","d":{"size":3}}', 7);
    expect(m.peers).toEqual([{ id: 'a', nick: 'b', chans: [] }]);
    expect(m.frames).toEqual([{ frame: { from: 'a', nick: 'b', t: 'file.offer', d: { size: 3 } }, at: 7 }]);
    expect(log.lines).toEqual([
      'warn nearby: ignored a peer list of the wrong shape',
      'warn nearby: ignored a message of the wrong shape',
      'warn nearby: ignored a message of the wrong shape',
      'warn nearby: ignored a frame of the wrong shape',
    ]);
  });

  it('opens a neighbour when the open channel is left', () => {
    const m = model({ channels: ['a', 'b', 'c'] });
    m.openChannel('c');
    expect(m.leave('c')).toEqual([{ kind: 'MeshJoin', chans: ['a', 'b'] }]);
    expect(m.open).toBe('b');
    m.leave('a');
    m.leave('b');
    expect(m.open).toBeNull();
    expect(m.leave('b')).toEqual([]);
  });

  it('forgets the peers when nearby mode stops', () => {
    const m = model();
    m.meshPeers('[{"id":"a","nick":"b","chans":[]}]');
    m.setStatus('off');
    expect(m.peers).toEqual([]);
  });
});
