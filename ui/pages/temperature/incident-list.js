// The incident list (ELENCO ANOMALIE) with its detail overlay, and the two print windows of the
// incidents (one incident, the whole list).
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { bindDialog } from '../../scripts/dialog.js';
import { notify } from '../../scripts/notify.js';
import { el, fill, byId, plain, filterTable } from '../../scripts/dom.js';
import { readiness, sleep } from '../../scripts/print-window.js';
import { fmtQty, fmtTemp } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { descriptionText, actionCell, printable, dateTimeText, actionText, state, show } from './common.js';
import { editAnomaly } from './incident-form.js';

const PRINT_WINDOWS = {
  single: {
    label: 'stampa-anomalia',
    url: new URL('./temperature_anomaly_print.html', import.meta.url).href,
    title: 'Stampa Anomalia Temperatura',
  },
  list: {
    label: 'stampa-elenco-anomalie',
    url: new URL('./temperature_anomalies_list_print.html', import.meta.url).href,
    title: 'Stampa Elenco Anomalie',
  },
};

export function bindAnomalyList() {
  byId('anomaliesSearch').addEventListener('input', () => filterTable('anomaliesSearch', 'anomaliesTableBody'));
  byId('anomaliesPrintButton').addEventListener('click', () => printAnomalies('list'));
  byId('detailPrintButton').addEventListener('click', () => printAnomalies('single'));
  byId('detailCloseButton').addEventListener('click', closeDetail);
  byId('detailCross').addEventListener('click', closeDetail);
  bindDialog(byId('anomalyDetail'), closeDetail);
}

export async function loadAnomalies() {
  state.anomalies = await invoke('get_temperature_incidents');
  fill(byId('anomaliesTableBody'), state.anomalies.map((a) => el('tr', {},
    el('td', {}, dateTimeText(a.detected_at)),
    el('td', {}, plain(a.operator_name)),
    el('td', {}, plain(a.origin_storage_name) + ' [' + plain(a.origin_storage_code) + ']'),
    el('td', { class: 'right' }, fmtTemp(a.detected_temperature)),
    actionCell('fa-trash', 'DELETE', () => deleteAnomaly(a)),
    actionCell('fa-edit', 'EDIT', () => editAnomaly(a.id)),
    actionCell('fa-circle-info', 'INFO', () => showDetail(a)),
  )));
  markEmpty(byId('anomaliesTableBody'), 'empty-temperature-incidents');
  filterTable('anomaliesSearch', 'anomaliesTableBody');
}

async function deleteAnomaly(a) {
  if (!(await notify.confirm(t('temperature-ask-delete-anomaly'), { title: 'Mirelva | Eliminazione Anomalia' }))) return;
  try {
    const answer = await invoke('remove_temperature_incident', { id: a.id, userId: state.user.id });
    notify.success(plain(answer));
    await loadAnomalies();
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}

function storageText(name, code) {
  return plain(name) + ' (' + plain(code) + ')';
}

function isResolved(a) {
  return typeof a.resolved_at === 'string' && a.resolved_at !== '';
}

function showDetail(a) {
  state.shownAnomaly = a;
  byId('detailDate').textContent = dateTimeText(a.detected_at);
  byId('detailOperator').textContent = plain(a.operator_name);
  byId('detailStatus').textContent = isResolved(a) ? 'RISOLTA' : 'APERTA';
  byId('detailDevice').textContent = storageText(a.origin_storage_name, a.origin_storage_code);
  byId('detailTemperature').textContent = fmtTemp(a.detected_temperature);
  byId('detailAction').textContent = actionText(a.corrective_action) || 'Nessuna';
  byId('detailNotes').textContent = descriptionText(a.description) || 'Nessuna';
  const details = a.lot_details || [];
  fill(byId('detailLotsBody'), details.map((d) => el('tr', {},
    el('td', {}, plain(d.lot_number)),
    el('td', {}, plain(d.food_name)),
    el('td', { class: d.action === 'eliminato' ? 'action-waste' : 'action-move' }, plain(d.action)),
    el('td', { class: 'right' }, fmtQty(d.quantity, d.unit_symbol)),
    el('td', {}, storageText(d.from_storage_name, d.from_storage_code)),
    el('td', {}, d.to_storage_name ? storageText(d.to_storage_name, d.to_storage_code) : '-'),
  )));
  show('detailLotsTable', details.length > 0);
  show('detailNoLots', details.length === 0);
  byId('anomalyDetail').classList.add('open');
}

function closeDetail() {
  byId('anomalyDetail').classList.remove('open');
}

// ------------------------------------------------------------------ print windows

async function printAnomalies(kind) {
  const payload = kind === 'single'
    ? (state.shownAnomaly ? { anomaly: printable(state.shownAnomaly) } : null)
    : (state.anomalies.length > 0 ? { anomalies: state.anomalies.map(printable) } : null);
  if (!payload) return notify.warning(t('temperature-no-anomaly-to-print'));
  const spec = PRINT_WINDOWS[kind];
  const windows = window.mirelva.window;
  try {
    const old = await windows.getByLabel(spec.label);
    if (old) {
      await old.close();
      for (let i = 0; i < 50 && (await windows.getByLabel(spec.label)); i += 1) await sleep(20);
    }
    const ready = await readiness(spec.label);
    const requested = Date.now();
    const w = await windows.create(spec.label, {
      url: spec.url, title: spec.title, width: 1000, height: 800, minWidth: 800, minHeight: 600, parent: 'main',
    });
    w.center().catch(() => {});
    await ready(Math.max(0, 1000 - (Date.now() - requested)));
    await w.emit('init', payload);
    await w.setFocus().catch(() => {});
  } catch (err) {
    console.error('Errore finestra di stampa:', errorText(err));
    notify.error(t('temperature-print-window-error'));
  }
}
