// Everything the pages tell the user goes through this module:
// `import { notify } from '../../scripts/notify.js'`.
//
//   notify.error(text, options)    a refusal or a failure: red, announced at once (role "alert")
//   notify.success(text, options)  something was saved or done: green (role "status")
//   notify.warning(text, options)  look before going on: orange (role "status")
//   notify.note(text, options)     a plain word with no colour of its own (role "status")
//   notify.clear()                 takes the banner away at once
//   await notify.confirm(text, { title, kind })   the window's yes/no question; true for yes
//   await notify.tell(text, { title })            the window's message box, one button
//
// The banner is the #message area of the start page (index.html). The kind is written on it as
// data-kind; styles/common.css gives each kind its colours from the theme's variables
// (--notify-*, styles/themes.css), and this module sets the screen-reader role from the kind.
// Options of the banner: `sound` (default true) plays the notification sound, `wait` (default
// 5000 ms) is how long the text stays before it fades out in a second, `field` marks that field
// red and focuses it (`focus: false` marks it only), `alertFor` (default 6500 ms) is how long the
// mark stays.
// The text is always shown as text, never as markup. A new banner replaces the one before it,
// timers included; an empty text clears the banner.
import { fieldAlert } from './dom.js';

const ICONS = {
  error: 'CIRCLE-EXCLAMATION',
  warning: 'TRIANGLE-EXCLAMATION',
  success: 'SQUARE-CHECK',
};

const timers = { fade: null, clear: null };

function stopTimers() {
  clearTimeout(timers.fade);
  clearTimeout(timers.clear);
  timers.fade = null;
  timers.clear = null;
}

function emptyBanner(area) {
  area.replaceChildren();
  area.removeAttribute('style');
  delete area.dataset.kind;
}

function playSound() {
  try {
    const audio = new Audio('../assets/sounds/notification.mp3');
    const played = audio.play();
    if (played && typeof played.catch === 'function') played.catch(() => {});
  } catch (err) {
    console.warn('Audio non disponibile', err);
  }
}

function show(kind, text, { sound = true, wait = 5000, field = null, alertFor = 6500, focus = true } = {}) {
  if (field) {
    fieldAlert(field, alertFor);
    if (focus) field.focus();
  }
  const area = document.getElementById('message');
  stopTimers();
  if (!area) return;
  if (text === '') {
    emptyBanner(area);
    return;
  }

  emptyBanner(area);
  area.dataset.kind = kind;
  area.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  area.setAttribute('aria-live', kind === 'error' ? 'assertive' : 'polite');
  // The fade runs on the inline opacity (styles/common.css has the transition).
  area.style.opacity = '1';

  // A success ends the refusals before it: no field stays marked red.
  if (kind === 'success') {
    for (const marked of document.querySelectorAll('.input_red_bkground')) marked.classList.remove('input_red_bkground');
  }

  const children = [];
  if (ICONS[kind]) {
    const icon = document.createElement('div');
    icon.className = 'fontAwesome';
    icon.textContent = ICONS[kind];
    children.push(icon);
  }
  const paragraph = document.createElement('p');
  paragraph.textContent = String(text);
  children.push(paragraph);
  area.replaceChildren(...children);

  timers.fade = setTimeout(() => {
    area.style.opacity = '0';
  }, wait);
  timers.clear = setTimeout(() => emptyBanner(area), wait + 1000);

  if (sound) playSound();
}

export const notify = {
  error: (text, options) => show('error', text, options),
  success: (text, options) => show('success', text, options),
  warning: (text, options) => show('warning', text, options),
  note: (text, options) => show('note', text, options),
  clear: () => show('note', ''),

  // The window shell's yes/no question (kind "warning" unless told); resolves true for yes.
  // Further options (okLabel, cancelLabel) go to the shell as they are.
  confirm(text, { title = 'Mirelva', kind = 'warning', ...more } = {}) {
    return window.mirelva.dialog.ask(String(text), { title, kind, ...more });
  },

  // The window shell's message box with one button; resolves once it is closed.
  tell(text, { title = 'Mirelva' } = {}) {
    return window.mirelva.dialog.message(String(text), { title });
  },
};
