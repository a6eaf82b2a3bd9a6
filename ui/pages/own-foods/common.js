// What the tabs of the own-foods page share: the page state, the banner shortcuts, the number
// fields, printing, the overlays and the reloads that reach across tabs.
import { bindDialog } from '../../scripts/dialog.js';
import { el, byId } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { pageTabs } from '../../scripts/tabs.js';

export const state = {
  editRecipeId: 0,
  composition: [],
  selectedIngredient: null,
  recipes: [],
  availableIngredients: [],
  allergens: [],
  unitsOfMeasure: [],
  processLookups: { cooking_types: [], menu_categories: [], cooking_techniques: [] },
  storageUnits: [],
  identifiersGiven: [],
  currentRequirements: null,
  selectedLots: new Map(),
  productionHistory: [],
  productionWarehouseData: [],
  qcIssueTypes: [],
  qcEditId: 0,
  qcList: [],
  qcListLoaded: false,
  loggedUserId: 0,
  // The recorded issues of the quality-control entry rows loaded for editing, by row.
  qcStoredIssues: new WeakMap(),
};

// The reloads that reach across tabs, named by the page (own-foods.js), so that a tab reloads
// what the others show without importing them.
export const reload = {
  all: async () => {},
  qcList: async () => {},
};

// Opens a tab by its section as a click on its button would.
export function openTabOf(section) {
  pageTabs().open(section);
}

// A decimal typed the Italian way: the first comma is the decimal point. NaN when unreadable.
export function readDecimal(text) {
  const s = String(text).trim().replace(',', '.');
  if (s === '') return NaN;
  return Number(s);
}

// A number field's value for the core: the number (0 included), null when empty or unreadable.
export function numberOrNull(text) {
  const n = readDecimal(text);
  return Number.isFinite(n) ? n : null;
}

export function integerOrNull(text) {
  const n = readDecimal(text);
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

// A stored value shown in a decimal field: "0" for a stored 0, empty for none.
export function decimalText(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace('.', ',');
}

export function printWithFooter(footer) {
  byId('ownFoodsPrintFooter').textContent = footer;
  const bridge = window.mirelva;
  if (bridge && typeof bridge.print === 'function') bridge.print();
  else window.print();
}

// ------------------------------------------------------------------ overlays

export function overlayOpen(id) {
  byId(id).classList.add('open');
  if (id === 'productionDetailModal' || id === 'productionMovementsModal') document.body.classList.add('prod-detail-open');
}

function overlayClose(overlay) {
  overlay.classList.remove('open');
  if (!byId('productionDetailModal').classList.contains('open') && !byId('productionMovementsModal').classList.contains('open')) {
    document.body.classList.remove('prod-detail-open');
  }
}

export function bindModals() {
  for (const overlay of document.querySelectorAll('.modal-overlay')) {
    overlay.addEventListener('click', (e) => { if (e.target === overlay) overlayClose(overlay); });
    for (const close of overlay.querySelectorAll('.modal-close')) close.addEventListener('click', () => overlayClose(overlay));
    bindDialog(overlay, () => overlayClose(overlay));
  }
}

export function badge(cls, text) {
  return el('span', { class: 'wh-badge ' + cls }, text);
}

export function actionCell(title, icon, onclick) {
  return el('td', { class: 'action not-print', title, onclick }, actionButton(title, icon));
}
