// LOG MANUTENZIONI: the maintenance performed.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { fmtDate, fmtMoney } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCells, chooseKept, failureText, idOrNull, label, MAINTENANCE_TYPES, numberOrNull, referenceLabel, reload, setButton, state, textOrNull, trimmed } from './common.js';
import { otherTarget, withOtherTarget } from './maintenance.js';
import { fillUserSelects, formTargets, showTarget, syncTargets } from './selects.js';
import { notify } from '../../scripts/notify.js';

export async function loadMaintenanceLogs() {
  state.maintenanceLogs = await invoke('get_maintenance_logs');
  drawMaintenanceLogs();
}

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

export async function saveMaintenanceLog() {
  const targets = withOtherTarget(formTargets('log'), state.keptMaintLog);
  if (targets.equipment_id === null && targets.storage_unit_id === null) {
    return notify.error(t('assets-select-equipment-storage'), { field: byId(null) });
  }
  const description = trimmed('logDescription');
  if (description.length < 2) return notify.error(t('assets-description-min-2'), { field: byId(null) });
  if (byId('logPerformedAt').value === '') return notify.error(t('assets-exec-date'), { field: byId(null) });
  if (!(await notify.confirm(t('assets-ask-save-maint-entry')))) return;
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
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-maint-entry-saved'));
  clearMaintenanceLogForm();
  await reload(loadMaintenanceLogs);
}

async function deleteMaintenanceLog(l) {
  if (!(await notify.confirm(t('assets-ask-delete-maint-entry'), { title: 'Mirelva | Log manutenzioni' }))) return;
  try {
    await invoke('delete_maintenance_log', { logId: l.id });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-entry-deleted'));
  await reload(loadMaintenanceLogs);
}
