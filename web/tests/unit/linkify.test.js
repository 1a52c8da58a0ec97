import { describe, expect, it } from 'vitest';
import { linkParts } from '../../src/app/linkify.js';

describe('linkParts', () => {
  it.each([
    ['no links', [{ text: 'no links' }]],
    ['see https://example.org/a?b=1.', [{ text: 'see ' }, { text: 'https://example.org/a?b=1', href: 'https://example.org/a?b=1' }, { text: '.' }]],
    ['(http://example.org/x)', [{ text: '(' }, { text: 'http://example.org/x', href: 'http://example.org/x' }, { text: ')' }]],
    ['https://en.example.org/wiki/A_(b)', [{ text: 'https://en.example.org/wiki/A_(b)', href: 'https://en.example.org/wiki/A_(b)' }]],
    ['a <https://example.org>', [{ text: 'a <' }, { text: 'https://example.org', href: 'https://example.org' }, { text: '>' }]],
    ['javascript:alert(1) ftp://x', [{ text: 'javascript:alert(1) ftp://x' }]],
    ['HTTPS://EXAMPLE.ORG/', [{ text: 'HTTPS://EXAMPLE.ORG/', href: 'HTTPS://EXAMPLE.ORG/' }]],
  ])('%j', (body, parts) => {
    expect(linkParts(body)).toEqual(parts);
    expect(parts.map((p) => p.text).join('')).toBe(body);
  });
});
