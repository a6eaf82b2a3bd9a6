// NUOVO ACQUISTO: the transport document, its lot lines with the acceptance control of each,
// saved as a new delivery or as the change of a recorded one.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, fieldAlert, removeDotFromNumberField } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { shared, centsOfText, centsOf, fromCents, centsText, numberOrNull, companyName, companyNamed, unitSymbol, purchasedFoods, openTab } from './common.js';
import { loadFoods, refreshDeliveries, refreshRejected } from './lists.js';
import * as warehouse from './warehouse.js';
import { fmtDate, fmtQty, stamp, todayYMD } from '../../scripts/format.js';
import { choiceNote } from '../../scripts/empty-state.js';
import { notify } from '../../scripts/notify.js';

// The delivery being built: the document id and control of a recorded delivery being changed
// (0 and null for a new one), and one entry per lot line.
const form = {
  editIndex: -1,
  documentId: 0,
  control: null,
  lines: [],
  knownFood: null,
};

function resetState() {
  form.editIndex = -1;
  form.documentId = 0;
  form.control = null;
  form.lines = [];
  form.knownFood = null;
}

// ------------------------------------------------------------------ choices

export function fillChoices() {
  const options = (list) => list.map((c) => el('option', { value: plain(c.legal_name) }));
  fill(byId('carriersList'), options(shared.carriers));
  fill(byId('suppliersList'), options(shared.suppliers));
  fill(byId('producersList'), options(shared.producers));
  fill(byId('allergensList'), shared.allergens.map((a) => el('option', { value: plain(a.name) })));
  fill(byId('foodUm'), el('option', { value: '' }, ''),
    shared.units.map((u) => el('option', { value: String(u.id) }, plain(u.name) + ' (' + plain(u.symbol) + ')')));
  choiceNote(byId('supplierName'), shared.suppliers.length, 'missing-suppliers',
    { page: 'producers', tab: 'companyForm', label: 'go-suppliers' });
  choiceNote(byId('producerName'), shared.producers.length, 'missing-producers',
    { page: 'producers', tab: 'companyForm', label: 'go-producers' });
  choiceNote(byId('foodUm'), shared.units.length, 'missing-units',
    { page: 'configurations', tab: 'units', label: 'go-units' });
  const today = todayYMD();
  byId('acceptDate').max = today;
  byId('ddtDate').max = today;
  byId('productionDate').max = today;
  byId('expirationDate').min = today;
}

// The known food names (the first food of each name) and barcodes of the purchased foods.
export function fillFoodChoices() {
  const names = new Map();
  for (const f of purchasedFoods()) if (!names.has(f.name)) names.set(f.name, f);
  fill(byId('foodNamesList'), Array.from(names.keys()).map((n) => el('option', { value: plain(n) })));
  const gtins = new Set(purchasedFoods().map((f) => plain(f.gtin)));
  fill(byId('gtinList'), Array.from(gtins).map((g) => el('option', { value: g })));
}

function loggedName() {
  const u = shared.user || {};
  return (plain(u.first_name) + ' ' + plain(u.last_name)).trim();
}

// ------------------------------------------------------------------ state and lifecycle

// Empties the form and the delivery being built (a new delivery follows).
export function resetForm() {
  const wasEditing = form.documentId !== 0;
  clearLotPart();
  for (const id of ['carrierName', 'supplierName', 'ddtDate', 'ddtNumber']) byId(id).value = '';
  byId('supplierName').disabled = false;
  if (wasEditing || byId('acceptDate').value === '') byId('acceptDate').value = todayYMD();
  resetState();
  drawLines();
  byId('saveDeliveryBtn').hidden = false;
  byId('rejectDeliveryBtn').hidden = true;
  byId('cancelEditBtn').hidden = true;
  byId('operatorName').value = loggedName();
  byId('protocolNumber').value = stamp('P');
}

// The lot part of the form.
function clearLotPart() {
  for (const id of ['producerName', 'lotNumber', 'productionDate', 'tempDetected', 'tempExpectedMin', 'tempExpectedMax',
    'foodBarcode', 'expirationDate', 'bestBefore', 'foodName', 'foodQuantity', 'foodOrigin', 'storageMinTemp',
    'storageMaxTemp', 'foodAllergen']) byId(id).value = '';
  byId('shelfLifeDays').value = '0';
  byId('foodUm').value = '';
  byId('barcodePresence').value = '1';
  for (const id of ['supplierName', 'producerName', 'foodBarcode', 'foodName', 'foodUm', 'foodOrigin']) byId(id).disabled = false;
  if (form.documentId !== 0) byId('supplierName').disabled = false;
  byId('lotAllergenChips').replaceChildren();
  form.knownFood = null;
}

export function opened() {
  if (form.documentId === 0) {
    byId('protocolNumber').value = stamp('P');
    byId('carrierName').focus();
  } else {
    byId('ddtNumber').focus();
  }
}

// ------------------------------------------------------------------ handlers

export function bind() {
  for (const f of document.querySelectorAll('#newLotIN input.decimal')) removeDotFromNumberField(f);
  byId('barcodePresence').addEventListener('change', barcodePresenceChanged);
  const barcode = byId('foodBarcode');
  barcode.addEventListener('change', barcodeEntered);
  // A scanner acting as a keyboard ends its code with Enter.
  barcode.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      barcodeEntered();
    }
  });
  byId('foodName').addEventListener('change', () => {
    const food = purchasedFoods().find((f) => f.name === byId('foodName').value);
    if (food) byId('foodUm').value = String(food.default_unit_of_measure_id);
  });
  const allergen = byId('foodAllergen');
  const pickAllergen = () => {
    const a = shared.allergens.find((x) => x.name === allergen.value);
    if (!a) return;
    addChip(byId('lotAllergenChips'), a);
    allergen.value = '';
  };
  allergen.addEventListener('change', pickAllergen);
  allergen.addEventListener('input', pickAllergen);
  byId('addLotBtn').addEventListener('click', addLine);
  byId('saveDeliveryBtn').addEventListener('click', () => save(false));
  byId('rejectDeliveryBtn').addEventListener('click', () => save(true));
  byId('cancelEditBtn').addEventListener('click', () => resetForm());
}

// An allergen chip, refused when a chip of that name is already in the box.
export function addChip(box, allergen) {
  const name = plain(allergen.name);
  if (Array.from(box.querySelectorAll('.allergen-chip')).some((c) => c.dataset.name === name)) {
    notify.error(t('lotsin-allergen-already'));
    return false;
  }
  box.appendChild(el('span', { class: 'allergen-chip', dataset: { id: String(allergen.id), name } },
    el('span', {}, name),
    el('button', { type: 'button', title: 'X', onclick: (e) => e.currentTarget.parentElement.remove() }, 'x')));
  return true;
}

export function chipsOf(box) {
  return Array.from(box.querySelectorAll('.allergen-chip')).map((c) => ({
    id: Number(c.dataset.id), name: c.dataset.name, category: '', note: '',
  }));
}

function barcodePresenceChanged() {
  const barcode = byId('foodBarcode');
  barcode.value = '';
  form.knownFood = null;
  if (byId('barcodePresence').value === '1') {
    barcode.disabled = false;
    barcode.focus();
  } else {
    barcode.disabled = true;
    byId('foodName').value = '';
    byId('foodName').disabled = false;
    byId('foodUm').disabled = false;
    byId('foodOrigin').disabled = false;
    // An internal code for a food without barcode.
    barcode.value = stamp('B');
    byId('expirationDate').focus();
  }
}

function barcodeEntered() {
  const code = byId('foodBarcode').value.trim();
  byId('foodName').value = '';
  byId('lotAllergenChips').replaceChildren();
  const food = code === '' ? null : purchasedFoods().find((f) => f.gtin === code) || null;
  form.knownFood = food;
  if (food) {
    // The supplier belongs to the document, not to the food: a scanned barcode keeps it.
    if (form.documentId !== 0) byId('supplierName').disabled = true;
    const producer = companyName(food.producer_id);
    byId('producerName').value = producer;
    byId('producerName').disabled = true;
    byId('expirationDate').value = '';
    byId('foodName').value = plain(food.name);
    byId('foodUm').value = String(food.default_unit_of_measure_id);
    byId('foodOrigin').value = plain(food.country);
    for (const id of ['foodName', 'foodUm', 'foodOrigin']) byId(id).disabled = true;
    byId('storageMinTemp').value = food.storage_min_temp === null || food.storage_min_temp === undefined ? '' : String(food.storage_min_temp).replace('.', ',');
    byId('storageMaxTemp').value = food.storage_max_temp === null || food.storage_max_temp === undefined ? '' : String(food.storage_max_temp).replace('.', ',');
    for (const a of food.allergens || []) addChip(byId('lotAllergenChips'), a);
    byId('foodQuantity').focus();
  } else {
    for (const id of ['supplierName', 'producerName', 'foodName', 'foodUm', 'foodOrigin']) byId(id).disabled = false;
    byId('expirationDate').value = '';
    byId('expirationDate').focus();
  }
}

// ------------------------------------------------------------------ adding a lot line

function addLine() {
  const v = (id) => byId(id).value;
  const trimmed = (id) => v(id).trim();
  const today = todayYMD();
  const accept = v('acceptDate');
  const production = v('productionDate');
  const expiration = v('expirationDate');
  const barcode = trimmed('foodBarcode');
  const producer = companyNamed(shared.producers, v('producerName'));
  const supplier = companyNamed(shared.suppliers, v('supplierName'));
  const quantity = centsOfText(v('foodQuantity'));

  if (trimmed('carrierName').length < 2) return notify.error(t('lotsin-enter-carrier'), { field: byId('carrierName') });
  if (!v('ddtDate')) return notify.error(t('lotsin-enter-ddt-date'), { field: byId('ddtDate') });
  if (v('ddtNumber').length < 2) return notify.error(t('lotsin-enter-ddt-number'), { field: byId('ddtNumber') });
  if (trimmed('producerName').length < 3 || !producer) return notify.error(t('lotsin-enter-food-producer'), { field: byId('producerName') });
  if (trimmed('supplierName').length < 3 || !supplier) return notify.error(t('lotsin-enter-lot-supplier'), { field: byId('supplierName') });
  if (trimmed('lotNumber').length < 2) return notify.error(t('lotsin-enter-lot-number'), { field: byId('lotNumber') });
  if (v('barcodePresence') === '1' && barcode.length < 8) return notify.error(t('lotsin-enter-food-barcode'), { field: byId('foodBarcode') });
  if (form.lines.some((l) => l.lot.food.gtin === barcode)) return notify.error(t('lotsin-food-already'), { field: byId('foodBarcode') });
  if (!expiration) return notify.error(t('lotsin-enter-food-expiration'), { field: byId('expirationDate') });
  if (expiration < today) return notify.error(t('lotsin-expired-product'), { field: byId('expirationDate'), alertFor: 8000 });
  if (production && expiration < production) return notify.error(t('lotsin-exp-before-prod'), { field: byId('expirationDate') });
  if (production && production > accept) return notify.error(t('lotsin-prod-after-accept'), { field: byId('productionDate') });
  if (production && production > v('ddtDate')) return notify.error(t('lotsin-prod-after-ddt'), { field: byId('productionDate') });
  if (trimmed('foodName').length < 3) return notify.error(t('lotsin-enter-food-name'), { field: byId('foodName') });
  if (!Number.isFinite(quantity) || quantity <= 0) return notify.error(t('lotsin-enter-food-received-qt'), { field: byId('foodQuantity') });
  if (trimmed('foodOrigin') === '') return notify.error(t('lotsin-enter-food-origin'), { field: byId('foodOrigin') });
  if (!v('foodUm')) return notify.error(t('lotsin-select-unity'), { field: byId('foodUm') });
  const temps = {};
  for (const [key, id] of [['temp_detected', 'tempDetected'], ['temp_expected_min', 'tempExpectedMin'],
    ['temp_expected_max', 'tempExpectedMax'], ['storage_min_temp', 'storageMinTemp'], ['storage_max_temp', 'storageMaxTemp']]) {
    temps[key] = numberOrNull(v(id));
    if (Number.isNaN(temps[key])) return notify.error(t('lotsin-enter-valid-temperature'), { field: byId(id) });
  }
  const shelf = v('shelfLifeDays').trim() === '' ? null : Number(v('shelfLifeDays'));
  if (shelf !== null && (!Number.isInteger(shelf) || shelf < 0 || shelf > 365)) {
    return notify.error(t('lotsin-enter-valid-shelf-life'), { field: byId('shelfLifeDays') });
  }

  // A food of the registry keeps its own data: only its id counts for the receipt.
  const known = shared.foods.find((f) => f.gtin === barcode) || null;
  const unitId = Number(v('foodUm'));
  const food = known
    ? {
      id: known.id, gtin: known.gtin, name: known.name, default_unit_of_measure_id: known.default_unit_of_measure_id,
      category_id: known.category_id, producer_id: known.producer_id, country: known.country,
      description: known.description ?? null, shelf_life_days: known.shelf_life_days ?? null,
      storage_min_temp: known.storage_min_temp ?? null, storage_max_temp: known.storage_max_temp ?? null,
      purchase_price: known.purchase_price ?? null,
      allergens: (known.allergens || []).map((a) => ({ id: a.id, name: a.name, category: plain(a.category), note: a.note ?? null })),
    }
    : {
      id: 0, gtin: barcode, name: trimmed('foodName'), category_id: 1, producer_id: producer.id, country: trimmed('foodOrigin'),
      default_unit_of_measure_id: unitId, description: '', shelf_life_days: shelf ?? 0,
      storage_min_temp: temps.storage_min_temp, storage_max_temp: temps.storage_max_temp, purchase_price: null,
      allergens: chipsOf(byId('lotAllergenChips')),
    };
  const lot = {
    lot_id: 0, food, supplier_id: supplier.id, lot_number: trimmed('lotNumber'), production_date: production,
    expiration_date: expiration, received_quantity: fromCents(quantity), controlled_quantity: fromCents(quantity),
    accepted_quantity: fromCents(quantity), unit_of_measure_id: unitId, temp_detected: temps.temp_detected,
    temp_expected_min: temps.temp_expected_min, temp_expected_max: temps.temp_expected_max, outcome: 'accepted',
    notes: '', issues: [],
  };
  form.lines.push(makeLine(lot, {
    date: accept, unitSymbol: unitSymbol(unitId), supplierName: supplier.legal_name, nonCompliant: 0, issue: null,
  }));
  drawLines();
  clearLotPart();
  byId('producerName').focus();
  return true;
}

// ------------------------------------------------------------------ lines and control blocks

// A line: the lot sent, its row texts and its control block.
function makeLine(lot, { date, unitSymbol: symbol, supplierName, nonCompliant, issue }) {
  const received = centsOf(lot.received_quantity);
  const line = { lot, received, issueId: issue ? Number(issue.id) || 0 : 0 };
  line.row = el('tr', {},
    el('td', {}, fmtDate(date)),
    el('td', {}, plain(lot.lot_number)),
    el('td', {}, plain(lot.food.gtin)),
    el('td', {}, plain(lot.food.name)),
    el('td', { class: 'right' }, fmtQty(lot.received_quantity, symbol)),
    el('td', {}, fmtDate(lot.expiration_date)),
    el('td', {}, plain(lot.food.country)),
    el('td', { class: 'lines' }, (lot.food.allergens || []).map((a) => plain(a.name)).join('\n')),
    el('td', {}, plain(supplierName)),
    el('td', { class: 'action not-print', title: 'DELETE', onclick: () => removeLine(line) }, actionButton('DELETE', 'fa-trash')));

  const f = {};
  f.received = el('input', { type: 'text', readOnly: true, value: centsText(received) });
  f.accepted = el('input', { type: 'text', readOnly: true, value: centsText(centsOf(lot.accepted_quantity)) });
  f.controlled = el('input', { type: 'text', class: 'decimal', maxlength: '9', value: centsText(centsOf(lot.controlled_quantity)) });
  f.nonCompliant = el('input', { type: 'text', class: 'decimal nc', maxlength: '9', value: centsText(nonCompliant) });
  f.category = el('select', { class: 'issue-category' }, el('option', { value: '' }, ''),
    shared.issueCategories.map((c) => el('option', { value: String(c.id), dataset: { code: plain(c.code) } }, plain(c.name))));
  f.type = el('select', { class: 'issue-type' });
  f.reason = el('textarea', { class: 'issue-reason', maxlength: '500', rows: '3' });
  f.reasonPart = el('div', { class: 'reason', hidden: true },
    el('div', { class: 'row' },
      el('label', { class: 'field' }, el('span', { dataset: { i18n: 'lotin-issue-category' } }, 'Categoria problema'), f.category),
      el('label', { class: 'field' }, el('span', { dataset: { i18n: 'lotin-issue-type' } }, 'Tipo di problema'), f.type)),
    el('div', { class: 'row' },
      el('label', { class: 'field wide' }, el('span', { dataset: { i18n: 'lotin-issue-reason' } }, 'Specifica le motivazioni per non conformità'), f.reason)));
  fillTypes(f.type, '');
  for (const x of [f.controlled, f.nonCompliant]) removeDotFromNumberField(x);
  f.category.addEventListener('change', () => fillTypes(f.type, f.category.value));
  f.nonCompliant.addEventListener('change', () => nonCompliantChanged(line));
  line.fields = f;
  line.block = el('div', { class: 'control-block', dataset: { gtin: plain(lot.food.gtin) } },
    el('h4', {}, 'CONTROLLO ALIMENTO "' + plain(lot.food.name) + '"'),
    el('div', { class: 'row' },
      el('label', { class: 'field narrow' }, el('span', { dataset: { i18n: 'lotin-qt-received' } }, 'Qtà Ricevuta'), f.received),
      el('label', { class: 'field narrow' }, el('span', { dataset: { i18n: 'lotin-qt-accepted' } }, 'Q.tà Accettata'), f.accepted),
      el('label', { class: 'field narrow' }, el('span', { dataset: { i18n: 'lotin-qt-controlled' } }, 'Qtà Controllata'), f.controlled),
      el('label', { class: 'field narrow' }, el('span', { dataset: { i18n: 'lotin-qt-non-compliant' } }, 'Q.tà NON conforme'), f.nonCompliant)),
    f.reasonPart);
  if (issue) {
    const type = shared.issueTypes.find((x) => Number(x.id) === Number(issue.issue_type_id));
    f.reasonPart.hidden = false;
    if (type) {
      f.category.value = String(type.issue_category_id);
      fillTypes(f.type, f.category.value);
      f.type.value = String(type.id);
    }
    f.reason.value = plain(issue.description);
  } else if (nonCompliant > 0) {
    f.reasonPart.hidden = false;
  }
  return line;
}

// The issue types of a category (all of them when none is chosen).
function fillTypes(select, categoryId) {
  const types = shared.issueTypes.filter((x) => categoryId === '' || String(x.issue_category_id) === String(categoryId));
  fill(select, el('option', { value: '' }, ''),
    types.map((x) => el('option', { value: String(x.id), dataset: { code: plain(x.code) } }, plain(x.name))));
}

function drawLines() {
  const body = byId('linesTableBody');
  if (form.lines.length === 0) {
    fill(body, el('tr', { class: 'placeholder' }, el('td', { colspan: '10', class: 'centre' }, 'ANCORA NESSUN ALIMENTO AGGIUNTO')));
    byId('controlBlocks').replaceChildren();
    byId('controlSection').hidden = true;
  } else {
    fill(body, form.lines.map((l) => l.row));
    fill(byId('controlBlocks'), form.lines.map((l) => l.block));
    byId('controlSection').hidden = false;
  }
  toggleSaveOrReject();
}

function removeLine(line) {
  form.lines = form.lines.filter((l) => l.lot.food.gtin !== line.lot.food.gtin);
  drawLines();
}

function nonCompliantChanged(line) {
  const f = line.fields;
  if (f.nonCompliant.value.trim() === '') f.nonCompliant.value = '0';
  const nc = centsOfText(f.nonCompliant.value);
  if (!Number.isFinite(nc) || nc < 0) {
    notify.error(t('lotsin-enter-valid-non-compliant'), { field: f.nonCompliant, alertFor: 8000 });
    return;
  }
  if (nc > line.received) {
    notify.error(t('lotsin-refused-gt-received'), { field: f.nonCompliant, alertFor: 8000 });
    return;
  }
  const controlled = centsOfText(f.controlled.value);
  if (Number.isFinite(controlled)) line.lot.controlled_quantity = fromCents(controlled);
  if (nc === 0) {
    f.reasonPart.hidden = true;
    line.lot.outcome = 'accepted';
  } else {
    line.lot.outcome = nc === line.received ? 'rejected' : 'partially_accepted';
    f.reasonPart.hidden = false;
    for (const x of [f.category, f.type, f.reason]) fieldAlert(x, 4000);
    f.category.focus();
  }
  line.lot.accepted_quantity = fromCents(line.received - nc);
  f.accepted.value = centsText(line.received - nc);
  toggleSaveOrReject();
}

// A delivery whose lines accept nothing can only be rejected as a whole.
function toggleSaveOrReject() {
  const accepted = form.lines.reduce((sum, l) => sum + (line_accepted(l)), 0);
  const none = form.lines.length > 0 && accepted === 0;
  byId('saveDeliveryBtn').hidden = none;
  byId('rejectDeliveryBtn').hidden = !none;
}

function line_accepted(line) {
  return centsOf(line.lot.accepted_quantity);
}

// ------------------------------------------------------------------ saving

async function save(rejectAll) {
  if (form.lines.length === 0) {
    notify.error(t('lotsin-empty-delivery-no-save'));
    fieldAlert(byId('foodBarcode'), 8000);
    fieldAlert(byId('foodName'), 8000);
    return;
  }
  // Every line's quantities must be readable before anything is asked or sent.
  for (const line of form.lines) {
    const nc = rejectAll ? line.received : centsOfText(line.fields.nonCompliant.value.trim() || '0');
    if (!Number.isFinite(nc) || nc < 0) return notify.error(t('lotsin-enter-valid-non-compliant'), { field: line.fields.nonCompliant, alertFor: 8000 });
    if (nc > line.received) return notify.error(t('lotsin-refused-gt-received'), { field: line.fields.nonCompliant, alertFor: 8000 });
    if (!rejectAll && !Number.isFinite(centsOfText(line.fields.controlled.value))) {
      return notify.error(t('lotsin-enter-valid-controlled'), { field: line.fields.controlled, alertFor: 8000 });
    }
  }
  if (rejectAll) {
    if (!(await notify.confirm(t('lotsin-reject-delivery')))) return;
    for (const line of form.lines) {
      line.fields.nonCompliant.value = centsText(line.received);
      line.fields.controlled.value = centsText(line.received);
    }
  } else if (!(await notify.confirm(t('msg-save-confirm')))) {
    return;
  }

  const carrier = companyNamed(shared.carriers, byId('carrierName').value);
  const supplier = companyNamed(shared.suppliers, byId('supplierName').value);
  const supplierId = supplier ? Number(supplier.id) : 0;
  const data = {
    document: {
      id: form.documentId, document_number: byId('ddtNumber').value.trim(), document_date: byId('ddtDate').value,
      sender_id: supplierId, carrier_id: carrier ? Number(carrier.id) : 0, received_date: byId('acceptDate').value, notes: '',
    },
    control: {
      id: form.control ? Number(form.control.id) : 0, protocol_number: byId('protocolNumber').value,
      inspector_user_id: Number(shared.user.id), inspection_date: byId('acceptDate').value, notes: '',
    },
    items: form.lines.map((line) => {
      const f = line.fields;
      const nc = rejectAll ? line.received : centsOfText(f.nonCompliant.value.trim() || '0');
      const controlled = rejectAll ? line.received : centsOfText(f.controlled.value);
      const lot = { ...line.lot, supplier_id: supplierId, controlled_quantity: fromCents(controlled) };
      if (nc !== 0) {
        lot.outcome = nc === line.received ? 'rejected' : 'partially_accepted';
        const type = shared.issueTypes.find((x) => String(x.id) === f.type.value);
        lot.issues = type
          ? [{ id: line.issueId, issue_type_id: Number(type.id), description: f.reason.value, affected_quantity: fromCents(nc), corrective_action: '' }]
          : [];
      } else {
        lot.outcome = 'accepted';
        lot.issues = [];
      }
      lot.accepted_quantity = fromCents(line.received - nc);
      return lot;
    }),
  };
  const command = form.documentId === 0 ? 'receive_delivery' : 'update_delivery';
  let answer;
  try {
    answer = await invoke(command, { data });
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }), { wait: 10000 });
    return;
  }
  resetForm();
  notify.success(plain(answer));
  try {
    await loadFoods();
    await refreshDeliveries();
    await warehouse.load();
    await refreshRejected();
  } catch (err) {
    console.error('lots-in reload', err);
  }
  byId('carrierName').focus();
}

// ------------------------------------------------------------------ changing a recorded delivery

export async function startEdit(index) {
  const delivery = shared.deliveries[index];
  if (!delivery) return;
  resetForm();
  form.editIndex = index;
  form.documentId = Number(delivery.document.id);
  form.control = delivery.control;
  byId('protocolNumber').value = plain(delivery.control.protocol_number);
  byId('acceptDate').value = plain(delivery.control.inspection_date);
  try {
    const inspector = await invoke('get_user_by_id', { id: Number(delivery.control.inspector_user_id) });
    byId('operatorName').value = (plain(inspector && inspector.first_name) + ' ' + plain(inspector && inspector.last_name)).trim();
  } catch (err) {
    byId('operatorName').value = plain(delivery.control.inspector_user_id);
  }
  const inList = (list, id) => list.find((c) => Number(c.id) === Number(id));
  const carrier = inList(shared.carriers, delivery.document.carrier_id);
  const sender = inList(shared.suppliers, delivery.document.sender_id);
  byId('carrierName').value = carrier ? plain(carrier.legal_name) : '';
  byId('ddtDate').value = plain(delivery.document.document_date);
  byId('ddtNumber').value = plain(delivery.document.document_number);
  byId('supplierName').value = sender ? plain(sender.legal_name) : '';
  form.lines = delivery.items.map((item) => {
    const lot = JSON.parse(JSON.stringify(item));
    const issue = (item.issues || [])[0] || null;
    return makeLine(lot, {
      date: delivery.document.document_date, unitSymbol: unitSymbol(item.food.default_unit_of_measure_id),
      supplierName: sender ? sender.legal_name : '',
      // Without an issue the line's own quantities say what was refused.
      nonCompliant: issue ? centsOf(issue.affected_quantity) : Math.max(0, centsOf(item.received_quantity) - centsOf(item.accepted_quantity)),
      issue,
    });
  });
  drawLines();
  byId('cancelEditBtn').hidden = false;
  openTab('newLotIN');
}
