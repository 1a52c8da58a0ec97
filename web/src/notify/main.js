// The alert window's page: a stack of alerts that grows and shrinks the
// window with it and hides the window when the last alert is gone. Its first
// alert and the theme come in the address's hash; later ones as notify-show,
// theme changes as notify-theme. A click on an alert asks the main window to
// open its channel (notify-open).
import * as shell from '../shell/index.js';
import { errorText } from '../error-text.js';
import { pageLog } from '../log/page-log.js';
import { readAlert } from '../alerts/alert.js';
import { AlertStack } from '../alerts/stack.js';
import { kAlertWindowWidth, readAlertWindowHash } from '../alerts/alert-window.js';
import { applyTheme } from '../theme/theme.js';
import '../styles/base.css';
import '../styles/alerts.css';
import '../styles/notify.css';

const log = pageLog(shell, 'notify: ');
const root = document.getElementById('alert-stack');
const win = shell.isDesktop() ? shell.currentWindow() : null;

// Window operations run one after another, in the order the stack changed.
let pending = Promise.resolve();
function windowStep(step) {
  if (!win) return;
  pending = pending.then(step).catch((error) => log.warn(`alert window: ${errorText(error)}`));
}

function fitWindow(size) {
  if (size === 0) {
    windowStep(() => win.hide());
    return;
  }
  const scale = window.devicePixelRatio || 1;
  const height = root.getBoundingClientRect().height;
  windowStep(() => win.setSize({
    width: Math.round(kAlertWindowWidth * scale),
    height: Math.ceil(height * scale),
  }));
}

const stack = new AlertStack(root, {
  onChange: fitWindow,
  onOpen: (alert) => {
    if (!shell.isDesktop()) return;
    shell.emitTo('main', 'notify-open', { chan: alert.chan })
      .catch((error) => log.warn(`cannot reach the main window: ${errorText(error)}`));
  },
});

function show(payload) {
  const alert = readAlert(payload);
  if (!alert) {
    log.warn('ignored an alert of the wrong shape');
    return;
  }
  stack.add(alert);
  windowStep(async () => {
    if (!(await win.isVisible())) await win.show();
  });
}

const first = readAlertWindowHash(window.location.hash);
applyTheme(document, first.theme);
if (first.alert !== undefined) show(first.alert);

if (shell.isDesktop()) {
  shell.listen('notify-show', show)
    .catch((error) => log.warn(`cannot listen to notify-show: ${errorText(error)}`));
  shell.listen('notify-theme', (theme) => applyTheme(document, theme))
    .catch((error) => log.warn(`cannot listen to notify-theme: ${errorText(error)}`));
}
