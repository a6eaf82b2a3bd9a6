// The temperature page: readings of the storage units (new reading and list), incidents of a
// unit with their corrective action on the lots stored there (new incident, its edit mode and
// the list with its detail overlay), and the two print windows of the incidents. Every text
// read from the core enters the page as text (scripts/dom.js), never as markup.
import { invoke } from '../../scripts/invoke.js';
import { t, codeText, errorText } from '../../scripts/i18n.js';
import { bindDialog } from '../../scripts/dialog.js';
import { notify } from '../../scripts/notify.js';
import { el, fill, byId, plain, fieldAlert, filterTable, removeDotFromNumberField } from '../../scripts/dom.js';
import { readiness } from '../../scripts/print-window.js';
import { fmtDate, fmtDateTime, fmtQty, fmtTemp, fieldNumber, nowYMDHM } from '../../scripts/format.js';
import { choiceNote, markEmpty } from '../../scripts/empty-state.js';
import { pageTabs } from '../../scripts/tabs.js';

const OUT_OF_RANGE = 'La temperatura rilevata è fuori range!';
const TRANSFER_ACTION = 'transfer_food_action';
const OTHER_ACTION = 'other_action';
// Quantities are compared in millionths so that decimal sums are exact; the core accepts a
// placement's quantity within a thousandth.
const SCALE = 1000000;
const TOLERANCE = 1000;

const PRINT_WINDOWS = {
  single: {
    label: 'stampa-anomalia',
    url: new URL('./temperature_anomaly_print.html', import.meta.url).href,
    title: 'Stampa Anomalia Temperatura',
  },
  list: {
    label: 'stampa-elenco-anomalie',
    url: new URL('./temperature_anomalies_list_print.html', import.meta.url).href,
    title: 'Stampa Elenco Anomalie',
  },
};

const state = {
  user: null,
  companies: [],
  units: [],
  checks: [],
  checksLoaded: false,
  anomalies: [],
  editCheckId: 0,
  editCheckRecorderId: 0,
  editAnomalyId: 0,
  lots: [],
  wastes: [],
  singleLot: null,
  shownAnomaly: null,
};

function dateTimeText(value) {
  return fmtDateTime(value);
}

// The corrective action of an incident as the user reads it (the stored value is a code).
function actionText(code) {
  return codeText('incident-action', plain(code));
}

// The description the core writes when no note is given ends with the temperature and the
// action code: both are shown the Italian way.
function descriptionText(text) {
  return plain(text).replace(/: (-?\d+(?:\.\d+)?)°C\. Azione: ([a-z_]+)$/,
    (_m, degrees, code) => `: ${fmtTemp(degrees)}. Azione: ${actionText(code)}`);
}

// An incident as the print windows show it: its codes and generated texts in words.
function printable(a) {
  return { ...a, corrective_action: actionText(a.corrective_action), description: descriptionText(a.description) };
}

// A typed decimal (comma or point) as a number; NaN for an empty or malformed text.
function decimal(text) {
  const s = plain(text).trim().replace(',', '.');
  return s === '' ? NaN : Number(s);
}

function scaled(value) {
  return Math.round(Number(value) * SCALE);
}

function commaText(value) {
  return plain(value).replace('.', ',');
}

function actionCell(icon, title, onclick) {
  return el('td', { class: 'action not-print', title, onclick }, el('span', { class: icon }));
}

function userName(user) {
  return user ? plain(user.first_name) + ' ' + plain(user.last_name) : '';
}

// The listed unit whose name equals the typed text (trimmed), or undefined.
function unitByName(text) {
  const name = plain(text).trim();
  return state.units.find((u) => u.name === name);
}

function limitText(value) {
  return value === null || value === undefined ? '' : String(value);
}

export async function init() {
  Object.assign(state, {
    user: null, companies: [], units: [], checks: [], checksLoaded: false, anomalies: [], editCheckId: 0,
    editCheckRecorderId: 0,
    editAnomalyId: 0, lots: [], wastes: [], singleLot: null, shownAnomaly: null,
  });

  state.user = await invoke('get_logged_user');
  byId('checkOperator').value = userName(state.user);
  byId('anomalyOperator').value = userName(state.user);
  byId('checkDate').value = nowYMDHM();
  byId('anomalyDate').value = nowYMDHM();
  state.companies = await invoke('get_companies');
  bindTabs();
  byId('checkDevice').focus();
  bindChecks();
  bindAnomalyForm();
  bindAnomalyList();
  for (const field of document.querySelectorAll('.no-decimals')) removeDotFromNumberField(field);

  await loadUnits();
  await Promise.all([loadChecks(), loadAnomalies()]);
  // The heading of the tab open now: the user may have chosen another one meanwhile.
  const open = tabs.button(tabs.current());
  byId('page_title').textContent = (open || byId('defaultOpen')).textContent.trim();
}

async function loadUnits() {
  state.units = await invoke('get_storage_units');
  fill(byId('storageUnitsList'), state.units.map((u) => el('option', { value: plain(u.name) })));
  const toDevices = { page: 'assets', tab: 'storage', label: 'go-storage-units' };
  choiceNote(byId('checkDevice'), state.units.length, 'missing-storage-units', toDevices);
  choiceNote(byId('anomalyDevice'), state.units.length, 'missing-storage-units', toDevices);
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  opened: (name) => {
    if (name === 'newCheck') {
      byId('checkDate').value = nowYMDHM();
      byId('checkDevice').focus();
    } else if (name === 'listChecks') {
      byId('checksSearch').focus();
    } else if (name === 'newAnomaly') {
      byId('anomalyDevice').focus();
    }
  },
});

function bindTabs() {
  tabs.bind();
  tabs.hideAll();
  byId('newCheck').style.display = 'block';
}

// ------------------------------------------------------------------ readings

function bindChecks() {
  byId('checkDevice').addEventListener('input', () => {
    const unit = unitByName(byId('checkDevice').value);
    if (!unit) return;
    byId('checkMin').value = limitText(unit.min_temperature);
    byId('checkMax').value = limitText(unit.max_temperature);
    byId('checkTemperature').focus();
  });
  byId('checkSaveButton').addEventListener('click', saveCheck);
  byId('checkCancelButton').addEventListener('click', clearCheckForm);
  byId('checksSearch').addEventListener('input', () => filterTable('checksSearch', 'checksTableBody'));
  byId('checksPrintButton').addEventListener('click', () => window.print());
  byId('checksMore').addEventListener('click', () => loadChecks({ more: true }).catch((err) => {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }));
}

function clearCheckForm() {
  state.editCheckId = 0;
  state.editCheckRecorderId = 0;
  byId('checkDate').value = nowYMDHM();
  byId('checkOperator').value = userName(state.user);
  for (const id of ['checkDevice', 'checkMin', 'checkMax', 'checkTemperature', 'checkNotes']) byId(id).value = '';
  byId('checkCancelButton').style.display = 'none';
  byId('checkDevice').focus();
}

async function saveCheck() {
  const deviceField = byId('checkDevice');
  const tempField = byId('checkTemperature');
  const unit = unitByName(deviceField.value);
  if (!unit) return notify.error(t('temperature-select-device'), { field: deviceField });
  if (tempField.value.trim() === '') return notify.error(t('temperature-enter-detected-temp'), { field: tempField });
  const temperature = decimal(tempField.value);
  if (Number.isNaN(temperature)) return notify.error(t('temperature-enter-detected-temp'), { field: tempField });
  const hasLimits = unit.min_temperature !== null && unit.min_temperature !== undefined
    && unit.max_temperature !== null && unit.max_temperature !== undefined;
  if (hasLimits && (temperature < unit.min_temperature || temperature > unit.max_temperature)) {
    fieldAlert(tempField);
    notify.warning(OUT_OF_RANGE);
  }
  if (!(await notify.confirm(t('temperature-ask-save-data'), { title: 'Mirelva | Registrazione Temperature' }))) return;
  const data = {
    id: state.editCheckId,
    // An edited reading keeps the user who took it; a new one is the logged-in user's.
    recorded_by_user_id: state.editCheckId ? state.editCheckRecorderId : state.user.id,
    storage_unit_id: unit.id,
    recorded_at: byId('checkDate').value,
    temperature,
    notes: byId('checkNotes').value.trim(),
  };
  try {
    const answer = await invoke('insert_temperature', { data });
    notify.success(plain(answer));
    await loadChecks();
    clearCheckForm();
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
}

// The readings come newest first, a page at a time: `more` adds the next page; otherwise the list
// is read again from the newest, as many as were shown (at least a page). One more than asked
// tells whether older ones follow. The filter goes over the readings read so far.
const CHECKS_PAGE = 100;
const CHECKS_MAX = 999;

async function loadChecks({ more = false } = {}) {
  const shown = state.checksLoaded ? state.checks.length : 0;
  const offset = more ? shown : 0;
  const count = more ? CHECKS_PAGE : Math.min(CHECKS_MAX, Math.max(CHECKS_PAGE, shown));
  const page = await invoke('get_temperatures', { offset, limit: count + 1 });
  state.checks = [...(more ? state.checks : []), ...page.slice(0, count)];
  state.checksLoaded = true;
  byId('checksMore').hidden = !(page.length > count);
  fill(byId('checksTableBody'), state.checks.map((c) => el('tr', {},
    el('td', {}, dateTimeText(c.recorded_at)),
    el('td', {}, plain(c.recorded_by_user_name)),
    el('td', {}, plain(c.storage_name) + ' [min: ' + (fmtTemp(c.storage_min_temperature) || '—') + ' - max: '
      + (fmtTemp(c.storage_max_temperature) || '—') + ']'),
    el('td', { class: 'right' }, fmtTemp(c.temperature)),
    actionCell('fa-trash', 'DELETE', () => deleteCheck(c)),
    actionCell('fa-edit', 'EDIT', () => editCheck(c)),
  )));
  markEmpty(byId('checksTableBody'), 'empty-temperature-checks', { page: 'temperature', tab: 'newCheck', label: 'go-new-check' });
  filterTable('checksSearch', 'checksTableBody');
}

async function deleteCheck(c) {
  const yes = await notify.confirm(t('temperature-ask-delete-control', { deviceName: plain(c.storage_name) }), { title: 'Mirelva | Temperature' });
  if (!yes) return;
  try {
    await invoke('remove_temperature', { id: c.id });
    notify.success(t('temperature-check-removed'));
    await loadChecks();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}

function editCheck(c) {
  state.editCheckId = c.id;
  state.editCheckRecorderId = c.recorded_by_user_id;
  byId('checkOperator').value = plain(c.recorded_by_user_name);
  byId('checkDevice').value = plain(c.storage_name);
  byId('checkMin').value = limitText(c.storage_min_temperature);
  byId('checkMax').value = limitText(c.storage_max_temperature);
  byId('checkTemperature').value = commaText(c.temperature);
  byId('checkNotes').value = plain(c.notes);
  tabs.show(tabs.button('newCheck'));
  byId('checkDate').value = plain(c.recorded_at).slice(0, 16);
  byId('checkCancelButton').style.display = '';
}

// ------------------------------------------------------------------ incident form

function shown(id) {
  return byId(id).style.display !== 'none';
}

function show(id, visible) {
  byId(id).style.display = visible ? '' : 'none';
}

function bindAnomalyForm() {
  byId('anomalyDevice').addEventListener('input', () => {
    const unit = unitByName(byId('anomalyDevice').value);
    byId('anomalyMin').value = unit ? limitText(unit.min_temperature) : '';
    byId('anomalyMax').value = unit ? limitText(unit.max_temperature) : '';
  });
  byId('anomalyAction').addEventListener('change', () => {
    if (byId('anomalyAction').value === OTHER_ACTION) {
      show('anomalyLotsButton', false);
      show('correctiveArea', false);
      byId('anomalyNotes').focus();
    } else {
      show('anomalyLotsButton', state.editAnomalyId === 0);
      if (state.editAnomalyId !== 0) show('correctiveArea', true);
    }
  });
  byId('anomalyLotsButton').addEventListener('click', openLots);
  byId('areaCancelButton').addEventListener('click', closeArea);
  byId('transferAllButton').addEventListener('click', openTransferAll);
  byId('singleTransferButton').addEventListener('click', addAllocation);
  byId('singleCancelButton').addEventListener('click', closeSinglePanel);
  byId('anomalySaveButton').addEventListener('click', saveAnomaly);
  byId('anomalyCancelButton').addEventListener('click', clearAnomalyForm);
}

async function openLots() {
  const tempField = byId('anomalyTemperature');
  const deviceField = byId('anomalyDevice');
  if (tempField.value.trim() === '') return notify.warning(t('temperature-enter-detected-temp-dots'));
  if (deviceField.value.trim() === '') {
    fieldAlert(deviceField);
    deviceField.focus();
    return notify.warning(t('temperature-choose-device-first'));
  }
  const unit = unitByName(deviceField.value);
  if (!unit) return;
  state.wastes = [];
  let lots;
  try {
    lots = await invoke('get_lot_storage_by_storage_id', { storageId: unit.id });
  } catch (err) {
    return notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
  state.lots = lots;
  resetPanels();
  byId('correctiveHeading').textContent = t('temperature-foods-in', { unit: unit.name });
  fill(byId('lotsTableBody'), lots.map((lot) => lotRow(unit, lot)));
  markEmpty(byId('lotsTableBody'), 'empty-unit-lots');
  show('correctiveArea', true);
}

function supplierName(id) {
  const company = state.companies.find((c) => c.id === id);
  return company ? plain(company.legal_name) : '';
}

function lotRow(unit, lot) {
  const row = el('tr', { dataset: { lotStorageId: String(lot.lot_storage_id) } },
    el('td', {}, plain(unit.name)),
    el('td', {}, plain(lot.lot_number)),
    el('td', {}, fmtDate(lot.expiration_date)),
    el('td', {}, supplierName(lot.supplier_id)),
    el('td', {}, plain(lot.food_name)),
    el('td', { class: 'right' }, fmtQty(lot.stored_quantity)),
    actionCell('fa-trash', 'WASTE', () => wasteLot(lot, row)),
    actionCell('fa-arrow-rotate', 'TRANSFER', () => startSingleTransfer(lot, row)),
  );
  row.lot = lot;
  return row;
}

function lotRows() {
  return Array.from(byId('lotsTableBody').rows).filter((r) => r.lot);
}

function isWasted(lot) {
  return state.wastes.includes(lot.lot_storage_id);
}

async function wasteLot(lot, row) {
  if (isWasted(lot)) return;
  if (!(await notify.confirm(t('temperature-ask-delete-food'), { title: 'Mirelva | Waste Food', kind: 'info' }))) return;
  if (isWasted(lot)) return;
  state.wastes.push(lot.lot_storage_id);
  row.classList.add('wasted');
}

function allocationRows() {
  return Array.from(byId('allocationTableBody').rows);
}

function startSingleTransfer(lot, row) {
  if (isWasted(lot)) return;
  if (shown('singleTransferPanel') && allocationRows().length === 0) {
    fieldAlert(byId('singleQty'), 10000);
    return notify.warning(t('temperature-finish-transfer-first'));
  }
  const unit = unitByName(byId('anomalyDevice').value);
  state.singleLot = lot;
  byId('singleTransferHeading').textContent = t('temperature-transferring-food', {
    food: plain(lot.food_name), lot: plain(lot.lot_number),
  });
  byId('singleCurrentDevice').value = unit ? plain(unit.name) : plain(byId('anomalyDevice').value.trim());
  byId('singleStoredQty').value = fieldNumber(lot.stored_quantity, 2, 2);
  byId('singleQty').value = commaText(lot.stored_quantity);
  show('singleTransferPanel', true);
  show('transferAllPanel', false);
  row.style.display = 'none';
  byId('singleQty').focus();
}

function addAllocation() {
  const lot = state.singleLot;
  if (!lot) return;
  const qtyField = byId('singleQty');
  const destField = byId('singleDestination');
  if (qtyField.value.trim() === '') return notify.error(t('temperature-choose-qty-to-move'), { field: qtyField });
  const qty = decimal(qtyField.value);
  if (Number.isNaN(qty)) return notify.error(t('temperature-choose-qty-to-move'), { field: qtyField });
  const stored = scaled(lot.stored_quantity);
  if (scaled(qty) > stored) return notify.error(t('temperature-qty-exceeds-storage'), { field: qtyField });
  const allocated = allocationRows()
    .filter((r) => r.allocation.lot_storage_id === lot.lot_storage_id)
    .reduce((sum, r) => sum + scaled(r.allocation.quantity), 0);
  if (allocated === stored) return notify.error(t('temperature-already-transferred'), { field: qtyField });
  const dest = unitByName(destField.value);
  if (!dest) return notify.error(t('temperature-choose-storage-unit'), { field: destField });
  const origin = plain(byId('anomalyDevice').value).trim();
  if (dest.name.toLowerCase() === origin.toLowerCase()) return notify.error(t('temperature-origin-dest-same'), { field: destField });

  const allocation = {
    lot_storage_id: lot.lot_storage_id,
    to_device: dest.id,
    quantity: String(qty),
    food: plain(lot.food_name),
    lot: plain(lot.lot_number),
  };
  const row = el('tr', {
    dataset: {
      lotStorageId: String(allocation.lot_storage_id), toDevice: String(dest.id), quantity: allocation.quantity,
      food: allocation.food, lot: allocation.lot,
    },
  },
  el('td', {}, plain(dest.name)),
  el('td', {}, allocation.food),
  el('td', {}, allocation.lot),
  el('td', { class: 'right' }, fmtQty(qty)),
  actionCell('fa-trash', 'DELETE', () => row.remove()));
  row.allocation = allocation;
  byId('allocationTableBody').appendChild(row);
  qtyField.value = '';
}

function closeSinglePanel() {
  byId('allocationTableBody').replaceChildren();
  show('singleTransferPanel', false);
  byId('singleQty').value = '';
  byId('singleDestination').value = '';
  state.singleLot = null;
  for (const r of lotRows()) r.style.display = '';
}

function openTransferAll() {
  byId('allocationTableBody').replaceChildren();
  show('singleTransferPanel', false);
  state.singleLot = null;
  show('transferAllPanel', true);
  for (const r of lotRows()) {
    r.style.display = '';
    r.classList.add('white');
  }
  show('transferAllButton', false);
  byId('transferAllDestination').focus();
}

function resetPanels() {
  byId('allocationTableBody').replaceChildren();
  show('singleTransferPanel', false);
  show('transferAllPanel', false);
  byId('singleQty').value = '';
  byId('singleDestination').value = '';
  byId('transferAllDestination').value = '';
  state.singleLot = null;
  show('transferAllButton', true);
}

function closeArea() {
  byId('lotsTableBody').replaceChildren();
  state.lots = [];
  state.wastes = [];
  resetPanels();
  show('correctiveArea', false);
}

function clearAnomalyForm() {
  state.editAnomalyId = 0;
  const date = byId('anomalyDate');
  date.disabled = false;
  date.value = nowYMDHM();
  byId('anomalyOperator').value = userName(state.user);
  for (const id of ['anomalyDevice', 'anomalyMin', 'anomalyMax', 'anomalyTemperature', 'anomalyNotes']) byId(id).value = '';
  closeArea();
  byId('correctiveHeading').textContent = '';
  show('anomalyCancelButton', false);
  show('areaCancelButton', true);
  show('anomalyLotsButton', byId('anomalyAction').value !== OTHER_ACTION);
  byId('anomalyDevice').focus();
}

// The first failing check of a new incident's corrective action: [message key, field, options].
function correctiveActionFault() {
  const singleOpen = shown('singleTransferPanel');
  const allOpen = shown('transferAllPanel');
  if (!singleOpen && !allOpen && state.wastes.length === 0) {
    return ['temperature-corrective-transfer-missing', byId('anomalyAction')];
  }
  if (!singleOpen && !allOpen && !lotRows().every((r) => isWasted(r.lot))) {
    return ['temperature-food-not-cleared', null];
  }
  if (allOpen) {
    const dest = unitByName(byId('transferAllDestination').value);
    if (!dest) return ['temperature-choose-destination', byId('transferAllDestination')];
    if (dest.name === plain(byId('anomalyDevice').value).trim()) {
      return ['temperature-origin-dest-same', byId('transferAllDestination')];
    }
  }
  if (singleOpen) {
    const incoherent = lotRows().filter((r) => !isWasted(r.lot)).filter((r) => {
      const sum = allocationRows()
        .filter((a) => a.allocation.lot_storage_id === r.lot.lot_storage_id)
        .reduce((s, a) => s + scaled(a.allocation.quantity), 0);
      return Math.abs(sum - scaled(r.lot.stored_quantity)) > TOLERANCE;
    });
    if (incoherent.length > 0) {
      const ids = incoherent.map((r) => r.lot.lot_storage_id);
      for (const a of allocationRows()) {
        if (!ids.includes(a.allocation.lot_storage_id)) continue;
        a.classList.add('incoherent');
        setTimeout(() => a.classList.remove('incoherent'), 12000);
      }
      return ['temperature-qty-incoherent', null, { wait: 10000 }];
    }
  }
  return null;
}

function newAnomalyPayload(unit, temperature) {
  const action = byId('anomalyAction').value;
  let reportingType = 3;
  let transfers = [];
  let wastes = [];
  if (action === OTHER_ACTION) {
    reportingType = 0;
  } else if (shown('transferAllPanel')) {
    reportingType = 1;
    const dest = unitByName(byId('transferAllDestination').value);
    transfers = lotRows().map((r) => ({
      lot_storage_id: r.lot.lot_storage_id, quantity: Number(r.lot.stored_quantity), to_device: dest.id,
    }));
  } else if (shown('singleTransferPanel')) {
    reportingType = 2;
    transfers = allocationRows().map((a) => ({
      lot_storage_id: a.allocation.lot_storage_id, quantity: Number(a.allocation.quantity), to_device: a.allocation.to_device,
    }));
    wastes = state.wastes.map((id) => ({ lot_storage_id: id }));
  } else {
    wastes = state.wastes.map((id) => ({ lot_storage_id: id }));
  }
  return {
    reporting_type: reportingType,
    date: byId('anomalyDate').value,
    operator_id: state.user.id,
    origin_storage_id: unit.id,
    detected_temperature: temperature,
    corrective_actions: action,
    note: byId('anomalyNotes').value,
    transfers,
    wastes,
  };
}

async function saveAnomaly() {
  const deviceField = byId('anomalyDevice');
  const tempField = byId('anomalyTemperature');
  const unit = unitByName(deviceField.value);
  if (!unit) return notify.error(t('temperature-select-device'), { field: deviceField });
  const temperature = decimal(tempField.value);
  if (tempField.value.trim() === '' || Number.isNaN(temperature)) return notify.error(t('temperature-enter-detected-temp'), { field: tempField });

  if (state.editAnomalyId !== 0) return updateAnomaly(temperature);

  if (byId('anomalyAction').value === TRANSFER_ACTION) {
    const fault = correctiveActionFault();
    if (fault) {
      const [key, field, options] = fault;
      return notify.error(t(key), { field, ...options });
    }
  }
  const data = newAnomalyPayload(unit, temperature);
  if (!(await notify.confirm(t('temperature-ask-save-data'), { title: 'Mirelva | Anomalia temperatura' }))) return;
  try {
    const answer = await invoke('save_temperature_incident', { data });
    notify.success(plain(answer));
    clearAnomalyForm();
    await loadAnomalies();
    byId('anomalyDevice').focus();
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
}

async function updateAnomaly(temperature) {
  if (!(await notify.confirm(t('temperature-ask-save-anomaly'), { title: 'Mirelva | Anomalia temperatura' }))) return;
  const data = {
    id: state.editAnomalyId,
    detected_temperature: temperature,
    corrective_action: byId('anomalyAction').value,
    note: byId('anomalyNotes').value,
  };
  try {
    const answer = await invoke('update_temperature_incident', { data });
    notify.success(plain(answer));
    clearAnomalyForm();
    await loadAnomalies();
    byId('anomalyDevice').focus();
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
}

function editAnomaly(id) {
  const a = state.anomalies.find((x) => x.id === id);
  if (!a) return notify.error(t('temperature-anomaly-not-found'));
  tabs.show(tabs.button('newAnomaly'));
  state.editAnomalyId = a.id;
  const date = byId('anomalyDate');
  date.value = plain(a.detected_at).slice(0, 16);
  date.disabled = true;
  byId('anomalyOperator').value = plain(a.operator_name);
  byId('anomalyDevice').value = plain(a.origin_storage_name);
  const unit = state.units.find((u) => u.id === a.origin_storage_id);
  byId('anomalyMin').value = unit ? limitText(unit.min_temperature) : '';
  byId('anomalyMax').value = unit ? limitText(unit.max_temperature) : '';
  byId('anomalyTemperature').value = fieldNumber(a.detected_temperature, 2, 2);
  byId('anomalyNotes').value = plain(a.description);
  byId('lotsTableBody').replaceChildren();
  state.lots = [];
  state.wastes = [];
  resetPanels();
  byId('correctiveHeading').textContent = t('temperature-foods-in', { unit: plain(a.origin_storage_name) });
  const action = plain(a.corrective_action) === '' ? OTHER_ACTION : a.corrective_action;
  byId('anomalyAction').value = action;
  // The lots of a recorded incident are a summary: they are not moved again from here.
  show('anomalyLotsButton', false);
  show('transferAllButton', false);
  show('areaCancelButton', false);
  if (action === TRANSFER_ACTION) {
    fill(byId('lotsTableBody'), (a.lot_details || []).map((d) => el('tr', { class: 'summary' },
      el('td', {}, plain(a.origin_storage_name)),
      el('td', {}, plain(d.lot_number)),
      el('td', {}, '-'),
      el('td', {}, plain(d.food_name)),
      el('td', { class: 'right' }, fmtQty(d.quantity, d.unit_symbol)),
      el('td', {}),
      el('td', {}, plain(d.action) + (d.to_storage_name ? ' → ' + d.to_storage_name
        : (d.action === 'eliminato' ? ' (buttato)' : ''))),
      el('td', {}),
    )));
    show('correctiveArea', true);
  } else {
    show('correctiveArea', false);
  }
  show('anomalyCancelButton', true);
}

// ------------------------------------------------------------------ incident list and detail

function bindAnomalyList() {
  byId('anomaliesSearch').addEventListener('input', () => filterTable('anomaliesSearch', 'anomaliesTableBody'));
  byId('anomaliesPrintButton').addEventListener('click', () => printAnomalies('list'));
  byId('detailPrintButton').addEventListener('click', () => printAnomalies('single'));
  byId('detailCloseButton').addEventListener('click', closeDetail);
  byId('detailCross').addEventListener('click', closeDetail);
  bindDialog(byId('anomalyDetail'), closeDetail);
}

async function loadAnomalies() {
  state.anomalies = await invoke('get_temperature_incidents');
  fill(byId('anomaliesTableBody'), state.anomalies.map((a) => el('tr', {},
    el('td', {}, dateTimeText(a.detected_at)),
    el('td', {}, plain(a.operator_name)),
    el('td', {}, plain(a.origin_storage_name) + ' [' + plain(a.origin_storage_code) + ']'),
    el('td', { class: 'right' }, fmtTemp(a.detected_temperature)),
    actionCell('fa-trash', 'DELETE', () => deleteAnomaly(a)),
    actionCell('fa-edit', 'EDIT', () => editAnomaly(a.id)),
    actionCell('fa-circle-info', 'INFO', () => showDetail(a)),
  )));
  markEmpty(byId('anomaliesTableBody'), 'empty-temperature-incidents');
  filterTable('anomaliesSearch', 'anomaliesTableBody');
}

async function deleteAnomaly(a) {
  if (!(await notify.confirm(t('temperature-ask-delete-anomaly'), { title: 'Mirelva | Eliminazione Anomalia' }))) return;
  try {
    const answer = await invoke('remove_temperature_incident', { id: a.id, userId: state.user.id });
    notify.success(plain(answer));
    await loadAnomalies();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}

function storageText(name, code) {
  return plain(name) + ' (' + plain(code) + ')';
}

function isResolved(a) {
  return typeof a.resolved_at === 'string' && a.resolved_at !== '';
}

function showDetail(a) {
  state.shownAnomaly = a;
  byId('detailDate').textContent = dateTimeText(a.detected_at);
  byId('detailOperator').textContent = plain(a.operator_name);
  byId('detailStatus').textContent = isResolved(a) ? 'RISOLTA' : 'APERTA';
  byId('detailDevice').textContent = storageText(a.origin_storage_name, a.origin_storage_code);
  byId('detailTemperature').textContent = fmtTemp(a.detected_temperature);
  byId('detailAction').textContent = actionText(a.corrective_action) || 'Nessuna';
  byId('detailNotes').textContent = descriptionText(a.description) || 'Nessuna';
  const details = a.lot_details || [];
  fill(byId('detailLotsBody'), details.map((d) => el('tr', {},
    el('td', {}, plain(d.lot_number)),
    el('td', {}, plain(d.food_name)),
    el('td', { class: d.action === 'eliminato' ? 'action-waste' : 'action-move' }, plain(d.action)),
    el('td', { class: 'right' }, fmtQty(d.quantity, d.unit_symbol)),
    el('td', {}, storageText(d.from_storage_name, d.from_storage_code)),
    el('td', {}, d.to_storage_name ? storageText(d.to_storage_name, d.to_storage_code) : '-'),
  )));
  show('detailLotsTable', details.length > 0);
  show('detailNoLots', details.length === 0);
  show('anomalyDetail', true);
}

function closeDetail() {
  show('anomalyDetail', false);
}

// ------------------------------------------------------------------ print windows

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function printAnomalies(kind) {
  const payload = kind === 'single'
    ? (state.shownAnomaly ? { anomaly: printable(state.shownAnomaly) } : null)
    : (state.anomalies.length > 0 ? { anomalies: state.anomalies.map(printable) } : null);
  if (!payload) return notify.warning(t('temperature-no-anomaly-to-print'));
  const spec = PRINT_WINDOWS[kind];
  const windows = window.mirelva.window;
  try {
    const old = await windows.getByLabel(spec.label);
    if (old) {
      await old.close();
      for (let i = 0; i < 50 && (await windows.getByLabel(spec.label)); i += 1) await sleep(20);
    }
    const ready = await readiness(spec.label);
    const requested = Date.now();
    const w = await windows.create(spec.label, {
      url: spec.url, title: spec.title, width: 1000, height: 800, minWidth: 800, minHeight: 600, parent: 'main',
    });
    w.center().catch(() => {});
    await ready(Math.max(0, 1000 - (Date.now() - requested)));
    await w.emit('init', payload);
    await w.setFocus().catch(() => {});
  } catch (err) {
    console.error('Errore finestra di stampa:', errorText(err));
    notify.error(t('temperature-print-window-error'));
  }
}
