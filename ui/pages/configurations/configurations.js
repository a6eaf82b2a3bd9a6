// The configuration page: the tab frame, who sees which tab, the first configuration of the
// business, and the tabs UTENTI, DATABASE, HELP and UPDATE. The other tabs live in their own
// modules: company data and language (company.js), units, allergens and issue categories and
// types (registries.js), LAN access (lan-access.js).
import { invoke } from '../../scripts/invoke.js';
import { t, codeText, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, byId, plain, fieldAlert, fillUserPanel } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { show } from './common.js';
import { fillCompanyData, initCompanyTab, loadLanguageSelector, resetCompanyTab } from './company.js';
import { initRegistries, loadUnits, loadAllergens, loadIssueCategories, loadIssueTypes } from './registries.js';
import { fillTokenUsers, initLanAccess, refreshLanStatus } from './lan-access.js';
import { fmtDate, fmtDateTime, textLength } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { pageTabs } from '../../scripts/tabs.js';

// Page state: lost when another page is loaded.
const state = {
  user: null,
  company: null,
  users: [],
  editedUserId: 0,
  configurations: [],
  handlersAttached: false,
  secondStepDone: false,
};

export function init() {
  state.user = null;
  state.company = null;
  state.users = [];
  state.editedUserId = 0;
  state.configurations = [];
  state.handlersAttached = false;
  state.secondStepDone = false;
  resetCompanyTab();
  tabs.bind();
  byId('page_title').textContent = byId('page_title_hidden').textContent;
  loadData();
}

// ------------------------------------------------------------------ frame

const tabs = pageTabs({
  opened: (name) => {
    if (name === 'systemUsers') byId('userNickName').focus();
    if (name === 'lanAccess') refreshLanStatus();
  },
});

export async function loadData() {
  try {
    state.user = await invoke('get_logged_user');
    state.company = await invoke('get_owner_company_data');
    if (state.company) fillCompanyData(state.company);
    if (!state.handlersAttached) {
      state.handlersAttached = true;
      attachUsers();
      attachDatabase();
      initCompanyTab(() => state.user, loadData);
      await loadLanguageSelector();
    }

    const isOwner = Boolean(state.user && state.user.role === 'owner');
    delete document.documentElement.dataset.firstStart;
    if (isOwner && !state.company) {
      firstConfiguration();
      return;
    }
    if (isOwner) {
      for (const b of tabs.buttons()) b.style.display = '';
      for (const e of document.querySelectorAll('.owner-function')) e.style.display = 'block';
      // The page opens on DATI AZIENDALI unless another tab was asked for meanwhile.
      if (!byId('defaultOpen').classList.contains('inactive')) byId('companyData').style.display = 'block';
      await loadUsers();
      await loadConfigurations();
    } else {
      showUserAuthorizedFunctions();
    }

    if (!state.secondStepDone) {
      state.secondStepDone = true;
      await initLanAccess();
      initUpdateSection();
      initRegistries();
      await Promise.all([loadUnits(), loadAllergens(), loadIssueCategories().then(loadIssueTypes)]);
    }
  } catch (err) {
    delete document.documentElement.dataset.firstStart;
    console.error('Errore caricamento configurazioni:', err);
    notify.warning(t('msg-unexpected-error', { msg: errorText(err) }), { wait: 10000 });
  }
}

// Owner without company data: only DATI AZIENDALI, the welcome sound and banner.
function firstConfiguration() {
  for (const b of tabs.buttons()) b.style.display = 'none';
  const company = byId('defaultOpen');
  company.style.display = 'block';
  tabs.show(company);
  byId('message').style.marginLeft = '0';
  try {
    const played = new Audio('../../assets/sounds/welcome.mp3').play();
    if (played && typeof played.catch === 'function') played.catch(() => {});
  } catch (err) {
    console.warn('Audio non disponibile', err);
  }
  fillUserPanel();
  notify.success(t('configurations-welcome'), { sound: false, wait: 60000 });
}

// Any user but the owner: the first tab not reserved to the owner.
function showUserAuthorizedFunctions() {
  const first = tabs.buttons().find((b) => !b.classList.contains('owner-function'));
  if (first) first.click();
}

// ------------------------------------------------------------------ UTENTI

const userFields = () => ({
  nick: byId('userNickName'),
  name: byId('userName'),
  surname: byId('userSurname'),
  role: byId('userRole'),
  email: byId('userEmail'),
  phone: byId('userPhone'),
  password1: byId('userPassword1'),
  password2: byId('userPassword2'),
});

function attachUsers() {
  byId('userAddButton').addEventListener('click', saveUser);
  byId('userCancelButton').addEventListener('click', clearUserForm);
}

async function loadUsers() {
  const users = await invoke('get_users');
  state.users = Array.isArray(users) ? users : [];
  const rows = state.users.map((u) =>
    el('tr', {},
      el('td', { class: 'right' }, plain(u.id)),
      el('td', {}, plain(u.last_name)),
      el('td', {}, plain(u.first_name)),
      el('td', {}, plain(u.nick_name)),
      el('td', {}, codeText('role', plain(u.role))),
      el('td', {}, plain(u.email)),
      el('td', {}, plain(u.phone)),
      el('td', {}, fmtDateTime(u.last_login_at)),
      el('td', { class: 'action not-print', title: 'DELETE', onclick: () => switchOffUser(u) }, actionButton('DELETE', 'fa-trash')),
      el('td', { class: 'action not-print', title: 'EDIT', onclick: () => editUser(u) }, actionButton('EDIT', 'fa-edit')),
    ));
  byId('usersTable').replaceChildren(...rows);
  markEmpty(byId('usersTable'), 'empty-users');
  fillTokenUsers(state.users);
}

function editUser(u) {
  const f = userFields();
  state.editedUserId = u.id;
  f.nick.value = plain(u.nick_name);
  f.name.value = plain(u.first_name);
  f.surname.value = plain(u.last_name);
  f.role.value = plain(u.role);
  f.email.value = plain(u.email);
  f.phone.value = plain(u.phone);
  f.password1.value = '';
  f.password2.value = '';
  f.nick.disabled = true;
  f.role.disabled = u.role === 'owner';
  show(byId('userCancelButton'), true);
  f.name.focus();
}

function clearUserForm() {
  const f = userFields();
  for (const field of Object.values(f)) field.value = '';
  f.nick.disabled = false;
  f.role.disabled = false;
  show(byId('userCancelButton'), false);
  state.editedUserId = 0;
  f.nick.focus();
}

// The core keeps every user that records name; "deleting" switches the user off, so that the
// user can no longer log in and is no longer listed.
async function switchOffUser(u) {
  if (u.role === 'owner') {
    notify.warning(t('configurations-cannot-remove-user'));
    return;
  }
  const yes = await notify.confirm(t('configurations-delete-user-confirm', { name: plain(u.first_name) }), { title: t('configurations-title-users') });
  if (!yes) return;
  try {
    await invoke('update_user_data', {
      user: {
        id: u.id, first_name: plain(u.first_name), last_name: plain(u.last_name), role: plain(u.role),
        email: u.email ?? null, phone: u.phone ?? null, active: 0, new_password: '',
      },
    });
  } catch (err) {
    console.error(err);
    notify.error(t('msg-unexpected-error-plain'));
    return;
  }
  notify.success(t('configurations-user-removed', { name: plain(u.first_name) }));
  clearUserForm();
  await loadUsers();
}

// The rules of the form, in order; the first failure shows its banner. Answers the checked
// values or null.
function checkUserData(adding) {
  const f = userFields();
  const v = {
    nick: f.nick.value.trim(), name: f.name.value.trim(), surname: f.surname.value.trim(), role: f.role.value.trim(),
    email: f.email.value.trim(), phone: f.phone.value.trim(), password1: f.password1.value.trim(), password2: f.password2.value.trim(),
  };
  const fail = (field, key) => { notify.error(t(key), { field }); return null; };
  if (textLength(v.nick) < 4) return fail(f.nick, 'configurations-nick-invalid');
  if (adding && state.users.some((u) => plain(u.nick_name).toLowerCase() === v.nick.toLowerCase())) return fail(f.nick, 'configurations-nick-used');
  if (textLength(v.name) < 3) return fail(f.name, 'configurations-name-invalid');
  if (textLength(v.surname) < 3) return fail(f.surname, 'configurations-surname-invalid');
  if (textLength(v.role) < 3) return fail(f.role, 'configurations-role-invalid');
  if (adding && v.role.toLowerCase() === 'owner') return fail(f.role, 'configurations-single-owner');
  if ((adding || v.password1 !== '' || v.password2 !== '') && textLength(v.password1) < 8) return fail(f.password1, 'configurations-password-min');
  if (v.password1 !== v.password2) {
    fieldAlert(f.password2);
    return fail(f.password1, 'configurations-password-mismatch');
  }
  return v;
}

let savingUser = false;
async function saveUser() {
  if (savingUser) return;
  const adding = state.editedUserId === 0;
  const v = checkUserData(adding);
  if (!v) return;
  savingUser = true;
  try {
    const yes = await notify.confirm(t('configurations-save-confirm'), { title: t('configurations-title-users') });
    if (!yes) return;
    let answer;
    if (adding) {
      answer = await invoke('insert_user', {
        user: {
          id: 0, nick_name: v.nick, password_hash: v.password1, first_name: v.name, last_name: v.surname, role: v.role,
          email: v.email || null, phone: v.phone || null, active: 1, last_login_at: null, failed_login_attempts: 0, created_at: '',
        },
      });
    } else {
      answer = await invoke('update_user_data', {
        user: {
          id: state.editedUserId, first_name: v.name, last_name: v.surname, role: v.role,
          email: v.email || null, phone: v.phone || null, active: 1, new_password: v.password1,
        },
      });
    }
    notify.success(plain(answer));
    clearUserForm();
    await loadUsers();
  } catch (err) {
    console.error(err);
    notify.error(t('msg-unexpected-error-plain') + ' ' + errorText(err));
  } finally {
    savingUser = false;
  }
}

// ------------------------------------------------------------------ DATABASE

function attachDatabase() {
  byId('dbBackupPathButton').addEventListener('click', pickBackupFolder);
  byId('dbBackupButton').addEventListener('click', backupDatabase);
  byId('dbRestorePathButton').addEventListener('click', pickRestoreFile);
  byId('dbRestoreButton').addEventListener('click', restoreDatabase);
}

async function loadConfigurations() {
  try {
    const rows = await invoke('get_configurations');
    state.configurations = Array.isArray(rows) ? rows : [];
    const value = (key) => {
      const row = state.configurations.find((r) => r && r.key === key);
      return row && row.value ? String(row.value) : null;
    };
    const date = value('last_db_backup_date');
    const path = value('last_db_backup_path');
    if (date) {
      const d = new Date(date);
      byId('last_db_backup_date_value').textContent = fmtDate(Number.isNaN(d.getTime()) ? date : d);
    }
    if (path) byId('last_db_backup_path_value').textContent = path;
  } catch (err) {
    notify.error(t('configurations-load-error', { msg: errorText(err) }));
  }
}

async function pickBackupFolder() {
  try {
    const folder = await window.mirelva.dialog.open({ directory: true, title: 'Seleziona cartella per il backup' });
    if (typeof folder === 'string' && folder !== '') byId('dbBackupPath').value = folder;
  } catch (err) {
    notify.error(t('configurations-dir-select-error', { msg: errorText(err) }));
  }
}

let backupRunning = false;
async function backupDatabase() {
  if (backupRunning) return;
  const folder = byId('dbBackupPath').value.trim();
  if (!folder) {
    notify.error(t('configurations-backup-dir-hint'));
    return;
  }
  backupRunning = true;
  try {
    const target = await invoke('backup_database', { folder });
    notify.success(t('configurations-backup-done', { path: target }), { wait: 15000 });
    await invoke('set_configuration', { key: 'last_db_backup_date', value: new Date().toISOString() });
    await invoke('set_configuration', { key: 'last_db_backup_path', value: target });
    await loadConfigurations();
  } catch (err) {
    notify.error(t('configurations-backup-error', { msg: errorText(err) }), { wait: 20000 });
  } finally {
    backupRunning = false;
  }
}

async function pickRestoreFile() {
  try {
    const file = await window.mirelva.dialog.open({
      title: 'Seleziona file database da ripristinare',
      filters: [{ name: 'Database SQLite', extensions: ['db'] }],
    });
    if (typeof file === 'string' && file !== '') byId('dbRestorePath').value = file;
  } catch (err) {
    notify.error(t('configurations-file-select-error', { msg: errorText(err) }));
  }
}

// The first bytes of an SQLite database.
async function checkDatabaseHeader(path) {
  const bytes = await window.mirelva.fs.readFile(path);
  const head = new TextDecoder('utf-8').decode(bytes.subarray(0, 16));
  if (!head.startsWith('SQLite format 3')) throw new Error('Il file selezionato non è un database valido');
}

let restoreRunning = false;
async function restoreDatabase() {
  if (restoreRunning) return;
  const path = byId('dbRestorePath').value.trim();
  if (!path) {
    notify.error(t('configurations-restore-file-hint'));
    return;
  }
  try {
    await checkDatabaseHeader(path);
  } catch (err) {
    notify.error(t('configurations-file-validate-error', { msg: errorText(err) }));
    return;
  }
  const yes = await notify.confirm(t('configurations-restore-irreversible-warning'), { title: t('configurations-restore-title'), okLabel: t('configurations-restore-ok'), cancelLabel: t('configurations-restore-cancel') });
  if (!yes) {
    notify.warning(t('configurations-restore-cancelled'));
    return;
  }
  restoreRunning = true;
  const bar = el('div', { class: 'progress__bar' });
  const progress = el('div', { class: 'progress' }, bar);
  byId('database').appendChild(progress);
  requestAnimationFrame(() => requestAnimationFrame(() => { bar.style.width = '100%'; }));
  try {
    // The core checks the file again, keeps the current database as mirelva.db.bak and opens
    // the restored one; a refused file leaves everything as it was.
    await invoke('restore_database', { path });
  } catch (err) {
    progress.remove();
    restoreRunning = false;
    notify.error(t('configurations-restore-error', { msg: errorText(err) }));
    return;
  }
  notify.success(t('configurations-restore-done'), { wait: 6000 });
  byId('app').style.display = 'none';
  byId('navbar').style.display = 'none';
  byId('message').style.marginLeft = '1px';
  // The application starts again on the restored data (the logged-in user may not exist there).
  setTimeout(() => { window.mirelva.process.exit(0); }, 6000);
}

// ------------------------------------------------------------------ UPDATE

function setUpdateStatus(text, colour) {
  const status = byId('updateStatusText');
  status.textContent = text;
  status.style.color = colour;
  show(byId('updateStatus'), true);
}

const OK_COLOUR = 'var(--ck-ok, #2e7d32)';
const INFO_COLOUR = 'var(--ck-info, #1565c0)';
const ERROR_COLOUR = 'var(--ck-red, #c62828)';

let updateSubscribed = false;
function initUpdateSection() {
  byId('updateCheckButton').addEventListener('click', checkForUpdates);
  if (updateSubscribed) return;
  updateSubscribed = true;
  window.mirelva.event.listen('update:progress', (event) => {
    const p = event && typeof event === 'object' && 'payload' in event ? event.payload : event;
    const bar = byId('updateProgress');
    if (!bar || !p || typeof p !== 'object') return;
    if (p.done === true) bar.value = 100;
    else if (p.total) bar.value = Math.round((Number(p.downloaded) / Number(p.total)) * 100);
  }).catch((err) => console.error('Impossibile seguire il download:', err));
}

async function checkForUpdates() {
  show(byId('updateStatus'), false);
  show(byId('updateProgressRow'), false);
  byId('updateProgress').value = 0;
  try {
    const result = await invoke('check_for_updates');
    if (!result || !result.update_available) {
      setUpdateStatus(t('update-up-to-date'), OK_COLOUR);
      return;
    }
    setUpdateStatus(t('update-available-version', { version: plain(result.new_version) }), OK_COLOUR);
    const text = (t('update-confirm') + '\n\n' + plain(result.notes)).trim();
    const yes = await notify.confirm(text, { title: 'Mirelva | Aggiornamento' });
    if (!yes) {
      setUpdateStatus(t('update-cancelled'), INFO_COLOUR);
      return;
    }
    show(byId('updateProgressRow'), true);
    setUpdateStatus(t('update-downloading'), INFO_COLOUR);
    await invoke('install_update');
    setUpdateStatus(t('update-done'), OK_COLOUR);
    setTimeout(() => window.mirelva.process.relaunch(), 1500);
  } catch (err) {
    setUpdateStatus(updateErrorText(err), ERROR_COLOUR);
  }
}

// The core's failure already says what failed; when the update server could not be reached the
// tab says so in plain words and keeps the technical detail for the console.
function updateErrorText(err) {
  const text = errorText(err);
  if (text.startsWith('Errore durante il controllo aggiornamenti')) {
    console.warn(text);
    return t('update-check-failed');
  }
  return text.startsWith('Errore') ? text : t('update-error', { msg: text });
}
