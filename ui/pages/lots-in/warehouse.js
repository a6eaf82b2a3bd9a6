// MAGAZZINO: the stock of each purchased food (what came in, what went out, what is left) and,
// for one food, the movements of its received lots. The table is drawn in pages of rows.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { bindOverlay } from './common.js';
import { fmtDate, fmtQty } from '../../scripts/format.js';
import { emptyRow } from '../../scripts/empty-state.js';

const PAGE_ROWS = 200;
const INCOMING = new Set(['incoming', 'return', 'adjustment']);

const wh = { rows: [], shown: PAGE_ROWS, suppliersFilled: false };

export function bind() {
  for (const id of ['warehouseSearch', 'warehouseProducer']) {
    byId(id).addEventListener('input', () => {
      wh.shown = PAGE_ROWS;
      draw();
    });
  }
  byId('warehouseMore').addEventListener('click', () => {
    wh.shown += PAGE_ROWS;
    draw();
  });
  bindOverlay('movementsDialog', 'movementsClose');
}

// Loads the situation (page start and after each saved delivery); a failure leaves the table as
// it was.
export async function load() {
  let rows;
  try {
    rows = await invoke('get_warehouse_situation');
  } catch (err) {
    console.error('get_warehouse_situation', err);
    return;
  }
  wh.rows = rows;
  wh.shown = PAGE_ROWS;
  const producers = new Map();
  for (const r of rows) if (!producers.has(r.producer_id)) producers.set(r.producer_id, plain(r.producer_name));
  fill(byId('warehouseProducersList'), Array.from(producers.values()).map((n) => el('option', { value: n })));
  byId('warehouseSuppliersList').replaceChildren();
  wh.suppliersFilled = false;
  draw();
}

// The available quantity of a food (null when the warehouse has no row for it).
export function availableOf(foodId) {
  const row = wh.rows.find((r) => Number(r.food_id) === Number(foodId));
  return row ? row.quantity_available : null;
}

function draw() {
  const search = byId('warehouseSearch').value.trim().toLowerCase();
  const producer = byId('warehouseProducer').value;
  const listed = wh.rows.filter((r) => {
    if (search !== '' && ![r.gtin, r.food_name, r.producer_name].some((x) => plain(x).toLowerCase().includes(search))) return false;
    if (producer !== '' && plain(r.producer_name) !== producer) return false;
    return true;
  });
  const body = byId('warehouseTableBody');
  if (listed.length === 0) {
    fill(body, emptyRow(body, 'empty-warehouse'));
  } else {
    fill(body, listed.slice(0, wh.shown).map((r) => el('tr', { dataset: { foodId: String(r.food_id) } },
      el('td', {}, plain(r.gtin)),
      el('td', {}, plain(r.food_name)),
      el('td', { class: 'right' }, fmtQty(r.quantity_in, r.um_symbol)),
      el('td', { class: 'right' }, fmtQty(r.quantity_out, r.um_symbol)),
      el('td', { class: 'right' }, fmtQty(r.quantity_available, r.um_symbol)),
      el('td', { class: 'action not-print', title: 'DETTAGLIO', onclick: () => detail(r) }, actionButton('DETTAGLIO', 'fa-circle-info')))));
  }
  byId('warehouseMore').hidden = listed.length <= wh.shown;
  byId('warehouseShown').textContent = listed.length > wh.shown ? `${wh.shown} / ${listed.length}` : '';
}

function movementLabel(type) {
  const key = 'lotsin-movement-' + plain(type);
  const text = t(key);
  return text === key ? plain(type) : text;
}

async function detail(row) {
  let movements;
  try {
    movements = await invoke('get_warehouse_detail', { gtin: plain(row.gtin) });
  } catch (err) {
    console.error('get_warehouse_detail', err);
    return;
  }
  if (!wh.suppliersFilled) {
    const suppliers = new Map();
    for (const m of movements) if (!suppliers.has(m.supplier_id)) suppliers.set(m.supplier_id, plain(m.supplier_name));
    fill(byId('warehouseSuppliersList'), Array.from(suppliers.values()).map((n) => el('option', { value: n })));
    wh.suppliersFilled = true;
  }
  const from = byId('warehouseFrom').value;
  const to = byId('warehouseTo').value;
  // The movement detail is narrowed by the dates and by the chosen supplier.
  const supplier = byId('warehouseSupplier').value;
  const shown = movements.filter((m) => {
    const day = plain(m.movement_date).slice(0, 10);
    if (from && day < from) return false;
    if (to && day > to) return false;
    if (supplier !== '' && plain(m.supplier_name) !== supplier) return false;
    return true;
  });
  byId('movementsTitle').textContent = plain(row.food_name) + ' (' + plain(row.gtin) + ')';
  const body = byId('movementsTableBody');
  if (shown.length === 0) {
    fill(body, emptyRow(body, 'empty-warehouse-movements'));
  } else {
    fill(body, shown.map((m) => {
      const incoming = INCOMING.has(m.movement_type);
      return el('tr', { class: incoming ? 'in' : 'out' },
        el('td', {}, plain(m.supplier_name)),
        el('td', {}, plain(m.lot_number)),
        el('td', {}, fmtDate(m.movement_date)),
        el('td', {}, movementLabel(m.movement_type)),
        el('td', { class: 'right qty' }, (incoming ? '+' : '-') + fmtQty(m.quantity, m.um_symbol)));
    }));
  }
  byId('movementsDialog').classList.add('open');
}
