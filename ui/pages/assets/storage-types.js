// STORAGE TYPES: the kinds of storage unit.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCells, failureText, reload, setButton, state, trimmed } from './common.js';
import { drawDeviceTypeBoxes } from './storage.js';
import { notify } from '../../scripts/notify.js';

export async function loadStorageTypes() {
  state.storageTypes = await invoke('get_all_storage_types');
  drawStorageTypes();
}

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

export async function saveStorageType() {
  const name = trimmed('storageTypeName');
  if (name.length < 2) return notify.error(t('msg-denominazione-min-2'), { field: byId('storageTypeName') });
  if (!(await notify.confirm(t('assets-ask-save-type')))) return;
  try {
    if (state.editStorageTypeId !== 0) {
      await invoke('update_storage_type', { data: { id: state.editStorageTypeId, name } });
    } else {
      await invoke('create_storage_type', { data: { name } });
    }
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-type-saved'));
  clearStorageTypeForm();
  await reload(loadStorageTypes);
}

async function deleteStorageType(s) {
  if (!(await notify.confirm(t('assets-ask-delete-type', { name: plain(s.name) }), { title: 'Mirelva | Storage Types' }))) return;
  try {
    await invoke('delete_storage_type', { id: Number(s.id) });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-type-deleted'));
  await reload(loadStorageTypes);
}
