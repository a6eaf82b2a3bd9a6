// ATTREZZATURE: the equipment, by department.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCells, chooseKept, codeOptions, dateOrNull, EQUIPMENT_TYPES, failureText, idOrNull, label, numberOrNull, reload, setButton, state, textOrNull, trimmed, yesNo } from './common.js';
import { fillDepartmentSelect } from './selects.js';
import { notify } from '../../scripts/notify.js';

export async function loadEquipment() {
  state.equipment = await invoke('get_equipment');
  drawEquipment();
}

const EQUIPMENT_FIELDS = ['equipmentCode', 'equipmentName', 'equipmentType', 'equipmentDepartment', 'equipmentBrand',
  'equipmentModel', 'equipmentSerial', 'equipmentLocation', 'equipmentPurchaseDate', 'equipmentMaintenance',
  'equipmentNotes'];

function drawEquipment() {
  fill(byId('equipmentTableBody'), state.equipment.map((e) => el('tr', {},
    el('td', {}, plain(e.code)),
    el('td', {}, plain(e.name)),
    el('td', {}, label(EQUIPMENT_TYPES, e.equipment_type)),
    el('td', {}, plain(e.department_name)),
    el('td', {}, plain(e.brand)),
    el('td', {}, plain(e.model)),
    el('td', {}, plain(e.serial_number)),
    el('td', {}, plain(e.location)),
    el('td', {}, yesNo(e.active)),
    actionCells(() => deleteEquipment(e), () => editEquipment(e)))));
  markEmpty(byId('equipmentTableBody'), 'empty-equipment');
}

function editEquipment(e) {
  state.editEquipmentId = e.id;
  byId('equipmentCode').value = plain(e.code);
  byId('equipmentName').value = plain(e.name);
  const type = byId('equipmentType');
  if (!Array.from(type.options).some((o) => o.value === e.equipment_type)) {
    type.appendChild(el('option', { value: plain(e.equipment_type) }, plain(e.equipment_type)));
  }
  type.value = plain(e.equipment_type);
  fillDepartmentSelect();
  const department = state.departments.find((d) => d.id === e.department_id);
  chooseKept('equipmentDepartment', e.department_id, department ? department.name : e.department_name);
  byId('equipmentBrand').value = plain(e.brand);
  byId('equipmentModel').value = plain(e.model);
  byId('equipmentSerial').value = plain(e.serial_number);
  byId('equipmentLocation').value = plain(e.location);
  byId('equipmentPurchaseDate').value = plain(e.purchase_date);
  byId('equipmentMaintenance').value = plain(e.maintenance_interval_days);
  byId('equipmentNotes').value = plain(e.notes);
  setButton('equipmentAddButton', 'AGGIORNA');
  byId('equipmentCode').focus();
}

function clearEquipmentForm() {
  state.editEquipmentId = 0;
  for (const id of EQUIPMENT_FIELDS) byId(id).value = '';
  fill(byId('equipmentType'), codeOptions(EQUIPMENT_TYPES));
  byId('equipmentType').value = EQUIPMENT_TYPES[0][0];
  fillDepartmentSelect();
  setButton('equipmentAddButton', 'AGGIUNGI');
  byId('equipmentCode').focus();
}

export async function saveEquipment() {
  const code = trimmed('equipmentCode');
  const name = trimmed('equipmentName');
  if (code.length < 2) return notify.error(t('msg-code-min-2'), { field: byId('equipmentCode') });
  if (name.length < 2) return notify.error(t('msg-denominazione-min-2'), { field: byId('equipmentName') });
  if (!(await notify.confirm(t('assets-ask-save-equipment')))) return;
  const equipment = {
    code,
    name,
    equipment_type: byId('equipmentType').value,
    department_id: idOrNull('equipmentDepartment'),
    brand: textOrNull('equipmentBrand'),
    model: textOrNull('equipmentModel'),
    serial_number: textOrNull('equipmentSerial'),
    location: textOrNull('equipmentLocation'),
    purchase_date: dateOrNull('equipmentPurchaseDate'),
    maintenance_interval_days: numberOrNull('equipmentMaintenance'),
    notes: textOrNull('equipmentNotes'),
  };
  const editing = state.editEquipmentId !== 0;
  try {
    if (editing) await invoke('update_equipment', { equipment: { id: state.editEquipmentId, ...equipment, active: 1 } });
    else await invoke('create_equipment', { equipment });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-equipment-saved'));
  clearEquipmentForm();
  await reload(loadEquipment);
}

async function deleteEquipment(e) {
  if (!(await notify.confirm(t('assets-ask-delete-equipment', { name: plain(e.name) }), { title: 'Mirelva | Attrezzature' }))) return;
  try {
    await invoke('delete_equipment', { equipmentId: e.id });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-equipment-deleted'));
  await reload(loadEquipment);
}
