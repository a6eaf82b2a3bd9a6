// The recalls page: NUOVO RICHIAMO opens a recall from a lot that failed a quality control, after
// its preview and a question; ELENCO RICHIAMI lists the recalls with the customers to notify (mail
// links) and deletes them; RIATTIVAZIONE reopens quarantined or blocked lots. Every text read from
// the core (protocol and lot numbers, food names, reasons, codes, customer names, addresses,
// phones, the core's messages inside translated texts) enters the page as text (scripts/dom.js).
import { invoke } from '../../scripts/invoke.js';
import { t, codeText, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { mailHref } from '../../scripts/company-pages.js';
import { fmtDate, fmtNumber, fmtWithdrawn } from '../../scripts/format.js';
import { choiceNote, markEmpty } from '../../scripts/empty-state.js';
import { bindDialog } from '../../scripts/dialog.js';
import { pageTabs } from '../../scripts/tabs.js';

let qcs = [];
let previewLotId = 0;
let previewQclId = 0;

function number(value) {
  const n = Number(value);
  return fmtNumber(Number.isFinite(n) ? n : 0);
}

// ------------------------------------------------------------------ start

export async function init() {
  qcs = [];
  previewLotId = 0;
  previewQclId = 0;
  byId('page_title').textContent = 'RICHIAMI E RITIRI';
  document.title = 'MIRELVA | Tracciabilità Alimentare | RICHIAMI';
  tabs.bind();
  tabs.show(byId('defaultOpen'));

  await loadQcs();
  await loadRecallsList();
  await loadReopenLots();

  byId('recQcSelect').addEventListener('change', fillLots);
  byId('recPreviewButton').addEventListener('click', previewRecall);
  byId('recCancelButton').addEventListener('click', clearForm);
  byId('recConfirmButton').addEventListener('click', confirmRecall);
  byId('customersClose').addEventListener('click', closeCustomers);
  byId('customersOverlay').addEventListener('click', (e) => {
    if (e.target === byId('customersOverlay')) closeCustomers();
  });
  bindDialog(byId('customersOverlay'), closeCustomers);
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  title: false,
  opened: (section) => {
    if (section === 'recallsList') loadRecallsList();
    if (section === 'recallsReopen') loadReopenLots();
  },
});

// ------------------------------------------------------------------ NUOVO RICHIAMO

const notAccepted = (lot) => lot && lot.outcome !== 'accepted';

async function loadQcs() {
  try {
    const all = (await invoke('get_qcs')) || [];
    qcs = all.filter((qc) => Array.isArray(qc.lots) && qc.lots.some(notAccepted));
    fill(byId('recQcSelect'), el('option', { value: '' }, 'Scegli un controllo…'),
      qcs.map((qc) => el('option', { value: String(qc.id) },
        plain(qc.protocol_number) + ' del ' + fmtDate(qc.inspection_date))));
    choiceNote(byId('recQcSelect'), qcs.length, 'missing-recall-qcs',
      { page: 'own-foods', tab: 'productionQualityControl', label: 'go-quality-control' });
    fillLots();
  } catch (err) {
    console.error('loadQcsForSelect error:', err);
  }
}

function fillLots() {
  const id = byId('recQcSelect').value;
  const qc = qcs.find((q) => String(q.id) === id);
  fill(byId('recLotSelect'), el('option', { value: '' }, 'Scegli il lotto…'),
    qc ? qc.lots.filter(notAccepted).map((l) => el('option', {
      value: String(l.id),
      dataset: { lotId: String(l.lot_id), lotNumber: plain(l.lot_number) },
    }, plain(l.lot_number) + ' · ' + plain(l.food_name) + ' · ' + codeText('outcome', plain(l.outcome)))) : []);
}

async function previewRecall() {
  const option = byId('recLotSelect').selectedOptions[0];
  if (!option || option.value === '') {
    notify.error(t('recalls-select-qc-lot'));
    return;
  }
  previewQclId = Number(option.value);
  previewLotId = Number(option.dataset.lotId);
  try {
    const p = await invoke('preview_recall', { lotId: previewLotId });
    fill(byId('recPreviewTableBody'), (p.lots || []).map((l) => el('tr', { class: l.is_root ? 'root' : null },
      el('td', {}, l.is_root ? 'RADICE' : '· discendente (liv. ' + plain(l.depth) + ')'),
      el('td', {}, plain(l.lot_number)),
      el('td', {}, plain(l.food_name)),
      el('td', { class: 'right' }, number(l.available)),
      el('td', { class: 'right' }, number(l.sold_quantity)),
      el('td', { class: 'center' }, plain(l.sold_customers)))));
    let summary = 'RADICE: ' + plain(p.root_lot_number) + ' · ' + plain(p.root_food_name);
    if (p.root_is_semi === true) summary += ' (SEMILAVORATO)';
    summary += ' · ' + plain(p.total_lots) + ' lotti coinvolti';
    if (Number(p.total_sold_customers) !== 0) summary += ' · ' + plain(p.total_sold_customers) + ' clienti da notificare';
    byId('recPreviewSummary').textContent = summary;
    byId('recPreview').hidden = false;
  } catch (err) {
    console.error('previewRecall error:', err);
    notify.error(t('recalls-preview-error', { msg: errorText(err) }));
  }
}

async function confirmRecall() {
  if (previewLotId === 0 || previewQclId === 0) {
    notify.error(t('recalls-preview-first'));
    return;
  }
  const reason = byId('recReason').value.trim();
  if (reason === '') {
    notify.error(t('recalls-enter-reason'));
    return;
  }
  const consequence = byId('recConsequence').value;
  const notes = byId('recNotes').value.trim();
  const count = byId('recPreviewTableBody').rows.length;
  if (!(await notify.confirm(t('recalls-ask-apply', { consequence: codeText('lot-status', consequence), count }), { title: 'Mirelva | Richiami' }))) return;
  let text;
  try {
    text = await invoke('create_recall', {
      data: {
        qc_lot_id: previewQclId,
        lot_id: previewLotId,
        consequence,
        reason,
        notes: notes === '' ? null : notes,
        authority_notified: byId('recAuthority').checked,
      },
    });
  } catch (err) {
    console.error('confirmRecall error:', err);
    notify.error(t('recalls-apply-error', { msg: errorText(err) }));
    return;
  }
  notify.success(fmtWithdrawn(plain(text)));
  clearForm();
  await loadRecallsList();
  await loadReopenLots();
  await loadQcs();
}

function clearForm() {
  byId('recQcSelect').value = '';
  fill(byId('recLotSelect'), el('option', { value: '' }, 'Scegli il lotto…'));
  byId('recReason').value = '';
  byId('recNotes').value = '';
  byId('recAuthority').checked = false;
  byId('recPreview').hidden = true;
  fill(byId('recPreviewTableBody'));
  previewLotId = 0;
  previewQclId = 0;
}

// ------------------------------------------------------------------ ELENCO RICHIAMI

async function loadRecallsList() {
  try {
    const recalls = (await invoke('get_recalls')) || [];
    fill(byId('recallsTableBody'), recalls.map((r) => el('tr', {},
      el('td', {}, plain(r.recall_code)),
      el('td', {}, fmtDate(r.opened_at)),
      el('td', {}, plain(r.recall_type_name)),
      el('td', {}, String((r.lots || []).length)),
      el('td', {}, plain(r.reason)),
      el('td', {}, Number(r.authority_notified) === 1 ? 'SÌ' : 'NO'),
      el('td', { class: 'action customers', title: 'Clienti da notificare', onclick: () => openCustomersModal(r) },
        actionButton('Clienti da notificare', 'fa-user-group')),
      el('td', { class: 'action delete', title: 'Elimina richiamo', onclick: () => deleteRecall(r) },
        actionButton('Elimina richiamo', 'fa-trash')))));
    markEmpty(byId('recallsTableBody'), 'empty-recalls');
  } catch (err) {
    console.error('loadRecallsList error:', err);
  }
}

async function openCustomersModal(recall) {
  let customers;
  try {
    customers = (await invoke('get_recall_customers', { recallId: recall.id })) || [];
  } catch (err) {
    console.error('openCustomersModal error:', err);
    notify.error(t('recalls-customers-error', { msg: errorText(err) }));
    return;
  }
  const lots = (recall.lots || []).map((l) => plain(l.lot_number)).join(', ');
  byId('customersTitle').textContent = 'Clienti da notificare — ' + plain(recall.recall_code) + ' (lotto ' + lots + ')';
  const subject = 'Richiamo/ritiro lotto ' + lots;
  fill(byId('customersTableBody'), customers.map((c) => el('tr', {},
    el('td', {}, plain(c.customer_name)),
    el('td', {}, c.email ? el('a', { href: mailHref(c.email) + '?subject=' + encodeURIComponent(subject), title: 'Scrivi email' },
      plain(c.email)) : ''),
    el('td', {}, plain(c.phone)),
    el('td', { class: 'right' }, number(c.quantity)))));
  markEmpty(byId('customersTableBody'), 'empty-recall-customers');
  byId('customersOverlay').classList.add('open');
}

function closeCustomers() {
  byId('customersOverlay').classList.remove('open');
}

async function deleteRecall(recall) {
  if (!(await notify.confirm(t('recalls-ask-delete', { code: plain(recall.recall_code) }), { title: 'Mirelva | Richiami' }))) return;
  let text;
  try {
    text = await invoke('delete_recall', { recallId: recall.id });
  } catch (err) {
    console.error('deleteRecall error:', err);
    notify.error(t('recalls-delete-error', { msg: errorText(err) }));
    return;
  }
  notify.success(plain(text));
  await loadRecallsList();
  await loadReopenLots();
}

// ------------------------------------------------------------------ RIATTIVAZIONE

async function loadReopenLots() {
  try {
    const lots = (await invoke('get_blocked_lots')) || [];
    fill(byId('reopenTableBody'), lots.map((l) => el('tr', {},
      el('td', {}, plain(l.lot_number)),
      el('td', {}, plain(l.food_name)),
      el('td', {}, codeText('lot-status', plain(l.status_code))),
      el('td', {}, el('button', { type: 'button', class: 'standard-button reopen', dataset: { lotId: String(l.lot_id) },
        onclick: () => reopenLot(l) }, 'RIATTIVA')))));
    markEmpty(byId('reopenTableBody'), 'empty-blocked-lots');
  } catch (err) {
    console.error('loadReopenLots error:', err);
  }
}

async function reopenLot(lot) {
  const number = plain(lot.lot_number);
  const reason = window.prompt(t('recalls-reason-prompt', { lot: number }), '');
  if (reason === null) return;
  if (!(await notify.confirm(t('recalls-ask-reopen', { lot: number }), { title: 'Mirelva | Richiami' }))) return;
  let text;
  try {
    text = await invoke('reopen_lot', { lotId: Number(lot.lot_id), reason });
  } catch (err) {
    console.error('reopenLot error:', err);
    notify.error(t('recalls-reopen-error', { msg: errorText(err) }));
    return;
  }
  notify.success(plain(text));
  await loadReopenLots();
  await loadRecallsList();
}
