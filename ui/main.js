// The start page: theme, start-up, menu and user panel. Pages are loaded by
// scripts/page-loader.js.
import { invoke } from './scripts/invoke.js';
import { I18n, errorText } from './scripts/i18n.js';
import { notify } from './scripts/notify.js';
import { loadPage } from './scripts/page-loader.js';
import { installDateFields } from './scripts/date-fields.js';

installDateFields();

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
    applyAppTheme('dark');
    notify.error('Errore caricamento configurazioni: ' + errorText(err));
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
    const yes = await notify.confirm("Vuoi uscire dall'applicazione?");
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

  // The user icon is a button: a click, Enter or Space opens and closes the panel; Escape
  // closes it and gives the focus back to the icon.
  const userIcon = document.getElementById('user_icon');
  const userPanel = document.getElementById('user_data');
  const showPanel = (show) => {
    // Under the header, however tall its title has made it.
    userPanel.style.top = `${document.getElementById('app_header').getBoundingClientRect().bottom}px`;
    userPanel.style.display = show ? 'block' : 'none';
    userIcon.setAttribute('aria-expanded', show ? 'true' : 'false');
  };
  userIcon.addEventListener('click', () => showPanel(getComputedStyle(userPanel).display === 'none'));
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || getComputedStyle(userPanel).display === 'none') return;
    showPanel(false);
    userIcon.focus();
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
