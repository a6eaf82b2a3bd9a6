// The assets page: departments, equipment, storage types and storage units, maintenance plans
// and performed maintenance, sanitization plans and performed sanitizations with the problems
// found, in eight tabs. Every tab is a form above a list; the lists are redrawn from the
// answers of the list commands after each write. Every value read from the core (names, notes,
// codes, the core's messages inside translated texts) enters the page as text or as a field's
// value (scripts/dom.js).
import { invoke, field_alert, removeDotFromNumberField } from '../../scripts/utils.js';
import { t } from '../../scripts/i18n.js';
import { message } from '../../scripts/message.js';
import { bindDialog } from '../../scripts/dialog.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { fmtDate, fmtNumber, fmtMoney } from '../../scripts/format.js';
import { choiceNote, markEmpty } from '../../scripts/empty-state.js';

const EQUIPMENT_TYPES = [
  ['oven', 'Forno'], ['mixer', 'Impastatrice'], ['slicer', 'Affettatrice'], ['grinder', 'Macinatore'],
  ['cooker', 'Cottore'], ['fryer', 'Friggitrice'], ['packaging', 'Confezionatrice'], ['scale', 'Bilancia'],
  ['other', 'Altro'],
];
const MAINTENANCE_TYPES = [
  ['preventive', 'Preventiva'], ['corrective', 'Correttiva'], ['calibration', 'Taratura'],
  ['verification', 'Verifica'], ['extraordinary', 'Straordinaria'],
];
const SANITIZATION_TYPES = [
  ['daily', 'Giornaliera'], ['weekly', 'Settimanale'], ['monthly', 'Mensile'], ['deep_cleaning', 'Pulizia profonda'],
  ['shift_change', 'Cambio turno'], ['extraordinary', 'Straordinaria'],
];
const SANITIZATION_OUTCOMES = [['conforme', 'Conforme'], ['non_conforme', 'Non conforme']];
// The badge class of an outcome code; anything else is shown as still to be verified.
const OUTCOME_CLASSES = { conforme: 'conforme', non_conforme: 'non_conforme' };

const TARGETS_MAINTENANCE = [['equipment', 'Attrezzatura'], ['storage', 'Conservazione']];
const TARGETS_SANITIZATION = [...TARGETS_MAINTENANCE, ['area', 'Area']];
const INACTIVE_MARK = ' (disattivato)';

const state = {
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
const TARGET_FORMS = {
  maint: { type: 'maintTargetType', equipment: 'maintEquipment', storage: 'maintStorage', area: null },
  log: { type: 'logTargetType', equipment: 'logEquipment', storage: 'logStorage', area: null },
  san: { type: 'sanTargetType', equipment: 'sanEquipment', storage: 'sanStorage', area: 'sanArea' },
  logSan: { type: 'logSanTargetType', equipment: 'logSanEquipment', storage: 'logSanStorage', area: 'logSanArea' },
};

// The field that opening a tab focuses, and the target form a tab rebuilds when opened.
const TAB_FOCUS = {
  departments: 'departmentCode',
  equipment: 'equipmentCode',
  'storage-types': 'storageTypeName',
  storage: 'deviceIdentifier',
  maintenance: 'maintTargetType',
  'maintenance-log': 'logPerformedAt',
  sanitization: 'sanName',
  'sanitization-log': 'logSanPerformedAt',
};
const TAB_TARGETS = {
  maintenance: 'maint', 'maintenance-log': 'log', sanitization: 'san', 'sanitization-log': 'logSan',
};

function label(table, code) {
  const found = table.find(([c]) => c === code);
  return found ? found[1] : plain(code);
}

function yesNo(flag) {
  return flag ? 'Sì' : 'No';
}

// The text of a failure: a plain string, or the `message` of an object such as {"message": text}.
// Unlike errorText of scripts/utils.js, an object without a `message` is shown as its JSON text
// here rather than as "[object Object]".
function errorText(err) {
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

const red = (text) => message.loadMessage(text, message.bkRed, true, 5000);
const green = (text) => message.loadMessage(text, message.bkGreen, true, 5000);
const failed = (err) => red(t('msg-error', { msg: errorText(err) }));

function ask(text, title = 'Mirelva') {
  return window.mirelva.dialog.ask(text, { title, kind: 'warning' });
}

function trimmed(id) {
  return byId(id).value.trim();
}

function textOrNull(id) {
  const v = trimmed(id);
  return v === '' ? null : v;
}

// The id chosen in a select, as a number; null for the empty choice.
function idOrNull(id) {
  const v = byId(id).value;
  if (v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

// A number field's value: the number, null when empty.
function numberOrNull(id) {
  const v = byId(id).value.trim();
  if (v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

function dateOrNull(id) {
  const v = byId(id).value;
  return v === '' ? null : v;
}

function refuse(key, fieldId) {
  red(t(key));
  if (fieldId) {
    field_alert(byId(fieldId));
    byId(fieldId).focus();
  }
}

function userName(u) {
  const full = (plain(u.first_name) + ' ' + plain(u.last_name)).trim();
  return full === '' ? plain(u.nick_name) : full;
}

function emptyOption() {
  return el('option', { value: '' }, '—');
}

function codeOptions(table) {
  return table.map(([code, text]) => el('option', { value: code }, text));
}

// Chooses `id` in a select; a record's entry that the select no longer offers (switched off
// since) is added, marked as such, so that an edit keeps it.
function chooseKept(selectId, id, name) {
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

function actionCells(onDelete, onEdit) {
  return [
    el('td', { class: 'action', title: 'DELETE', onclick: onDelete }, el('span', { class: 'fa-trash' })),
    el('td', { class: 'action', title: 'EDIT', onclick: onEdit }, el('span', { class: 'fa-edit' })),
  ];
}

// "Attrezz.: name", else "Conserv.: name", else "Area: text", else empty.
function referenceLabel(r) {
  if (r.equipment_name) return 'Attrezz.: ' + plain(r.equipment_name);
  if (r.storage_name) return 'Conserv.: ' + plain(r.storage_name);
  if (r.area) return 'Area: ' + plain(r.area);
  return '';
}

function setButton(id, text) {
  byId(id).textContent = text;
}

// ------------------------------------------------------------------ start

export async function init() {
  Object.assign(state, {
    departments: [], equipment: [], devices: [], storageTypes: [], users: [], maintenancePlans: [],
    maintenanceLogs: [], sanitizationPlans: [], sanitizationLogs: [], issueTypes: [], logged_user: null,
    editDepartmentId: 0, editEquipmentId: 0, editStorageTypeId: 0, device_edit_id: 0, editMaintPlanId: 0,
    editMaintLogId: 0, editSanPlanId: 0, editSanLogId: 0, keptMaintPlan: null, keptMaintLog: null,
  });
  fillFixedSelects();
  fillListSelects();
  try {
    state.logged_user = await invoke('get_logged_user');
  } catch (err) {
    console.error('get_logged_user', err);
    return;
  }
  bindTabs();
  bindForms();

  try {
    await Promise.all([
      loadDepartments(), loadEquipment(), loadStorageTypes(), loadUsers(), loadIssueTypes(),
    ]);
    await loadDevices();
    await Promise.all([
      loadMaintenancePlans(), loadMaintenanceLogs(), loadSanitizationPlans(), loadSanitizationLogs(),
    ]);
  } catch (err) {
    console.error('assets page loading', err);
    return;
  }
  byId('page_title').textContent = 'REPARTI, ATTREZZATURE E CONSERVAZIONE';
}

async function loadDepartments() {
  state.departments = await invoke('get_departments');
  drawDepartments();
  fillDepartmentSelect();
}

async function loadEquipment() {
  state.equipment = await invoke('get_equipment');
  drawEquipment();
}

async function loadStorageTypes() {
  state.storageTypes = await invoke('get_all_storage_types');
  drawStorageTypes();
}

async function loadUsers() {
  state.users = await invoke('get_users');
  fillUserSelects();
}

async function loadIssueTypes() {
  state.issueTypes = await invoke('get_issue_types');
}

async function loadDevices() {
  state.devices = await invoke('get_storage_units');
  drawDevices();
}

async function loadMaintenancePlans() {
  state.maintenancePlans = await invoke('get_maintenance_plans');
  drawMaintenancePlans();
}

async function loadMaintenanceLogs() {
  state.maintenanceLogs = await invoke('get_maintenance_logs');
  drawMaintenanceLogs();
}

async function loadSanitizationPlans() {
  state.sanitizationPlans = await invoke('get_sanitization_plans');
  drawSanitizationPlans();
  fillPlanSelect();
}

async function loadSanitizationLogs() {
  state.sanitizationLogs = await invoke('get_sanitization_logs');
  drawSanitizationLogs();
}

// A reload after a write: a failure leaves the list as it was and only goes to the console.
async function reload(loader) {
  try {
    await loader();
  } catch (err) {
    console.error('assets reload', err);
  }
}

// ------------------------------------------------------------------ selects

function fillFixedSelects() {
  fill(byId('equipmentType'), codeOptions(EQUIPMENT_TYPES));
  for (const id of ['maintType', 'logType']) fill(byId(id), codeOptions(MAINTENANCE_TYPES));
  for (const id of ['sanType', 'logSanType']) fill(byId(id), codeOptions(SANITIZATION_TYPES));
  fill(byId('logSanOutcome'), emptyOption(), codeOptions(SANITIZATION_OUTCOMES));
  for (const key of ['maint', 'log']) fill(byId(TARGET_FORMS[key].type), codeOptions(TARGETS_MAINTENANCE));
  for (const key of ['san', 'logSan']) fill(byId(TARGET_FORMS[key].type), codeOptions(TARGETS_SANITIZATION));
}

// The selects filled from lists, each with "—" only until its list arrives.
function fillListSelects() {
  fillDepartmentSelect();
  fillUserSelects();
  for (const key of Object.keys(TARGET_FORMS)) rebuildTargetSelects(key);
  fillPlanSelect();
}

function fillDepartmentSelect() {
  fill(byId('equipmentDepartment'), emptyOption(),
    state.departments.filter((d) => d.active).map((d) => el('option', { value: String(d.id) }, plain(d.name))));
}

const USER_SELECTS = ['maintResponsible', 'logPerformedBy', 'sanResponsible', 'logSanPerformedBy', 'logSanVerifiedBy'];

// Fills the user selects (all five, or the given ones) with every user.
function fillUserSelects(ids = USER_SELECTS) {
  for (const id of ids) {
    fill(byId(id), emptyOption(), state.users.map((u) => el('option', { value: String(u.id) }, userName(u))));
  }
}

function fillPlanSelect() {
  fill(byId('logSanPlan'), emptyOption(),
    state.sanitizationPlans.filter((p) => p.active).map((p) => el('option', { value: String(p.id) }, plain(p.name))));
}

function rebuildTargetSelects(key) {
  const form = TARGET_FORMS[key];
  fill(byId(form.equipment), emptyOption(),
    state.equipment.filter((e) => e.active).map((e) => el('option', { value: String(e.id) }, plain(e.name))));
  fill(byId(form.storage), emptyOption(),
    state.devices.map((d) => el('option', { value: String(d.id) }, plain(d.name))));
}

// Shows only the chosen target's field and rebuilds both target selects (their choice resets;
// the area text keeps its value).
function syncTargets(key) {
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
function recordTarget(r) {
  if (r.equipment_id !== null && r.equipment_id !== undefined) return 'equipment';
  if (r.storage_unit_id !== null && r.storage_unit_id !== undefined) return 'storage';
  return 'area';
}

// Puts a record's target into a form: the target select, then the sync, then the choice.
function showTarget(key, r) {
  const form = TARGET_FORMS[key];
  const target = recordTarget(r);
  byId(form.type).value = form.area || target !== 'area' ? target : 'equipment';
  syncTargets(key);
  if (target === 'equipment') chooseKept(form.equipment, r.equipment_id, r.equipment_name);
  if (target === 'storage') chooseKept(form.storage, r.storage_unit_id, r.storage_name);
  if (form.area) byId(form.area).value = target === 'area' ? plain(r.area) : '';
}

// The targets a form sends: only the chosen one, the others null.
function formTargets(key) {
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

// ------------------------------------------------------------------ tabs

function tabButtons() {
  return Array.from(document.querySelectorAll('.sectionContainer .tab .tablinks'));
}

function bindTabs() {
  for (const button of tabButtons()) button.addEventListener('click', () => openTab(button));
}

function openTab(button) {
  const section = button.getAttribute('data-divToShow');
  for (const b of tabButtons()) {
    const s = byId(b.getAttribute('data-divToShow'));
    if (s) s.style.display = 'none';
    b.classList.add('inactive');
  }
  button.classList.remove('inactive');
  if (TAB_TARGETS[section]) syncTargets(TAB_TARGETS[section]);
  byId(section).style.display = 'block';
  byId('page_title').textContent = button.textContent.trim();
  byId(TAB_FOCUS[section]).focus();
}

function bindForms() {
  byId('departmentAddButton').addEventListener('click', saveDepartment);
  byId('equipmentAddButton').addEventListener('click', saveEquipment);
  byId('storageTypeAddButton').addEventListener('click', saveStorageType);
  byId('deviceAddButton').addEventListener('click', saveDevice);
  byId('maintAddButton').addEventListener('click', saveMaintenancePlan);
  byId('logAddButton').addEventListener('click', saveMaintenanceLog);
  byId('sanAddButton').addEventListener('click', saveSanitizationPlan);
  byId('logSanAddButton').addEventListener('click', saveSanitizationLog);
  byId('logSanClearButton').addEventListener('click', clearSanitizationLogForm);
  byId('logSanAddIssue').addEventListener('click', () => byId('logSanIssuesContainer').appendChild(issueRow(null)));
  const closeSanLogDetail = () => byId('sanLogDetailModal').classList.remove('open');
  byId('sanLogDetailClose').addEventListener('click', closeSanLogDetail);
  bindDialog(byId('sanLogDetailModal'), closeSanLogDetail);
  for (const key of Object.keys(TARGET_FORMS)) {
    byId(TARGET_FORMS[key].type).addEventListener('change', () => {
      // A new target drops what the edited record held in the target the form did not show.
      if (key === 'maint') state.keptMaintPlan = state.keptMaintPlan && { ...state.keptMaintPlan, other: null };
      if (key === 'log') state.keptMaintLog = state.keptMaintLog && { ...state.keptMaintLog, other: null };
      syncTargets(key);
    });
  }
  for (const id of ['deviceMinTemp', 'deviceMaxTemp']) removeDotFromNumberField(byId(id));
  for (const key of Object.keys(TARGET_FORMS)) syncTargets(key);
}

// ------------------------------------------------------------------ REPARTI

function drawDepartments() {
  fill(byId('departmentsTableBody'), state.departments.map((d) => el('tr', {},
    el('td', {}, plain(d.code)),
    el('td', {}, plain(d.name)),
    el('td', {}, plain(d.description)),
    el('td', {}, yesNo(d.active)),
    actionCells(() => deleteDepartment(d), () => editDepartment(d)))));
  markEmpty(byId('departmentsTableBody'), 'empty-departments');
}

function editDepartment(d) {
  state.editDepartmentId = d.id;
  byId('departmentCode').value = plain(d.code);
  byId('departmentName').value = plain(d.name);
  byId('departmentDescription').value = plain(d.description);
  setButton('departmentAddButton', 'AGGIORNA');
  byId('departmentCode').focus();
}

function clearDepartmentForm() {
  state.editDepartmentId = 0;
  for (const id of ['departmentCode', 'departmentName', 'departmentDescription']) byId(id).value = '';
  setButton('departmentAddButton', 'AGGIUNGI');
  byId('departmentCode').focus();
}

async function saveDepartment() {
  const code = trimmed('departmentCode');
  const name = trimmed('departmentName');
  if (code.length < 2) return refuse('msg-code-min-2', 'departmentCode');
  if (name.length < 2) return refuse('msg-denominazione-min-2', 'departmentName');
  if (!(await ask(t('assets-ask-save-department')))) return;
  const department = { code, name, description: textOrNull('departmentDescription') };
  const editing = state.editDepartmentId !== 0;
  try {
    if (editing) await invoke('update_department', { department: { id: state.editDepartmentId, ...department, active: 1 } });
    else await invoke('create_department', { department });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-department-saved'));
  clearDepartmentForm();
  await reload(loadDepartments);
}

async function deleteDepartment(d) {
  if (!(await ask(t('assets-ask-delete-department', { name: plain(d.name) }), 'Mirelva | Reparti'))) return;
  try {
    await invoke('delete_department', { departmentId: d.id });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-department-deleted'));
  await reload(loadDepartments);
}

// ------------------------------------------------------------------ ATTREZZATURE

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

async function saveEquipment() {
  const code = trimmed('equipmentCode');
  const name = trimmed('equipmentName');
  if (code.length < 2) return refuse('msg-code-min-2', 'equipmentCode');
  if (name.length < 2) return refuse('msg-denominazione-min-2', 'equipmentName');
  if (!(await ask(t('assets-ask-save-equipment')))) return;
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
    failed(err);
    return;
  }
  green(t('assets-equipment-saved'));
  clearEquipmentForm();
  await reload(loadEquipment);
}

async function deleteEquipment(e) {
  if (!(await ask(t('assets-ask-delete-equipment', { name: plain(e.name) }), 'Mirelva | Attrezzature'))) return;
  try {
    await invoke('delete_equipment', { equipmentId: e.id });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-equipment-deleted'));
  await reload(loadEquipment);
}

// ------------------------------------------------------------------ STORAGE TYPES

function drawStorageTypes() {
  fill(byId('storageTypesTableBody'), state.storageTypes.map((s) => el('tr', {},
    el('td', {}, plain(s.name)),
    actionCells(() => deleteStorageType(s), () => editStorageType(s)))));
  markEmpty(byId('storageTypesTableBody'), 'empty-storage-types');
  drawDeviceTypeBoxes();
}

function editStorageType(s) {
  state.editStorageTypeId = s.id;
  byId('storageTypeName').value = plain(s.name);
  setButton('storageTypeAddButton', 'AGGIORNA');
  byId('storageTypeName').focus();
}

function clearStorageTypeForm() {
  state.editStorageTypeId = 0;
  byId('storageTypeName').value = '';
  setButton('storageTypeAddButton', 'AGGIUNGI');
  byId('storageTypeName').focus();
}

async function saveStorageType() {
  const name = trimmed('storageTypeName');
  if (name.length < 2) return refuse('msg-denominazione-min-2', 'storageTypeName');
  if (!(await ask(t('assets-ask-save-type')))) return;
  try {
    if (state.editStorageTypeId !== 0) {
      await invoke('update_storage_type', { data: { id: state.editStorageTypeId, name } });
    } else {
      await invoke('create_storage_type', { data: { name } });
    }
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-type-saved'));
  clearStorageTypeForm();
  await reload(loadStorageTypes);
}

async function deleteStorageType(s) {
  if (!(await ask(t('assets-ask-delete-type', { name: plain(s.name) }), 'Mirelva | Storage Types'))) return;
  try {
    await invoke('delete_storage_type', { id: Number(s.id) });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-type-deleted'));
  await reload(loadStorageTypes);
}

// ------------------------------------------------------------------ CONSERVAZIONE

// One box per storage type; the ticks of the boxes that still exist survive a redraw.
function drawDeviceTypeBoxes() {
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

async function saveDevice() {
  const code = trimmed('deviceIdentifier');
  const name = trimmed('deviceName');
  if (code.length < 3) return refuse('assets-identifier-min-3', 'deviceIdentifier');
  if (name.length < 3) return refuse('assets-denomination-min-3', 'deviceName');
  const types = Array.from(byId('deviceTypes').querySelectorAll('input:checked')).map((i) => Number(i.value));
  if (types.length === 0) return refuse('assets-select-device-type', null);
  if (!(await ask(t('assets-ask-save-device')))) return;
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
    failed(err);
    return;
  }
  green(plain(answer));
  clearDeviceForm();
  await reload(loadDevices);
}

async function deleteDevice(d) {
  if (!(await ask(t('assets-ask-delete-device', { name: plain(d.name) }), 'Mirelva | Conservazione'))) return;
  try {
    await invoke('delete_storage_unit', { id: d.id });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-device-removed'));
  await reload(loadDevices);
}

// ------------------------------------------------------------------ MANUTENZIONE

function drawMaintenancePlans() {
  fill(byId('maintenanceTableBody'), state.maintenancePlans.map((p) => el('tr', {},
    el('td', {}, referenceLabel(p)),
    el('td', {}, label(MAINTENANCE_TYPES, p.maintenance_type)),
    el('td', { class: 'right' }, plain(p.interval_days)),
    el('td', {}, plain(p.responsible_name)),
    el('td', {}, plain(p.notes)),
    el('td', {}, yesNo(p.active)),
    actionCells(() => deleteMaintenancePlan(p), () => editMaintenancePlan(p)))));
  markEmpty(byId('maintenanceTableBody'), 'empty-maintenance-plans');
}

// The target the form does not show: a record may hold both an equipment and a storage unit.
function otherTarget(r) {
  const target = recordTarget(r);
  if (target === 'equipment' && r.storage_unit_id !== null && r.storage_unit_id !== undefined) {
    return { storage_unit_id: r.storage_unit_id };
  }
  return null;
}

function withOtherTarget(targets, kept) {
  if (kept && kept.other) return { ...targets, ...kept.other };
  return targets;
}

function editMaintenancePlan(p) {
  state.editMaintPlanId = p.id;
  state.keptMaintPlan = { description: p.description ?? null, other: otherTarget(p) };
  showTarget('maint', p);
  byId('maintType').value = plain(p.maintenance_type);
  byId('maintIntervalDays').value = plain(p.interval_days);
  fillUserSelects(['maintResponsible']);
  chooseKept('maintResponsible', p.responsible_user_id, p.responsible_name);
  byId('maintNotes').value = plain(p.notes);
  setButton('maintAddButton', 'AGGIORNA');
  byId('maintTargetType').focus();
}

function clearMaintenancePlanForm() {
  state.editMaintPlanId = 0;
  state.keptMaintPlan = null;
  byId('maintTargetType').value = 'equipment';
  byId('maintType').value = MAINTENANCE_TYPES[0][0];
  byId('maintIntervalDays').value = '';
  byId('maintNotes').value = '';
  fillUserSelects(['maintResponsible']);
  syncTargets('maint');
  setButton('maintAddButton', 'AGGIUNGI');
  byId('maintTargetType').focus();
}

async function saveMaintenancePlan() {
  const targets = withOtherTarget(formTargets('maint'), state.keptMaintPlan);
  if (targets.equipment_id === null && targets.storage_unit_id === null) {
    return refuse('assets-select-equipment-storage', null);
  }
  const interval = numberOrNull('maintIntervalDays');
  if (interval === null || !(interval > 0)) return refuse('assets-interval-days-invalid', null);
  if (!(await ask(t('assets-ask-save-maint-plan')))) return;
  const plan = {
    equipment_id: targets.equipment_id,
    storage_unit_id: targets.storage_unit_id,
    maintenance_type: byId('maintType').value,
    interval_days: interval,
    description: state.keptMaintPlan ? state.keptMaintPlan.description : null,
    responsible_user_id: idOrNull('maintResponsible'),
    notes: textOrNull('maintNotes'),
  };
  try {
    if (state.editMaintPlanId !== 0) {
      await invoke('update_maintenance_plan', { plan: { id: state.editMaintPlanId, ...plan, active: 1 } });
    } else {
      await invoke('create_maintenance_plan', { plan });
    }
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-maint-plan-saved'));
  clearMaintenancePlanForm();
  await reload(loadMaintenancePlans);
}

async function deleteMaintenancePlan(p) {
  if (!(await ask(t('assets-ask-delete-maint-plan'), 'Mirelva | Manutenzioni'))) return;
  try {
    await invoke('delete_maintenance_plan', { planId: p.id });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-plan-deleted'));
  await reload(loadMaintenancePlans);
}

// ------------------------------------------------------------------ LOG MANUTENZIONI

function drawMaintenanceLogs() {
  fill(byId('maintenanceLogTableBody'), state.maintenanceLogs.map((l) => el('tr', {},
    el('td', {}, referenceLabel(l)),
    el('td', {}, label(MAINTENANCE_TYPES, l.maintenance_type)),
    el('td', {}, plain(l.description)),
    el('td', {}, plain(l.performed_by_name)),
    el('td', {}, fmtDate(l.performed_at)),
    el('td', { class: 'right' }, fmtMoney(l.cost)),
    actionCells(() => deleteMaintenanceLog(l), () => editMaintenanceLog(l)))));
  markEmpty(byId('maintenanceLogTableBody'), 'empty-maintenance-logs');
}

function editMaintenanceLog(l) {
  state.editMaintLogId = l.id;
  state.keptMaintLog = {
    scheduled_date: l.scheduled_date ?? null, next_due_date: l.next_due_date ?? null, other: otherTarget(l),
  };
  showTarget('log', l);
  byId('logType').value = plain(l.maintenance_type);
  fillUserSelects(['logPerformedBy']);
  chooseKept('logPerformedBy', l.performed_by, l.performed_by_name);
  byId('logPerformedAt').value = plain(l.performed_at);
  byId('logCost').value = plain(l.cost);
  byId('logDescription').value = plain(l.description);
  byId('logPartsReplaced').value = plain(l.parts_replaced);
  byId('logNotes').value = plain(l.notes);
  setButton('logAddButton', 'AGGIORNA');
  byId('logPerformedAt').focus();
}

function clearMaintenanceLogForm() {
  state.editMaintLogId = 0;
  state.keptMaintLog = null;
  byId('logTargetType').value = 'equipment';
  byId('logType').value = MAINTENANCE_TYPES[0][0];
  for (const id of ['logPerformedAt', 'logCost', 'logDescription', 'logPartsReplaced', 'logNotes']) byId(id).value = '';
  fillUserSelects(['logPerformedBy']);
  syncTargets('log');
  setButton('logAddButton', 'SALVA');
  byId('logPerformedAt').focus();
}

async function saveMaintenanceLog() {
  const targets = withOtherTarget(formTargets('log'), state.keptMaintLog);
  if (targets.equipment_id === null && targets.storage_unit_id === null) {
    return refuse('assets-select-equipment-storage', null);
  }
  const description = trimmed('logDescription');
  if (description.length < 2) return refuse('assets-description-min-2', null);
  if (byId('logPerformedAt').value === '') return refuse('assets-exec-date', null);
  if (!(await ask(t('assets-ask-save-maint-entry')))) return;
  const kept = state.keptMaintLog;
  const log = {
    equipment_id: targets.equipment_id,
    storage_unit_id: targets.storage_unit_id,
    maintenance_type: byId('logType').value,
    description,
    performed_by: idOrNull('logPerformedBy'),
    performed_at: byId('logPerformedAt').value,
    scheduled_date: kept ? kept.scheduled_date : null,
    next_due_date: kept ? kept.next_due_date : null,
    cost: numberOrNull('logCost'),
    parts_replaced: textOrNull('logPartsReplaced'),
    notes: textOrNull('logNotes'),
  };
  try {
    if (state.editMaintLogId !== 0) await invoke('update_maintenance_log', { log: { id: state.editMaintLogId, ...log } });
    else await invoke('create_maintenance_log', { log });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-maint-entry-saved'));
  clearMaintenanceLogForm();
  await reload(loadMaintenanceLogs);
}

async function deleteMaintenanceLog(l) {
  if (!(await ask(t('assets-ask-delete-maint-entry'), 'Mirelva | Log manutenzioni'))) return;
  try {
    await invoke('delete_maintenance_log', { logId: l.id });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-entry-deleted'));
  await reload(loadMaintenanceLogs);
}

// ------------------------------------------------------------------ SANIFICAZIONI

function drawSanitizationPlans() {
  fill(byId('sanitizationTableBody'), state.sanitizationPlans.map((p) => el('tr', {},
    el('td', {}, referenceLabel(p)),
    el('td', {}, plain(p.name)),
    el('td', {}, label(SANITIZATION_TYPES, p.sanitization_type)),
    el('td', { class: 'right' }, plain(p.interval_days)),
    el('td', {}, plain(p.responsible_name)),
    el('td', {}, plain(p.notes)),
    el('td', {}, yesNo(p.active)),
    actionCells(() => deleteSanitizationPlan(p), () => editSanitizationPlan(p)))));
  markEmpty(byId('sanitizationTableBody'), 'empty-sanitization-plans');
}

function editSanitizationPlan(p) {
  state.editSanPlanId = p.id;
  byId('sanName').value = plain(p.name);
  showTarget('san', p);
  byId('sanType').value = plain(p.sanitization_type);
  byId('sanIntervalDays').value = plain(p.interval_days);
  fillUserSelects(['sanResponsible']);
  chooseKept('sanResponsible', p.responsible_user_id, p.responsible_name);
  byId('sanNotes').value = plain(p.notes);
  setButton('sanAddButton', 'AGGIORNA');
  byId('sanName').focus();
}

function clearSanitizationPlanForm() {
  state.editSanPlanId = 0;
  for (const id of ['sanName', 'sanArea', 'sanIntervalDays', 'sanNotes']) byId(id).value = '';
  byId('sanTargetType').value = 'equipment';
  byId('sanType').value = SANITIZATION_TYPES[0][0];
  fillUserSelects(['sanResponsible']);
  syncTargets('san');
  setButton('sanAddButton', 'AGGIUNGI');
  byId('sanName').focus();
}

async function saveSanitizationPlan() {
  const targets = formTargets('san');
  if (targets.equipment_id === null && targets.storage_unit_id === null && targets.area === null) {
    return refuse('assets-select-equipment-area', null);
  }
  const name = trimmed('sanName');
  if (name.length < 2) return refuse('msg-name-min-2', 'sanName');
  const interval = numberOrNull('sanIntervalDays');
  if (interval === null || !(interval > 0)) return refuse('assets-interval-days-invalid', null);
  if (!(await ask(t('assets-ask-save-sanit-plan')))) return;
  const plan = {
    id: state.editSanPlanId,
    name,
    equipment_id: targets.equipment_id,
    storage_unit_id: targets.storage_unit_id,
    area: targets.area,
    sanitization_type: byId('sanType').value,
    interval_days: interval,
    responsible_user_id: idOrNull('sanResponsible'),
    notes: textOrNull('sanNotes'),
    active: 1,
  };
  try {
    await invoke(state.editSanPlanId === 0 ? 'create_sanitization_plan' : 'update_sanitization_plan', { plan });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-sanit-plan-saved'));
  clearSanitizationPlanForm();
  await reload(loadSanitizationPlans);
}

async function deleteSanitizationPlan(p) {
  if (!(await ask(t('assets-ask-delete-sanit-plan', { name: plain(p.name) }), 'Mirelva | Sanificazioni'))) return;
  try {
    await invoke('delete_sanitization_plan', { planId: p.id });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-plan-deleted'));
  await reload(loadSanitizationPlans);
}

// ------------------------------------------------------------------ LOG SANIFICAZIONI

function outcomeBadge(outcome) {
  const known = outcome !== null && outcome !== undefined && outcome !== ''
    && Object.prototype.hasOwnProperty.call(OUTCOME_CLASSES, outcome);
  if (outcome === null || outcome === undefined || outcome === '') {
    return el('span', { class: 'badge pending' }, 'Da verificare');
  }
  return el('span', { class: 'badge ' + (known ? OUTCOME_CLASSES[outcome] : 'pending') },
    label(SANITIZATION_OUTCOMES, outcome));
}

function problemCell(l) {
  const issues = l.issues || [];
  const open = issues.filter((i) => !i.resolved).length;
  const content = issues.length === 0 ? '—' : [
    String(issues.length),
    open > 0 ? el('span', { class: 'open-issues', title: 'Vedi problemi' }, ' (' + open + ' aperti)') : null,
  ];
  return el('td', { class: 'problems', onclick: () => showSanitizationLog(l) }, content);
}

function drawSanitizationLogs() {
  fill(byId('sanitizationLogTableBody'), state.sanitizationLogs.map((l) => el('tr', {},
    el('td', {}, referenceLabel(l)),
    el('td', {}, label(SANITIZATION_TYPES, l.sanitization_type)),
    el('td', {}, plain(l.performed_by_name)),
    el('td', {}, fmtDate(l.performed_at)),
    el('td', {}, outcomeBadge(l.outcome)),
    problemCell(l),
    actionCells(() => deleteSanitizationLog(l), () => editSanitizationLog(l)))));
  markEmpty(byId('sanitizationLogTableBody'), 'empty-sanitization-logs');
}

function orDash(value) {
  const text = plain(value);
  return text === '' ? '—' : text;
}

function showSanitizationLog(l) {
  const facts = [
    ['Riferimento', referenceLabel(l)],
    ['Piano', orDash(l.plan_name)],
    ['Tipo', label(SANITIZATION_TYPES, l.sanitization_type)],
    ['Operatore', orDash(l.performed_by_name)],
    ['Data esecuzione', orDash(fmtDate(l.performed_at))],
    ['Verificata da', orDash(l.verified_by_name)],
    ['Data verifica', orDash(fmtDate(l.verified_at))],
    ['Esito', outcomeBadge(l.outcome)],
    ['Prodotti usati', orDash(l.products_used)],
    ['Note', orDash(l.notes)],
    ['Prossima scadenza', orDash(fmtDate(l.next_due_date))],
  ];
  const issues = l.issues || [];
  fill(byId('sanLogDetailBody'),
    el('table', { class: 'detail-facts' }, el('tbody', {},
      facts.map(([name, value]) => el('tr', {}, el('th', {}, name), el('td', {}, value))))),
    el('h4', {}, 'PROBLEMI / NON CONFORMITÀ'),
    issues.length === 0
      ? el('p', { class: 'no-issues' }, 'Nessun problema segnalato')
      : el('table', { class: 'standard-table detail-issues' },
        el('thead', {}, el('tr', {}, el('th', {}, 'TIPO'), el('th', {}, 'DESCRIZIONE'), el('th', {}, 'AZIONE'),
          el('th', {}, 'STATO'))),
        el('tbody', {}, issues.map((i) => el('tr', {},
          el('td', {}, orDash(i.issue_type_name)),
          el('td', {}, plain(i.description)),
          el('td', {}, orDash(i.corrective_action)),
          el('td', {}, i.resolved ? 'Risolto' : 'Aperto'))))));
  byId('sanLogDetailModal').classList.add('open');
}

// A problem row of the form; `issue` is a stored problem, or null for a new empty row. The row
// keeps the problem's id and its resolution as stored.
function issueRow(issue) {
  const typeId = issue ? issue.issue_type_id : null;
  const typeSelect = el('select', { class: 'issue-type' }, el('option', { value: '' }, 'Tipo*'),
    state.issueTypes.map((it) => el('option', { value: String(it.id) }, plain(it.name))));
  if (typeId !== null && typeId !== undefined) {
    const value = String(typeId);
    if (!Array.from(typeSelect.options).some((o) => o.value === value)) {
      typeSelect.appendChild(el('option', { value }, plain(issue.issue_type_name) + INACTIVE_MARK));
    }
    typeSelect.value = value;
  }
  const row = el('div', {
    class: 'issue-row',
    dataset: {
      issueId: String(issue ? issue.id : 0),
      wasResolved: issue && issue.resolved ? '1' : '0',
      resolvedBy: issue && issue.resolved_by !== null && issue.resolved_by !== undefined ? String(issue.resolved_by) : '',
      resolvedAt: issue ? plain(issue.resolved_at) : '',
    },
  },
  typeSelect,
  el('input', { type: 'text', class: 'issue-description', maxlength: 255, placeholder: 'Descrizione del problema*',
    value: issue ? plain(issue.description) : '' }),
  el('input', { type: 'text', class: 'issue-action', maxlength: 255, placeholder: 'Azione correttiva',
    value: issue ? plain(issue.corrective_action) : '' }),
  el('label', { class: 'check' }, el('input', { type: 'checkbox', class: 'issue-resolved', checked: Boolean(issue && issue.resolved) }),
    el('span', {}, 'Risolto')),
  el('button', { type: 'button', class: 'issue-remove', title: 'Rimuovi problema', onclick: () => row.remove() }, '✕'));
  return row;
}

function issueRows() {
  return Array.from(byId('logSanIssuesContainer').querySelectorAll('.issue-row'));
}

// The current UTC time to the second, "YYYY-MM-DD HH:MM:SS".
function utcNow() {
  return new Date().toISOString().slice(0, 19).replace('T', ' ');
}

// Checks the problem rows: a wholly empty row is left out; a row with a description and no type,
// or anything but a description, stops the save with the core's own message (its field marked).
// Answers whether every row may be sent.
function checkIssueRows() {
  for (const row of issueRows()) {
    const type = row.querySelector('.issue-type');
    const description = row.querySelector('.issue-description');
    const action = row.querySelector('.issue-action');
    const empty = type.value === '' && description.value.trim() === '' && action.value.trim() === '';
    if (empty) continue;
    if (description.value.trim() === '') {
      red(t('assets-sanit-issue-description'));
      field_alert(description);
      description.focus();
      return false;
    }
    if (type.value === '') {
      red(t('assets-sanit-issue-type'));
      field_alert(type);
      type.focus();
      return false;
    }
  }
  return true;
}

function collectIssues() {
  const out = [];
  for (const row of issueRows()) {
    const typeId = Number(row.querySelector('.issue-type').value) || 0;
    const description = row.querySelector('.issue-description').value.trim();
    if (typeId === 0 || description === '') continue;
    const action = row.querySelector('.issue-action').value.trim();
    const ticked = row.querySelector('.issue-resolved').checked;
    const wasResolved = row.dataset.wasResolved === '1';
    let resolvedBy = null;
    let resolvedAt = null;
    if (ticked && !wasResolved) {
      resolvedBy = state.logged_user ? state.logged_user.id : null;
      resolvedAt = utcNow();
    } else if (ticked) {
      resolvedBy = row.dataset.resolvedBy === '' ? null : Number(row.dataset.resolvedBy);
      resolvedAt = row.dataset.resolvedAt === '' ? null : row.dataset.resolvedAt;
    }
    out.push({
      id: Number(row.dataset.issueId) || 0,
      issue_type_id: typeId,
      description,
      corrective_action: action === '' ? null : action,
      resolved: ticked ? 1 : 0,
      resolved_by: resolvedBy,
      resolved_at: resolvedAt,
    });
  }
  return out;
}

function editSanitizationLog(l) {
  state.editSanLogId = l.id;
  fillPlanSelect();
  chooseKept('logSanPlan', l.sanitization_plan_id, l.plan_name);
  showTarget('logSan', l);
  byId('logSanType').value = plain(l.sanitization_type);
  fillUserSelects(['logSanPerformedBy', 'logSanVerifiedBy']);
  chooseKept('logSanPerformedBy', l.performed_by, l.performed_by_name);
  byId('logSanPerformedAt').value = plain(l.performed_at);
  byId('logSanProductsUsed').value = plain(l.products_used);
  byId('logSanNotes').value = plain(l.notes);
  byId('logSanNextDue').value = plain(l.next_due_date);
  chooseKept('logSanVerifiedBy', l.verified_by, l.verified_by_name);
  byId('logSanVerifiedAt').value = plain(l.verified_at);
  const outcome = byId('logSanOutcome');
  if (l.outcome && !Array.from(outcome.options).some((o) => o.value === l.outcome)) {
    outcome.appendChild(el('option', { value: plain(l.outcome) }, plain(l.outcome)));
  }
  outcome.value = plain(l.outcome);
  fill(byId('logSanIssuesContainer'), (l.issues || []).map((i) => issueRow(i)));
  setButton('logSanAddButton', 'AGGIORNA');
  byId('logSanPerformedAt').focus();
}

function clearSanitizationLogForm() {
  state.editSanLogId = 0;
  for (const id of ['logSanArea', 'logSanPerformedAt', 'logSanProductsUsed', 'logSanNotes', 'logSanNextDue',
    'logSanVerifiedAt']) byId(id).value = '';
  byId('logSanTargetType').value = 'equipment';
  byId('logSanType').value = SANITIZATION_TYPES[0][0];
  fill(byId('logSanOutcome'), emptyOption(), codeOptions(SANITIZATION_OUTCOMES));
  fillUserSelects(['logSanPerformedBy', 'logSanVerifiedBy']);
  fillPlanSelect();
  syncTargets('logSan');
  byId('logSanIssuesContainer').replaceChildren();
  setButton('logSanAddButton', 'SALVA');
  byId('logSanPerformedAt').focus();
}

async function saveSanitizationLog() {
  const targets = formTargets('logSan');
  if (targets.equipment_id === null && targets.storage_unit_id === null && targets.area === null) {
    return refuse('assets-select-equipment-area', null);
  }
  if (byId('logSanPerformedBy').value === '') return refuse('assets-sanit-who', 'logSanPerformedBy');
  if (byId('logSanPerformedAt').value === '') return refuse('assets-sanit-date', 'logSanPerformedAt');
  if (byId('logSanOutcome').value !== '' && byId('logSanVerifiedAt').value === '') {
    return refuse('assets-sanit-verify-date', 'logSanVerifiedAt');
  }
  if (!checkIssueRows()) return;
  if (!(await ask(t('assets-ask-save-sanit')))) return;
  const outcome = byId('logSanOutcome').value;
  const log = {
    id: state.editSanLogId,
    sanitization_plan_id: idOrNull('logSanPlan'),
    equipment_id: targets.equipment_id,
    storage_unit_id: targets.storage_unit_id,
    area: targets.area,
    sanitization_type: byId('logSanType').value,
    performed_by: idOrNull('logSanPerformedBy'),
    performed_at: byId('logSanPerformedAt').value,
    verified_by: idOrNull('logSanVerifiedBy'),
    verified_at: dateOrNull('logSanVerifiedAt'),
    outcome: outcome === '' ? null : outcome,
    products_used: textOrNull('logSanProductsUsed'),
    notes: textOrNull('logSanNotes'),
    next_due_date: dateOrNull('logSanNextDue'),
    issues: collectIssues(),
  };
  try {
    await invoke(state.editSanLogId !== 0 ? 'update_sanitization_log' : 'create_sanitization_log', { log });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-sanit-saved'));
  clearSanitizationLogForm();
  await reload(loadSanitizationLogs);
}

async function deleteSanitizationLog(l) {
  if (!(await ask(t('assets-ask-delete-sanit'), 'Mirelva | Log sanificazioni'))) return;
  try {
    await invoke('delete_sanitization_log', { logId: l.id });
  } catch (err) {
    failed(err);
    return;
  }
  green(t('assets-entry-deleted'));
  await reload(loadSanitizationLogs);
}
