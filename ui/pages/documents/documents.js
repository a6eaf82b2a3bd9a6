// The documents page: the document categories (first tab) and the register of documents with
// their files and their references to records (second tab). Every text read from the core
// enters the page as text (scripts/dom.js), never as markup.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { textLength } from '../../scripts/format.js';
import { actionButton } from '../../scripts/row-actions.js';
import { choiceNote, emptyChoice, markEmpty } from '../../scripts/empty-state.js';
import { pageTabs } from '../../scripts/tabs.js';

const REFERENCE_KINDS = [
  { value: 'delivery_control_issues', label: 'Non conformità (NC)', list: 'ncs', prefix: 'NC' },
  { value: 'lots', label: 'Lotto', list: 'lots', prefix: 'Lotto' },
  { value: 'temperature_incidents', label: 'Anomalia temperatura', list: 'temperature_incidents', prefix: 'Anomalia' },
];

const state = {
  categories: [],
  documents: [],
  refOptions: { ncs: [], lots: [], temperature_incidents: [] },
  logged_user: null,
  editCategoryId: 0,
  editDocumentId: 0,
  selectedFilePath: '',
  selectedFileName: '',
};

function actionCell(icon, title, onclick) {
  return el('td', { class: 'action not-print', title, onclick }, actionButton(title, icon));
}

export async function init() {
  state.categories = [];
  state.documents = [];
  state.refOptions = { ncs: [], lots: [], temperature_incidents: [] };
  state.logged_user = null;
  state.editCategoryId = 0;
  state.editDocumentId = 0;
  state.selectedFilePath = '';
  state.selectedFileName = '';

  state.logged_user = await invoke('get_logged_user');
  bindTabs();
  bindCategoryForm();
  bindDocumentForm();
  await Promise.all([loadCategories(), loadDocuments(), loadReferenceOptions()]);
  byId('page_title').textContent = 'DOCUMENTI E ALLEGATI';
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  opened: (name) => byId(name === 'categories' ? 'categoryCode' : 'docTitle').focus(),
});

function bindTabs() {
  tabs.bind();
  byId('categories').style.display = 'block';
  byId('documents').style.display = 'none';
}

// ------------------------------------------------------------------ categories

async function loadCategories() {
  state.categories = await invoke('get_document_categories');
  fill(byId('categoriesTableBody'), state.categories.map((c) =>
    el('tr', {},
      el('td', {}, plain(c.code)),
      el('td', {}, plain(c.name)),
      el('td', {}, plain(c.description)),
      el('td', { class: 'centre' }, plain(c.sort_order)),
      el('td', { class: 'centre' }, c.active ? 'Sì' : 'No'),
      actionCell('fa-trash', 'DELETE', () => deleteCategory(c)),
      actionCell('fa-edit', 'EDIT', () => editCategory(c)),
    )));
  markEmpty(byId('categoriesTableBody'), 'empty-document-categories');
  const select = byId('docCategory');
  const chosen = select.value;
  fill(select,
    emptyChoice(),
    state.categories.filter((c) => c.active).map((c) => el('option', { value: String(c.id) }, plain(c.name))));
  select.value = chosen;
  choiceNote(select, state.categories.filter((c) => c.active).length, 'missing-document-categories',
    { page: 'documents', tab: 'categories', label: 'go-document-categories' });
}

function bindCategoryForm() {
  byId('categoryAddButton').addEventListener('click', saveCategory);
  resetCategoryForm();
}

function resetCategoryForm() {
  state.editCategoryId = 0;
  byId('categoryCode').value = '';
  byId('categoryName').value = '';
  byId('categoryDescription').value = '';
  byId('categorySortOrder').value = '0';
  byId('categoryAddButton').textContent = 'AGGIUNGI';
}

function editCategory(c) {
  state.editCategoryId = c.id;
  byId('categoryCode').value = plain(c.code);
  byId('categoryName').value = plain(c.name);
  byId('categoryDescription').value = plain(c.description);
  byId('categorySortOrder').value = plain(c.sort_order);
  byId('categoryAddButton').textContent = 'AGGIORNA';
  byId('categoryCode').focus();
}

let savingCategory = false;
async function saveCategory() {
  if (savingCategory) return;
  const code = byId('categoryCode').value.trim();
  const name = byId('categoryName').value.trim();
  if (textLength(code) < 2) return notify.error(t('msg-code-min-2'), { field: byId('categoryCode') });
  if (textLength(name) < 2) return notify.error(t('msg-denominazione-min-2'), { field: byId('categoryName') });
  savingCategory = true;
  try {
    if (!(await notify.confirm(t('documents-ask-save-category')))) return;
    const description = byId('categoryDescription').value.trim();
    const order = Number.parseInt(byId('categorySortOrder').value, 10);
    const category = {
      code,
      name,
      description: description === '' ? null : description,
      sort_order: Number.isFinite(order) ? order : 0,
    };
    if (state.editCategoryId === 0) {
      await invoke('create_document_category', { category });
    } else {
      await invoke('update_document_category', { category: { id: state.editCategoryId, ...category, active: 1 } });
    }
    notify.success(t('documents-category-saved'));
    resetCategoryForm();
    await loadCategories();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  } finally {
    savingCategory = false;
  }
}

async function deleteCategory(c) {
  try {
    if (!(await notify.confirm(t('documents-ask-delete-category', { name: plain(c.name) }), { title: 'Mirelva | Categorie' }))) return;
    await invoke('delete_document_category', { categoryId: c.id });
    notify.success(t('documents-category-deleted'));
    await loadCategories();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}

// ------------------------------------------------------------------ reference options

function kindOf(value) {
  return REFERENCE_KINDS.find((k) => k.value === value);
}

async function loadReferenceOptions() {
  const options = await invoke('get_document_reference_options');
  state.refOptions = {
    ncs: (options && options.ncs) || [],
    lots: (options && options.lots) || [],
    temperature_incidents: (options && options.temperature_incidents) || [],
  };
  fill(byId('docRefType'),
    emptyChoice(),
    REFERENCE_KINDS.map((k) => el('option', { value: k.value }, k.label)));
  fillRefItems();
}

function fillRefItems() {
  const kind = kindOf(byId('docRefType').value);
  const list = kind ? state.refOptions[kind.list] : [];
  fill(byId('docRefItem'),
    emptyChoice(),
    list.map((o) => el('option', { value: String(o.id) }, plain(o.label))));
}

function showReferenceChoices(visible) {
  for (const id of ['docRefTypeField', 'docRefItemField']) byId(id).style.display = visible ? '' : 'none';
}

// ------------------------------------------------------------------ documents

// The full path shown in the FILE column: the stored path, joined with the name when the
// name is not its last component.
export function fullPath(filePath, fileName) {
  const path = plain(filePath);
  const name = plain(fileName);
  if (name === '') return path;
  if (path === '') return name;
  const trimmed = path.replace(/[\\/]+$/, '');
  const last = trimmed.split(/[\\/]/).pop();
  return last === name ? trimmed : trimmed + '/' + name;
}

function referenceText(d) {
  if (!d.reference_table || d.reference_id === null || d.reference_id === undefined) return '';
  const kind = kindOf(d.reference_table);
  if (!kind) return `${d.reference_table} #${d.reference_id}`;
  const option = state.refOptions[kind.list].find((o) => o.id === d.reference_id);
  if (option) return `${kind.prefix}: ${plain(option.label)}`;
  // A lot no longer offered (used up, blocked, recalled) is still named: the list labels it.
  const label = plain(d.reference_label);
  return label !== '' ? `${kind.prefix}: ${label}` : `${kind.prefix} #${d.reference_id}`;
}

async function loadDocuments() {
  state.documents = await invoke('get_documents');
  fill(byId('documentsTableBody'), state.documents.map((d) => {
    // The list shows the file's name; the full stored path stays in the tooltip.
    const path = fullPath(d.file_path, d.file_name);
    const shown = plain(d.file_name) || path.split(/[\\/]/).pop();
    return el('tr', {},
      el('td', {}, plain(d.title)),
      el('td', {}, plain(d.category_name)),
      el('td', { class: 'file-link', title: 'Clicca per aprire: ' + path, onclick: () => openFile(d.file_path) }, shown),
      el('td', {}, referenceText(d)),
      d.file_exists ? el('td', { class: 'file-ok' }, 'OK') : el('td', { class: 'file-missing' }, 'MANCANTE'),
      actionCell('fa-trash', 'DELETE', () => deleteDocument(d)),
      actionCell('fa-edit', 'EDIT', () => editDocument(d)),
    );
  }));
  markEmpty(byId('documentsTableBody'), 'empty-documents');
}

async function openFile(path) {
  if (!path) return;
  try {
    await window.mirelva.opener.openPath(path);
  } catch (err) {
    console.error('Apertura documento fallita:', err);
    notify.error(t('documents-file-open-error', { path }));
  }
}

function bindDocumentForm() {
  byId('docFileButton').addEventListener('click', chooseFile);
  byId('docAddButton').addEventListener('click', saveDocument);
  byId('docCancelButton').addEventListener('click', resetDocumentForm);
  byId('docRefType').addEventListener('change', fillRefItems);
  byId('docIsReferenced').addEventListener('change', () => {
    const ticked = byId('docIsReferenced').checked;
    showReferenceChoices(ticked);
    if (!ticked) {
      byId('docRefType').value = '';
      fillRefItems();
    }
  });
  showReferenceChoices(false);
}

async function chooseFile() {
  try {
    const picked = await window.mirelva.dialog.open({ multiple: false, directory: false, title: 'Seleziona il documento' });
    if (picked === null || picked === undefined) return;
    const path = String(Array.isArray(picked) ? picked[0] : picked);
    state.selectedFilePath = path;
    state.selectedFileName = path.split(/[\\/]/).pop();
    byId('docFileDisplay').value = path;
  } catch (err) {
    notify.error(t('documents-file-select-error', { msg: errorText(err) }));
  }
}

function resetDocumentForm() {
  state.editDocumentId = 0;
  state.selectedFilePath = '';
  state.selectedFileName = '';
  for (const id of ['docTitle', 'docFileDisplay', 'docIssueDate', 'docExpiryDate', 'docIssuer', 'docDescription'])
    byId(id).value = '';
  byId('docCategory').value = '';
  byId('docIsReferenced').checked = false;
  byId('docRefType').value = '';
  fillRefItems();
  showReferenceChoices(false);
  byId('docAddButton').textContent = 'SALVA';
  byId('docTitle').focus();
}

function editDocument(d) {
  state.editDocumentId = d.id;
  byId('docTitle').value = plain(d.title);
  byId('docCategory').value = String(d.category_id);
  byId('docIssueDate').value = plain(d.issue_date);
  byId('docExpiryDate').value = plain(d.expiry_date);
  byId('docIssuer').value = plain(d.issuer_name);
  byId('docDescription').value = plain(d.description);
  state.selectedFilePath = plain(d.file_path);
  state.selectedFileName = plain(d.file_name);
  byId('docFileDisplay').value = state.selectedFilePath;
  const referenced = Boolean(d.reference_table) && d.reference_id !== null && d.reference_id !== undefined;
  byId('docIsReferenced').checked = referenced;
  showReferenceChoices(referenced);
  if (referenced) {
    byId('docRefType').value = d.reference_table;
    fillRefItems();
    const item = byId('docRefItem');
    const id = String(d.reference_id);
    if (!Array.from(item.options).some((o) => o.value === id)) item.appendChild(el('option', { value: id }, '#' + id));
    item.value = id;
  } else {
    byId('docRefType').value = '';
    fillRefItems();
  }
  byId('docAddButton').textContent = 'AGGIORNA';
  byId('docTitle').focus();
}

function nullIfEmpty(text) {
  return text === '' ? null : text;
}

let savingDocument = false;
async function saveDocument() {
  if (savingDocument) return;
  const title = byId('docTitle').value.trim();
  if (textLength(title) < 2) return notify.error(t('documents-title-min-2'), { field: byId('docTitle') });
  const categoryId = Number(byId('docCategory').value) || 0;
  if (categoryId === 0) return notify.error(t('documents-select-category'), { field: byId('docCategory') });
  if (state.selectedFilePath === '') return notify.error(t('documents-select-file'), { field: byId('docFileButton') });
  let referenceTable = null;
  let referenceId = null;
  if (byId('docIsReferenced').checked) {
    referenceTable = nullIfEmpty(byId('docRefType').value);
    const item = byId('docRefItem').value;
    referenceId = item === '' ? null : Number(item);
  }
  savingDocument = true;
  try {
    if (!(await notify.confirm(t('documents-ask-save-doc')))) return;
    const payload = {
      category_id: categoryId,
      title,
      description: nullIfEmpty(byId('docDescription').value.trim()),
      file_name: state.selectedFileName,
      file_path: state.selectedFilePath,
      issue_date: nullIfEmpty(byId('docIssueDate').value),
      expiry_date: nullIfEmpty(byId('docExpiryDate').value),
      issuer_name: nullIfEmpty(byId('docIssuer').value.trim()),
      reference_table: referenceTable,
      reference_id: referenceId,
    };
    if (state.editDocumentId === 0) await invoke('create_document', { document: payload });
    else await invoke('update_document', { document: { id: state.editDocumentId, ...payload, active: 1 } });
    notify.success(t('documents-doc-saved'));
    resetDocumentForm();
    await loadDocuments();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  } finally {
    savingDocument = false;
  }
}

async function deleteDocument(d) {
  try {
    if (!(await notify.confirm(t('documents-ask-delete-doc', { title: plain(d.title) }), { title: 'Mirelva | Documenti' }))) return;
    await invoke('delete_document', { documentId: Number(d.id) });
    notify.success(t('documents-doc-deleted'));
    await loadDocuments();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}
