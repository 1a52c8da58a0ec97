// The main page's desktop initialisation: outside links handed over by the
// shell, the close-tab menu item, window dragging and the full-screen mark.
// Runs only with the desktop shell present.
import { errorText } from '../error-text.js';
import { externalTarget } from './links.js';
import { startsWindowDrag } from './drag.js';

// Opens an outside address in the system's browser; a refusal or failure is
// not reported to the user.
export function openExternal(shell, text) {
  const url = externalTarget(text);
  if (url) shell.openUrl(url).catch(() => {});
}

// shell: the shell module (or a stand-in with the same names).
// onCloseTab: called for the menu's close-tab item; optional.
export async function initDesktop(shell, { log, onCloseTab } = {}) {
  const win = shell.currentWindow();

  document.addEventListener('mousedown', (event) => {
    if (!startsWindowDrag(event)) return;
    event.preventDefault();
    win.startDragging().catch((error) => log.warn(`window drag failed: ${errorText(error)}`));
  });

  const markFullscreen = () =>
    win.isFullscreen().then(
      (on) => document.documentElement.classList.toggle('is-fullscreen', on === true),
      (error) => log.warn(`full-screen state unavailable: ${errorText(error)}`));

  const listeners = [
    ['open-external-link', (payload) => {
      if (typeof payload !== 'string') {
        log.warn(`open-external-link: ignored a payload that is not text (${typeof payload})`);
        return;
      }
      openExternal(shell, payload);
    }],
    ['menu:close-tab', () => onCloseTab?.()],
    ['window:resized', markFullscreen],
  ];
  await Promise.all(listeners.map(([event, handler]) =>
    shell.listen(event, handler).catch((error) =>
      log.warn(`cannot listen to ${event}: ${errorText(error)}`))));
  await markFullscreen();
}
