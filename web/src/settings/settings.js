// The user's settings, kept in web storage under "quorl." keys: the nick,
// the nearby channels, the alert mode, the theme and the highlight words.
// A stored value that does not read back is replaced by its default.
import { getItem, setItem } from './storage.js';

export const kAlertModes = ['window', 'system', 'off'];
export const kThemes = ['creme', 'midnight'];

const kKeys = {
  nick: 'quorl.nick',
  channels: 'quorl.channels',
  alertMode: 'quorl.alertMode',
  theme: 'quorl.theme',
  highlights: 'quorl.highlights',
};
const kMaxName = 32;

// A nick: trimmed, 1 to 32 characters, no blanks or control characters; null otherwise.
export function normalizeNick(text) {
  const nick = String(text ?? '').trim();
  if (nick === '' || [...nick].length > kMaxName || /[\s\p{Cc}]/u.test(nick)) return null;
  return nick;
}

// A channel name: "#" optional, lower case, letters, digits, "-" and "_",
// at most 32 characters; null otherwise.
export function normalizeChannel(text) {
  const name = String(text ?? '').trim().replace(/^#/, '').toLowerCase();
  if (name === '' || [...name].length > kMaxName || !/^[\p{L}\p{N}_-]+$/u.test(name)) return null;
  return name;
}

// Highlight words from a comma- or blank-separated text, without repeats.
export function parseWords(text) {
  const words = String(text ?? '').split(/[,\s]+/).map((w) => w.trim()).filter(Boolean);
  return [...new Set(words)];
}

function readList(storage, key, normalize) {
  try {
    const value = JSON.parse(getItem(storage, key) ?? '[]');
    if (!Array.isArray(value)) return [];
    return [...new Set(value.filter((v) => typeof v === 'string').map(normalize).filter(Boolean))];
  } catch {
    return [];
  }
}

function readChoice(storage, key, choices, fallback) {
  const value = getItem(storage, key);
  return choices.includes(value) ? value : fallback;
}

export function loadSettings(storage, { prefersDark = false } = {}) {
  return {
    nick: normalizeNick(getItem(storage, kKeys.nick)) ?? '',
    channels: readList(storage, kKeys.channels, normalizeChannel),
    alertMode: readChoice(storage, kKeys.alertMode, kAlertModes, 'window'),
    theme: readChoice(storage, kKeys.theme, kThemes, prefersDark ? 'midnight' : 'creme'),
    highlights: readList(storage, kKeys.highlights, (w) => w.trim()),
  };
}

// Stores one setting; lists are stored as JSON arrays, the rest as text.
export function saveSetting(storage, name, value) {
  const key = kKeys[name];
  if (!key) throw new Error(`unknown setting ${name}`);
  return setItem(storage, key, Array.isArray(value) ? JSON.stringify(value) : value);
}
