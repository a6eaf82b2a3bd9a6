// MANUTENZIONE: the maintenance plans of equipment and storage units.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCells, chooseKept, failureText, idOrNull, label, MAINTENANCE_TYPES, numberOrNull, referenceLabel, reload, setButton, state, textOrNull, yesNo } from './common.js';
import { fillUserSelects, formTargets, recordTarget, showTarget, syncTargets } from './selects.js';
import { notify } from '../../scripts/notify.js';

export async function loadMaintenancePlans() {
  state.maintenancePlans = await invoke('get_maintenance_plans');
  drawMaintenancePlans();
}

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
export function otherTarget(r) {
  const target = recordTarget(r);
  if (target === 'equipment' && r.storage_unit_id !== null && r.storage_unit_id !== undefined) {
    return { storage_unit_id: r.storage_unit_id };
  }
  return null;
}

export function withOtherTarget(targets, kept) {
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

export async function saveMaintenancePlan() {
  const targets = withOtherTarget(formTargets('maint'), state.keptMaintPlan);
  if (targets.equipment_id === null && targets.storage_unit_id === null) {
    return notify.error(t('assets-select-equipment-storage'), { field: byId(null) });
  }
  const interval = numberOrNull('maintIntervalDays');
  if (interval === null || !(interval > 0)) return notify.error(t('assets-interval-days-invalid'), { field: byId(null) });
  if (!(await notify.confirm(t('assets-ask-save-maint-plan')))) return;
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
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-maint-plan-saved'));
  clearMaintenancePlanForm();
  await reload(loadMaintenancePlans);
}

async function deleteMaintenancePlan(p) {
  if (!(await notify.confirm(t('assets-ask-delete-maint-plan'), { title: 'Mirelva | Manutenzioni' }))) return;
  try {
    await invoke('delete_maintenance_plan', { planId: p.id });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-plan-deleted'));
  await reload(loadMaintenancePlans);
}
