// The home page: greeting, quick actions, the alert banner, the key-figure cards and the five
// charts. It changes nothing. Every text read from the core enters the page as text
// (scripts/dom.js); chart labels are drawn on the canvas by Chart.js, never as markup.
import { invoke } from '../../scripts/invoke.js';
import { FunctionManager } from '../../scripts/function-manager.js';
import { openPage } from '../../scripts/page-loader.js';
import { el, fill, byId, plain, fillUserPanel, loadChart } from '../../scripts/dom.js';
import { codeText } from '../../scripts/i18n.js';
import { fmtLongDate, fmtMonth, fmtNumber } from '../../scripts/format.js';

const ALL_CLEAR = 'Nessuna attività urgente — tutto in regola ✓';
const NO_STOCK = 'Nessun prodotto in magazzino';
const NO_READINGS = 'Nessuna lettura temperatura';

const PALETTE = ['#8dc4ff', '#f28e2b', '#e15759', '#76b7b2', '#81ff71', '#edc948', '#b07aa1', '#ff9da7'];

// Key of the answer, icon, label, and whether the value goes through fmtNumber. The
// shipped icon font has no package glyph: the shell's `fa-package` class draws its box.
const CARDS = [
  ['lots_in_stock', 'fa-package', 'Lotti in giacenza', false],
  ['stock_quantity', 'fa-scale-balanced', 'Giacenza (unità)', true],
  ['deliveries_this_month', 'fa-truck', 'Consegne (mese)', false],
  ['sales_this_month', 'fa-sack-dollar', 'Vendite (mese)', false],
  ['productions_this_month', 'fa-apple', 'Produzioni (mese)', false],
  ['lots_needing_action', 'fa-triangle-exclamation', 'Lotti da gestire', false],
];

// The charts drawn last, destroyed before the next drawing; only the latest load draws.
let charts = [];
let chartLoads = 0;
let themeListening = false;

export async function init() {
  try {
    await FunctionManager.init();
  } catch (err) {
    console.error('Errore caricamento azienda:', err);
  }
  FunctionManager.loadMenu();
  FunctionManager.loadFields();
  fillUserPanel();

  byId('page_title').textContent = byId('page_title_hidden').textContent;

  for (const button of byId('dash_actions').querySelectorAll('button[data-page]')) {
    button.addEventListener('click', () => openPage(button.dataset.page, button.dataset.tab));
  }

  await greet();
  byId('dashDate').textContent = fmtLongDate(new Date());

  // Registered once for the whole session: later visits and theme switches never add another.
  if (!themeListening) {
    themeListening = true;
    window.addEventListener('app:theme', () => {
      if (byId('chartSales')) loadCharts();
    });
  }

  loadKpis();
  loadAlerts();
  loadCharts();
}

async function greet() {
  let name = '';
  try {
    const user = await invoke('get_logged_user');
    if (user && typeof user === 'object') {
      name = (plain(user.first_name) + ' ' + plain(user.last_name)).trim() || plain(user.nick_name);
    }
  } catch (err) {
    name = '';
  }
  byId('dashGreetingUser').textContent = name;
}

// ------------------------------------------------------------------ key figures

async function loadKpis() {
  try {
    const kpis = (await invoke('get_dashboard_kpis')) || {};
    const grid = byId('dash_kpis');
    if (!grid) return;
    fill(grid, CARDS.map(([key, icon, label, decimal]) => {
      const value = kpis[key];
      const warn = key === 'lots_needing_action' && Number(value) > 0;
      return el('div', { class: warn ? 'dash_kpi warning' : 'dash_kpi', dataset: { key } },
        el('span', { class: `dash_icon ${icon}` }),
        el('span', { class: 'dash_kpi_value' }, decimal ? fmtNumber(value) : plain(value)),
        el('span', { class: 'dash_kpi_label' }, label));
    }));
  } catch (err) {
    console.error('Errore caricamento KPI:', err);
  }
}

// ------------------------------------------------------------------ alerts

async function loadAlerts() {
  try {
    const alerts = await invoke('get_dashboard_alerts');
    const banner = byId('dash_alerts');
    if (!banner) return;
    if (!Array.isArray(alerts) || alerts.length === 0) {
      fill(banner, el('p', { class: 'dash_all_clear' }, ALL_CLEAR));
      return;
    }
    fill(banner, alerts.map((a) => {
      const severity = a && (a.severity === 'urgent' || a.severity === 'warning') ? a.severity : 'info';
      return el('button', {
        type: 'button',
        class: `dash_alert ${severity}`,
        dataset: { category: plain(a && a.category) },
        onclick: () => openPage(a.target_page, a.target_tab || undefined),
      }, el('span', { class: 'dash_badge' }, plain(a && a.count)), el('span', { class: 'dash_alert_title' }, plain(a && a.title)));
    }));
  } catch (err) {
    console.error('Errore caricamento avvisi:', err);
  }
}

// ------------------------------------------------------------------ charts

function themeColours() {
  const style = getComputedStyle(document.body);
  const read = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
  return {
    text: read('--ck-text', '#ddd'),
    muted: read('--ck-muted', '#bbb'),
    line: read('--ck-line', 'rgba(255,255,255,0.08)'),
  };
}

function destroyCharts(Chart) {
  for (const chart of charts) chart.destroy();
  charts = [];
  for (const canvas of document.querySelectorAll('#dash_charts canvas')) {
    const left = Chart.getChart(canvas);
    if (left) left.destroy();
  }
}

// Shows the canvas, or hides it with the one message of its area in its place.
function showArea(canvas, message) {
  const area = canvas.parentElement;
  for (const old of area.querySelectorAll('.dash_empty')) old.remove();
  canvas.hidden = Boolean(message);
  if (message) area.append(el('p', { class: 'dash_empty' }, message));
}

async function loadCharts() {
  const ticket = ++chartLoads;
  try {
    // The chart library is fetched while the figures are read.
    const [answer, Chart] = await Promise.all([invoke('get_dashboard_charts'), loadChart()]);
    const data = answer || {};
    if (ticket !== chartLoads) return;  // a later visit or theme switch draws instead
    const canvases = {
      sales: byId('chartSales'),
      deliveries: byId('chartDeliveries'),
      productions: byId('chartProductions'),
      category: byId('chartWarehouseCat'),
      temp: byId('chartTemp'),
    };
    destroyCharts(Chart);
    if (!canvases.sales) return;  // the page was left while the answer came

    const colours = themeColours();
    const legend = { labels: { color: colours.text } };
    const axes = {
      x: { ticks: { color: colours.muted }, grid: { color: colours.line } },
      y: { beginAtZero: true, ticks: { color: colours.muted, precision: 0 }, grid: { color: colours.line } },
    };
    // Numbers on the axes and in the tooltips the Italian way, whatever the browser's language.
    // Drawn at once, without their growing animation, for a user who asked for less motion.
    const still = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    const base = { responsive: true, maintainAspectRatio: false, locale: 'it-IT', ...(still ? { animation: false } : {}) };
    const series = (key) => (Array.isArray(data[key]) ? data[key] : []);
    const labels = series('sales_per_month').map((p) => fmtMonth(p.label));
    const values = (key) => series(key).map((p) => Number(p.value) || 0);

    const draw = (canvas, config) => {
      showArea(canvas, '');
      charts.push(new Chart(canvas, config));
    };
    draw(canvases.sales, {
      type: 'bar',
      data: { labels, datasets: [{ label: 'Vendite', data: values('sales_per_month'), backgroundColor: '#8dc4ff' }] },
      options: { ...base, plugins: { legend }, scales: axes },
    });
    draw(canvases.deliveries, {
      type: 'bar',
      data: { labels, datasets: [{ label: 'Consegne', data: values('deliveries_per_month'), backgroundColor: '#f28e2b' }] },
      options: { ...base, plugins: { legend }, scales: axes },
    });
    draw(canvases.productions, {
      type: 'line',
      data: {
        labels,
        datasets: [{
          label: 'Produzioni', data: values('productions_per_month'), borderColor: '#81ff71',
          backgroundColor: 'rgba(89,161,79,0.2)', fill: true, tension: 0.25,
        }],
      },
      options: { ...base, plugins: { legend }, scales: axes },
    });

    const categories = series('warehouse_by_category');
    if (categories.length > 0) {
      draw(canvases.category, {
        type: 'doughnut',
        data: {
          labels: categories.map((p) => codeText('food-category', plain(p.label))),
          datasets: [{
            data: categories.map((p) => Number(p.value) || 0),
            backgroundColor: categories.map((_p, i) => PALETTE[i % PALETTE.length]),
          }],
        },
        options: { ...base, plugins: { legend } },
      });
    } else {
      showArea(canvases.category, NO_STOCK);
    }

    const inRange = Number(data.temp_in_range) || 0;
    const outOfRange = Number(data.temp_out_of_range) || 0;
    if (inRange + outOfRange > 0) {
      draw(canvases.temp, {
        type: 'doughnut',
        data: {
          labels: ['Letture in range', 'Letture fuori range'],
          datasets: [{ data: [inRange, outOfRange], backgroundColor: ['#59a14f', '#e15759'] }],
        },
        options: { ...base, plugins: { legend } },
      });
    } else {
      showArea(canvases.temp, NO_READINGS);
    }
  } catch (err) {
    console.error('Errore caricamento grafici:', err);
  }
}
