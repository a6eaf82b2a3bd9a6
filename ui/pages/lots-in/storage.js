// STOCCAGGIO: where the received lots lie. Lots that share food, supplier and lot number are one
// group: one line each, edited as a whole. Years of deliveries are far more than a page can hold,
// so the core answers the groups a page at a time (whole groups, in expiry order) and searches
// them itself; "MOSTRA ALTRE RIGHE" asks for the next page. Saving sends the placements of the group's lots so
// that a placement left as it was keeps its row (and its start time): every existing placement
// still in the editor goes back with its own lot, unit and exact quantity, and only the rows added
// in this edit are spread over the lots (in whole hundredths, in proportion to what each lot can
// still take of its stock). A lot whose rows were all removed is sent with the empty placement (unit 0,
// quantity 0), which closes nothing else and removes its open placements.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, fieldAlert, removeDotFromNumberField } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { centsOf, centsOfText, centsText, fromCents, companyName, unitSymbol } from './common.js';
import { fmtDate, fmtQty } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { notify } from '../../scripts/notify.js';

const PAGE_ROWS = 200;
// The search asks the core once typing pauses.
const SEARCH_PAUSE_MS = 300;

const st = {
  units: [],
  groups: [],
  more: false,
  loads: 0,
  searchTimer: 0,
  active: null,
  rows: [],
  allocated: 0,
  removedExisting: false,
};

export function bind() {
  clearTimeout(st.searchTimer);
  Object.assign(st, {
    units: [], groups: [], more: false, searchTimer: 0, active: null, rows: [], allocated: 0, removedExisting: false,
    opener: null,
  });
  removeDotFromNumberField(byId('placementQuantity'));
  byId('placementAdd').addEventListener('click', addRow);
  byId('placementQuantity').addEventListener('keydown', (e) => { if (e.key === 'Enter') addRow(); });
  byId('placementCancel').addEventListener('click', closeEditor);
  // Esc in the editor is its ANNULLA.
  byId('placementEditor').addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || byId('placementEditor').hidden) return;
    e.preventDefault();
    closeEditor();
  });
  byId('placementSave').addEventListener('click', save);
  byId('storageSearch').addEventListener('input', () => {
    clearTimeout(st.searchTimer);
    st.searchTimer = setTimeout(() => loadGroups(true), SEARCH_PAUSE_MS);
  });
  byId('storageMore').addEventListener('click', () => loadGroups(false));
}

// Opening the tab (also after a save): the units, then the first page of groups.
export async function open() {
  closeEditor();
  try {
    st.units = await invoke('get_storage_units');
  } catch (err) {
    console.error('STOCCAGGIO', err);
    return;
  }
  fill(byId('placementUnit'), el('option', { value: '' }, ''),
    st.units.map((u) => el('option', { value: plain(u.code), dataset: { id: String(u.id) } }, plain(u.name))));
  await loadGroups(true);
  byId('storageSearch').focus();
}

// One page of groups from the core: the first one (again) or the next. One more group than a page
// is asked for, to know whether another page follows; an answer overtaken by a later load is
// dropped.
async function loadGroups(first) {
  clearTimeout(st.searchTimer);
  const load = ++st.loads;
  const offset = first ? 0 : st.groups.length;
  let rows;
  try {
    rows = await invoke('get_lot_storage', {
      offset, limit: PAGE_ROWS + 1, search: byId('storageSearch').value.trim(),
    });
  } catch (err) {
    if (load === st.loads) console.error('STOCCAGGIO', err);
    return;
  }
  if (load !== st.loads || !byId('storageTableBody')) return;
  const groups = groupsOf(rows);
  st.more = groups.length > PAGE_ROWS;
  st.groups = [...(first ? [] : st.groups), ...groups.slice(0, PAGE_ROWS)];
  draw();
}

// ------------------------------------------------------------------ lots and groups

// The view has one row per incoming movement and open placement of a lot. A lot's received
// quantity is the sum over the rows of its first placement (one per movement); each placement is
// counted once, by its id, with what it holds of the lot (never more than the lot's stock); what
// of the stock no placement holds comes with every row of the lot.
export function groupsOf(rows) {
  const lots = new Map();
  for (const r of rows) {
    const key = r.lot_storage_id ?? null;
    let lot = lots.get(r.lot_id);
    if (!lot) {
      lot = {
        lot_id: r.lot_id, lot_number: plain(r.lot_number), expiration_date: plain(r.expiration_date), food_id: r.food_id,
        supplier_id: r.supplier_id, gtin: plain(r.gtin), food_name: plain(r.food_name), unit_of_measure_id: r.unit_of_measure_id,
        firstKey: key, received: 0, toPlace: centsOf(r.quantity_to_allocate), placements: new Map(),
      };
      lots.set(r.lot_id, lot);
    }
    if (key === lot.firstKey) lot.received += centsOf(r.received_quantity);
    if (key !== null && r.storage_unit_id !== null && r.storage_unit_id !== undefined
      && r.stored_quantity !== null && r.stored_quantity !== undefined && !lot.placements.has(key)) {
      lot.placements.set(key, {
        id: key, unit_id: r.storage_unit_id, unit_name: plain(r.storage_name), quantity: r.stored_quantity,
        cents: centsOf(r.stored_quantity),
      });
    }
  }
  const groups = new Map();
  for (const lot of lots.values()) {
    const key = [lot.food_id, lot.supplier_id, lot.lot_number].join('|');
    let g = groups.get(key);
    if (!g) {
      g = {
        key, food_id: lot.food_id, supplier_id: lot.supplier_id, lot_number: lot.lot_number, gtin: lot.gtin,
        food_name: lot.food_name, unit_of_measure_id: lot.unit_of_measure_id, lots: [], expiration_date: '', received: 0,
        capacity: 0, allocation: new Map(),
      };
      groups.set(key, g);
    }
    // What the lot can lie in units: what its placements hold (never more than its stock) and what
    // of its stock is not placed yet.
    lot.capacity = lot.toPlace;
    for (const p of lot.placements.values()) lot.capacity += p.cents;
    g.lots.push(lot);
    g.received += lot.received;
    g.capacity += lot.capacity;
    for (const p of lot.placements.values()) {
      const a = g.allocation.get(p.unit_id) || { unit_id: p.unit_id, unit_name: p.unit_name, cents: 0 };
      a.cents += p.cents;
      g.allocation.set(p.unit_id, a);
    }
    if (lot.expiration_date !== '' && (g.expiration_date === '' || lot.expiration_date < g.expiration_date)) {
      g.expiration_date = lot.expiration_date;
    }
  }
  return Array.from(groups.values());
}

function allocatedOf(group) {
  let sum = 0;
  for (const a of group.allocation.values()) sum += a.cents;
  return sum;
}

// How much of what the group still has lies in units.
function percentOf(group) {
  const allocated = allocatedOf(group);
  if (allocated === 0 || group.capacity === 0) return 0;
  return Math.min(100, Math.max(0, (allocated * 100) / group.capacity));
}

function lineTexts(g) {
  const p = percentOf(g);
  return [g.lot_number, fmtDate(g.expiration_date), companyName(g.supplier_id), g.food_name,
    fmtQty(fromCents(g.received), unitSymbol(g.unit_of_measure_id)), centsText(Math.round(p * 100)) + '%'];
}

// ------------------------------------------------------------------ the list

function draw() {
  const bars = [];
  fill(byId('storageTableBody'), st.groups.filter((g) => g.received !== 0).map((g) => {
    const [number, expiry, supplier, name, received, label] = lineTexts(g);
    const p = percentOf(g);
    // The label is drawn twice: on the bar's ground, and in the fill's colours inside the fill
    // (styles), which covers the first as it grows; each part of it reads on what lies under it.
    const bar = el('div', { class: 'bar ' + (p === 0 ? 'empty' : p === 100 ? 'full' : 'mid'), dataset: { percent: String(p) } },
      el('span', { class: 'label' }, label), el('span', { class: 'fill', dataset: { label } }));
    bars.push(bar);
    return el('tr', { dataset: { group: g.key } },
      el('td', {}, number), el('td', {}, expiry), el('td', {}, supplier), el('td', {}, name),
      el('td', { class: 'right' }, received), el('td', {}, bar),
      el('td', { class: 'action not-print', title: 'EDIT', onclick: () => openEditor(g) }, actionButton('EDIT', 'fa-edit')));
  }));
  markEmpty(byId('storageTableBody'), 'empty-storage-lots', { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
  setTimeout(() => {
    for (const bar of bars) bar.querySelector('.fill').style.width = bar.dataset.percent + '%';
  }, 1000);
  byId('storageMore').hidden = !st.more;
}

// ------------------------------------------------------------------ the placement editor

function openEditor(group) {
  // The row's action that opened the editor gets the focus back when it closes.
  const active = document.activeElement;
  st.opener = active && active !== document.body && !byId('placementEditor').contains(active) ? active : null;
  st.active = group;
  st.removedExisting = false;
  st.rows = Array.from(group.allocation.values()).map((a) => ({
    unit_id: a.unit_id, label: a.unit_name, cents: a.cents, existing: true,
  }));
  st.allocated = allocatedOf(group);
  byId('placementSave').hidden = true;
  byId('placementLotNumber').textContent = group.lot_number;
  byId('placementReceived').value = centsText(group.received);
  drawRows();
  byId('placementEditor').hidden = false;
  byId('placementQuantity').value = '';
  byId('placementQuantity').focus();
}

function closeEditor() {
  st.active = null;
  st.rows = [];
  st.allocated = 0;
  byId('placementTableBody').replaceChildren();
  byId('placementSave').hidden = true;
  const editor = byId('placementEditor');
  const focusInside = editor.contains(document.activeElement) || document.activeElement === document.body;
  editor.hidden = true;
  const opener = st.opener;
  st.opener = null;
  if (opener && opener.isConnected && focusInside) opener.focus();
}

function drawRows() {
  const g = st.active;
  fill(byId('placementTableBody'), st.rows.map((r) => el('tr', {},
    el('td', {}, g.lot_number),
    el('td', {}, plain(r.label)),
    el('td', { class: 'right' }, centsText(r.cents)),
    el('td', { class: 'action', title: 'DELETE', onclick: () => removeRow(r) }, actionButton('DELETE', 'fa-trash')))));
  byId('placementAllocated').value = centsText(st.allocated);
  byId('placementAdd').hidden = st.allocated >= g.capacity;
}

function addRow() {
  const g = st.active;
  if (!g) return;
  const choice = byId('placementUnit');
  const option = choice.selectedOptions[0];
  const unit = option && option.value !== '' ? st.units.find((u) => String(u.id) === option.dataset.id) : null;
  if (!unit) {
    notify.error(t('lotsin-select-storage-unit'));
    return;
  }
  if (st.rows.some((r) => Number(r.unit_id) === Number(unit.id))) {
    notify.error(t('lotsin-storage-allocated-again'));
    fieldAlert(choice, 8000);
    return;
  }
  const field = byId('placementQuantity');
  const cents = centsOfText(field.value);
  if (!Number.isFinite(cents) || cents <= 0) {
    notify.error(t('lotsin-enter-positive-number'));
    fieldAlert(field, 8000);
    return;
  }
  if (cents > g.capacity - st.allocated) {
    notify.error(t('lotsin-alloc-overflow'));
    fieldAlert(field, 8000);
    return;
  }
  st.allocated += cents;
  st.rows.push({ unit_id: unit.id, label: plain(unit.code), cents, existing: false });
  drawRows();
  field.value = '';
  field.focus();
  byId('placementSave').hidden = false;
}

function removeRow(row) {
  st.allocated -= row.cents;
  st.rows = st.rows.filter((r) => r !== row);
  // Removing a placement that is stored is a change to save.
  if (row.existing) {
    st.removedExisting = true;
    byId('placementSave').hidden = false;
  }
  drawRows();
  byId('placementAdd').hidden = false;
}

// Spreads `total` hundredths over lots that can take `caps` hundredths each: in proportion,
// rounded down, and the hundredths left one each to the lot with the most room (the first on
// ties).
export function spread(total, caps) {
  const shares = caps.map(() => 0);
  const open = caps.map((_c, i) => i).filter((i) => caps[i] > 0);
  const sum = open.reduce((s, i) => s + caps[i], 0);
  if (sum <= 0 || total <= 0) return shares;
  let given = 0;
  for (const i of open) {
    shares[i] = Math.min(caps[i], Number((BigInt(total) * BigInt(caps[i])) / BigInt(sum)));
    given += shares[i];
  }
  let rest = total - given;
  while (rest > 0) {
    let best = -1;
    for (const i of open) {
      const room = caps[i] - shares[i];
      if (room > 0 && (best < 0 || room > caps[best] - shares[best])) best = i;
    }
    if (best < 0) break;
    shares[best] += 1;
    rest -= 1;
  }
  return shares;
}

// The list sent for the active group (see the head of this file).
export function placementsOf(group, rows) {
  const keptUnits = new Set(rows.filter((r) => r.existing).map((r) => Number(r.unit_id)));
  const list = [];
  const named = new Set();
  const caps = [];
  for (const lot of group.lots) {
    let kept = 0;
    for (const p of lot.placements.values()) {
      if (!keptUnits.has(Number(p.unit_id))) continue;
      list.push({ id: 0, lot_id: lot.lot_id, storage_unit_id: p.unit_id, quantity: p.quantity, start_date: '', end_date: '' });
      named.add(lot.lot_id);
      kept += p.cents;
    }
    caps.push(lot.capacity - kept);
  }
  const added = new Map();
  for (const r of rows) {
    if (r.existing || !r.unit_id || !(r.cents > 0)) continue;
    added.set(r.unit_id, (added.get(r.unit_id) || 0) + r.cents);
  }
  for (const [unit, total] of added) {
    const shares = spread(total, caps);
    shares.forEach((share, i) => {
      if (share <= 0) return;
      caps[i] -= share;
      const lot = group.lots[i];
      list.push({ id: 0, lot_id: lot.lot_id, storage_unit_id: unit, quantity: fromCents(share), start_date: '', end_date: '' });
      named.add(lot.lot_id);
    });
  }
  let removed = false;
  for (const lot of group.lots) {
    if (named.has(lot.lot_id) || lot.placements.size === 0) continue;
    list.push({ id: 0, lot_id: lot.lot_id, storage_unit_id: 0, quantity: 0, start_date: '', end_date: '' });
    removed = true;
  }
  return { list, removed, placing: list.some((e) => e.quantity > 0) };
}

async function save() {
  const g = st.active;
  if (!g) return;
  if (!(await notify.confirm(t('msg-save-confirm'), { title: 'Mirelva | Storage' }))) return;
  const { list, placing } = placementsOf(g, st.rows);
  if (list.length === 0) {
    notify.warning(t('lotsin-storage-nothing-to-save'));
    return;
  }
  try {
    await invoke('set_lot_storage', { lotStorage: list });
  } catch (err) {
    console.error('set_lot_storage', err);
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
    return;
  }
  notify.success(t(placing ? 'lotsin-lot-allocated' : 'lotsin-lot-placements-removed'));
  await open();
}
