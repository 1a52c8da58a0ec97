// An alert: one message that calls for the user, as the alert window, the
// in-page stack and system notifications show it. Fields: id, chan, nick,
// body (text). Alerts cross between windows as JSON, so their readers check
// the shape.

export function alertFromMessage(msg) {
  return { id: msg.id, chan: msg.chan, nick: msg.nick, body: msg.body };
}

export function readAlert(value) {
  if (value === null || typeof value !== 'object') return null;
  const { id, chan, nick, body } = value;
  if (![id, chan, nick, body].every((v) => typeof v === 'string')) return null;
  return { id, chan, nick, body };
}

export function alertTitle(alert) {
  return alert.chan ? `${alert.nick} in #${alert.chan}` : alert.nick;
}
