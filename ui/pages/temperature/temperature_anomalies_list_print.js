// The print page of the whole list of temperature incidents.
import { el, byId, plain } from '../../scripts/dom.js';
import {
  dateTimeText, isResolved, storageText, writeNow, lotTable, onInit,
} from './temperature_print_common.js';
import { fmtTemp } from '../../scripts/format.js';

function quantityText(q) {
  return q === null || q === undefined || q === '' ? 0 : q;
}

function fact(label, value) {
  return el('div', {}, el('span', {}, label), el('span', {}, value));
}

function card(a, position) {
  const description = plain(a.description);
  return el('article', { class: 'card' },
    el('div', { class: 'card-title' },
      el('h3', {}, 'Anomalia #' + position + ' - ' + dateTimeText(a.detected_at)),
      el('span', { class: isResolved(a) ? 'badge resolved' : 'badge open' }, isResolved(a) ? 'RISOLTA' : 'APERTA')),
    el('div', { class: 'columns' },
      fact('Operatore:', plain(a.operator_name)),
      fact('Dispositivo:', storageText(a.origin_storage_name, a.origin_storage_code)),
      fact('Temp. rilevata:', fmtTemp(a.detected_temperature)),
      fact('Risolto il:', isResolved(a) ? dateTimeText(a.resolved_at) : '-'),
      fact('Lotti coinvolti:', plain(a.lots_count ?? 0)),
      fact('Trasferimenti:', plain(a.transfers_count ?? 0))),
    el('div', { class: 'line' }, el('span', {}, 'Azione correttiva:'), el('span', {}, plain(a.corrective_action) || 'Nessuna')),
    description !== '' ? el('div', { class: 'line note' }, el('span', {}, 'Note:'), el('span', {}, description)) : null,
    lotTable(a, quantityText));
}

function fill(payload) {
  const list = payload.anomalies;
  if (!Array.isArray(list) || list.length === 0) return false;
  const resolved = list.filter(isResolved).length;
  byId('printHeader').textContent = 'Mirelva - Tracciabilità Alimentare';
  byId('printSubtitle').textContent = 'Elenco Completo Anomalie di Temperatura';
  byId('sTotal').textContent = String(list.length);
  byId('sOpen').textContent = String(list.length - resolved);
  byId('sResolved').textContent = String(resolved);
  byId('sLots').textContent = String(list.reduce((n, a) => n + (Array.isArray(a.lot_details) ? a.lot_details.length : 0), 0));
  byId('cards').replaceChildren(...list.map((a, i) => card(a, i + 1)));
  return true;
}

writeNow();
onInit('stampa-elenco-anomalie', fill);
