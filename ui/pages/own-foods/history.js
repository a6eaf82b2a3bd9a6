// ELENCO PRODUZIONI: the productions made, their movements, detail, label and deletion, and the
// quality control of a produced lot.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, filterTable } from '../../scripts/dom.js';
import { printLabel } from './label-link.js';
import { fmtDate, fmtNumber, fmtQty } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCell, badge, openTabOf, overlayOpen, printWithFooter, state } from './common.js';
import { addQcLot, applyQcLot, loadQcLots, optionByValue } from './qc-form.js';
import { notify } from '../../scripts/notify.js';

export function bindHistory() {
  byId('historySearch').addEventListener('input', () => filterTable('historySearch', 'historyTableBody'));
  byId('historyPrintBtn').addEventListener('click', () => printWithFooter('STORICO PRODUZIONE'));
  byId('productionDetailPrintBtn').addEventListener('click', () => printWithFooter('DETTAGLIO PRODUZIONE'));
}

// A failed load leaves the table as it was, without a message.
export async function loadHistory() {
  let rows;
  try {
    rows = await invoke('get_production_history');
  } catch (err) {
    console.error('get_production_history', err);
    return;
  }
  state.productionHistory = rows;
  drawHistory();
}

function drawHistory() {
  fill(byId('historyTableBody'), state.productionHistory.map((b) => el('tr', { dataset: { batchId: String(b.batch_id) } },
    el('td', {}, plain(b.batch_code)),
    el('td', {}, fmtDate(b.production_date)),
    el('td', {}, plain(b.food_name)),
    el('td', {}, plain(b.output_lot_number)),
    el('td', { class: 'right' }, fmtNumber(b.output_quantity)),
    el('td', {}, plain(b.um_symbol)),
    el('td', {}, fmtDate(b.output_expiration_date)),
    el('td', {}, plain(b.notes)),
    actionCell('MOVIMENTI', 'fa-arrow-right-left', () => showMovements(b)),
    actionCell('DETTAGLIO', 'fa-eye', () => showDetail(b)),
    actionCell('CONTROLLO QUALITÀ', 'fa-vial-circle-check', () => startQcFromHistory(b)),
    actionCell('ETICHETTA', 'fa-tag', () => printLabel(b.output_lot_id, b.food_name)),
    actionCell('DELETE', 'fa-trash', () => deleteProduction(b)))));
  markEmpty(byId('historyTableBody'), 'empty-productions');
  filterTable('historySearch', 'historyTableBody');
}

const LOAD_TYPES = new Set(['production_output', 'return', 'adjustment']);
const MOVEMENT_BADGES = {
  production_output: ['Carico produzione', 'wh-status-disp'],
  production_input: ['Consumo produzione', 'wh-status-bloccato'],
  sale: ['Vendita', 'wh-status-esaurito'],
  waste: ['Scarto', 'wh-status-esaurito'],
  adjustment: ['Rettifica', 'wh-status-bloccato'],
  return: ['Reso', 'wh-status-disp'],
};

function movementDate(text) {
  return fmtDate(text);
}

async function showMovements(batch) {
  let movements;
  try {
    movements = await invoke('get_production_lot_movements', { lotId: batch.output_lot_id });
  } catch (err) {
    console.error('get_production_lot_movements', err);
    notify.error(t('ownfood-load-data-error'), { wait: 10000 });
    return;
  }
  byId('productionMovementsTitle').textContent = t('dettaglio') + ' — ' + plain(batch.food_name) + ' · lotto ' + plain(batch.output_lot_number);
  let loads = 0;
  let unloads = 0;
  for (const m of movements) {
    if (LOAD_TYPES.has(m.movement_type)) loads += Number(m.quantity) || 0;
    else unloads += Number(m.quantity) || 0;
  }
  const unit = movements.length ? plain(movements[0].um_symbol) : '';
  const figure = (label, value) => [label + ': ', el('b', {}, fmtNumber(value)), ' ' + unit];
  fill(byId('productionMovementsSummary'),
    el('div', {}, el('b', {}, plain(batch.food_name)), ' — lotto ' + plain(batch.output_lot_number)),
    el('div', {}, figure('Carichi', loads), ' · ', figure('Scarichi', unloads), ' · ', figure('Disponibile', loads - unloads)));
  const rows = movements.map((m) => {
    const [label, cls] = MOVEMENT_BADGES[m.movement_type] || [plain(m.movement_type), 'wh-status-bloccato'];
    const load = LOAD_TYPES.has(m.movement_type);
    return el('tr', {},
      el('td', {}, movementDate(m.movement_date)),
      el('td', {}, badge(cls, label)),
      el('td', { class: 'right' }, (load ? '+' : '\u2212') + fmtNumber(m.quantity)),
      el('td', {}, plain(m.um_symbol)),
      el('td', {}, plain(m.origin_label) || plain(m.notes)));
  });
  fill(byId('productionMovementsTableBody'), rows);
  markEmpty(byId('productionMovementsTableBody'), 'empty-production-movements');
  overlayOpen('productionMovementsModal');
}

async function showDetail(batch) {
  let detail;
  try {
    detail = await invoke('get_production_detail', { productionId: batch.batch_id });
  } catch (err) {
    console.error('get_production_detail', err);
    detail = null;
  }
  if (!detail || !detail.batch) {
    notify.error(t('ownfood-load-data-error'), { wait: 10000 });
    return;
  }
  const b = detail.batch;
  const fact = (key, value) => el('div', {}, el('b', {}, t(key)), ': ' + plain(value));
  fill(byId('productionDetailBatchInfo'),
    fact('codice-batch', b.batch_code),
    fact('checks-list-date-th', fmtDate(b.production_date)),
    fact('companies-new-company-name-th', b.food_name),
    fact('lotto-prodotto', b.output_lot_number),
    fact('quantita', fmtQty(b.output_quantity ?? 0, b.um_symbol)),
    fact('scadenza', fmtDate(b.output_expiration_date)),
    fact('note', b.notes));
  fill(byId('productionDetailTableBody'), (detail.ingredients || []).map((i) => el('tr', {},
    el('td', {}, plain(i.lot_number)),
    el('td', {}, plain(i.food_name)),
    el('td', { class: 'right' }, fmtNumber(i.quantity)),
    el('td', {}, plain(i.um_symbol)))));
  markEmpty(byId('productionDetailTableBody'), 'empty-production-ingredients');
  overlayOpen('productionDetailModal');
}

async function deleteProduction(batch) {
  const question = t('ownfood-ask-delete-production', { name: plain(batch.food_name), lot: plain(batch.output_lot_number) });
  if (!(await notify.confirm(question, { title: 'Mirelva | Elimina produzione' }))) return;
  try {
    await invoke('delete_production', { productionId: batch.batch_id });
  } catch (err) {
    console.error('delete_production', err);
    notify.error(t('ownfood-production-delete-error', { msg: errorText(err) }), { wait: 10000 });
    return;
  }
  notify.success(t('ownfood-production-deleted'));
  await loadHistory();
}

// The quality-control form takes over a produced lot: food and lot chosen, the lot added as by
// AGGIUNGI LOTTO and its accepted quantity focused.
async function startQcFromHistory(batch) {
  try {
    openTabOf('productionQualityControl');
    const name = plain(batch.food_name);
    if (!optionByValue('qcListOfFoods', name)) {
      byId('qcListOfFoods').appendChild(el('option', { value: name, dataset: { foodId: String(batch.food_id) } }));
    }
    byId('qcFoods').value = name;
    await loadQcLots(batch.food_id);
    byId('qcLots').value = plain(batch.output_lot_number);
    applyQcLot();
    const row = addQcLot();
    if (row) row.querySelector('.qc-accepted').focus();
  } catch (err) {
    console.error('quality control from the history', err);
    notify.error(t('ownfood-start-qc-error', { msg: errorText(err) }));
  }
}
