// The assets page: departments, equipment, storage types and storage units, maintenance plans
// and performed maintenance, sanitization plans and performed sanitizations with the problems
// found, in eight tabs, a module each; what they share is in common.js and selects.js. Every tab
// is a form above a list; the lists are redrawn from the answers of the list commands after each
// write. Every value read from the core (names, notes, codes, the core's messages inside
// translated texts) enters the page as text or as a field's value (scripts/dom.js).
import { invoke } from '../../scripts/invoke.js';
import { bindDialog } from '../../scripts/dialog.js';
import { byId, removeDotFromNumberField } from '../../scripts/dom.js';
import { pageTabs } from '../../scripts/tabs.js';
import { state, TARGET_FORMS } from './common.js';
import { loadDepartments, saveDepartment } from './departments.js';
import { loadEquipment, saveEquipment } from './equipment.js';
import { loadMaintenanceLogs, saveMaintenanceLog } from './maintenance-log.js';
import { loadMaintenancePlans, saveMaintenancePlan } from './maintenance.js';
import { clearSanitizationLogForm, issueRow, loadSanitizationLogs, saveSanitizationLog } from './sanitization-log.js';
import { loadSanitizationPlans, saveSanitizationPlan } from './sanitization.js';
import { fillFixedSelects, fillListSelects, fillUserSelects, syncTargets } from './selects.js';
import { loadStorageTypes, saveStorageType } from './storage-types.js';
import { loadDevices, saveDevice } from './storage.js';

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
  tabs.bind();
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

async function loadUsers() {
  state.users = await invoke('get_users');
  fillUserSelects();
}

async function loadIssueTypes() {
  state.issueTypes = await invoke('get_issue_types');
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  opened: (section) => {
    if (TAB_TARGETS[section]) syncTargets(TAB_TARGETS[section]);
    byId(TAB_FOCUS[section]).focus();
  },
});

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
