// What the supplier page (pages/producers) and the customer page (pages/customers) share: the
// two tabs, the company form, the list with its search, printing, export to JSON and CSV, and
// the import from JSON and CSV with its field mapping. Each page module gives the parts that
// differ (list columns, checks, messages) to `companyPage`.
//
// Every value read from the database or from an imported file enters the page as text.
import { errorText } from './i18n.js';
import { invoke } from './invoke.js';
import { notify } from './notify.js';
import { el, fill, byId, plain, fieldAlert, onlyNumberKey } from './dom.js';
import { parseCsv, toCsv, CsvError } from './csv.js';
import { markEmpty } from './empty-state.js';
import { pageTabs } from './tabs.js';

// A mailto: address with the address percent-encoded (the "@" kept), so that a value such as
// "a@b.it?cc=x" or one with blanks cannot add headers or break the link.
export function mailHref(address) {
  return 'mailto:' + encodeURIComponent(String(address)).replace(/%40/g, '@');
}

function bridge() {
  return window.mirelva;
}

// The form fields by company field, as the pages name them.
export const FORM_FIELDS = {
  vat_number: 'companyVatNumber',
  legal_name: 'companyLegalName',
  address: 'companyAddress',
  postal_code: 'companyPostalCode',
  city: 'companyCity',
  province: 'companyProvince',
  country: 'companyCountry',
  email: 'companyEmail',
  pec: 'companyPec',
  phone: 'companyPhone',
  notes: 'companyNotes',
};

// ------------------------------------------------------------------ search

// The search of the list. Each block is { rows, text, shown }: the rows shown or hidden
// together and their text, lower-cased, read once when the list is drawn, so that a keystroke
// only compares texts. Shows the blocks whose text holds the query (lower-cased); touches only
// the rows that change.
export function applyFilter(blocks, query) {
  const filter = String(query).toLowerCase();
  for (const block of blocks) {
    const show = block.text.includes(filter);
    if (show === block.shown) continue;
    block.shown = show;
    for (const r of block.rows) r.style.display = show ? '' : 'none';
  }
}

// ------------------------------------------------------------------ the markup

// The columns whose values (codes and numbers) are never broken over two lines, not even between
// their words.
const WHOLE_KEYS = new Set(['vat_number', 'postal_code', 'province', 'phone']);

// The heading of each list column: its translation key and Italian text.
const COLUMN_HEADS = {
  id: { i18n: 'id', text: 'ID' },
  company_type: { i18n: 'producers-th-type', text: 'TIPO' },
  vat_number: { i18n: 'companies-th-vat', text: 'P.IVA' },
  legal_name: { i18n: 'companies-th-name', text: 'DENOMINAZIONE' },
  address: { i18n: 'companies-th-address', text: 'INDIRIZZO' },
  postal_code: { i18n: 'companies-th-postal-code', text: 'CAP' },
  city: { i18n: 'companies-th-city', text: 'CITTÀ' },
  province: { i18n: 'companies-th-province', text: 'PROV.' },
  country: { i18n: 'companies-th-country', text: 'NAZIONE' },
  email: { i18n: 'email', text: 'EMAIL' },
  pec: { i18n: 'companies-th-pec', text: 'PEC' },
  phone: { i18n: 'telefono', text: 'TELEFONO' },
};

// A form field: its label (translation key and Italian text), then the control.
function field(cls, { i18n, text }, control) {
  return el('label', { class: cls }, el('span', { dataset: { i18n } }, text), control);
}

function textInput(id, attrs = {}) {
  return el('input', { type: 'text', id, ...attrs, autocomplete: 'off' });
}

// Fills the page's two empty sections, #companyForm and #companyList: the company form (with
// the type choice and the count of the list where `cfg.form` asks for them) and the list with
// its search, printing and export buttons.
export function fillSections(cfg) {
  const form = cfg.form || {};
  const country = form.countryList
    ? [textInput('companyCountry', { list: 'companyCountryList' }), el('datalist', { id: 'companyCountryList' })]
    : [textInput('companyCountry')];
  const typeChoice = el('select', { id: 'companyType' },
    el('option', { value: 'supplier' }, 'Fornitore'),
    el('option', { value: 'manufacturer' }, 'Produttore'),
    el('option', { value: 'carrier' }, 'Corriere'));
  const mail = (id) => el('input', { type: 'email', id, maxlength: '30', autocomplete: 'off' });
  const button = (id, cls, text, attrs = {}) => el('button', { id, class: cls, type: 'button', ...attrs }, text);
  fill(byId('companyForm'),
    form.count ? el('p', { id: 'companiesCount', class: 'companies-count' }) : null,
    el('div', { class: 'row' },
      form.typeChoice ? field('field', { i18n: 'producers-label-type', text: 'Tipo*' }, typeChoice) : null,
      field('field', { i18n: 'companies-label-vat', text: 'Partita IVA*' },
        textInput('companyVatNumber', { maxlength: '16', placeholder: 'IT01234567890' })),
      field('field wide', { i18n: 'companies-label-name', text: 'Denominazione*' },
        textInput('companyLegalName', { maxlength: '50' }))),
    el('div', { class: 'row' },
      field('field wide', { i18n: 'companies-label-address', text: 'Indirizzo' },
        textInput('companyAddress', { maxlength: '70' })),
      field('field narrow', { i18n: 'companies-label-postal-code', text: 'CAP' },
        textInput('companyPostalCode', { maxlength: '7', inputmode: 'numeric' })),
      field('field', { i18n: 'companies-label-city', text: 'Città' }, textInput('companyCity', { maxlength: '50' }))),
    el('div', { class: 'row' },
      field('field', { i18n: 'companies-label-province', text: 'Provincia' },
        textInput('companyProvince', { maxlength: '30' })),
      field('field', { i18n: 'companies-label-country', text: 'Nazione' }, country),
      field('field', { i18n: 'companies-label-phone', text: 'Telefono' },
        textInput('companyPhone', { maxlength: '15' }))),
    el('div', { class: 'row' },
      field('field', { i18n: 'companies-label-email', text: 'Email' }, mail('companyEmail')),
      field('field', { i18n: 'companies-label-pec', text: 'PEC' }, mail('companyPec'))),
    el('div', { class: 'row' },
      field('field full', { i18n: 'companies-label-notes', text: 'Note' },
        el('textarea', { id: 'companyNotes', maxlength: '500', rows: '3' }))),
    el('div', { class: 'row buttons' },
      button('importJsonButton', 'exit-button', 'IMPORTA DA JSON'),
      button('importCsvButton', 'exit-button', 'IMPORTA DA CSV'),
      el('span', { class: 'spacer' }),
      button('companyCancelButton', 'exit-button', 'ANNULLA',
        { dataset: { i18n: 'checks-check-cancel' }, style: { display: 'none' } }),
      button('companySaveButton', 'standard-button', 'SALVA', { dataset: { i18n: 'checks-check-save' } })),
    el('div', { id: 'importArea' }));

  const icon = (id, title, image, alt) => el('button', { id, class: 'printButton', type: 'button', title },
    el('img', { src: `assets/imgs/${image}`, alt }));
  const head = ({ key }) => el('th',
    { class: key === 'id' ? 'not-print' : null, dataset: { i18n: COLUMN_HEADS[key].i18n } }, COLUMN_HEADS[key].text);
  fill(byId('companyList'),
    el('div', { class: 'row_options not-print' },
      el('input', { type: 'text', id: 'companySearch', class: 'search', placeholder: 'Cerca...', autocomplete: 'off' }),
      button('companyPrintButton', 'printButton fontAwesome', 'PRINT', { title: 'STAMPA' }),
      icon('json_export_btn', 'ESPORTA JSON', 'print-json-icon.webp', 'JSON'),
      icon('csv_export_btn', 'ESPORTA CSV', 'print-csv-icon.webp', 'CSV')),
    el('table', { id: 'companiesTable', class: `standard-table companies-table ${cfg.page}-table` },
      el('thead', {}, el('tr', {},
        cfg.columns.map(head), el('th', { class: 'not-print' }), el('th', { class: 'not-print' }))),
      el('tbody', { id: 'companiesBody' })));
}

// ------------------------------------------------------------------ the page

// `cfg`:
//   page            'producers' | 'customers' (export file names)
//   documentTitle   the window's document title
//   heading()       the heading of the page header
//   loadCompanies() the list, in its order (a promise)
//   columns         list columns: { key, kind: 'id' | 'text' | 'mail' | 'type' }
//   form            what the form has besides the company fields: { typeChoice, countryList, count }
//   typeLabel(t)    label of a company type (supplier page)
//   csvColumns      columns of the CSV export
//   importFields    [{ name, required }] targets of the import mapping
//   importType(el)  company_type of an import record built from a file element (or undefined:
//                   the mapped column gives it)
//   save(ctx)       the page's save (checks, record, command); ctx as below
//   texts           page texts: functions giving translated texts
//   afterLoad(list) optional: called with the loaded list
export function companyPage(cfg) {
  const state = {
    user: null,
    companies: [],
    editedId: 0,
    blocks: [],
    filterQueued: false,
    attached: false,
    loadSeq: 0,
    drawSeq: 0,
  };

  const ctx = {
    state,
    cfg,
    resetForm,
    loadList,
    formValue: (field) => byId(FORM_FIELDS[field]).value,
  };

  async function init() {
    state.user = null;
    state.companies = [];
    state.editedId = 0;
    state.blocks = [];
    state.attached = false;
    document.title = cfg.documentTitle;
    byId('page_title').textContent = cfg.heading();
    fillSections(cfg);
    attach();
    resetForm();
    tabs.show(byId('defaultOpen'));
    // The user and the list are asked for together.
    const user = invoke('get_logged_user').then((u) => { state.user = u; }, (err) => {
      console.error('Errore lettura utente:', err);
    });
    await Promise.all([user, loadList()]);
  }

  // ---------------------------------------------------------------- tabs

  const tabs = pageTabs({
    title: false,
    opened: (name) => {
      removeImportArea();
      if (name === 'companyList') byId('companySearch').focus();
      else byId('companyVatNumber').focus();
    },
  });

  // ---------------------------------------------------------------- handlers

  function attach() {
    if (state.attached) return;
    state.attached = true;
    tabs.bind();

    const postal = byId('companyPostalCode');
    postal.addEventListener('keypress', (e) => { if (!onlyNumberKey(e)) e.preventDefault(); });
    postal.addEventListener('input', () => {
      const digits = postal.value.replace(/[^0-9]/g, '');
      if (digits !== postal.value) postal.value = digits;
    });

    once('companySaveButton', () => cfg.save(ctx));
    byId('companyCancelButton').addEventListener('click', resetForm);
    once('importJsonButton', () => importFile('json'));
    once('importCsvButton', () => importFile('csv'));
    once('json_export_btn', exportJson);
    once('csv_export_btn', exportCsv);
    byId('companyPrintButton').addEventListener('click', () => bridge().print());

    const search = byId('companySearch');
    search.addEventListener('input', () => {
      // Keystrokes that come faster than frames are filtered once, with the latest text.
      if (state.filterQueued) return;
      state.filterQueued = true;
      requestAnimationFrame(() => {
        state.filterQueued = false;
        applyFilter(state.blocks, search.value);
      });
    });

    byId('companiesTable').addEventListener('click', (e) => {
      const link = e.target.closest('a.mail');
      if (link) {
        e.preventDefault();
        bridge().opener.openUrl(link.getAttribute('href')).catch((err) => console.error('Apertura email:', err));
        return;
      }
      const button = e.target.closest('button[data-action]');
      if (!button) return;
      const company = state.companies.find((c) => String(c.id) === button.dataset.id);
      if (!company) return;
      if (button.dataset.action === 'edit') editCompany(company);
      else deleteCompany(company);
    });
  }

  // One run at a time per button: a second press while the first is busy does nothing.
  function once(id, action) {
    let busy = false;
    byId(id).addEventListener('click', async () => {
      if (busy) return;
      busy = true;
      try {
        await action();
      } finally {
        busy = false;
      }
    });
  }

  // ---------------------------------------------------------------- list

  async function loadList() {
    const seq = ++state.loadSeq;
    let list;
    try {
      list = await cfg.loadCompanies();
    } catch (err) {
      console.error('Errore caricamento elenco:', err);
      notify.error(cfg.texts.loadFailed());
      return;
    }
    // A page left meanwhile, or a newer load, keeps its own list.
    if (seq !== state.loadSeq || !byId('companiesBody')) return;
    state.companies = Array.isArray(list) ? list : [];
    drawList();
    if (cfg.afterLoad) cfg.afterLoad(state.companies);
  }

  // The first rows are drawn at once; the others follow in slices between which the page
  // stays free for typing and clicks. Rows added later take the search already typed.
  const FIRST_ROWS = 60;
  const SLICE_ROWS = 400;

  // The least width of each column: the widest of its texts that must not break (a code or a
  // number whole, else the longest word shorter than the long words that may break anywhere) and
  // the longest word of its heading, measured in their fonts, with the cells' padding
  // (--fit-<key>, read by the page's styles). A column is never narrower than its longest word: a
  // list too wide for the window scrolls sideways.
  let measure = null;

  function keepLongest(longest, text) {
    if (longest.length < 4) {
      longest.push(text);
      return;
    }
    let shortest = 0;
    for (let i = 1; i < longest.length; i++) if (longest[i].length < longest[shortest].length) shortest = i;
    if (text.length > longest[shortest].length) longest[shortest] = text;
  }

  const fontOf = (cs) => `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
  const paddingOf = (cs) => (parseFloat(cs.paddingLeft) || 0) + (parseFloat(cs.paddingRight) || 0);

  function widestOf(texts, font) {
    measure.font = font;
    let widest = 0;
    for (const text of texts) widest = Math.max(widest, measure.measureText(text).width);
    return widest;
  }

  function fitColumns(companies, body, template) {
    const table = byId('companiesTable');
    if (!table || !table.tHead || !body || !body.isConnected) return;
    measure = measure || document.createElement('canvas').getContext('2d');
    // The cells' font and padding, read from a row of the list put in place for the moment.
    const probe = template.cloneNode(true);
    body.appendChild(probe);
    const cellStyle = getComputedStyle(probe.cells[probe.cells.length - 3]);
    const cellFont = fontOf(cellStyle);
    const cellPadding = paddingOf(cellStyle);
    probe.remove();
    const heads = table.tHead.rows[0].cells;
    cfg.columns.forEach((col, i) => {
      if (col.kind === 'id') return;
      const longest = [];
      for (const company of companies) {
        const shown = col.kind === 'type' ? plain(cfg.typeLabel(company[col.key])) : plain(company[col.key]);
        if (shown === '') continue;
        if (WHOLE_KEYS.has(col.key)) keepLongest(longest, shown);
        else for (const word of shown.split(/\s+/)) if (word.length < 19) keepLongest(longest, word);
      }
      const data = longest.length > 0 ? widestOf(longest, cellFont) + cellPadding : 0;
      const headStyle = getComputedStyle(heads[i]);
      const head = widestOf(heads[i].textContent.trim().split(/\s+/), fontOf(headStyle)) + paddingOf(headStyle);
      table.style.setProperty(`--fit-${col.key}`, `${Math.ceil(Math.max(data, head)) + 2}px`);
    });
  }

  function drawList() {
    const seq = ++state.drawSeq;
    const old = byId('companiesBody');
    const body = document.createElement('tbody');
    body.id = 'companiesBody';
    const template = rowTemplate();
    fitColumns(state.companies, old, template);
    state.blocks = [];
    const companies = state.companies;
    const addRows = (from, to) => {
      const part = document.createDocumentFragment();
      const blocks = [];
      for (let i = from; i < to; i++) {
        const { row, text } = companyRow(template, companies[i]);
        part.appendChild(row);
        blocks.push({ rows: [row], text, shown: true });
      }
      applyFilter(blocks, byId('companySearch').value);
      body.appendChild(part);
      state.blocks.push(...blocks);
    };
    const first = Math.min(FIRST_ROWS, companies.length);
    addRows(0, first);
    // Put in place in one step (the listeners are on the table).
    old.replaceWith(body);
    if (companies.length === 0) {
      markEmpty(body, `empty-companies-${cfg.page}`, { page: cfg.page, tab: 'companyForm', label: `go-companies-${cfg.page}` });
    }
    const next = (from) => {
      if (seq !== state.drawSeq || from >= companies.length || !body.isConnected) return;
      const to = Math.min(from + SLICE_ROWS, companies.length);
      addRows(from, to);
      setTimeout(() => next(to), 0);
    };
    setTimeout(() => next(first), 0);
  }

  // An empty row of the list: cloned for each company, which is quicker than building it.
  function rowTemplate() {
    const tr = document.createElement('tr');
    for (const col of cfg.columns) {
      const td = document.createElement('td');
      if (col.kind === 'id') td.className = 'not-print right';
      else if (WHOLE_KEYS.has(col.key)) td.className = 'whole';
      tr.appendChild(td);
    }
    for (const action of ['delete', 'edit']) {
      tr.appendChild(el('td', { class: 'action not-print' },
        el('button', { type: 'button', class: 'row-button', title: action === 'edit' ? 'MODIFICA' : 'ELIMINA', dataset: { action } },
          el('span', { class: action === 'edit' ? 'fa-edit' : 'fa-trash' }))));
    }
    return tr;
  }

  // The row of a company and its search text (what the row shows, lower-cased: the cells'
  // texts one after the other, as the row's own text reads).
  function companyRow(template, company) {
    const tr = template.cloneNode(true);
    const cells = tr.cells;
    let text = '';
    cfg.columns.forEach((col, i) => {
      const value = company[col.key];
      const shown = col.kind === 'type' ? plain(cfg.typeLabel(value)) : plain(value);
      if (shown === '') return;
      text += shown;
      if (col.kind === 'mail') cells[i].appendChild(el('a', { class: 'ln-link mail', href: mailHref(shown) }, shown));
      else cells[i].textContent = shown;
    });
    const id = String(company.id);
    const n = cfg.columns.length;
    cells[n].firstChild.dataset.id = id;
    cells[n + 1].firstChild.dataset.id = id;
    return { row: tr, text: text.toLowerCase() };
  }

  // ---------------------------------------------------------------- form

  function resetForm() {
    for (const id of Object.values(FORM_FIELDS)) byId(id).value = '';
    const type = byId('companyType');
    if (type) type.selectedIndex = 0;
    state.editedId = 0;
    byId('companyCancelButton').style.display = 'none';
    byId('importJsonButton').style.display = '';
    byId('importCsvButton').style.display = '';
  }

  function editCompany(company) {
    for (const [field, id] of Object.entries(FORM_FIELDS)) byId(id).value = plain(company[field]);
    const type = byId('companyType');
    if (type) type.value = plain(company.company_type);
    state.editedId = Number(company.id);
    byId('importJsonButton').style.display = 'none';
    byId('importCsvButton').style.display = 'none';
    byId('companyCancelButton').style.display = '';
    tabs.show(byId('defaultOpen'));
  }

  async function deleteCompany(company) {
    const yes = await notify.confirm(cfg.texts.askDelete({ name: plain(company.legal_name) }));
    if (!yes) return;
    try {
      await invoke('delete_company', { companyId: Number(company.id) });
    } catch (err) {
      const text = errorText(err);
      if (text.includes('FOREIGN KEY')) notify.error(cfg.texts.cannotRemove(), { wait: 10000 });
      else notify.error(cfg.texts.deleteFailed());
      return;
    }
    if (state.editedId === Number(company.id)) resetForm();
    notify.success(cfg.texts.deleted());
    await loadList();
  }

  // ---------------------------------------------------------------- export

  async function saveText(kind, text) {
    const upper = kind.toUpperCase();
    const path = await bridge().dialog.save({
      filters: [{ name: upper, extensions: [kind] }],
      title: `Salva file ${upper}`,
      defaultPath: `${cfg.page}.${kind}`,
    });
    if (!path) return false;
    await bridge().fs.writeTextFile(path, text);
    return true;
  }

  async function exportJson() {
    try {
      if (await saveText('json', JSON.stringify(state.companies, null, 2))) await notify.tell(cfg.texts.exportJsonOk());
    } catch (err) {
      await notify.tell(cfg.texts.exportJsonError({ msg: errorText(err) }));
    }
  }

  async function exportCsv() {
    try {
      if (await saveText('csv', toCsv(cfg.csvColumns, state.companies))) await notify.tell(cfg.texts.exportCsvOk());
    } catch (err) {
      await notify.tell(cfg.texts.exportCsvError({ msg: errorText(err) }));
    }
  }

  // ---------------------------------------------------------------- import

  function removeImportArea() {
    const area = byId('importArea');
    if (area) area.replaceChildren();
  }

  // Reads the chosen file into { fields, rows }; null when nothing is to be imported (the user
  // has been told why).
  async function readImportFile(kind) {
    const upper = kind.toUpperCase();
    const path = await bridge().dialog.open({
      multiple: false,
      directory: false,
      filters: [{ name: upper, extensions: [kind] }],
      title: `Seleziona file ${upper}`,
    });
    if (!path) return null;
    let text;
    try {
      text = await bridge().fs.readTextFile(path);
    } catch (err) {
      await notify.tell(kind === 'json' ? cfg.texts.jsonReadError({ msg: errorText(err) })
        : cfg.texts.csvReadError({ msg: errorText(err) }));
      return null;
    }
    if (kind === 'json') {
      let data;
      try {
        data = JSON.parse(text);
      } catch (err) {
        await notify.tell(cfg.texts.jsonReadError({ msg: errorText(err) }));
        return null;
      }
      if (!Array.isArray(data) || data.length === 0) {
        await notify.tell(cfg.texts.jsonInvalid());
        return null;
      }
      const first = data[0];
      const fields = first && typeof first === 'object' && !Array.isArray(first) ? Object.keys(first) : [];
      return { fields, rows: data };
    }
    let parsed;
    try {
      parsed = parseCsv(text);
    } catch (err) {
      // A malformed record stops the import: nothing of the file is sent.
      await notify.tell(cfg.texts.csvReadError({ msg: err instanceof CsvError ? err.message : errorText(err) }));
      return null;
    }
    if (parsed.rows.length === 0) {
      await notify.tell(cfg.texts.csvEmpty());
      return null;
    }
    return { fields: parsed.fields, rows: parsed.rows };
  }

  async function importFile(kind) {
    let file;
    try {
      file = await readImportFile(kind);
    } catch (err) {
      await notify.tell(kind === 'json' ? cfg.texts.jsonReadError({ msg: errorText(err) })
        : cfg.texts.csvReadError({ msg: errorText(err) }));
      return;
    }
    if (!file) return;
    showMapping(kind, file);
  }

  function showMapping(kind, file) {
    const selects = new Map();
    const rows = cfg.importFields.map((target) => {
      const options = [];
      if (!target.required) options.push(el('option', { value: '' }, '-- Non mappare --'));
      for (const f of file.fields) options.push(el('option', { value: f }, f));
      const select = el('select', { class: 'mapping-choice', dataset: { field: target.name } }, options);
      selects.set(target.name, select);
      return el('tr', {},
        el('td', {}, target.name + (target.required ? '*' : '')),
        el('td', {}, select));
    });
    const confirm = el('button', { type: 'button', id: 'importConfirmButton', class: 'standard-button' }, 'Conferma e Importa');
    const cancel = el('button', { type: 'button', id: 'importCancelButton', class: 'exit-button', onclick: removeImportArea }, 'ANNULLA');
    let busy = false;
    confirm.addEventListener('click', async () => {
      if (busy) return;
      busy = true;
      try {
        await confirmImport(file, selects);
      } finally {
        busy = false;
      }
    });
    fill(byId('importArea'),
      el('hr'),
      el('h3', {}, 'MAPPA I CAMPI PRIMA DI IMPORTARE'),
      el('table', { class: 'standard-table mapping-table' },
        el('thead', {}, el('tr', {}, el('th', {}, 'Campo Mirelva'), el('th', {}, 'Campo File ' + kind.toUpperCase()))),
        el('tbody', {}, rows)),
      el('div', { class: 'row buttons' }, cancel, confirm));
  }

  async function confirmImport(file, selects) {
    if (!(await notify.confirm(cfg.texts.askImport()))) return;
    const mapping = new Map();
    for (const [name, select] of selects) mapping.set(name, select.value);
    const missing = cfg.importFields.filter((f) => f.required && !mapping.get(f.name)).map((f) => f.name);
    if (missing.length > 0) {
      notify.error(cfg.texts.missingRequired({ fields: missing.join(', ') }));
      window.scrollTo(0, 0);
      return;
    }
    const createdBy = state.user && Number.isInteger(state.user.id) ? state.user.id : 0;
    const companies = file.rows.map((element) => {
      const source = element && typeof element === 'object' ? element : {};
      const record = { id: 0 };
      const type = cfg.importType(source);
      if (type !== undefined) record.company_type = type;
      for (const target of cfg.importFields) {
        const column = mapping.get(target.name);
        record[target.name] = column ? source[column] : null;
      }
      record.created_by = createdBy;
      record.created_at = '';
      record.updated_at = '';
      return record;
    });
    let answer;
    try {
      answer = await invoke('import_companies', { companies });
    } catch (err) {
      notify.error(cfg.texts.importError({ msg: errorText(err) }), { wait: 15000 });
      window.scrollTo(0, 0);
      return;
    }
    fill(byId('importArea'),
      el('hr'),
      el('h3', {}, 'RISULTATI IMPORTAZIONE'),
      el('textarea', { id: 'importResult', rows: '10', readOnly: true, value: plain(answer) }),
      el('div', { class: 'row buttons' },
        el('button', { type: 'button', class: 'standard-button', onclick: removeImportArea }, 'OK')));
    notify.success(cfg.texts.importDone());
    window.scrollTo(0, 0);
    await loadList();
  }

  return { init, ctx };
}

// The record that insert_company and update_company take, in the order the pages send it.
export function companyRecord(ctx, values) {
  const user = ctx.state.user;
  return {
    id: ctx.state.editedId,
    company_type: values.company_type,
    vat_number: values.vat_number,
    tax_code: values.vat_number,
    legal_name: values.legal_name,
    address: values.address,
    postal_code: values.postal_code,
    city: values.city,
    province: values.province,
    country: values.country,
    email: values.email,
    pec: values.pec,
    phone: values.phone,
    notes: values.notes,
    created_by: user && Number.isInteger(user.id) ? user.id : 0,
    created_at: '',
    updated_at: '',
  };
}

// The digits of a VAT number, for the duplicate test of a new company. A listed company
// without digits in its VAT number (none recorded) never counts as a duplicate.
export function sameVatDigits(list, vat, digitsOf) {
  const wanted = digitsOf(vat);
  if (wanted === '') return false;
  return list.some((c) => c.vat_number && digitsOf(c.vat_number) === wanted);
}

// Marks the named fields and focuses the first.
export function flagFields(...fields) {
  for (const f of fields) fieldAlert(f);
  if (fields[0]) fields[0].focus();
}

// Sends the record; the banners of a refused save.
export async function sendCompany(ctx, record, texts) {
  try {
    await invoke(ctx.state.editedId !== 0 ? 'update_company' : 'insert_company', { company: record });
  } catch (err) {
    const text = errorText(err);
    if (text.includes('UNIQUE')) notify.error(texts.vatAlready2());
    else notify.error(texts.saveError({ msg: text }));
    return false;
  }
  return true;
}
