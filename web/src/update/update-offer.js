// The update button's state: which newer build is offered (kept under the
// web storage key quorl.update), the checks, and one installation at a time
// with its progress. Desktop only; the button stays hidden in a browser.
import { errorText } from '../error-text.js';
import { isNewer } from './semver.js';
import { progressLabel, readProgress } from './progress.js';
import { getItem, removeItem, setItem } from '../settings/storage.js';

export const kUpdateKey = 'quorl.update';
const kManualCheckInterval = 60_000;

export class UpdateOffer {
  // shell: the shell module; storage: a Web Storage; currentVersion: this
  // build's version; log: page log; notice(text): shows a notice to the user;
  // onChange(): the state changed.
  constructor({ shell, storage, currentVersion, log, notice, onChange, now = Date.now }) {
    Object.assign(this, { shell, storage, currentVersion, log, notice, onChange, now });
    this.offer = null;        // version text shown on the button, or null
    this.installing = false;
    this.progress = null;     // readProgress() of the last progress event
    this.lastManualCheck = -Infinity;
  }

  // On the desktop: restores a stored offer, listens for offers and checks once.
  async start() {
    if (!this.shell.isDesktop()) return;
    this.#record(getItem(this.storage, kUpdateKey));
    await this.shell.listen('update://available', (payload) => this.available(payload))
      .catch((error) => this.log.warn(`cannot listen to update://available: ${errorText(error)}`));
    await this.check({ manual: false });
  }

  get label() {
    if (this.installing) return this.progress ? progressLabel(this.progress) : 'updating…';
    return this.offer ? `Update to ${this.offer}` : '';
  }

  // A newer version announced by the shell (update://available).
  available(payload) {
    if (typeof payload !== 'string') {
      this.log.warn(`update://available: ignored a payload that is not text (${typeof payload})`);
      return;
    }
    this.#record(payload);
  }

  // "/update": installs the offered build, or else checks for one.
  command() {
    return this.offer ? this.install() : this.check({ manual: true });
  }

  async check({ manual }) {
    if (manual) {
      if (this.now() - this.lastManualCheck < kManualCheckInterval) {
        this.notice('updates were checked less than a minute ago; try again later');
        return;
      }
      this.lastManualCheck = this.now();
    }
    let version;
    try {
      version = await this.shell.invoke('check_for_updates');
    } catch (error) {
      const text = `update check failed: ${errorText(error)}`;
      if (manual) this.notice(text);
      else this.log.warn(text);
      return;
    }
    if (typeof version === 'string') this.#record(version);
    if (!manual) return;
    this.notice(this.offer ? `update available: ${this.offer} (type /update or use the update button)`
      : 'no update available');
  }

  async install() {
    if (this.installing || !this.shell.isDesktop()) return;
    this.installing = true;
    this.progress = null;
    this.onChange();
    const unlisten = await this.shell.listen('update://progress', (payload) => this.#progressed(payload))
      .catch((error) => {
        this.log.warn(`cannot listen to update://progress: ${errorText(error)}`);
        return async () => {};
      });
    try {
      // Never answers success: the application ends when the installer starts.
      await this.shell.invoke('install_update');
    } catch (error) {
      this.installing = false;
      this.progress = null;
      this.notice(`update failed: ${errorText(error)}`);
      this.onChange();
    } finally {
      await unlisten();
    }
  }

  #progressed(payload) {
    const progress = readProgress(payload);
    if (!progress) {
      this.log.warn(`update://progress: ignored a payload of the wrong shape (${JSON.stringify(payload)})`);
      return;
    }
    this.progress = progress;
    this.onChange();
  }

  // Offers `version` when it is newer than this build; otherwise forgets any offer.
  #record(version) {
    const next = version !== null && isNewer(version, this.currentVersion) ? version : null;
    if (next === null) removeItem(this.storage, kUpdateKey);
    else setItem(this.storage, kUpdateKey, next);
    if (next === this.offer) return;
    this.offer = next;
    this.onChange();
  }
}
