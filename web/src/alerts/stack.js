// A stack of alert cards, newest on top; each card leaves after a while, when
// dismissed, or when clicked (which opens its channel). The alert window and
// the main page's in-page stack both show alerts this way.
import { alertTitle } from './alert.js';

const kLifetimeMs = 12_000;
const kMaxCards = 5;

export class AlertStack {
  // root: the element that holds the cards; onOpen(alert): a card was
  // clicked; onChange(size): cards were added or removed.
  constructor(root, { onOpen = () => {}, onChange = () => {}, lifetimeMs = kLifetimeMs } = {}) {
    Object.assign(this, { root, onOpen, onChange, lifetimeMs });
    this.cards = [];  // { alert, timer }, newest first
  }

  get size() {
    return this.cards.length;
  }

  add(alert) {
    if (this.cards.some((card) => card.alert.id === alert.id)) return;
    this.cards.unshift({ alert, timer: setTimeout(() => this.remove(alert.id), this.lifetimeMs) });
    for (const old of this.cards.splice(kMaxCards)) clearTimeout(old.timer);
    this.#render();
  }

  remove(id) {
    const at = this.cards.findIndex((card) => card.alert.id === id);
    if (at < 0) return;
    clearTimeout(this.cards[at].timer);
    this.cards.splice(at, 1);
    this.#render();
  }

  #render() {
    this.root.replaceChildren(...this.cards.map(({ alert }) => this.#card(alert)));
    this.onChange(this.cards.length);
  }

  #card(alert) {
    const doc = this.root.ownerDocument;
    const card = doc.createElement('article');
    card.className = 'alert-card';
    card.tabIndex = 0;
    card.dataset.id = alert.id;
    card.title = alert.chan ? `Open #${alert.chan}` : '';

    const title = doc.createElement('div');
    title.className = 'alert-card__title';
    title.textContent = alertTitle(alert);

    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'alert-card__close';
    close.setAttribute('aria-label', 'Dismiss');
    close.textContent = '×';
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      this.remove(alert.id);
    });

    const body = doc.createElement('p');
    body.className = 'alert-card__body';
    body.textContent = alert.body;

    const open = () => {
      this.remove(alert.id);
      this.onOpen(alert);
    };
    card.addEventListener('click', open);
    card.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') open();
    });
    card.append(title, close, body);
    return card;
  }
}
