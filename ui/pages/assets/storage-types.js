// STORAGE TYPES: the kinds of storage unit.
import { invoke } from '../../scripts/utils.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCells, ask, failed, green, refuse, reload, setButton, state, trimmed } from './common.js';
import { drawDeviceTypeBoxes } from './storage.js';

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
