// Drawing the nearby chat from its state. Each function updates one region
// of the page; none of them reads or writes anything but the elements.
import { h } from './dom.js';
import { linkParts } from './linkify.js';
import { closeInTime, shortTime } from './time.js';

export function findElements(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    status: byId('status'),
    updateButton: byId('update-button'),
    themeButton: byId('theme-button'),
    settingsButton: byId('settings-button'),
    startForm: byId('start-form'),
    nick: byId('nick'),
    startButton: byId('start-button'),
    startHint: byId('start-hint'),
    channelList: byId('channel-list'),
    joinForm: byId('join-form'),
    joinInput: byId('join-input'),
    peerCount: byId('peer-count'),
    peerList: byId('peer-list'),
    channelTitle: byId('channel-title'),
    channelMeta: byId('channel-meta'),
    leaveButton: byId('leave-button'),
    stream: byId('stream'),
    composer: byId('composer'),
    composerInput: byId('composer-input'),
    alertStack: byId('alert-stack'),
    settings: byId('settings'),
    settingsForm: byId('settings-form'),
    highlights: byId('highlights'),
    sampleAlert: byId('sample-alert'),
    windowModeLabel: byId('alert-mode-window-label'),
  };
}

const kStatusText = { off: 'off', starting: 'starting…', on: 'on', stopping: 'stopping…' };

export function renderStatus(els, { desktop, status, peers }) {
  els.status.dataset.state = desktop ? status : 'browser';
  els.status.textContent = desktop
    ? `nearby ${kStatusText[status]}${status === 'on' ? ` · ${peers} ${peers === 1 ? 'peer' : 'peers'}` : ''}`
    : 'browser';
}

export function renderStart(els, { desktop, status }) {
  const busy = status === 'starting' || status === 'stopping';
  els.startButton.textContent = status === 'off' || status === 'starting' ? 'Start' : 'Stop';
  els.startButton.disabled = !desktop || busy;
  els.startButton.classList.toggle('button--primary', status === 'off');
  els.nick.disabled = status !== 'off';
  els.startHint.textContent = !desktop
    ? 'Nearby mode runs in the Quorl desktop app.'
    : status === 'on' ? 'Others on your network can see you.' : 'Start to find people on your network.';
}

export function renderChannels(els, model, { onOpen, onLeave }) {
  els.channelList.replaceChildren(...model.channels.map((name) => {
    const unread = model.unread.get(name) ?? 0;
    return h('li', { class: `channel-item${name === model.open ? ' is-open' : ''}` },
      h('button', { class: 'channel-item__open', type: 'button', 'aria-current': name === model.open ? 'true' : null,
        onclick: () => onOpen(name) },
        h('span', { class: 'channel-item__hash', 'aria-hidden': 'true' }, '#'),
        h('span', { class: 'channel-item__name' }, name),
        unread > 0 ? h('span', { class: 'badge', 'aria-label': `${unread} unread` }, String(unread)) : null),
      h('button', { class: 'channel-item__leave', type: 'button', 'aria-label': `Leave #${name}`, title: `Leave #${name}`,
        onclick: () => onLeave(name) }, '×'));
  }));
}

export function renderPeers(els, model) {
  els.peerCount.textContent = model.peers.length ? String(model.peers.length) : '';
  if (model.peers.length === 0) {
    els.peerList.replaceChildren(h('li', { class: 'peer-list__empty' },
      model.status === 'on' ? 'Looking for people nearby…' : 'No one yet.'));
    return;
  }
  els.peerList.replaceChildren(...model.peers.map((peer) =>
    h('li', { class: 'peer', title: peer.id },
      h('span', { class: 'avatar', 'aria-hidden': 'true', dataset: { hue: String(hue(peer.nick)) } },
        initial(peer.nick)),
      h('span', { class: 'peer__nick' }, peer.nick || '(no nick)'),
      h('span', { class: 'peer__chans' }, peer.chans.map((c) => `#${c}`).join(' ')))));
}

export function renderHeader(els, model) {
  const open = model.open;
  els.channelTitle.textContent = open ? `#${open}` : 'Nearby';
  els.leaveButton.hidden = open === null;
  if (open === null) {
    els.channelMeta.textContent = 'Chat with people on the same network, no server needed.';
    return;
  }
  const here = model.peersIn(open).map((p) => p.nick);
  els.channelMeta.textContent = here.length ? `with ${here.join(', ')}` : 'no one else here yet';
}

export function renderComposer(els, model) {
  els.composerInput.placeholder = model.open ? `Message #${model.open}` : 'Join a channel to write';
}

export function renderUpdateButton(els, offer) {
  els.updateButton.hidden = !offer.offer && !offer.installing;
  els.updateButton.textContent = offer.label;
  els.updateButton.setAttribute('aria-busy', String(offer.installing));
}

// Draws the open channel's rows, keeping the view at the bottom when it was there.
export function renderStream(els, model, { desktop }) {
  const rows = model.openRows();
  const key = [model.open, rows.length, rows[0], rows.at(-1)];
  const last = els.stream.drawnKey;
  if (last && key.every((part, i) => part === last[i])) return;
  els.stream.drawnKey = key;
  const stream = els.stream;
  const atBottom = stream.scrollHeight - stream.scrollTop - stream.clientHeight < 40;
  stream.replaceChildren(...(rows.length ? drawRows(rows) : [emptyState(model, desktop)]));
  if (atBottom || !last || last[0] !== model.open) stream.scrollTop = stream.scrollHeight;
}

function drawRows(rows) {
  return rows.map((row, i) => {
    if (row.type === 'notice') return h('div', { class: 'row row--notice', role: 'status' }, row.text);
    const prev = rows[i - 1];
    const continued = prev?.type === 'msg' && prev.msg.nick === row.msg.nick && closeInTime(prev.msg.ts, row.msg.ts);
    const classes = ['row', 'row--msg', continued && 'is-continued', row.own && 'is-own', row.mention && 'is-mention'];
    return h('div', { class: classes.filter(Boolean).join(' '), dataset: { id: row.msg.id } },
      continued ? null : h('span', { class: 'avatar', 'aria-hidden': 'true', dataset: { hue: String(hue(row.msg.nick)) } },
        initial(row.msg.nick)),
      continued ? null : h('div', { class: 'row__head' },
        h('span', { class: 'row__nick' }, row.msg.nick),
        h('time', { class: 'row__time', datetime: row.msg.ts, title: row.msg.ts }, shortTime(row.msg.ts))),
      h('p', { class: 'row__body' }, ...linkParts(row.msg.body).map((part) => (part.href
        ? h('a', { href: part.href, target: '_blank', rel: 'noopener noreferrer' }, part.text)
        : part.text))));
  });
}

function emptyState(model, desktop) {
  const [title, text] = model.open
    ? [`Welcome to #${model.open}`, desktop
      ? 'Messages here go to everyone nearby who joined this channel.'
      : 'Messages need the Quorl desktop app; here you can set up your nick, channels and alerts.']
    : ['Nothing open', 'Join a channel on the left to start a conversation with people nearby.'];
  return h('div', { class: 'empty' }, h('h2', { class: 'empty__title' }, title), h('p', { class: 'empty__text' }, text));
}

function initial(nick) {
  return ([...(nick ?? '').trim()][0] ?? '?').toUpperCase();
}

// A stable colour slot (0–7) for a nick, so that everyone keeps their colour.
function hue(nick) {
  let sum = 0;
  for (const ch of nick ?? '') sum = (sum * 31 + ch.codePointAt(0)) >>> 0;
  return sum % 8;
}
