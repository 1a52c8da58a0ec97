// The nearby chat's view model: the user's nick and channels, the channel
// that is open, the linked peers, each channel's messages (every message id
// shown once) and notices, unread counts, and the passed-through frames.
// Actions answer the effects that carry them out (see bridge.js); the inputs
// meshPeers, meshMsg and meshFrame take what nearby mode reports, as JSON text.
import { mentions } from '../alerts/mentions.js';
import { parseJson, readMeshMsg, readPeerFrame, readPeers } from './payloads.js';

const kMaxRows = 1000;     // rows kept per channel
const kMaxFrames = 200;    // passed-through frames kept
const kGeneral = '';       // where notices go while no channel is open

export class NearbyModel {
  constructor({ nick = '', channels = [], highlights = [], log }) {
    this.nick = nick;
    this.channels = [...channels];
    this.highlights = [...highlights];
    this.log = log;
    this.status = 'off';   // off | starting | on | stopping
    this.open = this.channels[0] ?? null;
    this.peers = [];
    this.frames = [];      // { frame: PeerFrame, at: ms }
    this.rows = new Map(); // channel (or kGeneral) → [{ type: 'msg', msg, own, mention } | { type: 'notice', text }]
    this.unread = new Map();
    this.seen = new Set(); // message ids already shown
  }

  // --- actions: each answers the effects that carry it out -----------------

  start(nick) {
    this.nick = nick;
    return [{ kind: 'MeshStart', nick }, { kind: 'MeshJoin', chans: [...this.channels] }];
  }

  stop() {
    return [{ kind: 'MeshStop' }];
  }

  join(name) {
    if (!this.channels.includes(name)) this.channels.push(name);
    this.openChannel(name);
    return [{ kind: 'MeshJoin', chans: [...this.channels] }];
  }

  leave(name) {
    const at = this.channels.indexOf(name);
    if (at < 0) return [];
    this.channels.splice(at, 1);
    this.rows.delete(name);
    this.unread.delete(name);
    if (this.open === name) this.open = this.channels[Math.min(at, this.channels.length - 1)] ?? null;
    return [{ kind: 'MeshJoin', chans: [...this.channels] }];
  }

  // A plain line for the open channel.
  say(body) {
    if (this.open === null) return [];
    return [{ kind: 'MeshSay', chan: this.open, body, msg_kind: '', reply_to: '' }];
  }

  // --- state changes that need no effect ------------------------------------

  openChannel(name) {
    if (!this.channels.includes(name)) return;
    this.open = name;
    this.unread.delete(name);
  }

  setStatus(status) {
    this.status = status;
    if (status === 'off') this.peers = [];
  }

  // A line of the client's own in the open channel's stream.
  notice(text) {
    this.#append(this.open ?? kGeneral, { type: 'notice', text });
  }

  // --- inputs from nearby mode -----------------------------------------------

  meshPeers(json) {
    const peers = readPeers(parseJson(json));
    if (!peers) {
      this.log.warn('nearby: ignored a peer list of the wrong shape');
      return;
    }
    this.peers = peers;
  }

  // Answers the new row, or null when the message was not shown (wrong
  // shape, already shown, or for a channel that is not joined).
  meshMsg(json, nowMs) {
    const msg = readMeshMsg(parseJson(json));
    if (!msg) {
      this.log.warn('nearby: ignored a message of the wrong shape');
      return null;
    }
    if (this.seen.has(msg.id) || !this.channels.includes(msg.chan)) return null;
    this.seen.add(msg.id);
    const own = msg.nick === this.nick;
    const row = { type: 'msg', msg, own, mention: !own && mentions(msg.body, this.nick, this.highlights), at: nowMs };
    this.#append(msg.chan, row);
    if (msg.chan !== this.open) this.unread.set(msg.chan, (this.unread.get(msg.chan) ?? 0) + 1);
    return row;
  }

  meshFrame(json, nowMs) {
    const frame = readPeerFrame(parseJson(json));
    if (!frame) {
      this.log.warn('nearby: ignored a frame of the wrong shape');
      return;
    }
    this.frames.push({ frame, at: nowMs });
    if (this.frames.length > kMaxFrames) this.frames.shift();
  }

  // --- views -------------------------------------------------------------------

  openRows() {
    return this.rows.get(this.open ?? kGeneral) ?? [];
  }

  peersIn(name) {
    return this.peers.filter((peer) => peer.chans.includes(name));
  }

  #append(key, row) {
    const rows = this.rows.get(key) ?? [];
    rows.push(row);
    if (rows.length > kMaxRows) rows.shift();
    this.rows.set(key, rows);
  }
}
