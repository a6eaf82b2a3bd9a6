// The choice lists of the assets forms (departments, users, plans, fixed codes) and the target of
// the maintenance and sanitization forms (equipment, storage unit or area).
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { choiceNote, emptyChoice } from '../../scripts/empty-state.js';
import {
  chooseKept, codeOptions, EQUIPMENT_TYPES, idOrNull, MAINTENANCE_TYPES, SANITIZATION_OUTCOMES,
  SANITIZATION_TYPES, state, TARGET_FORMS, TARGETS_MAINTENANCE, TARGETS_SANITIZATION, userName,
} from './common.js';

export function fillFixedSelects() {
  fill(byId('equipmentType'), codeOptions(EQUIPMENT_TYPES));
  for (const id of ['maintType', 'logType']) fill(byId(id), codeOptions(MAINTENANCE_TYPES));
  for (const id of ['sanType', 'logSanType']) fill(byId(id), codeOptions(SANITIZATION_TYPES));
  fill(byId('logSanOutcome'), emptyChoice(), codeOptions(SANITIZATION_OUTCOMES));
  for (const key of ['maint', 'log']) fill(byId(TARGET_FORMS[key].type), codeOptions(TARGETS_MAINTENANCE));
  for (const key of ['san', 'logSan']) fill(byId(TARGET_FORMS[key].type), codeOptions(TARGETS_SANITIZATION));
}

// The selects filled from lists, each with "—" only until its list arrives.
export function fillListSelects() {
  fillDepartmentSelect();
  fillUserSelects();
  for (const key of Object.keys(TARGET_FORMS)) rebuildTargetSelects(key);
  fillPlanSelect();
}

export function fillDepartmentSelect() {
  fill(byId('equipmentDepartment'), emptyChoice(),
    state.departments.filter((d) => d.active).map((d) => el('option', { value: String(d.id) }, plain(d.name))));
}

const USER_SELECTS = ['maintResponsible', 'logPerformedBy', 'sanResponsible', 'logSanPerformedBy', 'logSanVerifiedBy'];

// Fills the user selects (all five, or the given ones) with every user.
export function fillUserSelects(ids = USER_SELECTS) {
  for (const id of ids) {
    fill(byId(id), emptyChoice(), state.users.map((u) => el('option', { value: String(u.id) }, userName(u))));
  }
}

export function fillPlanSelect() {
  fill(byId('logSanPlan'), emptyChoice(),
    state.sanitizationPlans.filter((p) => p.active).map((p) => el('option', { value: String(p.id) }, plain(p.name))));
}

function rebuildTargetSelects(key) {
  const form = TARGET_FORMS[key];
  fill(byId(form.equipment), emptyChoice(),
    state.equipment.filter((e) => e.active).map((e) => el('option', { value: String(e.id) }, plain(e.name))));
  fill(byId(form.storage), emptyChoice(),
    state.devices.map((d) => el('option', { value: String(d.id) }, plain(d.name))));
}

// Shows only the chosen target's field and rebuilds both target selects (their choice resets;
// the area text keeps its value).
export function syncTargets(key) {
  const form = TARGET_FORMS[key];
  const chosen = byId(form.type).value;
  byId(form.equipment).closest('label').style.display = chosen === 'equipment' ? '' : 'none';
  byId(form.storage).closest('label').style.display = chosen === 'storage' ? '' : 'none';
  if (form.area) byId(form.area).closest('label').style.display = chosen === 'area' ? '' : 'none';
  rebuildTargetSelects(key);
  // A maintenance is of an equipment or a storage unit: the chosen kind with none recorded says
  // where to create one.
  if (!form.area) {
    const equipment = state.equipment.filter((e) => e.active).length;
    choiceNote(byId(form.equipment), chosen === 'equipment' ? equipment : 1, 'missing-equipment',
      { page: 'assets', tab: 'equipment', label: 'go-equipment' });
    choiceNote(byId(form.storage), chosen === 'storage' ? state.devices.length : 1, 'missing-storage-units',
      { page: 'assets', tab: 'storage', label: 'go-storage-units' });
  }
}

// The target of a record: equipment, else storage unit, else area.
export function recordTarget(r) {
  if (r.equipment_id !== null && r.equipment_id !== undefined) return 'equipment';
  if (r.storage_unit_id !== null && r.storage_unit_id !== undefined) return 'storage';
  return 'area';
}

// Puts a record's target into a form: the target select, then the sync, then the choice.
export function showTarget(key, r) {
  const form = TARGET_FORMS[key];
  const target = recordTarget(r);
  byId(form.type).value = form.area || target !== 'area' ? target : 'equipment';
  syncTargets(key);
  if (target === 'equipment') chooseKept(form.equipment, r.equipment_id, r.equipment_name);
  if (target === 'storage') chooseKept(form.storage, r.storage_unit_id, r.storage_name);
  if (form.area) byId(form.area).value = target === 'area' ? plain(r.area) : '';
}

// The targets a form sends: only the chosen one, the others null.
export function formTargets(key) {
  const form = TARGET_FORMS[key];
  const chosen = byId(form.type).value;
  const out = {
    equipment_id: chosen === 'equipment' ? idOrNull(form.equipment) : null,
    storage_unit_id: chosen === 'storage' ? idOrNull(form.storage) : null,
  };
  if (form.area) {
    const area = byId(form.area).value.trim();
    out.area = chosen === 'area' && area !== '' ? area : null;
  }
  return out;
}
