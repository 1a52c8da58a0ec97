// Where an alert goes. Mode "window": the alert window on the desktop, the
// in-page stack in a browser; "system": a system notification; "off": nowhere.
// An alert for the channel that is open in a focused window goes nowhere.

// 'window' | 'stack' | 'system' | null
export function alertRoute({ mode, desktop, seenInPlace }) {
  if (seenInPlace || mode === 'off') return null;
  if (mode === 'system') return 'system';
  return desktop ? 'window' : 'stack';
}
