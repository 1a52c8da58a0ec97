// Whether a message body calls for the user: it names the user's nick or one
// of the highlight words as a whole word, in any letter case.

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function mentions(body, nick, words = []) {
  const terms = [nick, ...words].filter((t) => typeof t === 'string' && t.trim() !== '');
  if (typeof body !== 'string' || terms.length === 0) return false;
  const pattern = terms.map((t) => escape(t.trim())).join('|');
  return new RegExp(`(?<![\\p{L}\\p{N}_])(?:${pattern})(?![\\p{L}\\p{N}_])`, 'iu').test(body);
}
