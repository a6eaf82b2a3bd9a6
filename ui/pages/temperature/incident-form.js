// The incident form (NUOVA ANOMALIA): a unit's reading out of range with its corrective action on
// the lots stored there (waste, transfer of one lot or of all of them), and its edit mode.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, fill, byId, plain, fieldAlert } from '../../scripts/dom.js';
import { fmtDate, fmtQty, fieldNumber, nowYMDHM } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { reload, decimal, tabs, commaText, limitText, actionCell, userName, state, unitByName, shown, show } from './common.js';

const TRANSFER_ACTION = 'transfer_food_action';
const OTHER_ACTION = 'other_action';
// Quantities are compared in millionths so that decimal sums are exact; the core accepts a
// placement's quantity within a thousandth.
const SCALE = 1000000;
const TOLERANCE = 1000;

function scaled(value) {
  return Math.round(Number(value) * SCALE);
}

export function bindAnomalyForm() {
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
  await sendAnomaly(() => invoke('save_temperature_incident', { data }));
}

async function updateAnomaly(temperature) {
  if (!(await notify.confirm(t('temperature-ask-save-anomaly'), { title: 'Mirelva | Anomalia temperatura' }))) return;
  const data = {
    id: state.editAnomalyId,
    detected_temperature: temperature,
    corrective_action: byId('anomalyAction').value,
    note: byId('anomalyNotes').value,
  };
  await sendAnomaly(() => invoke('update_temperature_incident', { data }));
}

// Sends a new or changed anomaly (`send` makes the call); once saved, the form starts over and the
// list is read again.
async function sendAnomaly(send) {
  try {
    const answer = await send();
    notify.success(plain(answer));
    clearAnomalyForm();
    await reload.anomalies();
    byId('anomalyDevice').focus();
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
}

export function editAnomaly(id) {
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
