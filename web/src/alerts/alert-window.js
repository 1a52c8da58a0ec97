// The alert window "notify", seen from the main page: created on the first
// alert (that alert and the theme travel in the page address's hash), kept
// at the top right of the work area of the main window's monitor, and
// reused for every later alert through the event notify-show.
import { errorText } from '../error-text.js';


export const kAlertWindowLabel = 'notify';
export const kAlertWindowWidth = 360;   // CSS pixels
const kInitialHeight = 120;             // CSS pixels; the page sizes itself
const kMargin = 12;                     // CSS pixels from the work area's edges

// Physical position of a window `width` physical pixels wide at the top
// right of the monitor's work area.
export function topRightPosition(monitor, width) {
  const { position, size } = monitor.workArea;
  const margin = Math.round(kMargin * (monitor.scaleFactor || 1));
  return {
    x: Math.round(position.x + size.width - width - margin),
    y: Math.round(position.y + margin),
  };
}

// The hash of the alert window's address: its first alert and the theme.
export function alertWindowHash(alert, theme) {
  return `#${encodeURIComponent(JSON.stringify({ alert, theme }))}`;
}

export function readAlertWindowHash(hash) {
  try {
    const value = JSON.parse(decodeURIComponent(hash.replace(/^#/, '')));
    return value !== null && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

export class AlertWindow {
  // shell: the shell module; log: page log (lines begin "notify: ");
  // theme(): the current theme name.
  constructor({ shell, log, theme }) {
    Object.assign(this, { shell, log, theme });
  }

  // Shows one alert; rejects when the window cannot be found or made.
  async show(alert) {
    const existing = await this.shell.windowByLabel(kAlertWindowLabel);
    if (existing) {
      await this.#place(existing);
      await this.shell.emitTo(kAlertWindowLabel, 'notify-show', alert);
      return;
    }
    const win = new this.shell.AppWindow(kAlertWindowLabel);
    const { position, scale } = await this.#placement();
    await this.shell.createWebviewWindow({
      label: kAlertWindowLabel,
      url: `/notify.html${alertWindowHash(alert, this.theme())}`,
      // Creation options are in CSS pixels; set_position below is exact.
      x: position ? position.x / scale : 0,
      y: position ? position.y / scale : 0,
      width: kAlertWindowWidth,
      height: kInitialHeight,
      visible: false,
      focus: false,
      decorations: false,
      resizable: false,
      transparent: true,
      alwaysOnTop: true,
      skipTaskbar: true,
    });
    if (position) await win.setPosition(position);
    await win.show();
    this.shell.invoke('convert_notify_to_panel').catch((error) =>
      this.log.warn(`panel conversion failed: ${errorText(error)}`));
  }

  setTheme(theme) {
    this.shell.emitTo(kAlertWindowLabel, 'notify-theme', theme).catch(() => {});
  }

  async #place(win) {
    const { position } = await this.#placement();
    if (position) await win.setPosition(position);
  }

  // Where the alert window goes: the monitor under the middle of the main
  // window, or else the main window's current monitor.
  async #placement() {
    const main = new this.shell.AppWindow('main');
    const [pos, size] = await Promise.all([main.outerPosition(), main.outerSize()]);
    const monitor = (await this.shell.monitorFromPoint(pos.x + size.width / 2, pos.y + size.height / 2))
      ?? (await main.currentMonitor());
    if (!monitor?.workArea) {
      this.log.warn('no monitor found for the alert window; leaving it where the system puts it');
      return { position: null, scale: 1 };
    }
    const scale = monitor.scaleFactor || 1;
    return { position: topRightPosition(monitor, Math.round(kAlertWindowWidth * scale)), scale };
  }
}
