// The page's colour theme: "creme" (light) or "midnight" (dark), set as the
// data-theme attribute of the root element, which the style sheets read.
import { kThemes } from '../settings/settings.js';

export function applyTheme(doc, theme) {
  doc.documentElement.dataset.theme = kThemes.includes(theme) ? theme : kThemes[0];
}

export function otherTheme(theme) {
  return theme === 'midnight' ? 'creme' : 'midnight';
}
