// CONTROLLO QUALITÀ: a quality control of produced lots, new or loaded for a change.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { fmtNumber, stamp, todayYMD } from '../../scripts/format.js';
import { openTabOf, reload, state } from './common.js';
import { refreshQcFoods } from './warehouse.js';
import { notify } from '../../scripts/notify.js';

// Counts the lot reads of the form: an answer older than the last one asked is dropped.
let qcLotsLoads = 0;

const QC_OUTCOMES = {
  accepted: ['ACCETTATO', 'qc-outcome-accepted'],
  partially_accepted: ['PARZIALE', 'qc-outcome-partial'],
  rejected: ['RESPINTO', 'qc-outcome-rejected'],
};

export function outcomeBadge(outcome) {
  const [label, cls] = QC_OUTCOMES[outcome] || QC_OUTCOMES.accepted;
  return el('span', { class: 'qc-outcome ' + cls }, label);
}

// A quantity field's number: empty or unreadable counts 0.
function qcNumber(text) {
  const n = Number(String(text).trim().replace(',', '.'));
  return String(text).trim() !== '' && Number.isFinite(n) ? n : 0;
}

function qcOutcome(controlled, accepted) {
  if (!(accepted < controlled)) return 'accepted';
  if (accepted <= 0) return 'rejected';
  return 'partially_accepted';
}

function generateProtocol() {
  byId('qcProtocol').value = stamp('QC-');
}

export async function loadQcData() {
  try {
    state.qcIssueTypes = await invoke('get_issue_types');
  } catch (err) {
    console.error('get_issue_types', err);
  }
  try {
    const user = await invoke('get_logged_user');
    const id = Number(user && user.id);
    state.loggedUserId = Number.isFinite(id) ? id : 0;
    byId('qcOperator').value = plain(user && user.first_name) + ' ' + plain(user && user.last_name);
  } catch (err) {
    console.error('get_logged_user', err);
  }
  byId('qcDate').value = todayYMD();
  refreshQcFoods();
  generateProtocol();
}

export function bindQcForm() {
  byId('qcFoods').addEventListener('input', chooseQcFood);
  byId('qcLots').addEventListener('input', applyQcLot);
  byId('qcAddLotBtn').addEventListener('click', () => addQcLot());
  byId('qcAcceptedQT').addEventListener('keydown', (e) => { if (e.key === 'Enter') addQcLot(); });
  byId('qcSaveBtn').addEventListener('click', saveQc);
  byId('qcCancelBtn').addEventListener('click', resetQcForm);
}

export function optionByValue(listId, text) {
  return Array.from(byId(listId).options).find((o) => o.value === text) || null;
}

function chooseQcFood() {
  const option = optionByValue('qcListOfFoods', byId('qcFoods').value.trim());
  if (!option) {
    qcLotsLoads += 1;
    byId('qcListOfFoodLots').replaceChildren();
    return;
  }
  loadQcLots(Number(option.dataset.foodId));
}

// The lots of a produced food into the lot list; a failure goes to the console only.
export async function loadQcLots(foodId) {
  const load = ++qcLotsLoads;
  let lots;
  try {
    lots = await invoke('get_production_qc_lots', { foodId });
  } catch (err) {
    console.error('get_production_qc_lots', err);
    return;
  }
  if (load !== qcLotsLoads) return;
  fill(byId('qcListOfFoodLots'), lots.map((l) =>
    el('option', { value: plain(l.lot_number), dataset: { lotId: String(l.lot_id), produced: String(l.produced) } })));
}

export function applyQcLot() {
  const option = optionByValue('qcListOfFoodLots', byId('qcLots').value.trim());
  if (!option) return;
  const field = byId('qcAcceptedQT');
  field.value = option.dataset.produced;
  field.focus();
}

function qcRows() {
  return Array.from(byId('qcLotsTableBody').rows);
}

// Adds the chosen lot as an entry row; answers the row, or null when refused.
export function addQcLot() {
  const food = optionByValue('qcListOfFoods', byId('qcFoods').value.trim());
  const lot = optionByValue('qcListOfFoodLots', byId('qcLots').value.trim());
  if (!food || !lot) {
    notify.error(t('ownfood-select-food-lot'));
    return null;
  }
  const lotId = Number(lot.dataset.lotId);
  if (qcRows().some((r) => Number(r.dataset.lotId) === lotId)) {
    notify.error(t('ownfood-lot-already-check'));
    return null;
  }
  const produced = Number(lot.dataset.produced);
  const row = qcEntryRow({
    entryId: 0, lotId, produced, foodName: food.value, lotNumber: lot.value, controlled: produced, accepted: null, issues: [],
  });
  byId('qcLotsTableBody').appendChild(row);
  byId('qcLots').value = '';
  byId('qcAcceptedQT').value = '';
  byId('qcLots').focus();
  return row;
}

function qcEntryRow(entry) {
  const quantity = (cls, value) => el('input', {
    type: 'number', min: '0', step: 'any', class: cls, value: value === null || value === undefined ? '' : String(value),
  });
  const controlled = quantity('qc-controlled', entry.controlled);
  const accepted = quantity('qc-accepted', entry.accepted);
  const issue = el('select', { class: 'qc-issue' }, el('option', { value: '' }, '— nessun problema —'),
    state.qcIssueTypes.map((it) => el('option', { value: String(it.id) }, plain(it.name))));
  const first = entry.issues[0];
  if (first) {
    // A recorded type no longer offered stays choosable under its recorded name.
    if (!optionValueIn(issue, String(first.issue_type_id))) {
      issue.appendChild(el('option', { value: String(first.issue_type_id) }, plain(first.issue_type_name) || String(first.issue_type_id)));
    }
    issue.value = String(first.issue_type_id);
  }
  const row = el('tr', {
    dataset: { lotId: String(entry.lotId), entryId: String(entry.entryId), produced: entry.produced === null ? '' : String(entry.produced) },
  },
  el('td', {}, plain(entry.foodName)),
  el('td', {}, plain(entry.lotNumber)),
  el('td', {}, controlled),
  el('td', {}, accepted),
  el('td', { class: 'right qc-waste' }),
  el('td', { class: 'qc-result' }),
  el('td', {}, issue),
  el('td', { class: 'action not-print', title: 'DELETE', onclick: () => row.remove() }, actionButton('DELETE', 'fa-trash')));
  if (entry.issues.length) state.qcStoredIssues.set(row, entry.issues);
  controlled.addEventListener('input', () => recomputeQcRow(row));
  accepted.addEventListener('input', () => recomputeQcRow(row));
  recomputeQcRow(row);
  return row;
}

function optionValueIn(select, value) {
  return Array.from(select.options).some((o) => o.value === value);
}

function qcRowValues(row) {
  const controlled = qcNumber(row.querySelector('.qc-controlled').value);
  const accepted = qcNumber(row.querySelector('.qc-accepted').value);
  return { controlled, accepted, outcome: qcOutcome(controlled, accepted) };
}

function recomputeQcRow(row) {
  const { controlled, accepted, outcome } = qcRowValues(row);
  row.querySelector('.qc-waste').textContent = fmtNumber(Math.max(0, controlled - accepted));
  fill(row.querySelector('.qc-result'), outcomeBadge(outcome));
  row.dataset.outcome = outcome;
  row.querySelector('.qc-issue').disabled = outcome === 'accepted';
}

function resetQcForm() {
  state.qcEditId = 0;
  for (const id of ['qcProtocol', 'qcNotes', 'qcFoods', 'qcLots', 'qcAcceptedQT']) byId(id).value = '';
  qcLotsLoads += 1;
  byId('qcListOfFoodLots').replaceChildren();
  byId('qcLotsTableBody').replaceChildren();
  byId('qcDate').value = todayYMD();
  generateProtocol();
}

// The first refusal of the form, or null.
function qcRefusal() {
  if (!byId('qcDate').value) return t('ownfood-enter-check-date');
  const rows = qcRows();
  if (rows.length === 0) return t('ownfood-add-lot-check');
  for (const row of rows) {
    const { controlled, accepted, outcome } = qcRowValues(row);
    if (!(controlled > 0)) return t('ownfood-checked-qty-positive');
    if (accepted < 0 || accepted > controlled) return t('ownfood-accepted-not-lt-checked');
    if (row.dataset.produced !== '') {
      const produced = Number(row.dataset.produced);
      if (controlled > produced) return t('ownfood-checked-exceeds-produced', { qty: fmtNumber(produced) });
      if (accepted > produced) return t('ownfood-accepted-exceeds-produced', { qty: fmtNumber(produced) });
    }
    if (outcome !== 'accepted' && row.querySelector('.qc-issue').value === '') return t('ownfood-rejected-need-issue');
  }
  return null;
}

// The issues an entry sends: none when accepted; the recorded ones of a row loaded for editing
// (the first takes the chosen type, a single one the quantity not accepted); else one issue of
// the chosen type.
function qcIssues(row, controlled, accepted, outcome) {
  if (outcome === 'accepted') return [];
  const typeId = parseInt(row.querySelector('.qc-issue').value, 10);
  const affected = Math.max(0, controlled - accepted);
  const stored = state.qcStoredIssues.get(row) || [];
  if (stored.length === 0) {
    return [{ id: 0, issue_type_id: typeId, description: '', affected_quantity: affected, corrective_action: null }];
  }
  return stored.map((issue, n) => ({
    id: issue.id,
    issue_type_id: n === 0 ? typeId : issue.issue_type_id,
    description: plain(issue.description),
    affected_quantity: stored.length === 1 ? affected : issue.affected_quantity,
    corrective_action: issue.corrective_action ?? null,
  }));
}

async function saveQc() {
  const refusal = qcRefusal();
  if (refusal) {
    notify.error(refusal);
    return;
  }
  const notes = byId('qcNotes').value.trim();
  const data = {
    id: state.qcEditId,
    protocol_number: byId('qcProtocol').value,
    inspector_user_id: state.loggedUserId,
    inspection_date: byId('qcDate').value,
    notes: notes === '' ? null : notes,
    lots: qcRows().map((row) => {
      const { controlled, accepted, outcome } = qcRowValues(row);
      return {
        id: Number(row.dataset.entryId) || 0,
        lot_id: Number(row.dataset.lotId),
        controlled_quantity: controlled,
        accepted_quantity: accepted,
        outcome: outcome || 'accepted',
        issues: qcIssues(row, controlled, accepted, outcome),
      };
    }),
  };
  const editing = state.qcEditId !== 0;
  const question = t(editing ? 'ownfood-ask-save-check-edit' : 'ownfood-ask-save-check');
  if (!(await notify.confirm(question, { title: 'Mirelva | Controllo Qualità' }))) return;
  let answer;
  try {
    answer = await invoke(editing ? 'update_qc' : 'create_qc', { data });
  } catch (err) {
    console.error(editing ? 'update_qc' : 'create_qc', err);
    notify.error(t('ownfood-save-check-error', { msg: errorText(err) }));
    return;
  }
  notify.success(plain(answer));
  resetQcForm();
  await reload.qcList();
}

export async function editQc(qcId) {
  let qc;
  try {
    qc = await invoke('get_qc_by_id', { qcId });
  } catch (err) {
    console.error('get_qc_by_id', err);
    notify.error(t('ownfood-load-check-error', { msg: errorText(err) }));
    return;
  }
  state.qcEditId = qc.id;
  byId('qcProtocol').value = plain(qc.protocol_number);
  byId('qcDate').value = plain(qc.inspection_date);
  byId('qcNotes').value = plain(qc.notes);
  state.qcStoredIssues = new WeakMap();
  fill(byId('qcLotsTableBody'), (qc.lots || []).map((l) => qcEntryRow({
    entryId: l.id, lotId: l.lot_id, produced: null, foodName: l.food_name, lotNumber: l.lot_number,
    controlled: l.controlled_quantity, accepted: l.accepted_quantity, issues: l.issues || [],
  })));
  openTabOf('productionQualityControl');
}
