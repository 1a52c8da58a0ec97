// The device-link approval page: shows who asks to be linked, and on
// "approve" gets an approval code from the server and sends the browser back
// to the requesting program's loopback address with it ("not me" sends it
// back with error=denied). Everything shown from the request goes in as text.
import { h } from '../app/dom.js';
import { requestApprovalCode } from './authorize.js';
import {
  isComplete, isLoopbackRedirect, readLinkRequest, redirectTarget, requesterName,
} from './link-request.js';
import { storedSessionToken } from './session.js';

export const kTexts = {
  incomplete: 'this link request is incomplete',
  signInFirst: 'sign in first',
  signIn: 'sign in',
  heading: 'link a device',
  approve: 'approve',
  deny: 'not me',
  offMachine: 'this link asks to send the result somewhere off this machine — refusing',
};

// Renders into `root`. `env`: { search, host, storage, fetch, navigate(url) }.
export function renderLinkPage(root, env) {
  const request = readLinkRequest(env.search);
  if (!isComplete(request)) {
    root.replaceChildren(h('p', { id: 'link-message', class: 'link-message' }, kTexts.incomplete));
    return;
  }
  const token = storedSessionToken(env.storage);
  if (token === null) {
    root.replaceChildren(
      h('p', { id: 'link-message', class: 'link-message' }, kTexts.signInFirst),
      h('button', {
        id: 'link-sign-in', type: 'button', class: 'button button--primary',
        onclick: () => env.navigate('/'),
      }, kTexts.signIn),
    );
    return;
  }

  const status = h('p', { id: 'link-status', class: 'link-status', role: 'status' });
  const approve = h('button', { id: 'link-approve', type: 'button', class: 'button button--primary' },
    kTexts.approve);
  const deny = h('button', { id: 'link-deny', type: 'button', class: 'button' }, kTexts.deny);
  const setBusy = (busy) => {
    approve.disabled = busy;
    deny.disabled = busy;
  };
  // The result may only go back to this machine; checked before anything leaves the page.
  const mayLeave = () => {
    if (isLoopbackRedirect(request.redirect_uri)) return true;
    status.textContent = kTexts.offMachine;
    return false;
  };

  approve.addEventListener('click', async () => {
    if (!mayLeave()) return;
    setBusy(true);
    status.textContent = '';
    const result = await requestApprovalCode(env.fetch, token, request);
    if ('code' in result) {
      env.navigate(redirectTarget(request, { code: result.code }));
      return;
    }
    status.textContent = result.error;
    setBusy(false);
  });
  deny.addEventListener('click', () => {
    if (!mayLeave()) return;
    setBusy(true);
    env.navigate(redirectTarget(request, { error: 'denied' }));
  });

  root.replaceChildren(
    h('h1', { class: 'link-heading' }, kTexts.heading),
    h('p', { class: 'link-requester' },
      h('span', { id: 'link-platform' }, requesterName(request.platform)), ' ',
      h('strong', { id: 'link-device' }, request.device_name)),
    h('p', { class: 'link-server' }, 'wants to use your account on ',
      h('strong', { id: 'link-host' }, env.host)),
    h('div', { class: 'link-actions' }, approve, deny),
    status,
  );
}
