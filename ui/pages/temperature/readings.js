// The readings of the storage units: the form of a new or edited reading (NUOVA RILEVAZIONE) and
// the list of the readings, newest first, a page at a time (ELENCO RILEVAZIONI).
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, fill, byId, plain, fieldAlert, filterTable } from '../../scripts/dom.js';
import { fmtTemp, nowYMDHM } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { decimal, tabs, commaText, limitText, actionCell, dateTimeText, userName, state, unitByName } from './common.js';

const OUT_OF_RANGE = 'La temperatura rilevata è fuori range!';

export function bindChecks() {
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

export async function loadChecks({ more = false } = {}) {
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
