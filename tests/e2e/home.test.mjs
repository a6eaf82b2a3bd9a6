// The home page in Chromium on a real temporary database: a new business, a seeded business with
// its cards, alerts and charts, the quick actions and alerts opening their pages and tabs, theme
// switches, a failing charts command, names and labels shown as text, screenshots in both
// themes and at 1366 px.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchBrowser, openPage, screenshot, loginReady, animationsDone, quiet, openEntry,
} from './ui_support.mjs';
import { ownerHost, sql, seedKitchen, KGX, isoDay } from './page_support.mjs';
import { fmtLongDate, fmtMonth } from '../../ui/scripts/format.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const CANVASES = ['chartSales', 'chartDeliveries', 'chartProductions', 'chartWarehouseCat', 'chartTemp'];

function businessHost() {
  return ownerHost();
}

// A business with a record of every kind this month, a blocked lot, an overdue sanitization and
// a category and a user name that look like markup.
function seed(host) {
  sql(host, `
    UPDATE users SET first_name = '<b>Mario</b>', last_name = ' <i>Rossi</i> ' WHERE nick_name = 'titolare';
    INSERT INTO food_categories (id, name) VALUES (20, 'Latticini'), (21, '<img src=x onerror="window.__xss=1">');`);
  const lot = (uuid, number, food, status, stock) => ({ lot_uuid: uuid, supplier: 'Mulino Bianco', number,
    food, expiration_date: '2099-01-01', status_id: status, stock,
    placed: { storage_unit_id: 1, start_date: isoDay() } });
  seedKitchen(host, {
    units: [KGX], unit: 'kgx',
    companies: [{ company_type: 'supplier', legal_name: 'Mulino Bianco' }, { company_type: 'customer', legal_name: 'Bar Centrale' }],
    foods: [{ gtin: '800', name: 'Mozzarella', category_id: 20 }, { gtin: '801', name: 'Strana', category_id: 21 }],
    lots: [lot('u1', 'L1', 'Mozzarella', 1, 12.5), lot('u2', 'L2', 'Strana', 3, 3)],
    movement: { unit_of_measure_id: undefined, movement_date: isoDay(), origin_id: undefined },
  });
  sql(host, `
    INSERT INTO sales (customer_id, document_number, sale_date) VALUES ((SELECT id FROM companies WHERE legal_name = 'Bar Centrale'), 'FT1', '${isoDay()}');
    INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date)
      VALUES ('DDT1', '${isoDay()}', (SELECT id FROM companies WHERE legal_name = 'Mulino Bianco'), '${isoDay()}');
    INSERT INTO sanitization_logs (area, sanitization_type, performed_by, performed_at, next_due_date)
      VALUES ('Cucina', 'ordinaria', 1, '${isoDay(-10)}', '${isoDay(-3)}');
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FA', 'Frigo A', 0, 4);
    INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) VALUES
      (1, 1, '${isoDay()} 08:00:00', 2), (1, 1, '${isoDay()} 12:00:00', 3), (1, 1, '${isoDay()} 16:00:00', 9);`);
}

async function login(page) {
  await loginReady(page);
  await page.fill('#login_user_name', 'titolare');
  await page.fill('#login_user_password', 'Password-1');
  await page.click('#login_button');
}

// Waits until the three loads have filled their areas (or failed, for the charts).
async function homeShown(page, { charts = true } = {}) {
  await page.waitForFunction((withCharts) => {
    const cards = document.querySelectorAll('#dash_kpis .dash_kpi').length === 6;
    const alerts = document.querySelector('#dash_alerts > *') !== null;
    const drawn = !withCharts || (window.Chart && window.Chart.getChart(document.getElementById('chartSales')));
    return cards && alerts && Boolean(drawn);
  }, charts);
}

async function homePage(host, options) {
  const page = await openPage(browser, host.url, options);
  page.consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') page.consoleErrors.push(m.text()); });
  await login(page);
  await homeShown(page);
  return page;
}

function shown(page) {
  return page.evaluate((ids) => ({
    title: document.getElementById('page_title').textContent,
    greeting: document.querySelector('.dash_greeting').textContent,
    date: document.getElementById('dashDate').innerText,
    cards: Array.from(document.querySelectorAll('#dash_kpis .dash_kpi')).map((c) => [
      c.dataset.key, c.querySelector('.dash_kpi_value').textContent, c.querySelector('.dash_kpi_label').textContent,
      c.classList.contains('warning')]),
    alerts: Array.from(document.querySelectorAll('#dash_alerts > *')).map((a) => a.textContent),
    // Per area: a chart drawn, the canvas shown, the messages.
    areas: ids.map((id) => {
      const canvas = document.getElementById(id);
      return {
        id,
        chart: Boolean(window.Chart && window.Chart.getChart(canvas)),
        visible: !canvas.hidden,
        messages: Array.from(canvas.parentElement.querySelectorAll('.dash_empty')).map((p) => p.textContent),
      };
    }),
  }), CANVASES);
}

// What each drawn chart holds: labels and the first data set's values.
function chartData(page) {
  return page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const chart = window.Chart.getChart(document.getElementById(id));
    return [id, chart ? { type: chart.config.type, labels: chart.data.labels, data: chart.data.datasets[0].data } : null];
  })), CANVASES);
}

test('a new business: the all-clear line, six cards at 0, twelve zero months and both empty-state messages', async () => {
  const host = await businessHost();
  try {
    const page = await homePage(host);
    const s = await shown(page);
    assert.equal(s.title, 'DASHBOARD');
    assert.equal(s.greeting, 'Ciao, Mario Rossi');
    const expectedDate = fmtLongDate(new Date())
      .replace(/(^|\s)(\p{Ll})/gu, (_m, b, l) => b + l.toUpperCase());
    assert.equal(s.date, expectedDate);
    assert.deepEqual(s.cards, [
      ['lots_in_stock', '0', 'Lotti in giacenza', false],
      ['stock_quantity', '0,00', 'Giacenza (unità)', false],
      ['deliveries_this_month', '0', 'Consegne (mese)', false],
      ['sales_this_month', '0', 'Vendite (mese)', false],
      ['productions_this_month', '0', 'Produzioni (mese)', false],
      ['lots_needing_action', '0', 'Lotti da gestire', false],
    ]);
    assert.deepEqual(s.alerts, ['Nessuna attività urgente — tutto in regola ✓']);
    const green = await page.evaluate(() => [getComputedStyle(document.querySelector('.dash_all_clear')).color,
      getComputedStyle(document.body).getPropertyValue('--ck-green').trim()]);
    assert.equal(green[0], await page.evaluate((c) => { const p = document.createElement('p'); p.style.color = c; document.body.append(p); const v = getComputedStyle(p).color; p.remove(); return v; }, green[1]));
    const drawn = await chartData(page);
    for (const id of ['chartSales', 'chartDeliveries', 'chartProductions']) {
      assert.equal(drawn[id].labels.length, 12, id);
      assert.deepEqual(drawn[id].data, new Array(12).fill(0), id);
      assert.equal(drawn[id].labels[11], fmtMonth(isoDay().slice(0, 7)), id);
    }
    assert.deepEqual(s.areas.slice(3), [
      { id: 'chartWarehouseCat', chart: false, visible: false, messages: ['Nessun prodotto in magazzino'] },
      { id: 'chartTemp', chart: false, visible: false, messages: ['Nessuna lettura temperatura'] },
    ]);
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'home-new-business-dark');
  } finally {
    await host.stop();
  }
});

test('a seeded business: cards, alerts, charts read back from their instances, and text left as text', async () => {
  const host = await businessHost();
  seed(host);
  try {
    const page = await homePage(host);
    const s = await shown(page);
    assert.equal(s.greeting, 'Ciao, <b>Mario</b>  <i>Rossi</i>');
    assert.equal(await page.$$eval('.dash_greeting b, .dash_greeting i', (e) => e.length), 0);
    assert.deepEqual(s.cards, [
      ['lots_in_stock', '2', 'Lotti in giacenza', false],
      ['stock_quantity', '15,50', 'Giacenza (unità)', false],
      ['deliveries_this_month', '1', 'Consegne (mese)', false],
      ['sales_this_month', '1', 'Vendite (mese)', false],
      ['productions_this_month', '0', 'Produzioni (mese)', false],
      ['lots_needing_action', '1', 'Lotti da gestire', true],
    ]);
    const amber = await page.evaluate(() => [
      getComputedStyle(document.querySelector('.dash_kpi.warning')).borderTopColor,
      getComputedStyle(document.querySelector('.dash_kpi.warning .dash_kpi_value')).color]);
    assert.equal(amber[0], amber[1], 'border and value in the same amber');
    // Badge and title of each alert, in the order of the checks.
    assert.deepEqual(await page.$$eval('#dash_alerts .dash_alert', (as) => as.map((a) =>
      [a.querySelector('.dash_badge').textContent, a.querySelector('.dash_alert_title').textContent])), [
      ['1', '1 sanificazioni da eseguire (entro 7 g.)'],
      ['1', '1 lotti da gestire (bloccati/sospesi/richiamati)'],
    ]);
    const styles = await page.$$eval('#dash_alerts .dash_alert', (as) => as.map((a) => a.className));
    assert.deepEqual(styles, ['dash_alert warning', 'dash_alert warning']);

    // The drawn charts hold the answer of get_dashboard_charts.
    const answer = await host.invoke('get_dashboard_charts');
    const drawn = await chartData(page);
    const labels = answer.sales_per_month.map((p) => fmtMonth(p.label));
    assert.deepEqual(drawn.chartSales, { type: 'bar', labels, data: answer.sales_per_month.map((p) => p.value) });
    assert.deepEqual(drawn.chartDeliveries, { type: 'bar', labels, data: answer.deliveries_per_month.map((p) => p.value) });
    assert.deepEqual(drawn.chartProductions, { type: 'line', labels, data: answer.productions_per_month.map((p) => p.value) });
    assert.deepEqual(drawn.chartWarehouseCat, { type: 'doughnut', labels: answer.warehouse_by_category.map((p) => p.label),
      data: answer.warehouse_by_category.map((p) => p.value) });
    assert.deepEqual(answer.warehouse_by_category.map((p) => p.label), ['Latticini', '<img src=x onerror="window.__xss=1">']);
    assert.deepEqual(drawn.chartTemp, { type: 'doughnut', labels: ['Letture in range', 'Letture fuori range'],
      data: [answer.temp_in_range, answer.temp_out_of_range] });
    assert.deepEqual([answer.temp_in_range, answer.temp_out_of_range], [2, 1]);
    assert.equal(answer.sales_per_month[11].value, 1);
    const colours = await page.evaluate(() => {
      const c = window.Chart.getChart(document.getElementById('chartProductions'));
      const w = window.Chart.getChart(document.getElementById('chartWarehouseCat'));
      return { line: c.data.datasets[0].borderColor, fill: c.data.datasets[0].backgroundColor, tension: c.data.datasets[0].tension,
        slices: w.data.datasets[0].backgroundColor, aspect: c.options.maintainAspectRatio };
    });
    assert.deepEqual(colours, { line: '#81ff71', fill: 'rgba(89,161,79,0.2)', tension: 0.25, slices: ['#8dc4ff', '#f28e2b'], aspect: false });
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(s.areas.map((a) => a.messages.length), [0, 0, 0, 0, 0]);
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'home-seeded-dark');

    await page.click('#themeToggle');
    await page.waitForFunction(() => document.body.getAttribute('data-theme') === 'light');
    await animationsDone(page);
    await screenshot(page, 'home-seeded-light');
  } finally {
    await host.stop();
  }
});

// Stand-ins for the pages the home page opens: each records its own init and the tab the page
// loader selects in it.
async function stubPages(page, pages) {
  await page.evaluate(() => { window.__opened = []; });
  for (const [name, tabs] of Object.entries(pages)) {
    await page.route(`**/pages/${name}/${name}.html`, (route) => route.fulfill({
      contentType: 'text/html',
      body: `<p id="page_title_hidden">${name}</p><div class="tab">${tabs.map((t) =>
        `<button class="tablinks" type="button" data-divToShow="${t}">${t}</button>`).join('')}</div>`,
    }));
    await page.route(`**/pages/${name}/${name}.js`, (route) => route.fulfill({
      contentType: 'text/javascript',
      body: `export async function init() {
        window.__opened.push(['${name}', null]);
        for (const b of document.querySelectorAll('.tablinks'))
          b.addEventListener('click', () => window.__opened.push(['${name}', b.getAttribute('data-divToShow')]));
      }`,
    }));
  }
}

// The alerts of lots close to expiry and of documents open, in the real pages, the tab whose list
// holds what they count: STOCCAGGIO with the lot and its expiry date, the documents' register.
test('the expiring lots and documents alerts open the lists that hold them', async () => {
  const host = await businessHost();
  seed(host);
  sql(host, `UPDATE lots SET expiration_date = '${isoDay(5)}' WHERE number = 'L1';`);
  const category = await host.invoke('create_document_category', { category: { code: 'AN', name: 'Analisi' } });
  await host.invoke('create_document', { document: { category_id: category.id, title: 'Analisi acqua', file_name: '',
    file_path: 'archivio/analisi.pdf', expiry_date: isoDay(10) } });
  try {
    const page = await homePage(host);
    const cases = [
      ['lotti in scadenza', 'lots-in', 'storage', '#storageTableBody', ['L1', isoDay(5).split('-').reverse().join('/')]],
      ['documenti in scadenza', 'documents', 'documents', '#documentsTableBody', ['Analisi acqua']],
    ];
    for (const [title, name, tab, body, texts] of cases) {
      await openEntry(page, 'home');
      await homeShown(page);
      await page.evaluate(() => { delete document.documentElement.dataset.pageReady; });
      await page.locator('#dash_alerts .dash_alert', { hasText: title }).click();
      await page.waitForFunction((n) => document.documentElement.dataset.pageReady === n, name);
      await page.waitForFunction((t) => document.getElementById(t)?.offsetParent !== null, tab);
      await page.waitForFunction(([b, t]) => Array.from(document.querySelectorAll(`${b} tr:not(.empty-state-row)`))
        .some((r) => t.every((x) => r.textContent.includes(x))), [body, texts]);
      assert.equal(await page.$eval(`.tab .tablinks[data-divToShow="${tab}"]`, (b) => b.classList.contains('inactive')), false, title);
    }
  } finally {
    await host.stop();
  }
});

test('quick actions and alerts open their pages and tabs', async () => {
  const host = await businessHost();
  seed(host);
  try {
    const page = await homePage(host);
    await stubPages(page, {
      'lots-in': ['newLotIN', 'storage'],
      'own-foods': ['productionExecution', 'productionQualityControl'],
      sales: ['newSale'],
      assets: ['sanitization', 'sanitization-log', 'maintenance-log'],
      recalls: ['recalls'],
    });
    const backHome = async () => {
      await openEntry(page, 'home');
      await homeShown(page);
    };
    const expected = [
      ['Nuova consegna', 'lots-in', 'newLotIN'],
      ['Produzione', 'own-foods', 'productionExecution'],
      ['Vendita', 'sales', 'newSale'],
      ['Controllo qualità', 'own-foods', 'productionQualityControl'],
      ['Sanificazione', 'assets', 'sanitization'],
    ];
    assert.deepEqual(await page.$$eval('#dash_actions button', (bs) => bs.map((b) => b.textContent)), expected.map((e) => e[0]));
    for (let i = 0; i < expected.length; i++) {
      const [, name, tab] = expected[i];
      await page.evaluate(() => { window.__opened = []; });
      await page.click(`#dash_actions button:nth-child(${i + 1})`);
      await page.waitForFunction(() => window.__opened.length === 2);
      assert.deepEqual(await page.evaluate(() => window.__opened), [[name, null], [name, tab]], expected[i][0]);
      await backHome();
    }
    for (const [title, name, tab] of [
      ['lotti da gestire', 'recalls', null],
      ['sanificazioni da eseguire', 'assets', 'sanitization-log'],
    ]) {
      await page.evaluate(() => { window.__opened = []; });
      await page.locator('#dash_alerts .dash_alert', { hasText: title }).click();
      await page.waitForFunction(() => window.__opened.length >= 1);
      await page.waitForTimeout(200);
      assert.deepEqual(await page.evaluate(() => window.__opened), tab ? [[name, null], [name, tab]] : [[name, null]], title);
      await backHome();
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await host.stop();
  }
});

test('theme switches redraw once per switch, keep one message per area, and take the theme colours', async () => {
  const host = await businessHost();
  try {
    const page = await homePage(host);
    let calls = 0;
    let pending = 0;
    const charts = (r) => r.url().endsWith('/invoke/get_dashboard_charts');
    page.on('request', (r) => { if (charts(r)) { calls += 1; pending += 1; } });
    for (const done of ['requestfinished', 'requestfailed']) page.on(done, (r) => { if (charts(r)) pending -= 1; });
    const settled = async () => {
      for (let i = 0; i < 400 && pending > 0; i++) await page.waitForTimeout(25);
      await quiet(page);
    };
    // Three more visits: the theme listener is still one.
    for (let i = 0; i < 3; i++) {
      await openEntry(page, 'home');
      await homeShown(page);
    }
    await settled();
    calls = 0;
    for (const theme of ['light', 'dark']) {
      await page.click('#themeToggle');
      await page.waitForFunction((t) => document.body.getAttribute('data-theme') === t, theme);
      await page.waitForFunction(() => window.Chart.getChart(document.getElementById('chartSales'))
        ?.options.plugins.legend.labels.color === getComputedStyle(document.body).getPropertyValue('--ck-text').trim());
    }
    await settled();
    assert.equal(calls, 2, 'one redraw per switch');
    const s = await shown(page);
    assert.deepEqual(s.areas.slice(3), [
      { id: 'chartWarehouseCat', chart: false, visible: false, messages: ['Nessun prodotto in magazzino'] },
      { id: 'chartTemp', chart: false, visible: false, messages: ['Nessuna lettura temperatura'] },
    ]);
    const scales = await page.evaluate(() => {
      const c = window.Chart.getChart(document.getElementById('chartSales'));
      const v = (n) => getComputedStyle(document.body).getPropertyValue(n).trim();
      return [c.options.scales.x.ticks.color === v('--ck-muted'), c.options.scales.y.grid.color === v('--ck-line')];
    });
    assert.deepEqual(scales, [true, true]);
    // On another page a switch draws nothing.
    await page.click('#navbar button[data-page="documents"]');
    await page.waitForFunction(() => document.getElementById('chartSales') === null);
    await settled();
    calls = 0;
    await page.click('#themeToggle');
    await page.waitForTimeout(500);
    assert.equal(calls, 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await host.stop();
  }
});

test('a failing charts command leaves the cards and alerts shown', async () => {
  const host = await businessHost();
  seed(host);
  try {
    const page = await openPage(browser, host.url);
    const console = [];
    page.on('console', (m) => { if (m.type() === 'error') console.push(m.text()); });
    await page.route('**/invoke/get_dashboard_charts', (route) => route.fulfill({
      status: 400, contentType: 'application/json',
      body: JSON.stringify({ message: 'Si è verificato un errore di lettura nella base di dati' }),
    }));
    await login(page);
    await homeShown(page, { charts: false });
    for (let i = 0; i < 200 && !console.some((t) => t.startsWith('Errore caricamento grafici:')); i++) await page.waitForTimeout(100);
    assert.ok(console.some((t) => t.startsWith('Errore caricamento grafici:')), console.join('\n'));
    const s = await shown(page);
    assert.equal(s.cards.length, 6);
    assert.equal(s.alerts.length, 2);
    assert.deepEqual(s.areas.map((a) => [a.chart, a.messages.length]), new Array(5).fill([false, 0]));
    assert.deepEqual(page.errors, []);
  } finally {
    await host.stop();
  }
});

// What moves on the page: each chart's animation option, and the computed timing of a tab's
// fade-in and of a button's colour change (elements made for the question).
function motionShown(page) {
  return page.evaluate((ids) => {
    const probe = (tag, cls) => {
      const e = document.createElement(tag);
      e.className = cls;
      document.getElementById('app').append(e);
      const s = getComputedStyle(e);
      const out = { animation: s.animationDuration, transition: s.transitionDuration };
      e.remove();
      return out;
    };
    return {
      charts: ids.map((id) => window.Chart.getChart(document.getElementById(id))?.options.animation === false),
      fade: probe('section', 'tabcontent fade-in').animation,
      button: probe('button', 'standard-button').transition,
    };
  }, CANVASES.slice(0, 3));
}

test('motion: a user who asks for less motion gets charts drawn at once and no fades or transitions; others get them', async () => {
  const host = await businessHost();
  seed(host);
  try {
    const still = await homePage(host);
    assert.ok(await still.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches));
    assert.deepEqual(await motionShown(still), { charts: [true, true, true], fade: '0s', button: '0s' });
    await still.context().close();

    const moving = await homePage(host, { motion: true });
    assert.deepEqual(await motionShown(moving), {
      charts: [false, false, false], fade: '0.3s', button: '0.15s, 0.15s, 0.15s',
    });
    assert.deepEqual(moving.errors, []);
  } finally {
    await host.stop();
  }
});

test('layout at 1366 px: the charts in one column, in both themes', async () => {
  const host = await businessHost();
  seed(host);
  try {
    const page = await homePage(host, { width: 1366, height: 768 });
    const layout = await page.evaluate(() => {
      const boxes = Array.from(document.querySelectorAll('.dash_chart_box')).map((b) => b.getBoundingClientRect());
      const cards = Array.from(document.querySelectorAll('.dash_kpi')).map((c) => c.getBoundingClientRect());
      const canvases = Array.from(document.querySelectorAll('#dash_charts canvas')).map((c) => c.getBoundingClientRect().height);
      return {
        columns: new Set(boxes.map((b) => Math.round(b.left))).size,
        minCard: Math.min(...cards.map((c) => c.width)),
        maxCanvas: Math.max(...canvases),
        gap: getComputedStyle(document.querySelector('.dash')).rowGap,
      };
    });
    assert.equal(layout.columns, 1);
    assert.ok(layout.minCard >= 140, String(layout.minCard));
    assert.ok(layout.maxCanvas <= 300, String(layout.maxCanvas));
    assert.equal(layout.gap, '22px');
    await screenshot(page, 'home-1366-dark');
    await page.click('#themeToggle');
    await page.waitForFunction(() => document.body.getAttribute('data-theme') === 'light');
    await animationsDone(page);
    await screenshot(page, 'home-1366-light');

    const wide = await homePage(host, { width: 1600, height: 900 });
    const columns = await wide.evaluate(() => new Set(Array.from(document.querySelectorAll('.dash_chart_box'))
      .map((b) => Math.round(b.getBoundingClientRect().left))).size);
    assert.ok(columns > 1, String(columns));
  } finally {
    await host.stop();
  }
});
