// CONSERVAZIONE: the storage units (refrigerators, freezers, rooms) with their temperature range.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { fmtNumber } from '../../scripts/format.js';
import { choiceNote, markEmpty } from '../../scripts/empty-state.js';
import { actionCells, failureText, reload, setButton, state, trimmed } from './common.js';
import { notify } from '../../scripts/notify.js';

export async function loadDevices() {
  state.devices = await invoke('get_storage_units');
  drawDevices();
}

// One box per storage type; the ticks of the boxes that still exist survive a redraw.
export function drawDeviceTypeBoxes() {
  const box = byId('deviceTypes');
  const ticked = new Set(Array.from(box.querySelectorAll('input:checked')).map((i) => i.value));
  fill(box, state.storageTypes.map((s) => el('label', { class: 'check' },
    el('input', { type: 'checkbox', value: String(s.id), checked: ticked.has(String(s.id)) }),
    el('span', {}, plain(s.name)))));
  choiceNote(box, state.storageTypes.length, 'missing-storage-types',
    { page: 'assets', tab: 'storage-types', label: 'go-storage-types' });
}

// A temperature in the form: the stored number with a decimal comma, empty when there is none.
function temperatureText(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace('.', ',');
}

// A temperature field's value: the number, null when empty or unreadable.
function temperatureValue(id) {
  const v = byId(id).value.trim().replace(',', '.');
  if (v === '' || v === '-') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

function drawDevices() {
  fill(byId('devicesTableBody'), state.devices.map((d) => el('tr', {},
    el('td', {}, plain(d.code)),
    el('td', {}, plain(d.name)),
    el('td', {}, (d.storage_types || []).map((s) => plain(s.name)).join(', ')),
    el('td', {}, plain(d.room_location)),
    el('td', { class: 'right' }, fmtNumber(d.min_temperature)),
    el('td', { class: 'right' }, fmtNumber(d.max_temperature)),
    actionCells(() => deleteDevice(d), () => editDevice(d)))));
  markEmpty(byId('devicesTableBody'), 'empty-storage-units');
}

function editDevice(d) {
  state.device_edit_id = d.id;
  byId('deviceIdentifier').value = plain(d.code);
  byId('deviceName').value = plain(d.name);
  byId('deviceRoom').value = plain(d.room_location);
  byId('deviceMinTemp').value = temperatureText(d.min_temperature);
  byId('deviceMaxTemp').value = temperatureText(d.max_temperature);
  const types = new Set((d.storage_types || []).map((s) => String(s.id)));
  for (const box of byId('deviceTypes').querySelectorAll('input')) box.checked = types.has(box.value);
  setButton('deviceAddButton', 'AGGIORNA');
  byId('deviceIdentifier').focus();
}

function clearDeviceForm() {
  state.device_edit_id = 0;
  for (const id of ['deviceIdentifier', 'deviceName', 'deviceRoom', 'deviceMinTemp', 'deviceMaxTemp']) byId(id).value = '';
  for (const box of byId('deviceTypes').querySelectorAll('input')) box.checked = false;
  setButton('deviceAddButton', 'AGGIUNGI');
  byId('deviceIdentifier').focus();
}

export async function saveDevice() {
  const code = trimmed('deviceIdentifier');
  const name = trimmed('deviceName');
  if (code.length < 3) return notify.error(t('assets-identifier-min-3'), { field: byId('deviceIdentifier') });
  if (name.length < 3) return notify.error(t('assets-denomination-min-3'), { field: byId('deviceName') });
  const types = Array.from(byId('deviceTypes').querySelectorAll('input:checked')).map((i) => Number(i.value));
  if (types.length === 0) return notify.error(t('assets-select-device-type'), { field: byId(null) });
  if (!(await notify.confirm(t('assets-ask-save-device')))) return;
  const data = {
    id: state.device_edit_id,
    code,
    name,
    room_location: trimmed('deviceRoom'),
    min_temperature: temperatureValue('deviceMinTemp'),
    max_temperature: temperatureValue('deviceMaxTemp'),
    storage_types: types,
    created_by: state.logged_user ? state.logged_user.id : 0,
  };
  let answer;
  try {
    answer = await invoke('save_storage_unit', { data });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(plain(answer));
  clearDeviceForm();
  await reload(loadDevices);
}

async function deleteDevice(d) {
  if (!(await notify.confirm(t('assets-ask-delete-device', { name: plain(d.name) }), { title: 'Mirelva | Conservazione' }))) return;
  try {
    await invoke('delete_storage_unit', { id: d.id });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-device-removed'));
  await reload(loadDevices);
}
