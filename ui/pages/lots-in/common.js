// What the tabs of the goods-receiving page share: the lists loaded at the start, the banner
// shortcuts and the quantity arithmetic. Quantities are handled as whole hundredths so that a
// comparison never depends on the rounding of a float or on the text a field shows.
import { byId, plain } from '../../scripts/dom.js';
import { bindDialog } from '../../scripts/dialog.js';
import { pageTabs } from '../../scripts/tabs.js';

export const shared = {
  user: null,
  owner: null,
  units: [],
  allergens: [],
  issueCategories: [],
  issueTypes: [],
  companies: [],
  users: [],
  producers: [],
  suppliers: [],
  carriers: [],
  foods: [],
  deliveries: [],
  rejected: [],
};

// The page's tab row; a tab opens another as a click on its button would.
export const TAB_BUTTONS = '.lots-in-page .tab .tablinks';

export function openTab(name) {
  pageTabs({ buttons: TAB_BUTTONS }).open(name);
}

export function resetShared() {
  Object.assign(shared, {
    user: null, owner: null, units: [], allergens: [], issueCategories: [], issueTypes: [], companies: [], users: [],
    producers: [], suppliers: [], carriers: [], foods: [], deliveries: [], rejected: [],
    deliveriesLoaded: false, deliveriesMore: false, rejectedLoaded: false,
  });
}

// ------------------------------------------------------------------ quantities in hundredths

// A quantity typed the Italian way ("12,5", "-3", "0,25") as whole hundredths; NaN when the
// text is empty, is no number or has more than two decimals.
export function centsOfText(text) {
  const s = String(text ?? '').trim().replace(',', '.');
  const m = /^(-?)(\d+)(?:\.(\d{1,2}))?$/.exec(s);
  if (!m) return NaN;
  const cents = Number(m[2]) * 100 + Number((m[3] || '').padEnd(2, '0'));
  return m[1] === '-' ? -cents : cents;
}

// A stored quantity as whole hundredths.
export function centsOf(value) {
  const n = Number(value);
  return Number.isFinite(n) ? Math.round(n * 100) : 0;
}

// Whole hundredths as the number sent to the core.
export function fromCents(cents) {
  return cents / 100;
}

// Whole hundredths in the page's number form: two decimals, a comma, no grouping.
export function centsText(cents) {
  const sign = cents < 0 ? '-' : '';
  const a = Math.abs(cents);
  return sign + Math.floor(a / 100) + ',' + String(a % 100).padStart(2, '0');
}

// A stored quantity shown in an editable decimal field ("2,5"; empty for none).
export function decimalText(value) {
  if (value === null || value === undefined || value === '') return '';
  return String(value).replace('.', ',');
}

// A decimal field's value for the core: the number, or null when the field is empty.
// An unreadable text is NaN (the caller refuses it).
export function numberOrNull(text) {
  const s = String(text ?? '').trim().replace(',', '.');
  if (s === '' || s === '-') return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : NaN;
}

// ------------------------------------------------------------------ names of the shared lists

// The company of `list` whose name is the typed `text`, read without regard to letter case and
// blanks (at the ends, or several in a row): "caseificio  rossi srl " finds "Caseificio Rossi Srl".
// Null when none.
export function companyNamed(list, text) {
  const key = (s) => String(s ?? '').trim().replace(/\s+/g, ' ').toLocaleLowerCase('it');
  const wanted = key(text);
  if (wanted === '') return null;
  return list.find((c) => key(c.legal_name) === wanted) || null;
}

export function companyName(id) {
  const c = shared.companies.find((x) => Number(x.id) === Number(id));
  return c ? plain(c.legal_name) : '';
}

export function userName(id) {
  const u = shared.users.find((x) => Number(x.id) === Number(id));
  return u ? (plain(u.first_name) + ' ' + plain(u.last_name)).trim() : plain(id);
}

export function unitOf(id) {
  return shared.units.find((u) => Number(u.id) === Number(id)) || null;
}

export function unitSymbol(id) {
  const u = unitOf(id);
  return u ? plain(u.symbol) : '';
}

export function unitLabel(id) {
  const u = unitOf(id);
  return u ? plain(u.name) + ' (' + plain(u.symbol) + ')' : '';
}

export function ownerId() {
  return shared.owner && typeof shared.owner === 'object' ? Number(shared.owner.id) : null;
}

// The foods that the business buys: every food whose producer is not the owner company.
export function purchasedFoods() {
  const owner = ownerId();
  return shared.foods.filter((f) => owner === null || Number(f.producer_id) !== owner);
}

// Prints the page with the footer text.
export function printWith(footer) {
  byId('lotsInPrintFooter').textContent = footer;
  const bridge = window.mirelva;
  if (bridge && typeof bridge.print === 'function') bridge.print();
  else window.print();
}

// An overlay closes on its close button, on Esc and on a click outside its box; it is a dialog
// (focus moves in, Tab stays inside, focus goes back to its opener).
export function bindOverlay(overlayId, closeId, onClose) {
  const overlay = byId(overlayId);
  const close = () => {
    overlay.classList.remove('open');
    if (onClose) onClose();
  };
  byId(closeId).addEventListener('click', close);
  overlay.addEventListener('click', (e) => { if (e.target === overlay) close(); });
  bindDialog(overlay, close);
  return close;
}
