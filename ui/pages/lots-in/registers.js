// ELENCO ACQUISTI (the received lots with their actions), CONTROLLI (the acceptance controls) and
// LOTTI RIFIUTATI (the rejected-lots register).
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, filterTable } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { shared, centsOf, centsText, companyName, userName, unitSymbol, bindOverlay } from './common.js';
import { loadDeliveries, loadRejected } from './lists.js';
import { startEdit } from './receiving.js';
import { fmtDate, fmtQty } from '../../scripts/format.js';
import { emptyRow, markEmpty } from '../../scripts/empty-state.js';
import { notify } from '../../scripts/notify.js';

export function bind() {
  byId('purchasesSearch').addEventListener('input', () => filterTable('purchasesSearch', 'purchasesTableBody'));
  byId('rejectedSearch').addEventListener('input', () => drawRejected());
  byId('rejectedMore').addEventListener('click', () => drawRejected({ more: true }));
  for (const id of ['checksFrom', 'checksTo', 'checksOutcome', 'checksSearch']) {
    byId(id).addEventListener(id === 'checksSearch' ? 'input' : 'change', drawChecks);
  }
  // Older deliveries, a page more; the searches and filters go over the deliveries read so far.
  for (const id of ['purchasesMore', 'checksMore']) {
    byId(id).addEventListener('click', () => loadDeliveries({ more: true }).catch((err) => {
      notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
    }));
  }
  bindLotAction();
}

// ------------------------------------------------------------------ ELENCO ACQUISTI

export function drawPurchases() {
  const rows = [];
  shared.deliveries.forEach((delivery, index) => {
    const lines = delivery.items.filter((l) => centsOf(l.accepted_quantity) !== 0);
    lines.forEach((line, i) => {
      const cells = [];
      if (i === 0) {
        const span = String(lines.length);
        cells.push(
          el('td', { class: 'first', rowspan: span }, fmtDate(delivery.control.inspection_date)),
          el('td', { class: 'first', rowspan: span }, userName(delivery.control.inspector_user_id)),
          el('td', { class: 'first', rowspan: span }, fmtDate(delivery.document.document_date), el('br'),
            plain(delivery.document.document_number)));
      }
      const symbol = unitSymbol(line.unit_of_measure_id);
      const partial = centsOf(line.accepted_quantity) !== centsOf(line.received_quantity);
      cells.push(
        el('td', {}, plain(line.lot_number)),
        el('td', {}, fmtDate(line.expiration_date)),
        el('td', {}, plain(line.food.name)),
        el('td', { class: 'right' }, fmtQty(line.received_quantity, symbol)),
        el('td', { class: 'right' }, fmtQty(line.accepted_quantity, symbol)),
        el('td', {}, companyName(line.food.producer_id)),
        el('td', {}, companyName(line.supplier_id)),
        lotActionCell(line),
        el('td', { class: 'action not-print', title: 'DELETE', onclick: () => deleteLot(delivery, line) }, actionButton('DELETE', 'fa-trash')),
        el('td', { class: 'action not-print', title: 'EDIT', onclick: () => startEdit(index) }, actionButton('EDIT', 'fa-edit')));
      rows.push(el('tr', { class: partial ? 'partial' : '', dataset: { lotId: String(line.lot_id) } }, cells));
    });
  });
  fill(byId('purchasesTableBody'), rows);
  markEmpty(byId('purchasesTableBody'), 'empty-purchases', { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
  if (byId('purchasesSearch').value) filterTable('purchasesSearch', 'purchasesTableBody');
  byId('purchasesMore').hidden = !shared.deliveriesMore;
}

function lotActionCell(line) {
  const status = line.status_code;
  if (status === 'recalled') {
    return el('td', { class: 'action muted not-print lot-action', title: 'RITIRATO - NON RIPRISTINABILE' }, el('span', { class: 'fa-xmark' }));
  }
  if (status === 'active' || status === null || status === undefined || status === '') {
    return el('td', { class: 'action not-print lot-action', title: 'SOSPENDI/RITIRA/BLOCCA LOTTO', onclick: () => openLotAction(line) },
      actionButton('SOSPENDI/RITIRA/BLOCCA LOTTO', 'fa-triangle-exclamation'));
  }
  return el('td', { class: 'action not-print lot-action', title: 'RIATTIVA LOTTO', onclick: () => reactivate(line) },
    actionButton('RIATTIVA LOTTO', 'fa-arrow-rotate'));
}

async function deleteLot(delivery, line) {
  if (!(await notify.confirm(t('lotsin-delete-carico', { lot: plain(line.lot_number) })))) return;
  let answer;
  try {
    answer = await invoke('delete_lot_from_delivery', { deliveryDocumentId: Number(delivery.document.id), lotId: Number(line.lot_id) });
  } catch (err) {
    notify.error(t('lotsin-error-generic', { msg: errorText(err) }), { wait: 10000 });
    return;
  }
  notify.success(plain(answer));
  await reloadDeliveries();
}

async function reloadDeliveries() {
  try {
    await loadDeliveries();
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
}

// ------------------------------------------------------------------ lot action

const action = { line: null, includeDescendants: false, chainAnswer: null };

const CONSEQUENCE_WORD = { recalled: 'RITIRA', blocked: 'BLOCCA', quarantined: 'SOSPENDI' };

function bindLotAction() {
  bindOverlay('lotActionDialog', 'lotActionClose');
  bindOverlay('chainDialog', 'chainClose', () => answerChain(null));
  byId('lotActionConsequence').addEventListener('change', () => {
    byId('lotActionRecallWarning').hidden = byId('lotActionConsequence').value !== 'recalled';
  });
  byId('lotActionConfirm').addEventListener('click', confirmLotAction);
  byId('chainAll').addEventListener('click', () => answerChain(true));
  byId('chainOnly').addEventListener('click', () => answerChain(false));
}

function openLotAction(line) {
  action.line = line;
  byId('lotActionLot').textContent = plain(line.lot_number);
  byId('lotActionConsequence').value = 'quarantined';
  byId('lotActionRecallWarning').hidden = true;
  byId('lotActionReason').value = '';
  byId('lotActionNotes').value = '';
  byId('lotActionAuthority').checked = false;
  byId('lotActionDialog').classList.add('open');
  byId('lotActionReason').focus();
}

// The chain dialog answers true (descendants too), false (the lot only) or null (cancelled).
function askChain(consequence, lots) {
  const n = lots.length;
  byId('chainText').textContent = `Il sistema ha trovato ${n} lotti interni che utilizzano questo lotto:`;
  fill(byId('chainTableBody'), lots.map((l) => el('tr', {}, el('td', {}, plain(l.lot_number)), el('td', {}, plain(l.food_name)))));
  byId('chainAll').textContent = `Applica "${CONSEQUENCE_WORD[consequence] || ''}" anche a questi ${n} lotti interni`;
  byId('chainDialog').classList.add('open');
  return new Promise((resolve) => { action.chainAnswer = resolve; });
}

function answerChain(value) {
  byId('chainDialog').classList.remove('open');
  const resolve = action.chainAnswer;
  action.chainAnswer = null;
  if (resolve) resolve(value);
}

async function confirmLotAction() {
  const line = action.line;
  if (!line) return;
  const reason = byId('lotActionReason').value;
  if (reason.trim() === '') {
    notify.error(t('recalls-enter-reason'));
    byId('lotActionReason').focus();
    return;
  }
  const notes = byId('lotActionNotes').value;
  const data = {
    lot_ids: [Number(line.lot_id)],
    consequence: byId('lotActionConsequence').value,
    reason,
    notes: notes === '' ? null : notes,
    authority_notified: byId('lotActionAuthority').checked,
    include_descendants: false,
  };
  let descendants;
  try {
    descendants = await invoke('get_lot_descendants_preview', { lotId: Number(line.lot_id) });
  } catch (err) {
    console.warn('get_lot_descendants_preview', err);
    descendants = [];
  }
  if (Array.isArray(descendants) && descendants.length > 0) {
    const answer = await askChain(data.consequence, descendants);
    if (answer === null) return;
    data.include_descendants = answer;
  }
  let text;
  try {
    text = await invoke('apply_lot_consequence', { data });
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
    return;
  }
  byId('lotActionDialog').classList.remove('open');
  notify.success(plain(text));
  await reloadDeliveries();
}

async function reactivate(line) {
  const lot = plain(line.lot_number);
  const reason = window.prompt(`Motivo della riattivazione del lotto ${lot}:`, '');
  if (reason === null) return;
  const yes = await notify.confirm(`Riattivare il lotto ${lot}?\nSaranno ripristinati anche i lotti interni collegati (sospesi/bloccati).`, { title: 'Mirelva | Lotti in ingresso' });
  if (!yes) return;
  let text;
  try {
    text = await invoke('reopen_lot', { lotId: Number(line.lot_id), reason });
  } catch (err) {
    notify.error(t('msg-error', { msg: errorText(err) }));
    return;
  }
  notify.success(plain(text));
  await reloadDeliveries();
}

// ------------------------------------------------------------------ CONTROLLI

const OUTCOME_LABEL = { accepted: 'Accettato', partially_accepted: 'Parzialmente accettato', rejected: 'Scartato' };

function outcomeLabel(outcome) {
  return Object.prototype.hasOwnProperty.call(OUTCOME_LABEL, outcome) ? OUTCOME_LABEL[outcome] : plain(outcome);
}

function nonCompliantCents(line) {
  return Math.max(0, centsOf(line.received_quantity) - centsOf(line.accepted_quantity));
}

function lineNote(line, joiner) {
  const descriptions = (line.issues || []).map((i) => plain(i.description)).filter((d) => d !== '');
  return descriptions.length ? descriptions.join(joiner) : plain(line.notes);
}

function notFullyAccepted(line) {
  return line.outcome === 'partially_accepted' || line.outcome === 'rejected';
}

export function drawChecks() {
  const from = byId('checksFrom').value;
  const to = byId('checksTo').value;
  const outcome = byId('checksOutcome').value;
  const search = byId('checksSearch').value.toLowerCase();
  const shown = shared.deliveries.filter((d) => {
    const date = plain(d.control.inspection_date);
    if (from && date < from) return false;
    if (to && date > to) return false;
    const bad = d.items.some(notFullyAccepted);
    if (outcome === 'conformi' && bad) return false;
    if (outcome === 'nonconformi' && !bad) return false;
    if (search === '') return true;
    const texts = [d.control.protocol_number, d.control.inspection_date, fmtDate(d.control.inspection_date), userName(d.control.inspector_user_id),
      companyName(d.document.sender_id), d.document.document_number];
    for (const l of d.items) texts.push(l.lot_number, l.food.name, l.food.gtin);
    return texts.some((x) => plain(x).toLowerCase().includes(search));
  });
  byId('checksCount').textContent = `${shown.length} controlli`;
  if (shown.length === 0) {
    fill(byId('checksCards'), el('p', { class: 'centre empty' }, 'NESSUN CONTROLLO TROVATO'));
  } else {
    fill(byId('checksCards'), shown.map(checkCard));
  }
  const register = [];
  for (const d of shown) {
    for (const l of d.items) {
      const supplier = companyName(d.document.sender_id) || (d.items[0] ? companyName(d.items[0].supplier_id) : '');
      register.push(el('tr', {},
        el('td', {}, plain(d.control.protocol_number)),
        el('td', {}, fmtDate(d.control.inspection_date)),
        el('td', {}, userName(d.control.inspector_user_id)),
        el('td', {}, supplier),
        el('td', {}, plain(d.document.document_number) + ' (' + fmtDate(d.document.document_date) + ')'),
        el('td', {}, plain(l.lot_number)),
        el('td', {}, plain(l.food.name)),
        el('td', {}, plain(l.food.gtin)),
        el('td', { class: 'right' }, fmtQty(l.received_quantity)),
        el('td', { class: 'right' }, fmtQty(l.controlled_quantity)),
        el('td', { class: 'right' }, fmtQty(l.accepted_quantity)),
        el('td', { class: 'right' }, centsText(nonCompliantCents(l))),
        el('td', {}, outcomeLabel(l.outcome)),
        el('td', {}, lineNote(l, '; '))));
    }
  }
  fill(byId('checksRegisterBody'), register);
  markEmpty(byId('checksRegisterBody'), 'empty-checks', { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
  byId('checksMore').hidden = !shared.deliveriesMore;
}

function checkCard(d) {
  return el('div', { class: 'check-card', dataset: { protocol: plain(d.control.protocol_number) } },
    el('div', { class: 'head' },
      el('span', {}, 'Protocollo: ', plain(d.control.protocol_number)),
      el('span', {}, 'Data: ', fmtDate(d.control.inspection_date)),
      el('span', {}, 'Operatore: ', userName(d.control.inspector_user_id))),
    d.items.map((l) => {
      const symbol = unitSymbol(l.unit_of_measure_id);
      const q = (v) => fmtQty(v, symbol);
      return el('div', { class: 'check-line ' + plain(l.outcome) },
        el('div', {}, el('strong', {}, 'CONTROLLO LOTTO ', plain(l.lot_number)), el('span', { class: 'badge' }, outcomeLabel(l.outcome))),
        el('dl', {},
          el('dt', {}, 'Alimento'), el('dd', {}, plain(l.food.name)),
          el('dt', {}, 'GTIN'), el('dd', {}, plain(l.food.gtin)),
          el('dt', {}, 'Fornitore'), el('dd', {}, companyName(l.supplier_id)),
          el('dt', {}, 'Produttore'), el('dd', {}, companyName(l.food.producer_id)),
          el('dt', {}, 'Qtà ricevuta'), el('dd', {}, q(l.received_quantity)),
          el('dt', {}, 'Qtà controllata'), el('dd', {}, q(l.controlled_quantity)),
          el('dt', {}, 'Qtà accettata'), el('dd', {}, q(l.accepted_quantity)),
          el('dt', {}, 'Qtà non conforme'), el('dd', {}, centsText(nonCompliantCents(l)) + ' ' + symbol)),
        centsOf(l.accepted_quantity) !== centsOf(l.received_quantity) ? el('p', { class: 'note' }, lineNote(l, ' — ')) : null);
    }));
}

// ------------------------------------------------------------------ LOTTI RIFIUTATI

// The register is drawn 200 rows at a time (years of it run into tens of thousands); the search
// goes over every row read, and "MOSTRA ALTRE RIGHE" draws the next rows that match.
const REJECTED_ROWS = 200;
let rejectedShown = REJECTED_ROWS;

function rejectedTexts(r) {
  return [fmtDate(r.delivery_document_date), plain(r.protocol_number), plain(r.delivery_document_number),
    plain(r.supplier_lot_number), plain(r.supplier_food_barcode), plain(r.supplier_food_name),
    fmtQty(r.received_quantity), fmtQty(r.rejected_quantity), plain(r.description)];
}

export function drawRejected({ more = false } = {}) {
  rejectedShown = more ? rejectedShown + REJECTED_ROWS : REJECTED_ROWS;
  const body = byId('rejectedTableBody');
  if (shared.rejected.length === 0) {
    fill(body, emptyRow(body, 'empty-rejected-lots'));
    byId('rejectedMore').hidden = true;
    return;
  }
  const search = byId('rejectedSearch').value.toLowerCase();
  const listed = [];
  for (const r of shared.rejected) {
    const texts = rejectedTexts(r);
    if (search === '' || texts.join(' ').toLowerCase().includes(search)) listed.push([r, texts]);
  }
  fill(body, listed.slice(0, rejectedShown).map(([r, texts]) => el('tr', { dataset: { id: String(r.id) } },
    texts.map((text, i) => el('td', i === 6 || i === 7 ? { class: 'right' } : {}, text)),
    el('td', { class: 'action not-print', title: 'DELETE', onclick: () => deleteRejected(r) }, actionButton('DELETE', 'fa-trash')))));
  byId('rejectedMore').hidden = listed.length <= rejectedShown;
}

async function deleteRejected(row) {
  if (!(await notify.confirm(t('lotsin-delete-rejected-lot', { protocol: plain(row.protocol_number) })))) return;
  let answer;
  try {
    answer = await invoke('delete_rejected_lot', { id: Number(row.id) });
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
    return;
  }
  notify.success(plain(answer));
  try {
    await loadRejected();
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
}
