// Shared pieces of the two incident print pages: they receive the incidents through the event
// `init` and lay them out with text only (scripts/dom.js), never as markup.
import { el, plain } from '../../scripts/dom.js';
import { sayReady } from '../../scripts/print-window.js';
import { fmtDateTime, fmtQty } from '../../scripts/format.js';

export function dateTimeText(value) {
  return fmtDateTime(value);
}

export function isResolved(a) {
  return typeof a.resolved_at === 'string' && a.resolved_at !== '';
}

export function storageText(name, code) {
  return plain(name) + ' (' + plain(code) + ')';
}

// Now as Italian local date and time.
export function nowText() {
  return fmtDateTime(new Date());
}

export function writeNow() {
  const now = nowText();
  document.getElementById('nowTop').textContent = now;
  document.getElementById('nowFooter').textContent = now;
}

// The lot table of an incident (quantities written by `quantityText`), or the sentence for an
// incident without lots.
export function lotTable(anomaly, quantityText) {
  const details = Array.isArray(anomaly.lot_details) ? anomaly.lot_details : [];
  if (details.length === 0) return el('p', { class: 'no-lots' }, 'Nessun lotto coinvolto in questa anomalia.');
  return el('table', {},
    el('thead', {}, el('tr', {},
      ['LOTTO', 'ALIMENTO', 'AZIONE', 'QUANTITÀ', 'DA STORAGE', 'A STORAGE'].map((h) => el('th', {}, h)))),
    el('tbody', {}, details.map((d) => el('tr', {},
      el('td', {}, plain(d.lot_number)),
      el('td', {}, plain(d.food_name)),
      el('td', { class: d.action === 'eliminato' ? 'waste' : 'move' }, plain(d.action)),
      el('td', { class: 'right' }, fmtQty(quantityText(d.quantity), d.unit_symbol)),
      el('td', {}, storageText(d.from_storage_name, d.from_storage_code)),
      el('td', {}, d.to_storage_name ? storageText(d.to_storage_name, d.to_storage_code) : '-'),
    ))));
}

// Listens for `init` and then tells the main window that the window `label` is ready;
// `fill(payload)` answers true when it filled the page, which then opens the print dialog after
// 500 ms.
export function onInit(label, fill) {
  document.getElementById('printButton').addEventListener('click', () => window.print());
  Promise.resolve(window.mirelva.event.listen('init', (event) => {
    const payload = event && event.payload;
    if (!payload || typeof payload !== 'object') return;
    if (fill(payload)) setTimeout(() => window.print(), 500);
  })).then(() => sayReady(label)).catch((err) => console.error('listen init error:', err));
}
