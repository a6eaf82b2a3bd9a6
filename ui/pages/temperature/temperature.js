// The temperature page: readings of the storage units (new reading and list), incidents of a
// unit with their corrective action on the lots stored there (new incident, its edit mode and
// the list with its detail overlay), and the two print windows of the incidents. Every text
// read from the core enters the page as text (scripts/dom.js), never as markup.
// Its modules: readings.js, incident-form.js and incident-list.js, with what they share in
// common.js.
import { invoke } from '../../scripts/invoke.js';
import { el, fill, byId, plain, removeDotFromNumberField } from '../../scripts/dom.js';
import { nowYMDHM } from '../../scripts/format.js';
import { choiceNote } from '../../scripts/empty-state.js';
import { reload, tabs, userName, state } from './common.js';
import { bindAnomalyForm } from './incident-form.js';
import { bindAnomalyList, loadAnomalies } from './incident-list.js';
import { loadChecks, bindChecks } from './readings.js';

export async function init() {
  reload.anomalies = loadAnomalies;
  Object.assign(state, {
    user: null, companies: [], units: [], checks: [], checksLoaded: false, anomalies: [], editCheckId: 0,
    editCheckRecorderId: 0,
    editAnomalyId: 0, lots: [], wastes: [], singleLot: null, shownAnomaly: null,
  });

  state.user = await invoke('get_logged_user');
  byId('checkOperator').value = userName(state.user);
  byId('anomalyOperator').value = userName(state.user);
  byId('checkDate').value = nowYMDHM();
  byId('anomalyDate').value = nowYMDHM();
  state.companies = await invoke('get_companies');
  bindTabs();
  byId('checkDevice').focus();
  bindChecks();
  bindAnomalyForm();
  bindAnomalyList();
  for (const field of document.querySelectorAll('.no-decimals')) removeDotFromNumberField(field);

  await loadUnits();
  await Promise.all([loadChecks(), loadAnomalies()]);
  // The heading of the tab open now: the user may have chosen another one meanwhile.
  const open = tabs.button(tabs.current());
  byId('page_title').textContent = (open || byId('defaultOpen')).textContent.trim();
}

async function loadUnits() {
  state.units = await invoke('get_storage_units');
  fill(byId('storageUnitsList'), state.units.map((u) => el('option', { value: plain(u.name) })));
  const toDevices = { page: 'assets', tab: 'storage', label: 'go-storage-units' };
  choiceNote(byId('checkDevice'), state.units.length, 'missing-storage-units', toDevices);
  choiceNote(byId('anomalyDevice'), state.units.length, 'missing-storage-units', toDevices);
}

function bindTabs() {
  tabs.bind();
  tabs.hideAll();
  byId('newCheck').style.display = 'block';
}
