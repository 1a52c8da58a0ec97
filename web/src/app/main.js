// The entry page's module: the nearby chat.
import { version } from '../../package.json';
import * as shell from '../shell/index.js';
import { ChatApp } from './app.js';
import '../styles/base.css';
import '../styles/alerts.css';
import '../styles/app.css';

// A browser that refuses web storage still gets a working page (nothing kept).
function localStorageOrNull() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const app = new ChatApp({ doc: document, shell, storage: localStorageOrNull(), version });
app.start().catch((error) => console.error('the page did not start completely:', error));
