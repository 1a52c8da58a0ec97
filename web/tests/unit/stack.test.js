import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AlertStack } from '../../src/alerts/stack.js';

const alert = (n, extra = {}) => ({ id: `n_${n}`, chan: 'dev', nick: `nick${n}`, body: `body ${n}`, ...extra });
const ids = (root) => [...root.querySelectorAll('.alert-card')].map((c) => c.dataset.id);

describe('AlertStack', () => {
  let root;
  let sizes;
  let opened;
  let stack;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="root"></div>';
    root = document.getElementById('root');
    sizes = [];
    opened = [];
    stack = new AlertStack(root, { onChange: (size) => sizes.push(size), onOpen: (a) => opened.push(a.id), lifetimeMs: 1000 });
  });
  afterEach(() => vi.useRealTimers());

  it('stacks newest first, once per id, at most five', () => {
    for (const n of [1, 2, 2, 3, 4, 5, 6]) stack.add(alert(n));
    expect(ids(root)).toEqual(['n_6', 'n_5', 'n_4', 'n_3', 'n_2']);
    expect(sizes).toEqual([1, 2, 3, 4, 5, 5]);
  });

  it('lets each card go after its lifetime and reports the empty stack', () => {
    stack.add(alert(1));
    vi.advanceTimersByTime(600);
    stack.add(alert(2));
    vi.advanceTimersByTime(500);
    expect(ids(root)).toEqual(['n_2']);
    vi.advanceTimersByTime(500);
    expect(ids(root)).toEqual([]);
    expect(sizes.at(-1)).toBe(0);
  });

  it('opens a clicked card, and only removes a dismissed one', () => {
    stack.add(alert(1));
    stack.add(alert(2));
    root.querySelector('[data-id="n_2"] .alert-card__close').click();
    root.querySelector('[data-id="n_1"] .alert-card__body').click();
    expect(opened).toEqual(['n_1']);
    expect(stack.size).toBe(0);
  });

  it('shows markup in alerts as text', () => {
    stack.add(alert(1, { nick: '<img src=x onerror=alert(1)>', body: '<script>x()</script>' }));
    expect(root.querySelector('img, script')).toBeNull();
    expect(root.querySelector('.alert-card__body').textContent).toBe('<script>x()</script>');
  });
});
