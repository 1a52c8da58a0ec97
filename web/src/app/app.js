// The nearby chat page: ties the view model, the nearby bridge, the alerts,
// the update offer and the settings to the page's elements. Every failure of
// a command ends as a warn line and a notice; the page keeps working and what
// the user typed stays in its field.
import { errorText } from '../error-text.js';
import { pageLog } from '../log/page-log.js';
import { alertFromMessage } from '../alerts/alert.js';
import { AlertRouter } from '../alerts/router.js';
import { AlertStack } from '../alerts/stack.js';
import { AlertWindow } from '../alerts/alert-window.js';
import { browserNotifier, desktopNotifier } from '../alerts/system-notification.js';
import { NearbyModel } from '../nearby/model.js';
import { NearbyBridge } from '../nearby/bridge.js';
import { UpdateOffer } from '../update/update-offer.js';
import { loadSettings, normalizeChannel, normalizeNick, parseWords, saveSetting } from '../settings/settings.js';
import { applyTheme, otherTheme } from '../theme/theme.js';
import { initDesktop, openExternal } from '../desktop/bridge.js';
import { interceptOutsideLinks } from '../desktop/links.js';
import * as view from './view.js';

export class ChatApp {
  // doc: the page's document; shell: the shell module; storage: a Web
  // Storage; version: this build's version text.
  constructor({ doc, shell, storage, version, now = Date.now }) {
    this.doc = doc;
    this.shell = shell;
    this.storage = storage;
    this.now = now;
    this.desktop = shell.isDesktop();
    this.log = pageLog(shell);
    this.els = view.findElements(doc);
    this.settings = loadSettings(storage, {
      prefersDark: doc.defaultView?.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false,
    });
    this.model = new NearbyModel({ ...this.settings, log: this.log });
    this.bridge = this.desktop ? new NearbyBridge({ shell, core: this.#core(), log: this.log, now }) : null;

    const alertLog = pageLog(shell, 'notify: ');
    this.stack = new AlertStack(this.els.alertStack, { onOpen: (alert) => this.#openFromAlert(alert) });
    this.alertWindow = this.desktop ? new AlertWindow({ shell, log: alertLog, theme: () => this.settings.theme }) : null;
    this.alerts = new AlertRouter({
      mode: () => this.settings.alertMode,
      desktop: this.desktop,
      seenInPlace: (chan) => chan === this.model.open && doc.hasFocus() && doc.visibilityState !== 'hidden',
      alertWindow: this.alertWindow,
      stack: this.stack,
      notifier: this.desktop ? desktopNotifier(shell) : browserNotifier(),
      log: alertLog,
    });
    this.offer = new UpdateOffer({
      shell, storage, currentVersion: version, log: this.log,
      notice: (text) => this.notice(text), onChange: () => this.render(),
    });
    this.renderPending = false;
  }

  async start() {
    applyTheme(this.doc, this.settings.theme);
    this.#wireElements();
    this.render();
    if (this.desktop) {
      await initDesktop(this.shell, { log: this.log });
      await this.shell.listen('notify-open', (payload) => this.#openFromAlert(payload))
        .catch((error) => this.log.warn(`notify: cannot listen to notify-open: ${errorText(error)}`));
    }
    await this.offer.start();
  }

  // Redraws at most once per display frame.
  render() {
    if (this.renderPending) return;
    this.renderPending = true;
    const frame = this.doc.defaultView?.requestAnimationFrame ?? ((fn) => setTimeout(fn, 0));
    frame(() => {
      this.renderPending = false;
      this.#draw();
    });
  }

  notice(text) {
    this.model.notice(text);
    this.render();
  }

  // --- user actions ------------------------------------------------------------

  async toggleNearby() {
    if (!this.desktop) return;
    if (this.model.status === 'on') {
      this.model.setStatus('stopping');
      this.render();
      await this.#perform(this.model.stop(), 'could not stop nearby mode');
      this.model.setStatus('off');
      this.render();
      return;
    }
    if (this.model.status !== 'off') return;
    const nick = normalizeNick(this.els.nick.value);
    if (!nick) {
      this.notice('choose a nick first: 1 to 32 characters, no blanks');
      this.els.nick.focus();
      return;
    }
    this.settings.nick = nick;
    saveSetting(this.storage, 'nick', nick);
    this.model.setStatus('starting');
    this.render();
    const started = await this.#perform(this.model.start(nick), 'could not start nearby mode');
    this.model.setStatus(started ? 'on' : 'off');
    this.render();
  }

  async join(text) {
    const name = normalizeChannel(text);
    if (!name) {
      this.notice('a channel name is 1 to 32 letters, digits, "-" or "_"');
      return false;
    }
    const effects = this.model.join(name);
    this.#saveChannels();
    this.render();
    await this.#perform(effects, `could not join #${name}`);
    return true;
  }

  async leave(name) {
    const effects = this.model.leave(name);
    this.#saveChannels();
    this.render();
    await this.#perform(effects, `could not leave #${name}`);
  }

  openChannel(name) {
    this.model.openChannel(name);
    this.render();
    this.els.composerInput.focus();
  }

  // One line from the composer. Resolves true when the line was used up (the
  // composer may be cleared), false when it stays for the user to fix.
  async submit(line) {
    const text = line.trim();
    if (text === '') return false;
    if (text.startsWith('/')) return this.#command(text);
    if (this.model.open === null) {
      this.notice('join a channel first');
      return false;
    }
    if (!this.desktop) {
      this.notice('messages need the Quorl desktop app');
      return false;
    }
    if (this.model.status !== 'on' || !this.bridge.exists) {
      this.notice('nearby mode is not running: start it first');
      return false;
    }
    return this.#perform(this.model.say(line), 'message not sent');
  }

  // --- settings ----------------------------------------------------------------

  setTheme(theme) {
    this.settings.theme = theme;
    saveSetting(this.storage, 'theme', theme);
    applyTheme(this.doc, theme);
    this.alertWindow?.setTheme(theme);
    this.#drawSettings();
  }

  setAlertMode(mode) {
    this.settings.alertMode = mode;
    saveSetting(this.storage, 'alertMode', mode);
  }

  setHighlights(text) {
    const words = parseWords(text);
    this.settings.highlights = words;
    this.model.highlights = words;
    saveSetting(this.storage, 'highlights', words);
  }

  sampleAlert() {
    return this.alerts.raise({
      id: `sample-${this.now()}`,
      chan: this.model.open ?? '',
      nick: 'quorl',
      body: 'This is how alerts will look. Click one to open its channel.',
    }, { preview: true });
  }

  // --- internals ---------------------------------------------------------------

  // What nearby mode reports reaches the view model here; a message that
  // calls for the user raises an alert.
  #core() {
    return {
      meshPeers: (json) => {
        this.model.meshPeers(json);
        this.render();
      },
      meshMsg: (json, nowMs) => {
        const row = this.model.meshMsg(json, nowMs);
        if (row?.mention) this.alerts.raise(alertFromMessage(row.msg));
        this.render();
      },
      meshFrame: (json, nowMs) => this.model.meshFrame(json, nowMs),
    };
  }

  // Carries out effects in order; a rejection stops the rest and becomes a
  // warn line and a notice. Resolves whether every effect was carried out.
  async #perform(effects, failure) {
    if (!this.bridge) return false;
    try {
      for (const effect of effects) {
        if (!(await this.bridge.carryOut(effect))) return false;
      }
      return true;
    } catch (error) {
      const text = `${failure}: ${errorText(error)}`;
      this.log.warn(`nearby: ${text}`);
      this.notice(text);
      return false;
    }
  }

  async #command(text) {
    const [name] = text.split(/\s+/, 1);
    if (name === '/update') {
      if (!this.desktop) {
        this.notice('updates come with the Quorl desktop app');
        return true;
      }
      this.offer.command();
      return true;
    }
    this.notice(`unknown command ${name}`);
    return false;
  }

  // A click on an alert: bring the main window forward and open the channel.
  #openFromAlert(payload) {
    if (payload === null || typeof payload !== 'object' || typeof payload.chan !== 'string') {
      this.log.warn('notify: ignored a notify-open payload of the wrong shape');
      return;
    }
    if (this.desktop) {
      const win = this.shell.currentWindow();
      win.unminimize().then(() => win.show()).then(() => win.setFocus())
        .catch((error) => this.log.warn(`notify: cannot bring the window forward: ${errorText(error)}`));
    }
    this.openChannel(payload.chan);
  }

  #saveChannels() {
    this.settings.channels = [...this.model.channels];
    saveSetting(this.storage, 'channels', this.settings.channels);
  }

  #wireElements() {
    const { els } = this;
    els.nick.value = this.settings.nick;
    els.startForm.addEventListener('submit', (event) => {
      event.preventDefault();
      this.toggleNearby();
    });
    els.joinForm.addEventListener('submit', async (event) => {
      event.preventDefault();
      const typed = els.joinInput.value;
      if (await this.join(typed) && els.joinInput.value === typed) els.joinInput.value = '';
    });
    els.leaveButton.addEventListener('click', () => this.model.open && this.leave(this.model.open));
    els.composer.addEventListener('submit', async (event) => {
      event.preventDefault();
      const typed = els.composerInput.value;
      if (await this.submit(typed) && els.composerInput.value === typed) els.composerInput.value = '';
    });
    els.updateButton.addEventListener('click', () => this.offer.install());
    els.themeButton.addEventListener('click', () => this.setTheme(otherTheme(this.settings.theme)));
    els.settingsButton.addEventListener('click', () => {
      this.#drawSettings();
      els.settings.showModal();
    });
    els.settingsForm.addEventListener('change', (event) => {
      const { name, value } = event.target;
      if (name === 'theme') this.setTheme(value);
      if (name === 'alertMode') this.setAlertMode(value);
      if (name === 'highlights') this.setHighlights(value);
    });
    els.settingsForm.addEventListener('submit', (event) => {
      event.preventDefault();
      this.setHighlights(els.highlights.value);
      els.settings.close();
    });
    els.sampleAlert.addEventListener('click', () => this.sampleAlert());
    interceptOutsideLinks(this.doc, (url) => (this.desktop
      ? openExternal(this.shell, url)
      : this.doc.defaultView.open(url, '_blank', 'noopener,noreferrer')));
  }

  #drawSettings() {
    const form = this.els.settingsForm;
    for (const input of form.querySelectorAll('input[type="radio"]')) {
      input.checked = this.settings[input.name] === input.value;
    }
    this.els.highlights.value = this.settings.highlights.join(', ');
    this.els.windowModeLabel.textContent = this.desktop ? 'Alert window' : 'In the page';
  }

  #draw() {
    const { els, model } = this;
    view.renderStatus(els, { desktop: this.desktop, status: model.status, peers: model.peers.length });
    view.renderStart(els, { desktop: this.desktop, status: model.status });
    view.renderChannels(els, model, { onOpen: (name) => this.openChannel(name), onLeave: (name) => this.leave(name) });
    view.renderPeers(els, model);
    view.renderHeader(els, model);
    view.renderComposer(els, model);
    view.renderStream(els, model, { desktop: this.desktop });
    view.renderUpdateButton(els, this.offer);
  }
}
