// Splits message text into plain text and web addresses, so that addresses
// can be shown as links without reading the text as markup.

const kAddress = /\bhttps?:\/\/[^\s<>"'`]+/giu;
const kTrailing = /[.,;:!?'"»”’]+$/u;

// [{ text }] and [{ text, href }] parts that join back to `body`.
export function linkParts(body) {
  const parts = [];
  let last = 0;
  for (const match of body.matchAll(kAddress)) {
    let href = match[0].replace(kTrailing, '');
    // A closing bracket belongs to the address only when it opened one.
    while (href.endsWith(')') && count(href, '(') < count(href, ')')) href = href.slice(0, -1);
    if (match.index > last) parts.push({ text: body.slice(last, match.index) });
    parts.push({ text: href, href });
    last = match.index + href.length;
  }
  if (last < body.length) parts.push({ text: body.slice(last) });
  return parts;
}

const count = (text, ch) => text.split(ch).length - 1;
