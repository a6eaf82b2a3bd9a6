// Shared helpers of the pages and the command call `invoke`, imported by the page modules
// (`import { invoke, field_alert } from '../../scripts/utils.js'`). The translation shortcut `t`
// is in scripts/i18n.js, the banner in scripts/message.js and the element builder `el` (with
// `byId` and `plain`) in scripts/dom.js.
import { t } from './i18n.js';
import { invoke } from './invoke.js';

export { invoke } from './invoke.js';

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

// Fills the user panel of the start page with the logged-in user. Values are written as text.
export async function loadUserDataInNotificationContainer() {
  let user;
  try {
    user = await invoke('get_logged_user');
  } catch (err) {
    console.error('Errore caricamento utente loggato:', err);
    return;
  }
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const name = document.getElementById('ud_complete_name');
  const role = document.getElementById('ud_role');
  const last = document.getElementById('ud_last_login');
  if (name) {
    name.replaceChildren(
      document.createTextNode('NICK: ' + text(user && user.nick_name)),
      document.createElement('br'),
      document.createTextNode('NAME: ' + text(user && user.first_name) + ' ' + text(user && user.last_name)),
    );
  }
  if (role) role.textContent = 'ROLE: ' + text(user && user.role);
  if (last) last.textContent = 'LAST LOGIN: ' + text(user && user.last_login_at);
}

// Shows the rows of a table body whose text contains the filter field's text (case-insensitive).
// A row whose cells carry `rowspan` opens a block of rows that are shown or hidden together.
export function filterTable(inputId, bodyId) {
  const input = document.getElementById(inputId);
  const body = document.getElementById(bodyId);
  if (!input || !body) return;
  const filter = String(input.value).toLowerCase();
  const rows = Array.from(body.getElementsByTagName('tr'));
  let i = 0;
  while (i < rows.length) {
    let span = 1;
    for (const cell of Array.from(rows[i].cells || [])) {
      if (!cell.hasAttribute('rowspan')) continue;
      const n = Number(cell.getAttribute('rowspan'));
      const value = Number.isFinite(n) ? Math.trunc(n) : 1;
      if (value > span) span = value;
    }
    const block = rows.slice(i, Math.min(i + span, rows.length));
    const blockText = block.map((r) => r.textContent.toLowerCase()).join(' ');
    const show = blockText.includes(filter);
    for (const r of block) r.style.display = show ? '' : 'none';
    i += block.length;
  }
}

// Upper-cases every ASCII letter at the start of the text or after a white-space character.
export function capitalizeFirstLetters(text) {
  return String(text).replace(/(^|\s)([a-z])/g, (_m, before, letter) => before + letter.toUpperCase());
}

// Marks a field red for `wait` ms.
export function field_alert(field, wait = 6500) {
  if (!field || !field.classList) return;
  field.classList.add('input_red_bkground');
  setTimeout(() => field.classList.remove('input_red_bkground'), wait);
  // The mark goes as soon as the user corrects the field.
  field.addEventListener('input', () => field.classList.remove('input_red_bkground'), { once: true });
}

export function addZero(i) {
  return i < 10 ? '0' + i : i;
}

function pad2_(n) {
  return String(n).padStart(2, '0');
}

// Local date as YYYY-MM-DD (the value form of date fields).
export function getTodayYMD() {
  const d = new Date();
  return d.getFullYear() + '-' + pad2_(d.getMonth() + 1) + '-' + pad2_(d.getDate());
}

// Local date and time as YYYY-MM-DDTHH:MM (the value form of date-time fields).
export function getTodayYMDHM() {
  const d = new Date();
  return getTodayYMD() + 'T' + pad2_(d.getHours()) + ':' + pad2_(d.getMinutes());
}

// YYYY-MM-DD to the Italian date form day/month/year without leading zeros (7/3/2025);
// "Invalid Date" for a text that is no date. A date-only text is read as local midnight.
export function dateFromYMDToDMY(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(text);
  if (Number.isNaN(d.getTime())) return 'Invalid Date';
  return d.getDate() + '/' + (d.getMonth() + 1) + '/' + d.getFullYear();
}

// The digits 0-9 of a text.
export function estraiNumeri(text) {
  return String(text).replace(/[^0-9]/g, '');
}

// Key-press filter of number fields: control keys and digits pass.
export function onlyNumberKey(evt) {
  const code = evt.which ? evt.which : evt.keyCode;
  return !(code > 31 && (code < 48 || code > 57));
}

// Italian decimal field: "." becomes ",", only digits, one comma and a leading "-" stay.
export function removeDotFromNumberField(field) {
  if (!field) return;
  field.style.textAlign = 'right';
  field.addEventListener('input', () => {
    let v = String(field.value).replace(/\./g, ',').replace(/[^0-9,-]/g, '');
    v = v.charAt(0) + v.slice(1).replace(/-/g, '');
    const comma = v.indexOf(',');
    if (comma >= 0) v = v.slice(0, comma + 1) + v.slice(comma + 1).replace(/,/g, '');
    field.value = v;
  });
}

// Italian number with exactly two decimals and no thousands separator; '' for null, undefined
// and the empty text.
export function formatNumberIT(value) {
  if (value === null || value === undefined || value === '') return '';
  return Number(value).toLocaleString('it-IT', {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
    useGrouping: false,
  });
}

// VAT numbers of Germany, Italy, France, Spain (NIF, NIE, CIF) and the United Kingdom.
export function isValidVatNumber(vat) {
  if (typeof vat !== 'string') return false;
  const clean = vat.toUpperCase().replace(/[\s.\-]/g, '');
  const country = clean.slice(0, 2);
  const body = clean.slice(2);
  const digits = (s) => Array.from(s, (c) => c.charCodeAt(0) - 48);

  switch (country) {
    case 'DE': {
      if (!/^\d{9}$/.test(body)) return false;
      const d = digits(body);
      let p = 10;
      for (let i = 0; i < 8; i++) {
        let s = (d[i] + p) % 10;
        if (s === 0) s = 10;
        p = (2 * s) % 11;
      }
      let c = 11 - p;
      if (c === 10 || c === 11) c = 0;
      return c === d[8];
    }
    case 'IT': {
      if (!/^\d{11}$/.test(body)) return false;
      const d = digits(body);
      let sum = 0;
      for (let i = 0; i < 10; i++) {
        if (i % 2 === 0) {
          sum += d[i];
        } else {
          let x = 2 * d[i];
          if (x > 9) x -= 9;
          sum += x;
        }
      }
      return (10 - (sum % 10)) % 10 === d[10];
    }
    case 'FR': {
      if (!/^[0-9A-Z]{11}$/.test(body)) return false;
      const key = body.slice(0, 2);
      const siren = body.slice(2);
      if (!/^\d{9}$/.test(siren)) return false;
      const expected = String((12 + 3 * (Number(siren) % 97)) % 97).padStart(2, '0');
      return key === expected;
    }
    case 'ES':
      return isValidSpanishVat_(body.toUpperCase());
    case 'GB':
    case 'EN': {
      if (!/^\d{9}(\d{3})?$/.test(body)) return false;
      const d = digits(body);
      const weights = [8, 7, 6, 5, 4, 3, 2];
      let sum = 0;
      for (let i = 0; i < 7; i++) sum += d[i] * weights[i];
      const c = String(97 - (sum % 97)).padStart(2, '0');
      return body.slice(7, 9) === c;
    }
    default:
      return false;
  }
}

function isValidSpanishVat_(body) {
  const letters = 'TRWAGMYFPDXBNJZSQVHLCKE';
  if (/^\d{8}[A-Z]$/.test(body)) {
    return body[8] === letters[Number(body.slice(0, 8)) % 23];
  }
  if (/^[XYZ]\d{7}[A-Z]$/.test(body)) {
    const n = Number('XYZ'.indexOf(body[0]) + body.slice(1, 8));
    return body[8] === letters[n % 23];
  }
  if (/^[ABCDEFGHJNPQRSUVW]\d{7}[0-9A-J]$/.test(body)) {
    let total = 0;
    for (let i = 0; i < 7; i++) {
      const d = body.charCodeAt(i + 1) - 48;
      if (i % 2 === 0) {
        const x = 2 * d;
        total += Math.floor(x / 10) + (x % 10);
      } else {
        total += d;
      }
    }
    const digit = (10 - (total % 10)) % 10;
    const letter = 'JABCDEFGHI'[digit];
    const control = body[8];
    const first = body[0];
    if ('PQSKW'.includes(first)) return control === letter;
    if ('ABEH'.includes(first)) return control === String(digit);
    return control === letter || control === String(digit);
  }
  return false;
}

// Chart.js, loaded the first time a page that draws charts asks for it (the start page does not
// load it). Resolves with the library's `Chart` class.
let chartLoading = null;
export function loadChart() {
  if (window.Chart) return Promise.resolve(window.Chart);
  if (!chartLoading) {
    chartLoading = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = new URL('./chart.js', import.meta.url).href;
      script.onload = () => resolve(window.Chart);
      script.onerror = () => {
        chartLoading = null;
        script.remove();
        reject(new Error('Impossibile caricare la libreria dei grafici'));
      };
      document.head.appendChild(script);
    });
  }
  return chartLoading;
}
