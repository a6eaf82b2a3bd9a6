// The label window: receives one lot's label data and the label formats with the event "init"
// and draws the label in the chosen format, once per copy; STAMPA prints the window. Every value
// enters the page as text (scripts/dom.js): label data may come from devices on the network.
import { el, fill, byId } from '../../scripts/dom.js';
import { sayReady } from '../../scripts/print-window.js';
import { fmtDate } from '../../scripts/format.js';

// Used wherever no format is available.
const DEFAULT_TEMPLATE = Object.freeze({ id: 0, paper_width_mm: 60, paper_height_mm: 40, orientation: 'portrait' });

const state = {
  data: null,
  templates: [],
};

function present(value) {
  return value !== null && value !== undefined && value !== '';
}

// The formats of an "init" payload: its list, or a single `template`, or none.
function templatesOf(payload) {
  if (Array.isArray(payload.templates)) return payload.templates;
  if (payload.template && typeof payload.template === 'object') return [payload.template];
  return [];
}

function fillTemplateChoice() {
  const select = byId('templateSelect');
  if (state.templates.length === 0) {
    fill(select, el('option', { value: '' }, '60x40 (default)'));
    return;
  }
  fill(select, state.templates.map((tpl) => el('option', { value: String(tpl.id) },
    `${tpl.name} (${tpl.paper_width_mm}×${tpl.paper_height_mm} mm)`)));
  const standard = state.templates.findIndex((tpl) => tpl.paper_width_mm === 60 && tpl.paper_height_mm === 40);
  select.selectedIndex = standard >= 0 ? standard : 0;
}

function selectedTemplate() {
  const n = Number(byId('templateSelect').value);
  const id = Number.isNaN(n) ? 0 : n;
  return state.templates.find((tpl) => Number(tpl.id) === id) || DEFAULT_TEMPLATE;
}

// The copies typed: at least one; an empty or unreadable field is one.
function copies() {
  const n = parseInt(byId('copies').value, 10);
  return Number.isNaN(n) || n < 1 ? 1 : n;
}

function temperatureText(value) {
  return present(value) ? String(value).replace('.', ',') : '';
}

function storageText(data) {
  if (!present(data.storage_min_temp) && !present(data.storage_max_temp)) return 'Conservare refrigerato';
  return `Conservare ${temperatureText(data.storage_min_temp)} ÷ ${temperatureText(data.storage_max_temp)} °C`;
}

function oneLabel(data, tpl) {
  const width = Number(tpl.paper_width_mm);
  const height = Number(tpl.paper_height_mm);
  const allergens = Array.isArray(data.allergens) ? data.allergens : [];
  const lot = el('div', { class: 'label-lot' },
    el('span', {}, 'LOTTO ', el('b', {}, String(data.lot_number ?? ''))),
    present(data.production_date) ? el('span', {}, 'PREP ', fmtDate(data.production_date)) : null,
    present(data.expiration_date) ? el('span', {}, 'SCAD ', el('b', {}, fmtDate(data.expiration_date))) : null);
  return el('div', {
    class: 'label',
    dataset: { format: `${Math.round(width)}x${Math.round(height)}` },
    style: { width: `${width}mm`, height: `${height}mm` },
  },
  present(data.company_name) ? el('div', { class: 'label-company' }, String(data.company_name)) : null,
  el('div', { class: 'label-food' }, String(data.food_name ?? '')),
  allergens.length > 0
    ? el('div', { class: 'label-allergens' }, el('b', {}, 'ALLERGENI:'), ' ' + allergens.map(String).join(', '))
    : null,
  el('div', { class: 'label-storage' }, storageText(data)),
  lot);
}

function draw() {
  const area = byId('labelArea');
  if (!state.data || typeof state.data !== 'object') {
    fill(area, el('div', { class: 'label-waiting' }, 'In attesa dei dati…'));
    return;
  }
  const tpl = selectedTemplate();
  const labels = [];
  for (let i = copies(); i > 0; i -= 1) labels.push(oneLabel(state.data, tpl));
  fill(area, labels);
}

function onInit(event) {
  const payload = event && event.payload;
  if (!payload || typeof payload !== 'object') return;
  state.data = payload.data && typeof payload.data === 'object' ? payload.data : null;
  state.templates = templatesOf(payload);
  fillTemplateChoice();
  draw();
}

byId('templateSelect').addEventListener('change', draw);
byId('copies').addEventListener('change', draw);
byId('previewButton').addEventListener('click', draw);
byId('printButton').addEventListener('click', () => window.print());
try {
  Promise.resolve(window.mirelva.event.listen('init', onInit))
    .then(() => sayReady('print-food-label'))
    .catch((err) => console.error('listen label init error:', err));
} catch (err) {
  console.error('listen label init error:', err);
}
