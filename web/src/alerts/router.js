// The alert router: sends each alert where the user's alert mode says (see
// route.js). When the alert window cannot be shown the alert goes to the
// in-page stack instead, so that no alert is lost.
import { errorText } from '../error-text.js';
import { alertRoute } from './route.js';
import { notifySystem } from './system-notification.js';

export class AlertRouter {
  // mode(): the alert mode; desktop: whether the shell is present;
  // seenInPlace(chan): whether that channel is open in a focused window;
  // alertWindow: { show(alert) } (desktop); stack: { add(alert) };
  // notifier: see system-notification.js; log: page log ("notify: " lines).
  constructor({ mode, desktop, seenInPlace, alertWindow, stack, notifier, log }) {
    Object.assign(this, { mode, desktop, seenInPlace, alertWindow, stack, notifier, log });
  }

  // Resolves with the route taken ('window', 'stack', 'system' or null).
  // preview: show it whatever channel is open (the settings' sample alert).
  async raise(alert, { preview = false } = {}) {
    const route = alertRoute({
      mode: this.mode(), desktop: this.desktop, seenInPlace: !preview && this.seenInPlace(alert.chan),
    });
    if (route === 'window') {
      try {
        await this.alertWindow.show(alert);
        return 'window';
      } catch (error) {
        this.log.warn(`alert window failed, showing the alert in the page: ${errorText(error)}`);
        this.stack.add(alert);
        return 'stack';
      }
    }
    if (route === 'stack') this.stack.add(alert);
    if (route === 'system') {
      const shown = await notifySystem(this.notifier, alert).catch((error) => {
        this.log.warn(`system notification failed: ${errorText(error)}`);
        return true;
      });
      if (!shown) this.log.info('system notifications are not permitted');
    }
    return route;
  }
}
