// Readers for what nearby mode hands to the page: MeshMsg, the Peer list and
// PeerFrame. Each answers the record, or null for a value of another shape.

const isText = (v) => typeof v === 'string';
const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// MeshMsg: id, chan, nick, body, ts (required), kind, reply_to (empty when absent).
export function readMeshMsg(value) {
  if (!isRecord(value)) return null;
  const { id, chan, nick, body, ts, kind = '', reply_to = '' } = value;
  if (![id, chan, nick, body, ts, kind, reply_to].every(isText)) return null;
  return { id, chan, nick, body, ts, kind, reply_to };
}

function readPeer(value) {
  if (!isRecord(value)) return null;
  const { id, nick, chans } = value;
  if (!isText(id) || !isText(nick) || !Array.isArray(chans) || !chans.every(isText)) return null;
  return { id, nick, chans: [...chans] };
}

// The list of linked peers, as mesh:peers carries it.
export function readPeers(value) {
  if (!Array.isArray(value)) return null;
  const peers = value.map(readPeer);
  return peers.includes(null) ? null : peers;
}

// PeerFrame: from, nick, t (text) and d (any JSON value, null when absent).
export function readPeerFrame(value) {
  if (!isRecord(value)) return null;
  const { from, nick, t, d = null } = value;
  if (!isText(from) || !isText(nick) || !isText(t)) return null;
  return { from, nick, t, d };
}

// Parses JSON text; undefined when it is not JSON.
export function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
