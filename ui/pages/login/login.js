// Login page: nick and password, then the application (dashboard, or the first configuration
// of the business for its owner). While no active user exists it offers to create the owner.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { byId } from '../../scripts/dom.js';
import { textLength } from '../../scripts/format.js';

let busy = false;

function playStartSound() {
  try {
    const played = new Audio('../../assets/sounds/start.mp3').play();
    if (played && typeof played.catch === 'function') played.catch(() => {});
  } catch (err) {
    console.warn('Audio non disponibile', err);
  }
}

// The transitions after a successful login: first configuration for an owner whose company
// is not recorded yet, otherwise the dashboard with the menu.
async function enterApplication() {
  byId('notification_container').style.display = 'block';
  const user = await invoke('get_logged_user');
  const company = await invoke('get_owner_company_data');
  if (user && user.role === 'owner' && company === null) {
    // The first configuration shows the company form alone: until the configurations page has
    // chosen it, nothing of that page is shown (common.css), not its row of every tab.
    document.documentElement.dataset.firstStart = '';
    byId('configurations').click();
    return;
  }
  byId('navbar').style.display = 'flex';
  playStartSound();
  byId('home').click();
}

function loginFailed(err) {
  console.error(err);
  notify.error(errorText(err));
  const name = byId('login_user_name');
  if (name) name.focus();
}

// A refused field: the banner marks and focuses it; in a window too short for both, the page then
// stops as high as it can with the field still in view.
function keepInView(field) {
  requestAnimationFrame(() => {
    const bottom = window.scrollY + field.getBoundingClientRect().bottom + 16;
    window.scrollTo({ top: Math.max(0, bottom - window.innerHeight), behavior: 'instant' });
  });
}

async function login() {
  if (busy) return;
  const nameField = byId('login_user_name');
  const nick = nameField.value.trim();
  if (textLength(nick) <= 3) {
    notify.error(t('login-nick-too-short'), { field: nameField });
    return keepInView(nameField);
  }
  const password = byId('login_user_password').value.trim();
  busy = true;
  await signIn(nick, password);
}

// Logs in and enters the application, or says why not; the form is free again either way.
async function signIn(nick, password) {
  try {
    await invoke('login', { nick, password });
    await enterApplication();
  } catch (err) {
    loginFailed(err);
  } finally {
    busy = false;
  }
}

function showFirstStart(show) {
  byId('login').classList.toggle('first-start', show);
  byId('first_owner_container').style.display = show ? 'block' : 'none';
  byId('login_container').style.display = show ? 'none' : 'block';
  byId(show ? 'owner_nick' : 'login_user_name').focus();
}

// First start: the users table holds no active user.
async function checkFirstStart() {
  try {
    const users = await invoke('get_users');
    if (Array.isArray(users) && users.length === 0) showFirstStart(true);
  } catch (err) {
    console.error('Errore lettura utenti:', err);
  }
}

// The window's start-up mark: once the form in force is laid out, the frame after the next one
// has drawn it, and the page tells the window (which logs the time since the process started).
// Once per document; nothing to tell outside the desktop window.
let paintMarked = false;
function markPainted() {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.painted;
  if (paintMarked || !handler) return;
  paintMarked = true;
  requestAnimationFrame(() => requestAnimationFrame(() => handler.postMessage('login')));
}

// The logo turns while someone is at the window: after a full turn without a key or a pointer
// input it rests where it is (a page left alone costs no frames), and the next input sets it
// turning again. It never turns while the window is hidden.
const LOGO_REST_AFTER_MS = 20000;
const logoState = { resting: false, timer: 0, woken: 0, field: null, selection: null };
const WAKE_EVENTS = ['keydown', 'pointerdown', 'pointermove', 'wheel'];

function logoImage() {
  return document.querySelector('#logo_container .image');
}

function showLogoState() {
  const logo = logoImage();
  if (logo) logo.classList.toggle('paused', document.hidden || logoState.resting);
}

function followVisibility() {
  showLogoState();
}

// A text field that holds the focus keeps the web view drawing frames while the pointer rests
// over the window, even with its caret still. At rest the field gives the focus up; the next key
// or pointer move gives it back, caret and selection where they were, before that input is
// handled, so a key typed then lands in the field as if it had never left. A click chooses its
// own target, as it always does.
function restFocus() {
  const field = document.activeElement;
  if (!(field instanceof HTMLInputElement) || !field.closest('#login')) return;
  logoState.field = field;
  logoState.selection = [field.selectionStart, field.selectionEnd, field.selectionDirection];
  field.blur();
}

function restoreFocus(event) {
  const field = logoState.field;
  logoState.field = null;
  if (!field || !field.isConnected || event.type === 'pointerdown') return;
  if (document.activeElement && document.activeElement !== document.body) return;
  field.focus({ preventScroll: true });
  const [start, end, direction] = logoState.selection;
  if (start !== null && end !== null) field.setSelectionRange(start, end, direction || 'none');
}

function stopFollowingInput() {
  clearTimeout(logoState.timer);
  for (const type of WAKE_EVENTS) document.removeEventListener(type, wakeLogo, true);
}

function wakeLogo(event) {
  // The login page has been replaced: nothing left to turn.
  if (!logoImage()) return stopFollowingInput();
  const now = Date.now();
  // A moving pointer fires often: the rest is put off at most once a second.
  if (!logoState.resting && now - logoState.woken < 1000) return;
  if (logoState.resting && event) restoreFocus(event);
  logoState.woken = now;
  logoState.resting = false;
  showLogoState();
  clearTimeout(logoState.timer);
  logoState.timer = setTimeout(() => {
    logoState.resting = true;
    showLogoState();
    restFocus();
  }, LOGO_REST_AFTER_MS);
}

function followInput() {
  stopFollowingInput();
  for (const type of WAKE_EVENTS) document.addEventListener(type, wakeLogo, { capture: true, passive: true });
  logoState.woken = 0;
  logoState.resting = false;
  logoState.field = null;
  wakeLogo();
}

async function createOwner() {
  if (busy) return;
  const nickField = byId('owner_nick');
  const firstField = byId('owner_first_name');
  const lastField = byId('owner_last_name');
  const passwordField = byId('owner_password');
  const repeatField = byId('owner_password_repeat');
  const nick = nickField.value.trim();
  const firstName = firstField.value.trim();
  const lastName = lastField.value.trim();
  // The login page trims the password before sending it, so the stored one is trimmed too.
  const password = passwordField.value.trim();
  const repeat = repeatField.value.trim();

  if (textLength(nick) <= 3) {
    notify.error(t('login-owner-nick-too-short'), { field: nickField });
    return keepInView(nickField);
  }
  if (!firstName) {
    notify.error(t('login-owner-name-required'), { field: firstField });
    return keepInView(firstField);
  }
  if (!lastName) {
    notify.error(t('login-owner-name-required'), { field: lastField });
    return keepInView(lastField);
  }
  if (textLength(password) < 8) {
    notify.error(t('login-owner-password-too-short'), { field: passwordField });
    return keepInView(passwordField);
  }
  if (password !== repeat) {
    notify.error(t('login-owner-password-mismatch'), { field: repeatField });
    return keepInView(repeatField);
  }

  busy = true;
  try {
    await invoke('insert_user', {
      user: {
        id: 0,
        nick_name: nick,
        password_hash: password,
        first_name: firstName,
        last_name: lastName,
        role: 'owner',
        email: null,
        phone: null,
        active: 1,
        last_login_at: null,
        failed_login_attempts: 0,
        created_at: '',
      },
    });
  } catch (err) {
    busy = false;
    console.error(err);
    notify.error(errorText(err));
    return;
  }

  for (const f of [firstField, lastField, passwordField, repeatField]) f.value = '';
  showFirstStart(false);
  byId('login_user_name').value = nick;
  await signIn(nick, password);
}

export function init() {
  byId('navbar').style.display = 'none';
  document.removeEventListener('visibilitychange', followVisibility);
  document.addEventListener('visibilitychange', followVisibility);
  followInput();
  byId('page_title').textContent = '';

  const name = byId('login_user_name');
  const password = byId('login_user_password');
  const button = byId('login_button');
  name.focus();

  button.addEventListener('click', login);
  name.addEventListener('keyup', (event) => {
    if (event.keyCode === 13) password.focus();
  });
  password.addEventListener('keyup', (event) => {
    if (event.keyCode === 13) button.click();
  });

  byId('owner_create_button').addEventListener('click', createOwner);
  const ownerFields = ['owner_nick', 'owner_first_name', 'owner_last_name', 'owner_password', 'owner_password_repeat'];
  ownerFields.forEach((id, i) => {
    byId(id).addEventListener('keyup', (event) => {
      if (event.keyCode !== 13) return;
      if (i + 1 < ownerFields.length) byId(ownerFields[i + 1]).focus();
      else byId('owner_create_button').click();
    });
  });

  checkFirstStart().then(markPainted);
}
