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
const LONG_WORD = /\S{19,}/g;
const PLAIN_TEXT_ONLY = new Set(['OPTION', 'OPTGROUP', 'TEXTAREA', 'TITLE', 'SCRIPT', 'STYLE']);

function textNodes(node, text) {
  if (PLAIN_TEXT_ONLY.has(node.tagName) || text.length < 19) return [document.createTextNode(text)];
  const out = [];
  let from = 0;
  for (const m of text.matchAll(LONG_WORD)) {
    if (m.index > from) out.push(document.createTextNode(text.slice(from, m.index)));
    const span = document.createElement('span');
    span.className = 'long-word';
    span.textContent = m[0];
    out.push(span);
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
