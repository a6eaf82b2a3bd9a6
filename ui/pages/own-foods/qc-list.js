// ELENCO CONTR. QLTÀ: the recorded quality controls, their detail, change and deletion.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, filterTable } from '../../scripts/dom.js';
import { fmtDate, fmtNumber } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { actionCell, overlayOpen, printWithFooter, state } from './common.js';
import { editQc, outcomeBadge } from './qc-form.js';
import { notify } from '../../scripts/notify.js';

export function bindQcList() {
  byId('qcListSearch').addEventListener('input', () => filterTable('qcListSearch', 'qcListTableBody'));
  byId('qcListPrintBtn').addEventListener('click', () => printWithFooter('CONTROLLI QUALITÀ'));
  byId('qcListMore').addEventListener('click', () => loadQcList({ more: true }));
}

function overallOutcome(lots) {
  const outcomes = (lots || []).map((l) => l.outcome);
  if (outcomes.includes('rejected')) return 'rejected';
  if (outcomes.includes('partially_accepted')) return 'partially_accepted';
  return 'accepted';
}

// The controls come newest first, a page at a time: `more` adds the next page; otherwise the list
// is read again from the newest, as many as were shown (at least a page). One more than asked
// tells whether older ones follow. The filter goes over the controls read so far. A failed load
// goes to the console only.
const QC_PAGE = 100;
const QC_MAX = 999;

export async function loadQcList({ more = false } = {}) {
  const shown = state.qcListLoaded ? state.qcList.length : 0;
  const offset = more ? shown : 0;
  const count = more ? QC_PAGE : Math.min(QC_MAX, Math.max(QC_PAGE, shown));
  let page;
  try {
    page = await invoke('get_qcs', { offset, limit: count + 1 });
  } catch (err) {
    console.error('get_qcs', err);
    return;
  }
  state.qcList = [...(more ? state.qcList : []), ...page.slice(0, count)];
  state.qcListLoaded = true;
  fill(byId('qcListTableBody'), state.qcList.map((qc) => el('tr', { dataset: { qcId: String(qc.id) } },
    el('td', {}, plain(qc.protocol_number)),
    el('td', {}, fmtDate(plain(qc.inspection_date))),
    el('td', {}, plain(qc.inspector_name)),
    el('td', { class: 'right' }, String((qc.lots || []).length)),
    el('td', {}, outcomeBadge(overallOutcome(qc.lots))),
    actionCell('Dettaglio lotti', 'fa-circle-info', () => showQcDetail(qc)),
    actionCell('EDIT', 'fa-edit', () => editQc(qc.id)),
    actionCell('DELETE', 'fa-trash', () => deleteQc(qc)))));
  markEmpty(byId('qcListTableBody'), 'empty-quality-controls');
  filterTable('qcListSearch', 'qcListTableBody');
  byId('qcListMore').hidden = !(page.length > count);
}

function showQcDetail(qc) {
  byId('qcDetailModalTitle').textContent = 'CONTROLLO ' + plain(qc.protocol_number) + ' del '
    + fmtDate(plain(qc.inspection_date)) + ' — ' + plain(qc.inspector_name);
  fill(byId('qcDetailTableBody'), (qc.lots || []).map((l) => el('tr', {},
    el('td', {}, plain(l.lot_number)),
    el('td', {}, plain(l.food_name)),
    el('td', { class: 'right' }, fmtNumber(l.controlled_quantity)),
    el('td', { class: 'right' }, fmtNumber(l.accepted_quantity)),
    el('td', { class: 'right' }, fmtNumber(Math.max(0, l.controlled_quantity - l.accepted_quantity))),
    el('td', {}, outcomeBadge(l.outcome)))));
  markEmpty(byId('qcDetailTableBody'), 'empty-qc-lots');
  overlayOpen('qcDetailModal');
}

async function deleteQc(qc) {
  const question = t('ownfood-ask-delete-check', { protocol: plain(qc.protocol_number) });
  if (!(await notify.confirm(question, { title: 'Mirelva | Controllo Qualità' }))) return;
  let answer;
  try {
    answer = await invoke('delete_qc', { qcId: Number(qc.id) });
  } catch (err) {
    console.error('delete_qc', err);
    notify.error(t('ownfood-delete-error', { msg: errorText(err) }));
    return;
  }
  notify.success(plain(answer));
  await loadQcList();
}
