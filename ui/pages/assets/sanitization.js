// SANIFICAZIONI: the sanitization plans.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCells, chooseKept, failureText, idOrNull, label, numberOrNull, referenceLabel, reload, SANITIZATION_TYPES, setButton, state, textOrNull, trimmed, yesNo } from './common.js';
import { fillPlanSelect, fillUserSelects, formTargets, showTarget, syncTargets } from './selects.js';
import { notify } from '../../scripts/notify.js';

export async function loadSanitizationPlans() {
  state.sanitizationPlans = await invoke('get_sanitization_plans');
  drawSanitizationPlans();
  fillPlanSelect();
}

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

export async function saveSanitizationPlan() {
  const targets = formTargets('san');
  if (targets.equipment_id === null && targets.storage_unit_id === null && targets.area === null) {
    return notify.error(t('assets-select-equipment-area'), { field: byId(null) });
  }
  const name = trimmed('sanName');
  if (name.length < 2) return notify.error(t('msg-name-min-2'), { field: byId('sanName') });
  const interval = numberOrNull('sanIntervalDays');
  if (interval === null || !(interval > 0)) return notify.error(t('assets-interval-days-invalid'), { field: byId(null) });
  if (!(await notify.confirm(t('assets-ask-save-sanit-plan')))) return;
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
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-sanit-plan-saved'));
  clearSanitizationPlanForm();
  await reload(loadSanitizationPlans);
}

async function deleteSanitizationPlan(p) {
  if (!(await notify.confirm(t('assets-ask-delete-sanit-plan', { name: plain(p.name) }), { title: 'Mirelva | Sanificazioni' }))) return;
  try {
    await invoke('delete_sanitization_plan', { planId: p.id });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-plan-deleted'));
  await reload(loadSanitizationPlans);
}
