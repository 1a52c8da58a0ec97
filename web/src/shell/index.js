// The framework's page-side module: commands, events, windows and plugins.
// The rest of the client reaches the shell only through these names.
export { isDesktop, invoke, currentLabel } from './ipc.js';
export { listen, emit, emitTo } from './event.js';
export {
  AppWindow, currentWindow, getAllWindows, windowByLabel, monitorFromPoint, createWebviewWindow,
} from './window.js';
export { openUrl, isPermissionGranted, requestPermission, sendNotification } from './plugins.js';
