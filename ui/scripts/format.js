// How the pages show dates and numbers: one module for every list, print page and dialog
// (`import { fmtDate, fmtQty } from '../../scripts/format.js'`). Dates read dd/mm/yyyy and times
// HH:MM; numbers take the decimal comma and the dot between thousands; money ends in " €" and
// temperatures in " °C". Only what is shown goes through here: the values sent to the core keep
// their stored forms (dates YYYY-MM-DD, numbers with a dot).

const MONTHS_SHORT = ['gen', 'feb', 'mar', 'apr', 'mag', 'giu', 'lug', 'ago', 'set', 'ott', 'nov', 'dic'];

// A number as two digits or more: 7 is "07".
export const pad2 = (n) => String(n).padStart(2, '0');
const isEmpty = (v) => v === null || v === undefined || (typeof v === 'string' && v.trim() === '');

// The parts of a stored date or timestamp: "2026-03-02", "2026-03-02 14:05:09", "2026-03-02T14:05",
// with an optional fraction or zone after the seconds; a Date as its local parts. Null when the
// text holds no such date.
function dateParts(value) {
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) return null;
    return { y: value.getFullYear(), m: value.getMonth() + 1, d: value.getDate(), hh: value.getHours(),
      mm: value.getMinutes(), time: true };
  }
  const m = /^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?\s*$/
    .exec(String(value));
  if (!m) return null;
  const [, y, mo, d, hh, mm] = m;
  if (Number(mo) < 1 || Number(mo) > 12 || Number(d) < 1 || Number(d) > 31) return null;
  return { y: Number(y), m: Number(mo), d: Number(d), hh: hh === undefined ? null : Number(hh),
    mm: mm === undefined ? null : Number(mm), time: hh !== undefined };
}

// dd/mm/yyyy of a stored date or timestamp; '' for no value; a text that is no date as it is.
export function fmtDate(value) {
  if (isEmpty(value)) return '';
  const p = dateParts(value);
  if (!p) return String(value);
  return `${pad2(p.d)}/${pad2(p.m)}/${p.y}`;
}

// dd/mm/yyyy HH:MM of a stored timestamp (a date alone shows without a time).
export function fmtDateTime(value) {
  if (isEmpty(value)) return '';
  const p = dateParts(value);
  if (!p) return String(value);
  const day = `${pad2(p.d)}/${pad2(p.m)}/${p.y}`;
  return p.time ? `${day} ${pad2(p.hh)}:${pad2(p.mm)}` : day;
}

// HH:MM of a stored timestamp or of a time "HH:MM[:SS]".
export function fmtTime(value) {
  if (isEmpty(value)) return '';
  const p = dateParts(value);
  if (p) return p.time ? `${pad2(p.hh)}:${pad2(p.mm)}` : '';
  const t = /^\s*(\d{1,2}):(\d{2})(?::\d{2})?\s*$/.exec(String(value));
  return t ? `${pad2(t[1])}:${t[2]}` : String(value);
}

// "lunedì 02/03/2026": the day's name and its date, the dashboard's heading.
export function fmtLongDate(date = new Date()) {
  const days = ['domenica', 'lunedì', 'martedì', 'mercoledì', 'giovedì', 'venerdì', 'sabato'];
  return `${days[date.getDay()]} ${fmtDate(date)}`;
}

// "gen 2026" of a month key "2026-01" (chart axes); a text of another form as it is.
export function fmtMonth(value) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(value ?? ''));
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return String(value ?? '');
  return `${MONTHS_SHORT[Number(m[2]) - 1]} ${m[1]}`;
}

// A number with the decimal comma and the dot between thousands, between `min` and `max`
// decimals (two by default); '' for no value; a text that is no number as it is.
export function fmtNumber(value, { min = 2, max = 2 } = {}) {
  if (isEmpty(value)) return '';
  const n = typeof value === 'number' ? value : Number(String(value).trim());
  if (!Number.isFinite(n)) return String(value);
  const fixed = Math.abs(n).toFixed(max);
  let [whole, fraction = ''] = fixed.split('.');
  while (fraction.length > min && fraction.endsWith('0')) fraction = fraction.slice(0, -1);
  whole = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  const negative = n < 0 && /[1-9]/.test(whole + fraction);
  return (negative ? '-' : '') + whole + (fraction ? ',' + fraction : '');
}

// A quantity with two decimals and its unit symbol: "9,50 kg", "1.250,00 g".
export function fmtQty(value, symbol) {
  const number = fmtNumber(value);
  if (number === '') return '';
  const unit = isEmpty(symbol) ? '' : String(symbol).trim();
  return unit ? `${number} ${unit}` : number;
}

// Money with two decimals: "1.234,50 €".
export function fmtMoney(value) {
  const number = fmtNumber(value);
  return number === '' ? '' : `${number} €`;
}

// A temperature with up to one decimal: "3,5 °C", "-18 °C".
export function fmtTemp(value) {
  const number = fmtNumber(value, { min: 0, max: 1 });
  return number === '' ? '' : `${number} °C`;
}

// A recall's confirmation from the core with the stock it withdrew written the Italian way
// ("Stock rimosso: 7.5 unità." becomes "Stock rimosso: 7,50 unità."); the rest as it is.
export function fmtWithdrawn(text) {
  return String(text ?? '').replace(/(Stock rimosso: )(\d+(?:\.\d+)?)( unità\.)/, (_m, before, n, after) =>
    before + fmtNumber(Number(n)) + after);
}

// The text a number field shows for a stored number: decimal comma, no thousands dot (the
// number fields of the pages read it back with the comma), at most `decimals` decimals and at
// least `least` (fieldNumber(3.5, 2, 2) is "3,50").
export function fieldNumber(value, decimals = 2, least = 0) {
  if (isEmpty(value)) return '';
  const n = Number(value);
  if (!Number.isFinite(n)) return String(value);
  return fmtNumber(n, { min: least, max: decimals }).replace(/\./g, '');
}

// ------------------------------------------------------------------ values of fields and codes

// Local date as YYYY-MM-DD (the value form of date fields).
export function todayYMD() {
  const d = new Date();
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

// Local date and time as YYYY-MM-DDTHH:MM (the value form of date-time fields).
export function nowYMDHM() {
  const d = new Date();
  return todayYMD() + 'T' + pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

// A prefix followed by the local date (eight digits) and clock (six digits): "P20260302140509";
// `laterBy` seconds after now.
export function stamp(prefix, laterBy = 0) {
  const d = new Date(Date.now() + laterBy * 1000);
  return prefix + d.getFullYear() + pad2(d.getMonth() + 1) + pad2(d.getDate())
    + pad2(d.getHours()) + pad2(d.getMinutes()) + pad2(d.getSeconds());
}

// The length of a text in characters (not UTF-16 units): "è👍" is 2.
export function textLength(text) {
  return Array.from(String(text)).length;
}

// The digits 0-9 of a text.
export function digitsOf(text) {
  return String(text).replace(/[^0-9]/g, '');
}

// Upper-cases every ASCII letter at the start of the text or after a white-space character.
export function capitalizeFirstLetters(text) {
  return String(text).replace(/(^|\s)([a-z])/g, (_m, before, letter) => before + letter.toUpperCase());
}
