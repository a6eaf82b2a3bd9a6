// What a page shows where it has nothing to show: a list without rows says what it holds and,
// where the user can fill it, offers a button to the page and tab that does; a form whose
// required choice list is empty says what to create first and links to where it is created.
// Texts come from the translation files (keys "empty-…" and "missing-…").
import { el } from './dom.js';
import { t } from './i18n.js';
import { openPage } from './page-loader.js';

// A button that opens `link.page` on its tab `link.tab` (the same page is opened afresh).
function linkButton(link) {
  if (!link) return null;
  return el('button', {
    type: 'button',
    class: 'standard-button empty-state-link not-print',
    dataset: { page: link.page, tab: link.tab || '' },
    onclick: () => openPage(link.page, link.tab),
  }, t(link.label));
}

// Columns of the table that holds `body` (its header's cells, counting their spans).
function columnsOf(body) {
  const table = body.closest('table');
  const head = table && table.tHead && table.tHead.rows[0];
  if (!head) return 1;
  return Array.from(head.cells).reduce((n, c) => n + (Number(c.colSpan) || 1), 0);
}

// The row that stands in for an empty list.
export function emptyRow(body, key, link) {
  return el('tr', { class: 'empty-state-row' },
    el('td', { colspan: String(columnsOf(body)), class: 'empty-state' },
      el('span', { class: 'empty-state-text' }, t(key)), linkButton(link)));
}

// The first entry of a choice list, chosen while nothing is: the mark "—" (styles/common.css
// draws it heavier than text, a thin dash being hard to see on a light field).
export function emptyChoice() {
  return el('option', { value: '', class: 'empty-mark' }, '—');
}

// A table body just filled: when it got no row, the empty-state row stands in for the list.
export function markEmpty(body, key, link) {
  if (body && body.rows.length === 0) body.replaceChildren(emptyRow(body, key, link));
}

// Before a form is filled: when its required choice list `field` has nothing to choose from
// (`count` is 0), a note before the field's row says what to create and links to where it is
// created; the note goes once the list has entries.
export function choiceNote(field, count, key, link) {
  if (!field) return;
  const id = `missing-choice-${field.id}`;
  const old = document.getElementById(id);
  if (old) old.remove();
  if (count > 0) return;
  const row = field.closest('.row') || field.parentElement;
  row.before(el('div', { id, class: 'empty-state missing-choice' },
    el('span', { class: 'empty-state-text' }, t(key)), linkButton(link)));
}
