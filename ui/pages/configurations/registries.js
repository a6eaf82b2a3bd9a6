// MISURE, ALLERGENI and PROBLEMI: units of measure, the allergen catalogue (read only), issue
// categories and issue types.
import { invoke } from '../../scripts/invoke.js';
import { t, codeText, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { textLength } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';

let units = [];
let categories = [];
let editedCategoryId = 0;
let editedTypeId = 0;

function trashCell(onclick) {
  return el('td', { class: 'action not-print', title: 'DELETE', onclick }, actionButton('DELETE', 'fa-trash'));
}
function editCell(onclick) {
  return el('td', { class: 'action not-print', title: 'EDIT', onclick }, actionButton('EDIT', 'fa-edit'));
}

// Attaches the add and save buttons (once per page).
export function initRegistries() {
  units = [];
  categories = [];
  editedCategoryId = 0;
  editedTypeId = 0;
  byId('umAddButton').addEventListener('click', addUnit);
  byId('issue-category-add-button').addEventListener('click', saveIssueCategory);
  byId('issue-type-add-button').addEventListener('click', saveIssueType);
}

// ------------------------------------------------------------------ units

export async function loadUnits() {
  let list;
  try {
    list = await invoke('get_units_of_measure');
  } catch (err) {
    console.error('Errore caricamento unità di misura:', err);
    return;
  }
  units = Array.isArray(list) ? list : [];
  byId('unitsTableBody').replaceChildren(...units.map((u) =>
    el('tr', {},
      el('td', { class: 'right not-print' }, plain(u.id)),
      el('td', {}, plain(u.name)),
      el('td', { class: 'centre' }, plain(u.symbol)),
      el('td', {}, codeText('unit-type', plain(u.unit_type))),
      trashCell(() => deleteUnit(u)),
    )));
  markEmpty(byId('unitsTableBody'), 'empty-units');
}

let addingUnit = false;
async function addUnit() {
  if (addingUnit) return;
  const nameField = byId('umName');
  const symbolField = byId('umSymbol');
  const name = nameField.value.trim();
  const symbol = symbolField.value.trim();
  // A one-letter symbol is a real unit ("g", "l", "m"); only a symbol already listed (in any
  // case) is refused, so "g" may stand beside "kg".
  if (textLength(name) < 3 || textLength(symbol) < 1) return notify.error(t('configurations-um-name-symbol'), { field: nameField });
  if (units.some((u) => plain(u.name).toLowerCase() === name.toLowerCase())) return notify.error(t('configurations-um-exists-name'), { field: nameField });
  if (units.some((u) => plain(u.symbol).toLowerCase() === symbol.toLowerCase())) return notify.error(t('configurations-um-exists-symbol'), { field: symbolField });
  addingUnit = true;
  try {
    if (!(await notify.confirm(t('configurations-save-confirm'), { title: t('configurations-title-measures') }))) return;
    await invoke('create_unit_of_measure', {
      unitOfMeasure: { id: 0, code: '', name, symbol, unit_type: byId('umType').value },
    });
    notify.success(t('configurations-um-added'));
    await loadUnits();
    nameField.value = '';
    symbolField.value = '';
    nameField.focus();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  } finally {
    addingUnit = false;
  }
}

async function deleteUnit(u) {
  if (!(await notify.confirm(t('configurations-delete-um-confirm', { name: plain(u.name) }), { title: t('configurations-title-measures') }))) return;
  try {
    await invoke('delete_unit_of_measure', { unitId: Number(u.id) });
    notify.success(t('configurations-um-removed'));
    await loadUnits();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}

// ------------------------------------------------------------------ allergens

export async function loadAllergens() {
  let list;
  try {
    list = await invoke('get_allergens');
  } catch (err) {
    console.error('Errore caricamento allergeni:', err);
    return;
  }
  byId('allergensTableBody').replaceChildren(...(Array.isArray(list) ? list : []).map((a) =>
    el('tr', {},
      el('td', { class: 'right' }, plain(a.id)),
      el('td', {}, plain(a.name)),
      el('td', {}, plain(a.category)),
      el('td', {}, plain(a.note)),
    )));
  markEmpty(byId('allergensTableBody'), 'empty-allergens');
}

// ------------------------------------------------------------------ issue categories

export async function loadIssueCategories() {
  try {
    const list = await invoke('get_issue_categories');
    categories = Array.isArray(list) ? list : [];
  } catch (err) {
    notify.error(t('configurations-issue-cat-load', { msg: errorText(err) }));
    return;
  }
  byId('issueCategoriesTableBody').replaceChildren(...categories.map((c) =>
    el('tr', {},
      el('td', {}, plain(c.code)),
      el('td', {}, plain(c.name)),
      el('td', {}, plain(c.description)),
      trashCell(() => deleteIssueCategory(c)),
      editCell(() => editIssueCategory(c)),
    )));
  markEmpty(byId('issueCategoriesTableBody'), 'empty-issue-categories');
  byId('issue-category-list').replaceChildren(...categories.map((c) =>
    el('option', { value: plain(c.name), dataset: { id: String(c.id), code: plain(c.code) } })));
}

function clearCategoryForm() {
  for (const id of ['issue-category-code', 'issue-category-name', 'issue-category-descrption']) byId(id).value = '';
  editedCategoryId = 0;
  byId('issue-category-add-button').textContent = 'AGGIUNGI';
}

function editIssueCategory(c) {
  byId('issue-category-code').value = plain(c.code);
  byId('issue-category-name').value = plain(c.name);
  byId('issue-category-descrption').value = plain(c.description);
  editedCategoryId = c.id;
  byId('issue-category-add-button').textContent = 'AGGIORNA';
  byId('issue-category-code').focus();
}

let savingCategory = false;
async function saveIssueCategory() {
  if (savingCategory) return;
  const codeField = byId('issue-category-code');
  const nameField = byId('issue-category-name');
  const code = codeField.value.trim();
  const name = nameField.value.trim();
  const description = byId('issue-category-descrption').value.trim();
  if (textLength(code) < 2) return notify.error(t('msg-code-min-2'), { field: codeField });
  if (textLength(name) < 2) return notify.error(t('msg-denominazione-min-2'), { field: nameField });
  savingCategory = true;
  try {
    if (!(await notify.confirm(t('configurations-save-issue-cat-confirm')))) return;
    const category = { code, name, description: description || null };
    if (editedCategoryId) await invoke('update_issue_category', { category: { ...category, id: editedCategoryId, active: 1 } });
    else await invoke('create_issue_category', { category });
    notify.success(t('configurations-issue-cat-saved'));
    clearCategoryForm();
    await loadIssueCategories();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  } finally {
    savingCategory = false;
  }
}

async function deleteIssueCategory(c) {
  if (!(await notify.confirm(t('configurations-delete-cat-confirm', { name: plain(c.name) }), { title: t('configurations-title-issue-categories') }))) return;
  try {
    await invoke('delete_issue_category', { categoryId: Number(c.id) });
    notify.success(t('configurations-issue-cat-deleted'));
    await loadIssueCategories();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}

// ------------------------------------------------------------------ issue types

export async function loadIssueTypes() {
  let types;
  try {
    const list = await invoke('get_issue_types');
    types = Array.isArray(list) ? list : [];
    const cats = await invoke('get_issue_categories');
    categories = Array.isArray(cats) ? cats : categories;
  } catch (err) {
    notify.error(t('configurations-issue-type-load', { msg: errorText(err) }));
    return;
  }
  byId('issueTypesTableBody').replaceChildren(...types.map((ty) =>
    el('tr', {},
      el('td', {}, plain(ty.code)),
      el('td', {}, plain(ty.name)),
      el('td', {}, plain(ty.description)),
      trashCell(() => deleteIssueType(ty)),
      editCell(() => editIssueType(ty)),
    )));
  markEmpty(byId('issueTypesTableBody'), 'empty-issue-types');
}

function clearTypeForm() {
  for (const id of ['issue-type-category', 'issue-type-code', 'issue-type-name', 'issue-type-descrption']) byId(id).value = '';
  editedTypeId = 0;
  byId('issue-type-add-button').textContent = 'AGGIUNGI';
}

function editIssueType(ty) {
  const category = categories.find((c) => c.id === ty.issue_category_id);
  byId('issue-type-category').value = category ? plain(category.name) : '';
  byId('issue-type-code').value = plain(ty.code);
  byId('issue-type-name').value = plain(ty.name);
  byId('issue-type-descrption').value = plain(ty.description);
  editedTypeId = ty.id;
  byId('issue-type-add-button').textContent = 'AGGIORNA';
  byId('issue-type-category').focus();
}

let savingType = false;
async function saveIssueType() {
  if (savingType) return;
  const categoryField = byId('issue-type-category');
  const codeField = byId('issue-type-code');
  const nameField = byId('issue-type-name');
  const categoryName = categoryField.value.trim();
  const code = codeField.value.trim();
  const name = nameField.value.trim();
  const description = byId('issue-type-descrption').value.trim();
  const option = Array.from(byId('issue-category-list').options).find((o) => o.value === categoryName);
  if (!option) return notify.error(t('configurations-issue-type-select-cat'), { field: categoryField });
  if (textLength(code) < 2) return notify.error(t('msg-code-min-2'), { field: codeField });
  if (textLength(name) < 2) return notify.error(t('msg-denominazione-min-2'), { field: nameField });
  savingType = true;
  try {
    if (!(await notify.confirm(t('configurations-save-issue-type-confirm')))) return;
    const issueType = {
      issue_category_id: Number(option.dataset.id), code, name, description: description || null, severity_default: null,
    };
    if (editedTypeId) await invoke('update_issue_type', { issueType: { ...issueType, id: editedTypeId, active: 1 } });
    else await invoke('create_issue_type', { issueType });
    notify.success(t('configurations-issue-type-saved'));
    clearTypeForm();
    await loadIssueTypes();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  } finally {
    savingType = false;
  }
}

async function deleteIssueType(ty) {
  if (!(await notify.confirm(t('configurations-delete-type-confirm', { name: plain(ty.name) }), { title: t('configurations-title-issue-types') }))) return;
  try {
    await invoke('delete_issue_type', { issueTypeId: Number(ty.id) });
    notify.success(t('configurations-issue-type-deleted'));
    await loadIssueTypes();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}
