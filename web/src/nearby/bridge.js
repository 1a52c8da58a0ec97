// The nearby bridge: carries out the nearby effects (MeshStart, MeshStop,
// MeshJoin, MeshSay, MeshSendTo) with the shell's nearby commands, and hands
// what nearby mode reports (mesh:peers, mesh:msg, mesh:frame) to the client's
// nearby inputs as JSON text.
//
// The bridge comes into being with the first MeshStart, which subscribes to
// the three events for the page's lifetime; until then the other effects are
// not carried out. A rejected command rejects carryOut() with its text; for
// MeshSay nothing then reaches the message input.
import { errorText } from '../error-text.js';


export class NearbyBridge {
  #subscribed = null;  // the subscription, once the first MeshStart made it

  // shell: the shell module; core: { meshPeers(json), meshMsg(json, nowMs),
  // meshFrame(json, nowMs) }; log: page log; now(): milliseconds since 1970.
  constructor({ shell, core, log, now = Date.now }) {
    Object.assign(this, { shell, core, log, now });
  }

  get exists() {
    return this.#subscribed !== null;
  }

  // Resolves true when the effect was carried out, false when it was not
  // (the bridge does not exist yet, or the effect is not a nearby one).
  async carryOut(effect) {
    if (effect.kind === 'MeshStart') {
      this.#subscribed ??= this.#subscribe();
      await this.#subscribed;
      await this.shell.invoke('mesh_start', { nick: effect.nick });
      return true;
    }
    if (!this.exists) return false;
    switch (effect.kind) {
      case 'MeshStop':
        await this.shell.invoke('mesh_stop');
        return true;
      case 'MeshJoin':
        await this.shell.invoke('mesh_join', { chans: effect.chans });
        return true;
      case 'MeshSay': {
        const sent = await this.shell.invoke('mesh_send', {
          chan: effect.chan, body: effect.body, kind: effect.msg_kind, replyTo: effect.reply_to,
        });
        this.core.meshMsg(JSON.stringify(sent), this.now());
        return true;
      }
      case 'MeshSendTo':
        await this.shell.invoke('mesh_send_to', { peer: effect.peer, t: effect.t, d: JSON.parse(effect.json) });
        return true;
      default:
        return false;
    }
  }

  async #subscribe() {
    const inputs = [
      ['mesh:peers', (payload) => this.core.meshPeers(JSON.stringify(payload))],
      ['mesh:msg', (payload) => this.core.meshMsg(JSON.stringify(payload), this.now())],
      ['mesh:frame', (payload) => this.core.meshFrame(JSON.stringify(payload), this.now())],
    ];
    await Promise.all(inputs.map(([event, handler]) =>
      this.shell.listen(event, handler).catch((error) =>
        this.log.warn(`nearby: cannot listen to ${event}: ${errorText(error)}`))));
  }
}
