// System notifications: shown only when permitted; the permission is asked
// for when not yet granted, and a refusal or failure counts as not permitted.
import { alertTitle } from './alert.js';

// notifier: { isGranted(), request(), show({title, body}) }. Resolves whether
// the notification was shown.
export async function notifySystem(notifier, alert) {
  let permitted;
  try {
    permitted = (await notifier.isGranted()) === true || (await notifier.request()) === 'granted';
  } catch {
    permitted = false;
  }
  if (!permitted) return false;
  await notifier.show({ title: alertTitle(alert), body: alert.body });
  return true;
}

export function desktopNotifier(shell) {
  return {
    isGranted: () => shell.isPermissionGranted(),
    request: () => shell.requestPermission(),
    show: (options) => shell.sendNotification(options),
  };
}

// The browser's Notification API; refuses everything where there is none.
export function browserNotifier(api = globalThis.Notification) {
  return {
    isGranted: async () => api?.permission === 'granted',
    request: async () => (api ? api.requestPermission() : 'denied'),
    show: async ({ title, body }) => { new api(title, { body }); },
  };
}
