// MAGAZZINO: the stock of the produced foods and their lots.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { fmtDate, fmtNumber, todayYMD } from '../../scripts/format.js';
import { choiceNote, markEmpty } from '../../scripts/empty-state.js';
import { actionCell, badge, overlayOpen, printWithFooter, state } from './common.js';
import { notify } from '../../scripts/notify.js';

export function bindWarehouse() {
  byId('productionWarehouseSearch').addEventListener('input', drawWarehouse);
  byId('warehouseTypeFilter').addEventListener('change', drawWarehouse);
  byId('warehouseAvailFilter').addEventListener('change', drawWarehouse);
  byId('warehousePrintBtn').addEventListener('click', () => printWithFooter('MAGAZZINO PRODUZIONE'));
}

export async function loadWarehouse() {
  let rows;
  try {
    rows = await invoke('get_production_warehouse');
  } catch (err) {
    console.error('get_production_warehouse', err);
    notify.error(t('ownfood-load-warehouse-error', { msg: errorText(err) }));
    return;
  }
  state.productionWarehouseData = rows;
  drawWarehouse();
  refreshQcFoods();
}

// The food choices of the quality-control form come from the produced foods.
export function refreshQcFoods() {
  fill(byId('qcListOfFoods'), state.productionWarehouseData.map((f) =>
    el('option', { value: plain(f.food_name), dataset: { foodId: String(f.food_id) } })));
  choiceNote(byId('qcFoods'), state.productionWarehouseData.length, 'missing-produced-foods',
    { page: 'own-foods', tab: 'productionExecution', label: 'go-new-production' });
}

function drawWarehouse() {
  const search = byId('productionWarehouseSearch').value.trim().toLowerCase();
  const type = byId('warehouseTypeFilter').value;
  const avail = byId('warehouseAvailFilter').value;
  const today = todayYMD();
  const rows = state.productionWarehouseData.filter((f) => {
    if (search !== '' && !plain(f.food_name).toLowerCase().includes(search) && !plain(f.gtin).toLowerCase().includes(search)) return false;
    if (type !== '' && f.food_category !== type) return false;
    if (avail === 'available' && !(f.total_quantity > 0)) return false;
    if (avail === 'none' && f.total_quantity > 0) return false;
    if (avail === 'all-expired' && !(f.next_expiration && f.next_expiration < today)) return false;
    return true;
  });
  fill(byId('productionWarehouseTableBody'), rows.map((f) => {
    const semi = f.food_category === 'semi-food';
    return el('tr', { dataset: { foodId: String(f.food_id) } },
      el('td', {}, plain(f.food_name)),
      el('td', {}, plain(f.gtin)),
      el('td', {}, el('span', { class: 'type-badge ' + (semi ? 'semi-food' : 'food') }, semi ? 'SEMILAVORATO' : 'ALIMENTO')),
      el('td', { class: 'right' }, plain(f.lots_count)),
      el('td', { class: 'right' }, fmtNumber(f.total_quantity)),
      el('td', {}, plain(f.um_symbol)),
      el('td', {}, f.next_expiration ? fmtDate(f.next_expiration) : ''),
      actionCell('Dettaglio lotti', 'fa-circle-info', () => showWarehouseLots(f)));
  }));
  markEmpty(byId('productionWarehouseTableBody'), 'empty-production-stock');
}

function lotState(lot, today) {
  if (Number(lot.recalled) === 1) return ['Richiamato', 'wh-status-richiam'];
  if (['quarantined', 'blocked', 'recalled'].includes(lot.status_code)) return ['Bloccato', 'wh-status-bloccato'];
  if (lot.expiration_date && lot.expiration_date < today) return ['Scaduto', 'wh-status-scaduto'];
  if (!(lot.available > 0)) return ['Esaurito', 'wh-status-esaurito'];
  return ['Disponibile', 'wh-status-disp'];
}

async function showWarehouseLots(food) {
  let lots;
  try {
    lots = await invoke('get_production_warehouse_lots', { foodId: food.food_id });
  } catch (err) {
    console.error('get_production_warehouse_lots', err);
    notify.error(t('ownfood-load-lots-detail-error', { msg: errorText(err) }));
    return;
  }
  byId('productionWarehouseModalTitle').textContent = plain(food.food_name) + ' — GIACENZA ' + fmtNumber(food.total_quantity)
    + (food.next_expiration ? ' | scadenza ' + fmtDate(food.next_expiration) : '');
  const today = todayYMD();
  fill(byId('productionWarehouseLotsTableBody'), lots.map((l) => {
    const [label, cls] = lotState(l, today);
    return el('tr', {},
      el('td', {}, plain(l.lot_number)),
      el('td', {}, l.expiration_date ? fmtDate(l.expiration_date) : ''),
      el('td', { class: 'right' }, fmtNumber(l.available)),
      el('td', {}, badge(cls, label)));
  }));
  markEmpty(byId('productionWarehouseLotsTableBody'), 'empty-production-lots');
  overlayOpen('productionWarehouseModal');
}
