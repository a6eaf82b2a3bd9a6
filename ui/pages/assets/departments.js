// REPARTI: the departments.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCells, failureText, reload, setButton, state, textOrNull, trimmed, yesNo } from './common.js';
import { fillDepartmentSelect } from './selects.js';
import { notify } from '../../scripts/notify.js';

export async function loadDepartments() {
  state.departments = await invoke('get_departments');
  drawDepartments();
  fillDepartmentSelect();
}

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

export async function saveDepartment() {
  const code = trimmed('departmentCode');
  const name = trimmed('departmentName');
  if (code.length < 2) return notify.error(t('msg-code-min-2'), { field: byId('departmentCode') });
  if (name.length < 2) return notify.error(t('msg-denominazione-min-2'), { field: byId('departmentName') });
  if (!(await notify.confirm(t('assets-ask-save-department')))) return;
  const department = { code, name, description: textOrNull('departmentDescription') };
  const editing = state.editDepartmentId !== 0;
  try {
    if (editing) await invoke('update_department', { department: { id: state.editDepartmentId, ...department, active: 1 } });
    else await invoke('create_department', { department });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-department-saved'));
  clearDepartmentForm();
  await reload(loadDepartments);
}

async function deleteDepartment(d) {
  if (!(await notify.confirm(t('assets-ask-delete-department', { name: plain(d.name) }), { title: 'Mirelva | Reparti' }))) return;
  try {
    await invoke('delete_department', { departmentId: d.id });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-department-deleted'));
  await reload(loadDepartments);
}
