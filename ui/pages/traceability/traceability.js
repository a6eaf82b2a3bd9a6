// The traceability page: TRACCIABILITÀ follows a supplier's lot forward into every own lot made
// from it, with their sales, and puts chosen lots under a consequence (quarantine, recall,
// block); RINTRACCIABILITÀ follows one of the kitchen's own lots back to the lots it was made
// from. Every text read from the core (names, lot and document numbers, dates, status codes, the
// core's messages inside translated texts) enters the page as text (scripts/dom.js).
import { invoke } from '../../scripts/invoke.js';
import { t, codeText, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { bindDialog } from '../../scripts/dialog.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { fmtDate, fmtQty, fmtWithdrawn } from '../../scripts/format.js';
import { choiceNote } from '../../scripts/empty-state.js';
import { pageTabs } from '../../scripts/tabs.js';

const COLUMNS = ['LIVELLO', 'LOTTO', 'ALIMENTO', 'FORNITORE / PRODUTTORE', 'PRODUZIONE', 'SCADENZA', 'STATO'];

const BADGES = {
  active: ['ATTIVO', '#2e7d32'],
  quarantined: ['SOSPESO', '#ef6c00'],
  recalled: ['RITIRATO', '#b71c1c'],
  blocked: ['BLOCCATO', '#ef6c00'],
  expired: ['SCADUTO', '#c62828'],
};
const GREY = '#9e9e9e';

// Only the answer of the latest supplier choice fills the lot list.
let supplierRequest = 0;

function setTitle(text) {
  byId('page_title').textContent = text;
  document.title = 'MIRELVA | Tracciabilità Alimentare | ' + text;
}

// ------------------------------------------------------------------ start

export async function init() {
  supplierRequest = 0;
  setTitle(byId('page_title_hidden').textContent.trim());
  tabs.bind();
  tabs.show(byId('defaultOpen'), { retitle: false });

  byId('producers').addEventListener('change', chooseSupplier);
  byId('traceButton').addEventListener('click', traceForward);
  byId('retraceButton').addEventListener('click', traceBackward);
  byId('traceApplyBtn').addEventListener('click', openAction);
  byId('traceConfirmBtn').addEventListener('click', confirmAction);
  byId('traceCancelBtn').addEventListener('click', closeAction);
  byId('traceActionModalClose').addEventListener('click', closeAction);
  byId('traceActionModal').addEventListener('click', (e) => { if (e.target === e.currentTarget) closeAction(); });
  bindDialog(byId('traceActionModal'), closeAction);
  byId('tracePrintButton').addEventListener('click', () => window.print());
  byId('retracePrintButton').addEventListener('click', () => window.print());

  const [suppliers, ownLots] = await Promise.allSettled([invoke('get_traceable_suppliers'), invoke('get_internal_lots')]);
  if (suppliers.status === 'fulfilled') {
    fill(byId('listOfProducers'), (suppliers.value || []).map((s) =>
      el('option', { value: plain(s.name), dataset: { id: String(s.id) } })));
    choiceNote(byId('producers'), (suppliers.value || []).length, 'missing-traceable-lots',
      { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
  } else {
    console.error('get_traceable_suppliers', suppliers.reason);
  }
  if (ownLots.status === 'fulfilled') {
    fill(byId('listOfYourFoodLots'), lotOptions(ownLots.value));
    choiceNote(byId('yourFoodLots'), (ownLots.value || []).length, 'missing-own-lots',
      { page: 'own-foods', tab: 'productionExecution', label: 'go-new-production' });
  } else {
    console.error('get_internal_lots', ownLots.reason);
  }
}

function lotOptions(lots) {
  return (lots || []).map((l) => el('option', { value: plain(l.lot_number), dataset: { id: String(l.lot_id) } }));
}

// The id kept on the first option of the list whose text equals the trimmed input; null for none.
function resolve(inputId, listId) {
  const text = byId(inputId).value.trim();
  const option = Array.from(byId(listId).options).find((o) => o.value === text);
  return option ? Number(option.dataset.id) : null;
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({ title: setTitle });

// ------------------------------------------------------------------ pickers

async function chooseSupplier() {
  const request = ++supplierRequest;
  const supplierId = resolve('producers', 'listOfProducers');
  byId('listOfFoodLots').replaceChildren();
  if (supplierId === null) return;
  let lots;
  try {
    lots = await invoke('get_supplier_lots', { supplierId });
  } catch (err) {
    console.error('get_supplier_lots', err);
    return;
  }
  if (request !== supplierRequest) return;
  fill(byId('listOfFoodLots'), lotOptions(lots));
  byId('foodLots').focus();
}

// ------------------------------------------------------------------ result tables

function badge(code) {
  if (code === null || code === undefined || code === '') {
    return el('span', { class: 'status-badge empty', style: { background: GREY } }, '—');
  }
  const known = Object.prototype.hasOwnProperty.call(BADGES, code) ? BADGES[code] : null;
  return el('span', { class: 'status-badge', dataset: { status: String(code) }, style: { background: known ? known[1] : GREY } },
    known ? known[0] : String(code));
}

function saleText(sale) {
  return (sale.customer_name ? plain(sale.customer_name) : '?') + ' — ' + fmtDate(sale.sale_date)
    + (sale.document_number ? ' (doc ' + plain(sale.document_number) + ')' : '')
    + ' qtà ' + fmtQty(sale.quantity, sale.um_symbol);
}

function resultTable(entries, withChecks) {
  const span = COLUMNS.length + (withChecks ? 1 : 0);
  const head = el('tr', {},
    withChecks ? el('th', { class: 'check-cell not-print' },
      el('input', { type: 'checkbox', id: 'traceSelectAll', title: 'Seleziona/deseleziona tutte', onchange: selectAll })) : null,
    COLUMNS.map((c) => el('th', {}, c)));
  const rows = [];
  for (const e of entries) {
    const selectable = !e.is_root && e.status_code === 'active';
    rows.push(el('tr', { class: e.is_root ? 'root-row' : '', dataset: { lotId: String(e.lot_id) } },
      withChecks ? el('td', { class: 'check-cell not-print' }, e.is_root ? null
        : el('input', { type: 'checkbox', class: 'trace-row-check', value: String(e.lot_id), disabled: !selectable })) : null,
      el('td', {}, plain(e.depth)),
      el('td', {}, plain(e.lot_number) + (e.is_root ? ' ★' : '')),
      el('td', {}, plain(e.food_name)),
      el('td', {}, e.supplier_name ? plain(e.supplier_name) : '—'),
      el('td', {}, fmtDate(e.production_date)),
      el('td', {}, fmtDate(e.expiration_date)),
      el('td', {}, badge(e.status_code))));
    if (Array.isArray(e.sales) && e.sales.length > 0) {
      rows.push(el('tr', { class: 'sales-row' },
        el('td', { colspan: String(span) }, 'Vendite: ' + e.sales.map(saleText).join(' • '))));
    }
  }
  return el('table', { class: 'standard-table trace-table' }, el('thead', {}, head), el('tbody', {}, rows));
}

function showEntries(containerId, entries, withChecks, emptyId) {
  const container = byId(containerId);
  if (!Array.isArray(entries) || entries.length === 0) {
    fill(container, el('p', { id: emptyId, class: 'no-result' }, 'NESSUN RISULTATO'));
  } else {
    fill(container, resultTable(entries, withChecks));
  }
}

function selectAll(event) {
  const on = event.currentTarget.checked;
  for (const box of document.querySelectorAll('#traceResultsContainer .trace-row-check')) {
    if (!box.disabled) box.checked = on;
  }
}

// ------------------------------------------------------------------ forward

async function traceForward() {
  const lotId = resolve('foodLots', 'listOfFoodLots');
  if (lotId === null) {
    notify.error(t('traceability-select-lot'));
    byId('foodLots').focus();
    return;
  }
  const lotNumber = byId('foodLots').value.trim();
  const producer = byId('producers').value.trim();
  let entries;
  try {
    entries = await invoke('trace_forward', { lotId });
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
    return;
  }
  // The heading names the traced lot only once its table is drawn: a failed trace leaves the
  // previous results and their heading together.
  byId('lotNumber').textContent = lotNumber;
  byId('lotProducer').textContent = producer;
  showEntries('traceResultsContainer', entries, true, 'noFoodFound');
  byId('traceResults').hidden = false;
}

function tickedLots() {
  return Array.from(document.querySelectorAll('#traceResultsContainer .trace-row-check'))
    .filter((box) => box.checked && !box.disabled)
    .map((box) => Number(box.value));
}

function openAction() {
  const lots = tickedLots();
  if (lots.length === 0) {
    notify.error('Seleziona almeno un lotto da trattare.');
    return;
  }
  byId('traceActionSelectedCount').textContent = 'Lotti selezionati: ' + lots.length;
  byId('traceReason').value = '';
  byId('traceNotes').value = '';
  byId('traceAuthority').checked = false;
  byId('traceActionModal').classList.add('open');
}

function closeAction() {
  byId('traceActionModal').classList.remove('open');
}

async function confirmAction() {
  const lots = tickedLots();
  if (lots.length === 0) return;
  const reason = byId('traceReason').value.trim();
  if (reason === '') {
    notify.error(t('recalls-enter-reason'));
    byId('traceReason').focus();
    return;
  }
  const notes = byId('traceNotes').value.trim();
  const data = {
    lot_ids: lots,
    consequence: byId('traceConsequence').value,
    reason,
    notes: notes === '' ? null : notes,
    authority_notified: byId('traceAuthority').checked,
  };
  const question = t('recalls-ask-apply', { consequence: codeText('lot-status', data.consequence), count: lots.length });
  const yes = await notify.confirm(question, { title: 'Mirelva | Tracciabilità' });
  if (!yes) return;
  let answer;
  try {
    answer = await invoke('apply_lot_consequence', { data });
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
    return;
  }
  notify.success(fmtWithdrawn(plain(answer)));
  closeAction();
  await traceForward();
}

// ------------------------------------------------------------------ backward

async function traceBackward() {
  const lotId = resolve('yourFoodLots', 'listOfYourFoodLots');
  if (lotId === null) {
    notify.error(t('traceability-select-own-lot'));
    byId('yourFoodLots').focus();
    return;
  }
  let entries;
  try {
    entries = await invoke('trace_backward', { lotId });
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
    return;
  }
  const list = Array.isArray(entries) ? entries : [];
  const root = list.find((e) => e.is_root === true);
  const title = byId('retraceResultsTitle');
  if (root) {
    fill(title, 'IL LOTTO ', el('b', {}, plain(root.lot_number)),
      ' (' + plain(root.food_name) + ') È STATO REALIZZATO UTILIZZANDO:');
  } else {
    title.replaceChildren();
  }
  showEntries('retraceResultsContainer', list, false, null);
  byId('retraceResults').hidden = false;
}
