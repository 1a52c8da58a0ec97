// Windows of the application, addressed by label. Positions {x, y} and sizes
// {width, height} are physical pixels; a monitor is {name, position, size,
// workArea: {position, size}, scaleFactor}.
import { currentLabel, invoke } from './ipc.js';

export class AppWindow {
  constructor(label) {
    this.label = label;
  }

  #call(op, args = {}) {
    return invoke(`plugin:window|${op}`, { label: this.label, ...args });
  }

  outerPosition() { return this.#call('outer_position'); }
  outerSize() { return this.#call('outer_size'); }
  currentMonitor() { return this.#call('current_monitor'); }
  setPosition(position) { return this.#call('set_position', { value: position }); }
  setSize(size) { return this.#call('set_size', { value: size }); }
  show() { return this.#call('show'); }
  hide() { return this.#call('hide'); }
  isVisible() { return this.#call('is_visible'); }
  isFullscreen() { return this.#call('is_fullscreen'); }
  unminimize() { return this.#call('unminimize'); }
  setFocus() { return this.#call('set_focus'); }
  startDragging() { return this.#call('start_dragging'); }
}

// The window that holds this page.
export function currentWindow() {
  return new AppWindow(currentLabel());
}

// Labels of every open window.
export async function getAllWindows() {
  const answer = await invoke('plugin:window|get_all_windows');
  if (!Array.isArray(answer)) return [];
  return answer.map((entry) => (typeof entry === 'string' ? entry : entry?.label)).filter(Boolean);
}

// The open window with this label, or null.
export async function windowByLabel(label) {
  return (await getAllWindows()).includes(label) ? new AppWindow(label) : null;
}

// The monitor that holds the point (physical pixels), or null.
export function monitorFromPoint(x, y) {
  return invoke('plugin:window|monitor_from_point', { x, y });
}

// Creates a window that shows one of the application's pages.
// options: label, url, x, y, width, height, visible, focus, decorations,
// resizable, transparent, alwaysOnTop, skipTaskbar.
export function createWebviewWindow(options) {
  return invoke('plugin:webview|create_webview_window', { options });
}
