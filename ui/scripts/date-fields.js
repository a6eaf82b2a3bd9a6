// Date fields. Every <input type="date"> of the pages becomes a field of our own, the same element
// under the same id: the cook types the date (18/12/2026, or 18122026 without slashes) or picks it
// from an Italian calendar (weeks from Monday) that opens under the field without taking the
// keyboard; an empty field shows its format as placeholder, never a date it does not hold. Its
// `value` reads and writes yyyy-mm-dd as a date input's does ('' while the text is not a whole
// date), and it fires `input` and `change` as a date input does.
//
// Every <input type="datetime-local"> becomes the same kind of field for a date and a time: typed
// as 18/12/2026 08:36 (or 181220260836), the day picked from the same calendar keeps the time
// typed; its `value` reads and writes yyyy-mm-ddThh:mm as a date-time input's does.

const MONTHS = ['gennaio', 'febbraio', 'marzo', 'aprile', 'maggio', 'giugno', 'luglio', 'agosto', 'settembre',
  'ottobre', 'novembre', 'dicembre'];
const WEEKDAYS = ['lu', 'ma', 'me', 'gi', 've', 'sa', 'do'];
const WEEKDAY_NAMES = ['lunedì', 'martedì', 'mercoledì', 'giovedì', 'venerdì', 'sabato', 'domenica'];
const INVALID = 'Data non valida: scrivi gg/mm/aaaa.';
const INVALID_TIME = 'Data e ora non valide: scrivi gg/mm/aaaa hh:mm.';

// (Only where there is a document: the unit tests import the module without one.)
const nativeValue = typeof HTMLInputElement === 'undefined'
  ? null
  : Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');

const pad = (n, width = 2) => String(n).padStart(width, '0');

function daysIn(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function iso(year, month, day) {
  if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

// The date a text means, as yyyy-mm-dd: '' for no text, null for a text that is not a date.
// Day first, with slashes (or dots, dashes, blanks) or as eight digits; yyyy-mm-dd is read too.
export function parseDate(text) {
  const t = String(text ?? '').trim();
  if (t === '') return '';
  let m = /^(\d{1,2})[/.\- ](\d{1,2})[/.\- ](\d{4})$/.exec(t) || /^(\d{2})(\d{2})(\d{4})$/.exec(t);
  if (m) return iso(Number(m[3]), Number(m[2]), Number(m[1]));
  m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  if (m) return iso(Number(m[1]), Number(m[2]), Number(m[3]));
  return null;
}

// yyyy-mm-dd as the field shows it: dd/mm/yyyy.
export function showDate(value) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(value ?? ''));
  return m ? `${m[3]}/${m[2]}/${m[1]}` : '';
}

// The date and time a text means, as yyyy-mm-ddThh:mm: '' for no text, null for a text that is not
// one. The date as parseDate reads it, then the time (hh:mm or hh.mm) after a blank, a comma or a
// T; or twelve digits (ddmmyyyyhhmm). The stored forms are read too (seconds dropped).
export function parseDateTime(text) {
  const t = String(text ?? '').trim();
  if (t === '') return '';
  const m = /^(\d{8})(\d{2})(\d{2})$/.exec(t) || /^(.+?)[\sT,]+(\d{1,2})[:.](\d{2})(?::\d{2}(?:\.\d+)?)?$/.exec(t);
  if (!m) return null;
  const date = parseDate(m[1]);
  const hour = Number(m[2]);
  const minute = Number(m[3]);
  if (!date || hour > 23 || minute > 59) return null;
  return `${date}T${pad(hour)}:${m[3]}`;
}

// yyyy-mm-ddThh:mm as the field shows it: dd/mm/yyyy hh:mm.
export function showDateTime(value) {
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})$/.exec(String(value ?? ''));
  return m ? `${showDate(m[1])} ${m[2]}` : '';
}

// The two kinds of field: what their text means and how it is shown.
const KINDS = {
  date: { parse: parseDate, show: showDate, hint: 'gg/mm/aaaa', length: 10, digits: /^\d{8}$/, invalid: INVALID },
  datetime: {
    parse: parseDateTime, show: showDateTime, hint: 'gg/mm/aaaa hh:mm', length: 16, digits: /^\d{12}$/,
    invalid: INVALID_TIME,
  },
};

const kindOf = (input) => (input.getAttribute('data-date') === 'datetime' ? KINDS.datetime : KINDS.date);

// The day of a field's value or limit (yyyy-mm-dd), '' for none.
const dayOf = (input, text) => (kindOf(input).parse(text) || '').slice(0, 10);

// ---------------------------------------------------------------- the calendar

let picker = null; // { box, input, year, month }

function closePicker() {
  if (!picker) return;
  picker.box.remove();
  picker.input.setAttribute('aria-expanded', 'false');
  picker = null;
}

function button(className, text, label) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.tabIndex = -1;
  b.textContent = text;
  if (label) b.setAttribute('aria-label', label);
  return b;
}

// The time typed in a date-time field, whole (hh:mm) or '' for none.
function timeOf(input) {
  const m = /(\d{1,2})[:.](\d{2})\s*$/.exec(nativeValue.get.call(input));
  return m && Number(m[1]) <= 23 && Number(m[2]) <= 59 ? `${pad(Number(m[1]))}:${m[2]}` : '';
}

function pick(input, day) {
  if (kindOf(input) === KINDS.date) {
    setFieldValue(input, day);
  } else if (timeOf(input)) {
    setFieldValue(input, `${day}T${timeOf(input)}`);
  } else {
    // No time yet: the day is written, the time is the cook's to type after it.
    nativeValue.set.call(input, `${showDate(day)} `);
    checkText(input);
  }
  input.dispatchEvent(new Event('input', { bubbles: true }));
  commit(input);
  closePicker();
  input.focus();
}

function drawPicker() {
  const { box, input, year, month } = picker;
  const chosen = dayOf(input, input.value);
  const now = new Date();
  const today = iso(now.getFullYear(), now.getMonth() + 1, now.getDate());
  const min = dayOf(input, input.min);
  const max = dayOf(input, input.max);

  const prev = button('date-picker-step', '‹', 'Mese precedente');
  const next = button('date-picker-step', '›', 'Mese successivo');
  const title = document.createElement('span');
  title.className = 'date-picker-title';
  title.textContent = `${MONTHS[month - 1]} ${year}`;
  prev.addEventListener('click', () => showMonth(month === 1 ? year - 1 : year, month === 1 ? 12 : month - 1));
  next.addEventListener('click', () => showMonth(month === 12 ? year + 1 : year, month === 12 ? 1 : month + 1));
  const head = document.createElement('div');
  head.className = 'date-picker-head';
  head.append(prev, title, next);

  const grid = document.createElement('div');
  grid.className = 'date-picker-grid';
  grid.setAttribute('role', 'grid');
  WEEKDAYS.forEach((d, i) => {
    const cell = document.createElement('span');
    cell.className = 'date-picker-weekday';
    cell.textContent = d;
    cell.title = WEEKDAY_NAMES[i];
    grid.append(cell);
  });
  // Monday first: Sunday (0) is the seventh column.
  const first = (new Date(Date.UTC(year, month - 1, 1)).getUTCDay() + 6) % 7;
  for (let i = 0; i < first; i += 1) grid.append(document.createElement('span'));
  for (let day = 1; day <= daysIn(year, month); day += 1) {
    const value = iso(year, month, day);
    const b = button('date-picker-day', String(day), `${day} ${MONTHS[month - 1]} ${year}`);
    b.dataset.date = value;
    if (value === chosen) b.classList.add('chosen');
    if (value === today) b.classList.add('today');
    // A day out of the field's range is shown but not taken (not a disabled button: the engine
    // gives no mouse event to one, and the field would lose the keyboard to a click on it).
    const out = (min && value < min) || (max && value > max);
    if (out) b.setAttribute('aria-disabled', 'true');
    b.addEventListener('click', () => { if (!out) pick(input, value); });
    grid.append(b);
  }
  box.replaceChildren(head, grid);
}

function placePicker() {
  if (!picker) return;
  const r = picker.input.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) {
    closePicker();
    return;
  }
  const box = picker.box;
  const h = box.offsetHeight;
  const below = r.bottom + 4;
  const top = below + h > window.innerHeight && r.top - 4 - h >= 0 ? r.top - 4 - h : below;
  box.style.top = `${Math.round(top)}px`;
  box.style.left = `${Math.round(Math.min(r.left, Math.max(0, window.innerWidth - box.offsetWidth - 4)))}px`;
}

function showMonth(year, month) {
  picker.year = year;
  picker.month = month;
  drawPicker();
  placePicker();
}

function openPicker(input) {
  if (input.disabled || input.readOnly) return;
  if (picker && picker.input === input) return;
  closePicker();
  const box = document.createElement('div');
  box.className = 'date-picker';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', 'Calendario');
  // The keyboard stays in the field: a click in the calendar never takes the focus.
  box.addEventListener('mousedown', (e) => e.preventDefault());
  const shown = dayOf(input, input.value) || dayOf(input, input.min);
  const now = new Date();
  const year = shown ? Number(shown.slice(0, 4)) : now.getFullYear();
  const month = shown ? Number(shown.slice(5, 7)) : now.getMonth() + 1;
  picker = { box, input, year, month };
  input.setAttribute('aria-expanded', 'true');
  drawPicker();
  (input.closest('dialog') || document.body).append(box);
  placePicker();
}

// ---------------------------------------------------------------- the field

// The value last announced by a change event, per field.
const committed = new WeakMap();

function commit(input) {
  const value = input.value;
  if (committed.get(input) === value) return;
  committed.set(input, value);
  input.dispatchEvent(new Event('change', { bubbles: true }));
}

function checkText(input) {
  const kind = kindOf(input);
  const bad = kind.parse(nativeValue.get.call(input)) === null;
  input.setCustomValidity(bad ? kind.invalid : '');
  if (bad) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

function setFieldValue(input, v) {
  const kind = kindOf(input);
  const value = kind.parse(v);
  nativeValue.set.call(input, value ? kind.show(value) : '');
  checkText(input);
  if (picker && picker.input === input) {
    if (value) showMonth(Number(value.slice(0, 4)), Number(value.slice(5, 7)));
    else drawPicker();
  }
}

function upgrade(input, name) {
  if (input.hasAttribute('data-date')) return;
  const start = input.value;
  input.type = 'text';
  input.setAttribute('data-date', name === 'datetime' ? 'datetime' : '');
  const kind = kindOf(input);
  input.placeholder = kind.hint;
  input.inputMode = name === 'datetime' ? 'text' : 'numeric';
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.maxLength = kind.length;
  // A text field with a calendar that opens from it: a combobox whose popup is a dialog.
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-haspopup', 'dialog');
  input.setAttribute('aria-expanded', 'false');
  if (!input.title) input.title = kind.hint;
  Object.defineProperty(input, 'value', {
    configurable: true,
    enumerable: true,
    get() {
      return kind.parse(nativeValue.get.call(this)) || '';
    },
    set(v) {
      setFieldValue(this, v);
      committed.set(this, this.value);
    },
  });
  input.value = start;
  input.addEventListener('input', () => {
    const text = nativeValue.get.call(input);
    // Eight digits make a whole date (twelve a date and time): shown at once in their form.
    if (kind.digits.test(text) && kind.parse(text)) nativeValue.set.call(input, kind.show(kind.parse(text)));
    checkText(input);
    if (picker && picker.input === input && input.value) {
      showMonth(Number(input.value.slice(0, 4)), Number(input.value.slice(5, 7)));
    }
    commit(input);
  });
  input.addEventListener('mousedown', () => openPicker(input));
  input.addEventListener('keydown', (e) => {
    if ((e.key === 'ArrowDown' && e.altKey) || e.key === 'F4') {
      e.preventDefault();
      if (picker && picker.input === input) closePicker();
      else openPicker(input);
    } else if (e.key === 'Escape' && picker && picker.input === input) {
      // Only the calendar closes, not the dialog around the field.
      e.preventDefault();
      e.stopPropagation();
      closePicker();
    } else if (e.key === 'Enter' && picker && picker.input === input) {
      closePicker();
    }
  });
  input.addEventListener('blur', () => {
    if (picker && picker.input === input) closePicker();
    // A whole date is shown in one form.
    if (input.value) nativeValue.set.call(input, kind.show(input.value));
  });
}

// ---------------------------------------------------------------- the fields of a page

function markAll(root) {
  if (root instanceof HTMLInputElement) {
    if (root.type === 'date') upgrade(root, 'date');
    else if (root.type === 'datetime-local') upgrade(root, 'datetime');
  } else if (root && root.querySelectorAll) {
    for (const input of root.querySelectorAll('input[type="date"]')) upgrade(input, 'date');
    for (const input of root.querySelectorAll('input[type="datetime-local"]')) upgrade(input, 'datetime');
  }
}

let installed = false;

export function installDateFields() {
  if (installed) return;
  installed = true;
  // A date field announces its changes itself (as soon as the text is a whole date, as a date
  // input does): the engine's own change event of a text field, on leaving it, would repeat one.
  document.addEventListener('change', (e) => {
    if (e.isTrusted && e.target instanceof HTMLInputElement && e.target.hasAttribute('data-date')) {
      e.stopImmediatePropagation();
    }
  }, true);
  // A form reset changes the values after its event.
  document.addEventListener('reset', (e) => setTimeout(() => {
    for (const input of e.target.querySelectorAll ? e.target.querySelectorAll('input[data-date]') : []) {
      checkText(input);
      committed.set(input, input.value);
    }
    markAll(e.target);
  }, 0), true);
  // The calendar follows its field, and goes when the field does.
  document.addEventListener('scroll', () => placePicker(), true);
  window.addEventListener('resize', () => placePicker());
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') markAll(r.target);
      else for (const n of r.addedNodes) markAll(n);
    }
    if (picker && !picker.input.isConnected) closePicker();
  }).observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['value', 'type'] });
  markAll(document);
}
