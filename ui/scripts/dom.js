// The element builder of the pages: every page module builds its markup with `el` from this
// file, never from markup text. Text children and values become text (textContent), so a name,
// a note or a device name read from the database is shown as written and never runs as markup.
// The only place where markup text enters the document is the fragment loader
// (scripts/page-loader.js), which puts a page's own .html file into the app area.
//
//   el('tr', {}, el('td', { class: 'right' }, user.id), el('td', {}, user.last_name))
//   el('button', { type: 'button', title: 'DELETE', onclick: () => remove(id) }, el('span', { class: 'fa-trash' }))
//
// Attributes: `class` sets the class list; `style` takes an object of style properties;
// `dataset` an object of data-* values; a function under an `on...` name becomes an event
// listener; `value`, `checked`, `disabled`, `selected`, `hidden`, `readOnly` are set as
// properties; `true` sets an empty attribute; `false`, null and undefined set nothing; any
// other value is set as an attribute text. Children: nodes are appended, strings and numbers
// become text nodes, arrays are flattened, null, undefined and false are skipped.
//
// Also here, after the builder: the red mark of a refused field (fieldAlert), the number-field
// filters, the table filter, the user panel of the start page and the chart library's loader.

import { invoke } from './invoke.js';
import { codeText } from './i18n.js';
import { fmtDateTime } from './format.js';

const PROPERTIES = new Set(['value', 'checked', 'disabled', 'selected', 'hidden', 'readOnly']);

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'class' || name === 'className') node.className = String(value);
    else if (name === 'style' && typeof value === 'object') Object.assign(node.style, value);
    else if (name === 'dataset' && typeof value === 'object') Object.assign(node.dataset, value);
    else if (name.startsWith('on') && typeof value === 'function') node.addEventListener(name.slice(2), value);
    else if (PROPERTIES.has(name)) node[name] = value;
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  append(node, children);
  return node;
}

// A word of more than this many characters (an e-mail address, a file name, a code, markup
// stored as text) may break anywhere to fit its column; shorter words and dates wrap whole. The
// long word goes into a span of class "long-word" (styles/common.css), its text unchanged.
// A shorter word joined by hyphens (a lot number "L-2612-A") and a text that is a telephone
// number ("+39 051 123 4567") are read as one: they go into a span of class "no-break", which
// never breaks over two lines.
const WORDS = /\S{19,}|[^\s-]+(?:-[^\s-]+)+/g;
const PHONE = /^\+?\d[\d ./-]{4,}\d$/;
const PLAIN_TEXT_ONLY = new Set(['OPTION', 'OPTGROUP', 'TEXTAREA', 'TITLE', 'SCRIPT', 'STYLE']);

function span(className, text) {
  const node = document.createElement('span');
  node.className = className;
  node.textContent = text;
  return node;
}

function textNodes(node, text) {
  if (PLAIN_TEXT_ONLY.has(node.tagName) || (text.length < 19 && !text.includes('-') && !PHONE.test(text))) {
    return [document.createTextNode(text)];
  }
  if (PHONE.test(text)) return [span('no-break', text)];
  const out = [];
  let from = 0;
  for (const m of text.matchAll(WORDS)) {
    if (m.index > from) out.push(document.createTextNode(text.slice(from, m.index)));
    out.push(span(m[0].length >= 19 ? 'long-word' : 'no-break', m[0]));
    from = m.index + m[0].length;
  }
  if (from < text.length) out.push(document.createTextNode(text.slice(from)));
  return out;
}

// Appends children as `el` does (text as text nodes).
export function append(node, children) {
  for (const child of children.flat(Infinity)) {
    if (child === undefined || child === null || child === false) continue;
    if (child instanceof Node) node.appendChild(child);
    else node.append(...textNodes(node, String(child)));
  }
  return node;
}

// Replaces every child of `node` with the given children (as `el` takes them).
export function fill(node, ...children) {
  node.replaceChildren();
  return append(node, children);
}

// The element of the document with this id (null when there is none).
export function byId(id) {
  return document.getElementById(id);
}

// A value as the text a page shows: empty for null and undefined.
export function plain(value) {
  return value === null || value === undefined ? '' : String(value);
}

// ------------------------------------------------------------------ fields, tables and the user panel

// Marks a field red for `wait` ms.
export function fieldAlert(field, wait = 6500) {
  if (!field || !field.classList) return;
  field.classList.add('input_red_bkground');
  setTimeout(() => field.classList.remove('input_red_bkground'), wait);
  // The mark goes as soon as the user corrects the field.
  field.addEventListener('input', () => field.classList.remove('input_red_bkground'), { once: true });
}

// Key-press filter of number fields: control keys and digits pass.
export function onlyNumberKey(evt) {
  const code = evt.which ? evt.which : evt.keyCode;
  return !(code > 31 && (code < 48 || code > 57));
}

// Italian decimal field: "." becomes ",", only digits, one comma and a leading "-" stay.
export function removeDotFromNumberField(field) {
  if (!field) return;
  field.style.textAlign = 'right';
  field.addEventListener('input', () => {
    let v = String(field.value).replace(/\./g, ',').replace(/[^0-9,-]/g, '');
    v = v.charAt(0) + v.slice(1).replace(/-/g, '');
    const comma = v.indexOf(',');
    if (comma >= 0) v = v.slice(0, comma + 1) + v.slice(comma + 1).replace(/,/g, '');
    field.value = v;
  });
}

// Shows the rows of a table body whose text contains the filter field's text (case-insensitive).
// A row whose cells carry `rowspan` opens a block of rows that are shown or hidden together.
export function filterTable(inputId, bodyId) {
  const input = document.getElementById(inputId);
  const body = document.getElementById(bodyId);
  if (!input || !body) return;
  const filter = String(input.value).toLowerCase();
  const rows = Array.from(body.getElementsByTagName('tr'));
  let i = 0;
  while (i < rows.length) {
    let span = 1;
    for (const cell of Array.from(rows[i].cells || [])) {
      if (!cell.hasAttribute('rowspan')) continue;
      const n = Number(cell.getAttribute('rowspan'));
      const value = Number.isFinite(n) ? Math.trunc(n) : 1;
      if (value > span) span = value;
    }
    const block = rows.slice(i, Math.min(i + span, rows.length));
    const blockText = block.map((r) => r.textContent.toLowerCase()).join(' ');
    const show = blockText.includes(filter);
    for (const r of block) r.style.display = show ? '' : 'none';
    i += block.length;
  }
}

// Fills the user panel of the start page with the logged-in user. Values are written as text.
export async function fillUserPanel() {
  let user;
  try {
    user = await invoke('get_logged_user');
  } catch (err) {
    console.error('Errore caricamento utente loggato:', err);
    return;
  }
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const name = document.getElementById('ud_complete_name');
  const role = document.getElementById('ud_role');
  const last = document.getElementById('ud_last_login');
  if (name) {
    name.replaceChildren(
      document.createTextNode('NICK: ' + text(user && user.nick_name)),
      document.createElement('br'),
      document.createTextNode('NAME: ' + text(user && user.first_name) + ' ' + text(user && user.last_name)),
    );
  }
  // The values as the user reads them: the role's Italian name, the time as dd/mm/yyyy HH:MM.
  if (role) role.textContent = 'ROLE: ' + codeText('role', user ? user.role : null);
  if (last) last.textContent = 'LAST LOGIN: ' + fmtDateTime(user ? user.last_login_at : null);
}

// Chart.js, loaded the first time a page that draws charts asks for it (the start page does not
// load it). Resolves with the library's `Chart` class.
let chartLoading = null;
export function loadChart() {
  if (window.Chart) return Promise.resolve(window.Chart);
  if (!chartLoading) {
    chartLoading = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = new URL('./chart.js', import.meta.url).href;
      script.onload = () => resolve(window.Chart);
      script.onerror = () => {
        chartLoading = null;
        script.remove();
        reject(new Error('Impossibile caricare la libreria dei grafici'));
      };
      document.head.appendChild(script);
    });
  }
  return chartLoading;
}
