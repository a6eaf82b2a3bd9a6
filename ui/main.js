// The start page: translation shortcut, theme, page loader, start-up, menu and user panel.
import { I18n } from './scripts/i18n.js';

// Translated text of `key`; every {name} placeholder whose name `vars` holds is replaced by
// that value. Usable before the translations are loaded (it then works on the key itself).
window.t = function t(key, vars) {
  let text = I18n.getInstance().translate(key);
  if (typeof text !== 'string') text = String(text);
  if (vars && typeof vars === 'object') {
    text = text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) =>
      Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole);
  }
  return text;
};

window.openPage = function openPage(page, tab) {
  return loadPage(page, tab);
};

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof err.message === 'string') return err.message;
  return String(err);
}

// A fragment is never a whole document: the file server answers a missing page with the
// start page itself, which must not be nested into the app area.
function isWholeDocument(text) {
  return /^\s*<!doctype html/i.test(text);
}

// Puts a page (fragment, stylesheet, module) into the app area and runs its init; then opens
// the asked tab, if any.
async function loadPage(page, tab) {
  const pageName = page;
  try {
    const response = await fetch(`pages/${pageName}/${pageName}.html`);
    const html = await response.text();
    const missing = isWholeDocument(html);
    document.getElementById('app').innerHTML = missing ? '' : html;
    message.loadMessage('');

    const oldStyle = document.getElementById('page-style');
    if (oldStyle) oldStyle.remove();
    const link = document.createElement('link');
    link.id = 'page-style';
    link.rel = 'stylesheet';
    link.href = `pages/${pageName}/${pageName}.css`;
    document.head.appendChild(link);

    for (const icon of document.querySelectorAll('#navbar .active_menu')) icon.classList.remove('active_menu');
    if (pageName !== 'login') {
      const button = Array.from(document.querySelectorAll('#navbar button[data-page]'))
        .find((b) => b.getAttribute('data-page') === pageName);
      button.firstElementChild.classList.add('active_menu');
    }
    if (missing) throw new Error(`pagina "${pageName}" non presente`);
  } catch (err) {
    console.error('Errore nel caricamento pagina:', err);
    message.loadMessage('Impossibile caricare la pagina: ' + pageName, message.bkRed);
    return;
  }

  let pageModule;
  try {
    pageModule = await import(`./pages/${pageName}/${pageName}.js`);
  } catch (err) {
    return;
  }

  try {
    if (typeof pageModule.init === 'function') await pageModule.init();
  } catch (err) {
    console.error('Errore durante init pagina:', pageName, err);
    return;
  }

  if (tab) {
    const target = Array.from(document.querySelectorAll('[data-divToShow]'))
      .find((el) => el.getAttribute('data-divToShow') === tab);
    if (target && target.classList.contains('tablinks')) target.click();
  }
}

function applyAppTheme(theme) {
  const effective = theme === 'light' ? 'light' : 'dark';
  document.body.setAttribute('data-theme', effective);
  const icon = document.getElementById('themeToggleIcon');
  if (icon) icon.textContent = effective === 'light' ? '☀️' : '🌙';
  window.dispatchEvent(new Event('app:theme'));
}

async function toggleAppTheme() {
  const next = document.body.getAttribute('data-theme') === 'light' ? 'dark' : 'light';
  applyAppTheme(next);
  try {
    await invoke('set_configuration', { key: 'theme', value: next });
  } catch (err) {
    console.warn('Errore salvataggio tema', err);
  }
}

async function initPlatformStyles() {
  let platform;
  try {
    platform = await invoke('get_platform');
  } catch (err) {
    return;
  }
  document.body.classList.remove('windows', 'linux', 'macos');
  if (platform === 'windows' || platform === 'linux' || platform === 'macos') {
    document.body.classList.add(platform);
  }
}

async function initI18n() {
  try {
    await I18n.getInstance().load();
  } catch (err) {
    console.error('Errore caricamento traduzioni:', err);
  }
}

async function chooseStartPage() {
  let configurations;
  try {
    configurations = await invoke('get_configurations');
  } catch (err) {
    console.error('Errore caricamento configurazioni:', err);
    message.loadMessage('Errore caricamento configurazioni: ' + errorText(err), message.bkRed);
    return;
  }
  const rows = Array.isArray(configurations) ? configurations : [];
  const themeRow = rows.find((row) => row && row.key === 'theme');
  applyAppTheme(themeRow ? themeRow.value : 'dark');
  await loadPage('login');
}

async function confirmExit() {
  const bridge = window.mirelva;
  try {
    const yes = await bridge.dialog.ask("Vuoi uscire dall'applicazione?", { title: 'Mirelva', kind: 'warning' });
    if (yes) await bridge.process.exit(0);
  } catch (err) {
    console.error('Errore uscita applicazione:', err);
  }
}

function start() {
  for (const button of document.querySelectorAll('#navbar button[data-page]')) {
    button.addEventListener('click', () => {
      for (const icon of document.querySelectorAll('#navbar .active_menu')) icon.classList.remove('active_menu');
      loadPage(button.getAttribute('data-page'));
    });
  }

  const userIcon = document.getElementById('user_icon');
  const userPanel = document.getElementById('user_data');
  userIcon.addEventListener('click', () => {
    const hidden = getComputedStyle(userPanel).display === 'none';
    userPanel.style.display = hidden ? 'block' : 'none';
  });

  document.getElementById('ud_exit').addEventListener('click', confirmExit);
  document.getElementById('themeToggle').addEventListener('click', toggleAppTheme);

  initPlatformStyles();
  initI18n();
  chooseStartPage();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start);
} else {
  start();
}
