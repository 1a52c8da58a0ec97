import { describe, expect, it } from 'vitest';
import { externalTarget, outsideHref } from '../../src/desktop/links.js';
import { startsWindowDrag } from '../../src/desktop/drag.js';

describe('externalTarget', () => {
  it.each([
    ['https://example.org/a', 'https://example.org/a'],
    ['  https://example.org/a \n', 'https://example.org/a'],
    ['mailto:someone@example.org', 'mailto:someone@example.org'],
    ['', null],
    ['   ', null],
    ['#section', null],
    ['  #section', null],
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    [' JAVASCRIPT:void 0', null],
    [42, null],
    [null, null],
  ])('%j → %j', (text, url) => {
    expect(externalTarget(text)).toBe(url);
  });
});

describe('outsideHref', () => {
  const page = 'http://quorl.localhost/index.html';
  it.each([
    ['https://example.org/x', 'https://example.org/x'],
    ['HTTP://EXAMPLE.org', 'http://example.org/'],
    ['http://quorl.localhost:8080/', 'http://quorl.localhost:8080/'],
    ['/notify.html', null],
    ['#top', null],
    ['http://quorl.localhost/other', null],
    ['mailto:x@example.org', null],
    ['javascript:alert(1)', null],
    ['http://[bad', null],
  ])('%s → %j', (href, url) => {
    expect(outsideHref(href, page)).toBe(url);
  });
});

describe('window dragging', () => {
  it('starts a window drag only on the title strip, never on its controls', () => {
    document.body.innerHTML = '<header data-drag-region><span id="t">quorl</span><button id="b"><svg id="icon"></svg></button>'
      + '<a id="a" href="#">x</a><input id="i"><select id="s"></select><textarea id="ta"></textarea>'
      + '<div role="button" id="r">r</div></header><main id="m"></main>';
    const at = (id, button = 0) => startsWindowDrag({ button, target: document.getElementById(id) });
    expect(at('t')).toBe(true);
    expect(at('t', 2)).toBe(false);
    expect(['b', 'icon', 'a', 'i', 's', 'ta', 'r', 'm'].filter((id) => at(id))).toEqual([]);
  });
});
