// The shell's link-opener and desktop-notification plugins.
import { invoke } from './ipc.js';

// Hands an address to the system's handler; the opener refuses addresses
// outside its scope.
export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url });
}

export function isPermissionGranted() {
  return invoke('plugin:notification|is_permission_granted');
}

// Resolves with "granted", "denied" or "default".
export function requestPermission() {
  return invoke('plugin:notification|request_permission');
}

export function sendNotification({ title, body }) {
  return invoke('plugin:notification|notify', { options: { title, body } });
}
