// What the tabs of the assets page share: the page state, the fixed code tables, the banner
// shortcuts, the field readers and the action cells of the lists.
import { el, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';

export const EQUIPMENT_TYPES = [
  ['oven', 'Forno'], ['mixer', 'Impastatrice'], ['slicer', 'Affettatrice'], ['grinder', 'Macinatore'],
  ['cooker', 'Cottore'], ['fryer', 'Friggitrice'], ['packaging', 'Confezionatrice'], ['scale', 'Bilancia'],
  ['other', 'Altro'],
];
export const MAINTENANCE_TYPES = [
  ['preventive', 'Preventiva'], ['corrective', 'Correttiva'], ['calibration', 'Taratura'],
  ['verification', 'Verifica'], ['extraordinary', 'Straordinaria'],
];
export const SANITIZATION_TYPES = [
  ['daily', 'Giornaliera'], ['weekly', 'Settimanale'], ['monthly', 'Mensile'], ['deep_cleaning', 'Pulizia profonda'],
  ['shift_change', 'Cambio turno'], ['extraordinary', 'Straordinaria'],
];
export const SANITIZATION_OUTCOMES = [['conforme', 'Conforme'], ['non_conforme', 'Non conforme']];
// The badge class of an outcome code; anything else is shown as still to be verified.
export const OUTCOME_CLASSES = { conforme: 'conforme', non_conforme: 'non_conforme' };

export const TARGETS_MAINTENANCE = [['equipment', 'Attrezzatura'], ['storage', 'Conservazione']];
export const TARGETS_SANITIZATION = [...TARGETS_MAINTENANCE, ['area', 'Area']];
export const INACTIVE_MARK = ' (disattivato)';

export const state = {
  departments: [],
  equipment: [],
  devices: [],
  storageTypes: [],
  users: [],
  maintenancePlans: [],
  maintenanceLogs: [],
  sanitizationPlans: [],
  sanitizationLogs: [],
  issueTypes: [],
  logged_user: null,
  editDepartmentId: 0,
  editEquipmentId: 0,
  editStorageTypeId: 0,
  device_edit_id: 0,
  editMaintPlanId: 0,
  editMaintLogId: 0,
  editSanPlanId: 0,
  editSanLogId: 0,
  // What an edited record holds that its form does not show, sent back as loaded.
  keptMaintPlan: null,
  keptMaintLog: null,
};

// The forms with a target: the target select, the two target selects and the area text.
export const TARGET_FORMS = {
  maint: { type: 'maintTargetType', equipment: 'maintEquipment', storage: 'maintStorage', area: null },
  log: { type: 'logTargetType', equipment: 'logEquipment', storage: 'logStorage', area: null },
  san: { type: 'sanTargetType', equipment: 'sanEquipment', storage: 'sanStorage', area: 'sanArea' },
  logSan: { type: 'logSanTargetType', equipment: 'logSanEquipment', storage: 'logSanStorage', area: 'logSanArea' },
};

export function label(table, code) {
  const found = table.find(([c]) => c === code);
  return found ? found[1] : plain(code);
}

export function yesNo(flag) {
  return flag ? 'Sì' : 'No';
}

// The text of a failure: a plain string, or the `message` of an object such as {"message": text}.
// Unlike errorText of scripts/i18n.js, an object without a `message` is shown as its JSON text
// here rather than as "[object Object]".
export function failureText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof err.message === 'string') return err.message;
  if (err && typeof err === 'object') {
    try {
      return JSON.stringify(err);
    } catch {
      return String(err);
    }
  }
  return String(err);
}

export function trimmed(id) {
  return byId(id).value.trim();
}

export function textOrNull(id) {
  const v = trimmed(id);
  return v === '' ? null : v;
}

// The id chosen in a select, as a number; null for the empty choice.
export function idOrNull(id) {
  const v = byId(id).value;
  if (v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

// A number field's value: the number, null when empty.
export function numberOrNull(id) {
  const v = byId(id).value.trim();
  if (v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

export function dateOrNull(id) {
  const v = byId(id).value;
  return v === '' ? null : v;
}

export function userName(u) {
  const full = (plain(u.first_name) + ' ' + plain(u.last_name)).trim();
  return full === '' ? plain(u.nick_name) : full;
}

export function codeOptions(table) {
  return table.map(([code, text]) => el('option', { value: code }, text));
}

// Chooses `id` in a select; a record's entry that the select no longer offers (switched off
// since) is added, marked as such, so that an edit keeps it.
export function chooseKept(selectId, id, name) {
  const select = byId(selectId);
  if (id === null || id === undefined) {
    select.value = '';
    return;
  }
  const value = String(id);
  if (!Array.from(select.options).some((o) => o.value === value)) {
    select.appendChild(el('option', { value, class: 'inactive-entry' }, plain(name) + INACTIVE_MARK));
  }
  select.value = value;
}

export function actionCells(onDelete, onEdit) {
  return [
    el('td', { class: 'action', title: 'DELETE', onclick: onDelete }, actionButton('DELETE', 'fa-trash')),
    el('td', { class: 'action', title: 'EDIT', onclick: onEdit }, actionButton('EDIT', 'fa-edit')),
  ];
}

// "Attrezz.: name", else "Conserv.: name", else "Area: text", else empty.
export function referenceLabel(r) {
  if (r.equipment_name) return 'Attrezz.: ' + plain(r.equipment_name);
  if (r.storage_name) return 'Conserv.: ' + plain(r.storage_name);
  if (r.area) return 'Area: ' + plain(r.area);
  return '';
}

export function setButton(id, text) {
  byId(id).textContent = text;
}

// A reload after a write: a failure leaves the list as it was and only goes to the console.
export async function reload(loader) {
  try {
    await loader();
  } catch (err) {
    console.error('assets reload', err);
  }
}
