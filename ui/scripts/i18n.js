// The page-side translation store: one instance for the whole document, and `t`, the
// translation shortcut of the page modules (`import { t } from '../../scripts/i18n.js'`).
// Elements with a data-i18n attribute show the text of their key in the current locale; a key
// without a text shows as the key itself.
import { invoke } from './invoke.js';

// Events of the core reach the page through the page bridge (global object `mirelva`).
function bridgeListen(eventName, handler) {
  const bridge = window.mirelva;
  if (!bridge || !bridge.event || typeof bridge.event.listen !== 'function') {
    return Promise.reject(new Error('eventi non disponibili'));
  }
  return bridge.event.listen(eventName, handler);
}

// The language of the application's own texts.
const FALLBACK_LOCALE = 'it';

export class I18n {
  static #instance = null;

  static getInstance() {
    if (!I18n.#instance) I18n.#instance = new I18n();
    return I18n.#instance;
  }

  constructor() {
    this.translations = {};
    this.locale = 'en';
    this.elements = new Map();
    this.observer = null;
    this.subscribed = false;
  }

  // Reads the translations and the locale from the core, binds the elements present and
  // watches for new ones. The first load also follows the locale changes the core announces.
  async load() {
    const translations = await invoke('load_translations');
    this.translations = translations && typeof translations === 'object' ? translations : {};
    this.locale = await invoke('get_locale');
    this.autoBind();
    this.observeDOM();
    if (!this.subscribed) {
      this.subscribed = true;
      try {
        await bridgeListen('i18n:locale_changed', (event) => {
          const payload = event && typeof event === 'object' && 'payload' in event ? event.payload : event;
          this.locale = payload;
          this.updateAll();
        });
      } catch (err) {
        this.subscribed = false;
        console.error('Impossibile seguire il cambio di lingua:', err);
      }
    }
  }

  // The text of `key` in the current locale; a text that the locale lacks (or a locale
  // without a translation file) comes from Italian, the language the texts are written in; a
  // key without any text shows as itself.
  translate(key) {
    const all = this.translations;
    if (!all || typeof all !== 'object') return key;
    for (const locale of [this.locale, FALLBACK_LOCALE]) {
      if (!Object.prototype.hasOwnProperty.call(all, locale)) continue;
      const texts = all[locale];
      if (!texts || typeof texts !== 'object' || !Object.prototype.hasOwnProperty.call(texts, key)) continue;
      const text = texts[key];
      if (typeof text === 'string') return text;
    }
    return key;
  }

  bind(element, key) {
    this.elements.set(element, key);
    element.textContent = this.translate(key);
  }

  autoBind() {
    for (const el of document.querySelectorAll('[data-i18n]')) {
      const key = el.getAttribute('data-i18n');
      if (key) this.bind(el, key);
    }
  }

  observeDOM() {
    if (this.observer || !document.body) return;
    this.observer = new MutationObserver((mutations) => {
      for (const mutation of mutations) {
        for (const node of mutation.addedNodes) {
          if (node.nodeType !== Node.ELEMENT_NODE) continue;
          const key = node.getAttribute('data-i18n');
          if (key) this.bind(node, key);
          for (const el of node.querySelectorAll('[data-i18n]')) {
            const k = el.getAttribute('data-i18n');
            if (k) this.bind(el, k);
          }
        }
      }
    });
    this.observer.observe(document.body, { childList: true, subtree: true });
  }

  updateAll() {
    for (const [element, key] of this.elements) element.textContent = this.translate(key);
  }

  static async setLocale(locale) {
    return invoke('set_locale', { locale });
  }

  static async getLocale() {
    return invoke('get_locale');
  }

  static async getAvailableLocales() {
    return invoke('get_available_locales');
  }
}

// Translated text of `key`; every {name} placeholder whose name `vars` holds is replaced by
// that value. Usable before the translations are loaded (it then works on the key itself).
export function t(key, vars) {
  let text = I18n.getInstance().translate(key);
  if (typeof text !== 'string') text = String(text);
  if (vars && typeof vars === 'object') {
    text = text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) =>
      Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole);
  }
  return text;
}

export default I18n;

// The text of a stored code that a page shows (an action, a category, a status, a type) under
// the key "code-{group}-{code}"; a code without a text shows as itself.
export function codeText(group, code) {
  if (code === null || code === undefined || code === '') return '';
  const key = `code-${group}-${code}`;
  const text = t(key);
  return text === key ? String(code) : text;
}

// The core's few English refusals and the translation keys that show them in the user's language.
const CORE_TEXT_KEYS = {
  'Invalid credentials': 'core-invalid-credentials',
  'User not found': 'core-user-not-found',
  Unauthorized: 'core-unauthorized',
};

// The text of a failed call's error value: a plain string, or the `message` of an object such as
// {"message": text}; anything else as String() writes it. A core text with a translation key
// shows as that key's text; every other text stays as the core wrote it.
export function errorText(err) {
  let text;
  if (typeof err === 'string') text = err;
  else if (err && typeof err === 'object' && typeof err.message === 'string') text = err.message;
  else text = String(err);
  const key = Object.prototype.hasOwnProperty.call(CORE_TEXT_KEYS, text) ? CORE_TEXT_KEYS[text] : null;
  if (!key) return text;
  const translated = t(key);
  return translated === key ? text : translated;
}
