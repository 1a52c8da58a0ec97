// The link page's entry module: the approval page on the page's own server.
import { renderLinkPage } from './link-page.js';
import '../styles/base.css';
import './link.css';

function localStorageOrNull() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

renderLinkPage(document.getElementById('link-card'), {
  search: window.location.search,
  host: window.location.host,
  storage: localStorageOrNull(),
  fetch: (...args) => window.fetch(...args),
  navigate: (url) => window.location.assign(url),
});
