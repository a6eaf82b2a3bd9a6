// The traceability page in Chromium on a real temporary database: the pickers, the forward trace
// of a received lot through two production levels with its sales, the action on chosen lots with
// its refusals and the redrawn table, the backward trace, failures, and names written through the
// LAN API shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, screenshot, login, openEntry, checkDialog } from './ui_support.mjs';
import {
  MARKUP, ownerHost, loggedInPage, sql, lanAccess, lanRequest, RED, GREEN, bannerText, expectBanner, clearBanner, tr,
} from './page_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A kitchen: Farina lot F-1 from Mulino made into the semi-finished S-IMP, which went into
// L-PANE (sold twice) and, with F-1 again, into L-FOC (made by a company without a name);
// L-OLD, made from F-1 too, is quarantined. Caseificio supplied C-1, used nowhere.
async function kitchenHost() {
  const host = await ownerHost({ loggedIn: false, company: null });
  sql(host, `INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight');
    INSERT INTO companies (id, company_type, legal_name) VALUES (1, 'internal', 'Cucina Srl'), (2, 'supplier', 'Mulino'),
      (3, 'supplier', 'Caseificio'), (4, 'customer', 'Bar Centrale'), (5, 'customer', 'Trattoria Due'), (6, 'internal', '');
    INSERT OR REPLACE INTO configurations (key, value) VALUES ('company_id', '1'), ('company_category', '3');
    INSERT INTO foods (id, gtin, name, default_unit_of_measure_id, producer_id, category_id) VALUES
      (1, '8001', 'Farina', 1, 2, 1), (2, '8002', 'Impasto', 1, 1, 1), (3, '8003', 'Pane', 1, 1, 1), (4, '8004', 'Focaccia', 1, 1, 1),
      (5, '8005', 'Mozzarella', 1, 3, 1);
    INSERT INTO lots (id, lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, unit_of_measure_id, status_id, created_by) VALUES
      (1, 'u1', 2, 'F-1', 1, 'incoming', '2026-01-02', '2026-06-01', 1, 1, 1),
      (2, 'u2', 1, 'S-IMP', 2, 'internal', '2026-01-03', '2026-01-05', 1, 1, 1),
      (3, 'u3', 1, 'L-PANE', 3, 'internal', '2026-01-04', '2026-01-08', 1, 1, 1),
      (4, 'u4', 6, 'L-FOC', 4, 'internal', '2026-01-04', '', 1, 1, 1),
      (5, 'u5', 1, 'L-OLD', 3, 'internal', '2026-01-03', '2026-01-06', 1, 2, 1),
      (6, 'u6', 3, 'C-1', 5, 'incoming', '2026-01-01', '2026-01-20', 1, 1, 1),
      (7, 'u7', 2, 'F-2', 1, 'incoming', '2026-01-01', '2026-06-01', 1, 1, 1);
    INSERT INTO production_batches (id, batch_code, output_lot_id, production_date) VALUES
      (1, 'P1', 2, '2026-01-03'), (2, 'P2', 3, '2026-01-04'), (3, 'P3', 4, '2026-01-04'), (4, 'P4', 5, '2026-01-03');
    INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES
      (1, 1, 5), (2, 2, 3), (3, 2, 1), (3, 1, 1), (4, 1, 1);
    INSERT INTO sales (id, customer_id, document_number, sale_date) VALUES (1, 4, 'FT 1', '2026-01-05'), (2, 5, NULL, '2026-01-06');
    INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, 3, 2), (2, 3, 1.5);`);
  return host;
}

// The commands the page calls, in order.
function calls(page) {
  const list = [];
  page.on('request', (r) => {
    const m = /\/invoke\/([A-Za-z_.]+)$/.exec(new URL(r.url()).pathname);
    if (m && r.method() === 'POST') list.push(m[1]);
  });
  return list;
}

async function tracePage(host, { suppliers = 2, ownLots = 4 } = {}) {
  let called;
  const { page, d } = await loggedInPage(browser, host, async (p) => {
    await openEntry(p, 'traceability');
    await p.waitForFunction(([s, o]) => document.querySelectorAll('#listOfProducers option').length === s
      && document.querySelectorAll('#listOfYourFoodLots option').length === o, [suppliers, ownLots]);
  }, { before: (p) => { called = calls(p); } });
  return { page, d, called };
}

async function chooseSupplier(page, name, lots) {
  await page.fill('#producers', name);
  await page.dispatchEvent('#producers', 'change');
  await page.waitForFunction((n) => document.querySelectorAll('#listOfFoodLots option').length === n, lots);
}

// The rows of a result table: each row's cells as text; a checkbox cell as 'on', 'off',
// 'disabled' or '' (none), a badge as its label and colour.
const tableRows = (page, container) => page.$$eval(`#${container} tbody tr`, (rows) => rows.map((r) => {
  if (r.classList.contains('sales-row')) return { sales: r.cells[0].textContent, span: r.cells[0].colSpan };
  return {
    root: r.classList.contains('root-row'),
    cells: Array.from(r.cells).map((c) => {
      const box = c.querySelector('input[type=checkbox]');
      if (c.classList.contains('check-cell')) return box ? (box.disabled ? 'disabled' : (box.checked ? 'on' : 'off')) : '';
      const badge = c.querySelector('.status-badge');
      if (badge) return `${badge.textContent}|${getComputedStyle(badge).backgroundColor}`;
      return c.textContent;
    }),
  };
}));

const idle = () => new Promise((r) => setTimeout(r, 300));

test('pickers, the forward trace through two levels with sales, and the action on two lots', async () => {
  const host = await kitchenHost();
  try {
    const { page, d, called } = await tracePage(host);
    assert.equal(await page.textContent('#page_title'), '[RIN]TRACCIABILITÀ');
    assert.deepEqual(await page.$$eval('#listOfProducers option', (o) => o.map((x) => x.value)), ['Caseificio', 'Mulino']);
    assert.deepEqual(await page.$$eval('#listOfYourFoodLots option', (o) => o.map((x) => x.value)),
      ['L-FOC', 'L-OLD', 'L-PANE', 'S-IMP']);
    assert.equal(await page.isVisible('#traceResults'), false);

    // A supplier not in the list empties the lot list and calls nothing.
    await chooseSupplier(page, 'Mulino', 2);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'foodLots');
    const before = called.length;
    await chooseSupplier(page, 'Mulin', 0);
    await idle();
    assert.equal(called.length, before);

    // A lot typed by hand that matches nothing is never sent.
    await page.fill('#foodLots', 'F-1');
    await page.click('#traceButton');
    await expectBanner(page, 'Seleziona un lotto dall\'elenco dei lotti del fornitore.', RED);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'foodLots');
    assert.equal(called.includes('trace_forward'), false);

    await chooseSupplier(page, '  Mulino ', 2);
    await page.fill('#foodLots', ' F-1 ');
    await page.click('#traceButton');
    await page.waitForSelector('#traceResultsContainer table');
    assert.equal(await page.textContent('#lotNumber'), 'F-1');
    assert.equal(await page.textContent('#lotProducer'), 'Mulino');
    const green = 'rgb(46, 125, 50)';
    const orange = 'rgb(239, 108, 0)';
    assert.deepEqual(await tableRows(page, 'traceResultsContainer'), [
      { root: true, cells: ['', '0', 'F-1 ★', 'Farina', 'Mulino', '02/01/2026', '01/06/2026', `ATTIVO|${green}`] },
      { root: false, cells: ['off', '1', 'S-IMP', 'Impasto', 'Cucina Srl', '03/01/2026', '05/01/2026', `ATTIVO|${green}`] },
      { root: false, cells: ['off', '1', 'L-FOC', 'Focaccia', '—', '04/01/2026', '', `ATTIVO|${green}`] },
      { root: false, cells: ['disabled', '1', 'L-OLD', 'Pane', 'Cucina Srl', '03/01/2026', '06/01/2026', `SOSPESO|${orange}`] },
      { root: false, cells: ['off', '2', 'L-PANE', 'Pane', 'Cucina Srl', '04/01/2026', '08/01/2026', `ATTIVO|${green}`] },
      { sales: 'Vendite: Trattoria Due — 06/01/2026 qtà 1,50 • Bar Centrale — 05/01/2026 (doc FT 1) qtà 2,00', span: 8 },
    ]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('tr.root-row td')).backgroundColor),
      'rgba(239, 154, 61, 0.18)');
    await clearBanner(page);
    await screenshot(page, 'traceability-forward');

    // Print: the results under the page title; the help, inputs, buttons and checkboxes left out.
    await page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
    await page.click('#tracePrintButton');
    assert.equal(await page.evaluate(() => window.__printed), 1);
    await page.emulateMedia({ media: 'print' });
    for (const hidden of ['.sectionContainer .tab', '#traceAbility .help', '#producers', '#traceButton', '#traceApplyBtn',
      '#tracePrintButton', '#traceSelectAll', '.trace-row-check']) {
      assert.equal(await page.isVisible(hidden), false, hidden);
    }
    assert.equal(await page.isVisible('#traceResultsContainer table'), true);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#traceResultsContainer td')).fontSize), '11px');
    await page.emulateMedia({ media: 'screen' });

    // Nothing ticked: refused, no dialog.
    await clearBanner(page);
    await page.click('#traceApplyBtn');
    await expectBanner(page, 'Seleziona almeno un lotto da trattare.', RED);
    assert.equal(await page.isVisible('#traceActionModal'), false);

    // Select-all ticks the enabled boxes only; two lots stay ticked.
    await page.check('#traceSelectAll');
    const boxes = () => page.$$eval('#traceResultsContainer .trace-row-check', (b) => b.map((x) => `${x.value}:${x.disabled ? 'd' : (x.checked ? 'on' : 'off')}`));
    assert.deepEqual(await boxes(), ['2:on', '4:on', '5:d', '3:on']);
    await page.uncheck('#traceSelectAll');
    assert.deepEqual(await boxes(), ['2:off', '4:off', '5:d', '3:off']);
    await page.check('#traceResultsContainer .trace-row-check[value="4"]');
    await page.check('#traceResultsContainer .trace-row-check[value="3"]');
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#traceActionModal', '#traceApplyBtn');

    await page.click('#traceApplyBtn');
    assert.equal(await page.isVisible('#traceActionModal'), true);
    assert.equal(await page.textContent('#traceActionSelectedCount'), 'Lotti selezionati: 2');
    assert.equal(await page.inputValue('#traceConsequence'), 'quarantined');
    await screenshot(page, 'traceability-action-dialog');

    // A reason of blanks only sends nothing.
    const beforeConfirm = called.length;
    await page.fill('#traceReason', '   ');
    await clearBanner(page);
    await page.click('#traceConfirmBtn');
    await expectBanner(page, 'Inserisci il motivo.', RED);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'traceReason');
    assert.equal(called.length, beforeConfirm);
    assert.equal(d.seen.length, 0);

    // "No" to the question keeps the dialog open and sends nothing.
    await page.fill('#traceReason', '  Analisi in corso ');
    await page.fill('#traceNotes', '');
    d.answer(false);
    await page.click('#traceConfirmBtn');
    await idle();
    assert.deepEqual(d.seen.map((x) => x.message), [await tr(page, 'recalls-ask-apply', { consequence: 'In quarantena', count: 2 })]);
    assert.equal(await page.isVisible('#traceActionModal'), true);
    assert.equal(called.includes('apply_lot_consequence'), false);

    d.answer(true);
    await page.click('#traceConfirmBtn');
    await page.waitForFunction(() => document.querySelector('#message p')?.textContent.startsWith('Richiamo RCL-'));
    assert.match(await bannerText(page), /^Richiamo RCL-\d{14} applicato a 2 lotti\.$/);
    assert.equal(await page.evaluate(() => document.getElementById('message').style.background), GREEN);
    assert.equal(await page.isVisible('#traceActionModal'), false);
    await page.waitForFunction(() => document.querySelectorAll('#traceResultsContainer .trace-row-check:disabled').length === 3);
    const rows = await tableRows(page, 'traceResultsContainer');
    assert.deepEqual(rows.filter((r) => r.cells && ['L-FOC', 'L-PANE'].includes(r.cells[2])).map((r) => [r.cells[0], r.cells[7]]),
      [['disabled', `SOSPESO|${orange}`], ['disabled', `SOSPESO|${orange}`]]);
    assert.equal(sql(host, "SELECT group_concat(number || ':' || status_id) FROM (SELECT * FROM lots WHERE id IN (3, 4) ORDER BY id)"), 'L-PANE:2,L-FOC:2');
    assert.equal(sql(host, 'SELECT reason || \'|\' || COALESCE(notes, \'null\') || \'|\' || authority_notified FROM recalls'), 'Analisi in corso|null|0');
    // The dialog keeps the consequence last chosen.
    await page.check('#traceResultsContainer .trace-row-check[value="2"]');
    await page.click('#traceApplyBtn');
    await page.selectOption('#traceConsequence', 'blocked');
    await page.click('#traceCancelBtn');
    assert.equal(await page.isVisible('#traceActionModal'), false);
    await page.click('#traceApplyBtn');
    assert.equal(await page.inputValue('#traceConsequence'), 'blocked');
    assert.equal(await page.inputValue('#traceReason'), '');
    await page.click('#traceActionModalClose');
    assert.equal(await page.isVisible('#traceActionModal'), false);
    await page.click('#traceApplyBtn');
    await page.mouse.click(5, 5); // the dark overlay outside the box
    assert.equal(await page.isVisible('#traceActionModal'), false);

    // Recalling a lot with decimal stock: the stock withdrawn is said the Italian way.
    sql(host, "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by) VALUES (2, 'production_output', 9.5, 1, '2026-01-03', 1)");
    await page.click('#traceApplyBtn');
    await page.selectOption('#traceConsequence', 'recalled');
    await page.fill('#traceReason', 'Contaminazione');
    await clearBanner(page);
    d.answer(true);
    await page.click('#traceConfirmBtn');
    await page.waitForFunction(() => document.querySelector('#message p')?.textContent.startsWith('Richiamo RCL-'));
    assert.match(await bannerText(page), /^Richiamo RCL-\d{14} applicato a 1 lotti\. Stock rimosso: 9,50 unità\.$/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('the backward trace of an own lot, a root alone, an empty answer and failing traces', async () => {
  const host = await kitchenHost();
  try {
    const { page, called } = await tracePage(host);
    await page.click('.tab .tablinks[data-divToShow="retraceAbility"]');
    assert.equal(await page.textContent('#page_title'), 'RINTRACCIABILITÀ');
    assert.equal(await page.isVisible('#traceAbility'), false);
    assert.equal(await page.isVisible('#retraceResults'), false);

    await page.fill('#yourFoodLots', 'F-1'); // a supplier's lot is not one of the own lots
    await page.click('#retraceButton');
    await expectBanner(page, 'Seleziona uno dei tuoi lotti dall\'elenco.', RED);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'yourFoodLots');
    assert.equal(called.includes('trace_backward'), false);

    await page.fill('#yourFoodLots', 'L-PANE');
    await page.click('#retraceButton');
    await page.waitForSelector('#retraceResultsContainer table');
    assert.equal(await page.textContent('#retraceResultsTitle'), 'IL LOTTO L-PANE (Pane) È STATO REALIZZATO UTILIZZANDO:');
    assert.equal(await page.textContent('#retraceResultsTitle b'), 'L-PANE');
    const green = 'rgb(46, 125, 50)';
    assert.deepEqual(await tableRows(page, 'retraceResultsContainer'), [
      { root: true, cells: ['0', 'L-PANE ★', 'Pane', 'Cucina Srl', '04/01/2026', '08/01/2026', `ATTIVO|${green}`] },
      { root: false, cells: ['1', 'S-IMP', 'Impasto', 'Cucina Srl', '03/01/2026', '05/01/2026', `ATTIVO|${green}`] },
      { root: false, cells: ['2', 'F-1', 'Farina', 'Mulino', '02/01/2026', '01/06/2026', `ATTIVO|${green}`] },
    ]);
    assert.equal(await page.$$eval('#retraceResultsContainer input', (i) => i.length), 0);
    await screenshot(page, 'traceability-backward');
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('retraceResultsTitle')).fontSize), '16px');
    assert.equal(await page.isVisible('#retracePrintButton'), false);
    assert.equal(await page.isVisible('#yourFoodLots'), false);
    await page.emulateMedia({ media: 'screen' });

    // A failing trace shows the core's message and leaves the table as it was.
    await page.route('**/invoke/trace_backward', (route) => route.fulfill({
      status: 400, contentType: 'application/json', body: JSON.stringify({ message: 'Si è verificato un errore di lettura nella base di dati' }) }));
    await page.click('#retraceButton');
    await expectBanner(page, 'Errore: Si è verificato un errore di lettura nella base di dati', RED);
    assert.equal((await tableRows(page, 'retraceResultsContainer')).length, 3);

    // An empty answer, and an unknown or missing status, as the core might answer them.
    await page.route('**/invoke/trace_backward', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
    await page.click('#retraceButton');
    await page.waitForFunction(() => document.getElementById('retraceResultsContainer').textContent === 'NESSUN RISULTATO');
    assert.equal(await page.textContent('#retraceResultsTitle'), '');

    await page.click('.tab .tablinks[data-divToShow="traceAbility"]');
    assert.equal(await page.textContent('#page_title'), 'TRACCIABILITÀ');
    await page.route('**/invoke/trace_forward', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([
      { lot_id: 9, lot_number: 'X-1', food_name: 'Sale', supplier_name: '', production_date: null, expiration_date: null, depth: 0,
        is_root: true, sales: [{ customer_name: null, document_number: null, sale_date: null, quantity: 1 }], status_code: 'destroyed' },
      { lot_id: 10, lot_number: 'X-2', food_name: 'Sale', supplier_name: 'Saline', production_date: null, expiration_date: null, depth: 1,
        is_root: false, sales: [], status_code: null },
      { lot_id: 11, lot_number: 'X-3', food_name: 'Sale', supplier_name: 'Saline', production_date: null, expiration_date: null, depth: 1,
        is_root: false, sales: [], status_code: 'expired' },
    ]) }));
    await chooseSupplier(page, 'Caseificio', 1);
    await page.fill('#foodLots', 'C-1');
    await page.click('#traceButton');
    await page.waitForSelector('#traceResultsContainer table');
    const grey = 'rgb(158, 158, 158)';
    assert.deepEqual(await tableRows(page, 'traceResultsContainer'), [
      { root: true, cells: ['', '0', 'X-1 ★', 'Sale', '—', '', '', `destroyed|${grey}`] },
      { sales: 'Vendite: ? —  qtà 1,00', span: 8 },
      { root: false, cells: ['disabled', '1', 'X-2', 'Sale', 'Saline', '', '', `—|${grey}`] },
      { root: false, cells: ['disabled', '1', 'X-3', 'Sale', 'Saline', '', '', `SCADUTO|rgb(198, 40, 40)`] },
    ]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.status-badge.empty')).opacity), '0.6');
    await page.route('**/invoke/trace_forward', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
    await page.click('#traceButton');
    await page.waitForFunction(() => document.getElementById('noFoodFound')?.textContent === 'NESSUN RISULTATO');
    await page.route('**/invoke/trace_forward', (route) => route.fulfill({
      status: 400, contentType: 'application/json', body: JSON.stringify({ message: 'Lotto non trovato' }) }));
    await page.click('#traceButton');
    await expectBanner(page, 'Errore: Lotto non trovato', RED);
    assert.equal(await page.isVisible('#noFoodFound'), true);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('the pickers stay empty when their commands fail, without a message', async () => {
  const host = await kitchenHost();
  try {
    const page = await openPage(browser, host.url);
    page.on('console', () => {});
    await login(page);
    await page.route('**/invoke/get_traceable_suppliers', (route) => route.fulfill({
      status: 400, contentType: 'application/json', body: JSON.stringify({ message: 'guasto' }) }));
    await openEntry(page, 'traceability');
    await page.waitForFunction(() => document.querySelectorAll('#listOfYourFoodLots option').length === 4);
    assert.equal(await page.$$eval('#listOfProducers option', (o) => o.length), 0);
    assert.equal(await bannerText(page), '');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('a supplier, a food and a customer named as markup through the LAN API show as text in both tables', async () => {
  const host = await kitchenHost();
  try {
    await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
    const { port, token } = await lanAccess(host);
    const company = (name, type) => JSON.stringify({ company_type: type, legal_name: name, vat_number: null, tax_code: null,
      address: null, postal_code: null, city: null, province: null, country: null, email: null, pec: null, phone: null, notes: null });
    for (const [id, type] of [[2, 'supplier'], [4, 'customer']]) {
      const r = await lanRequest(port, 'PUT', `/api/companies/${id}`, token, company(MARKUP, type));
      assert.equal(r.status, 200, r.body);
    }
    const foods = JSON.parse((await lanRequest(port, 'GET', '/api/foods', token, '')).body);
    const farina = foods.find((f) => f.name === 'Farina');
    const put = await lanRequest(port, 'PUT', '/api/foods', token, JSON.stringify({ ...farina, name: MARKUP }));
    assert.equal(put.status, 200, put.body);

    const { page, d } = await tracePage(host);
    assert.deepEqual(await page.$$eval('#listOfProducers option', (o) => o.map((x) => x.value)), [MARKUP, 'Caseificio']);
    await chooseSupplier(page, MARKUP, 2);
    assert.equal(await page.inputValue('#producers'), MARKUP);
    await page.fill('#foodLots', 'F-1');
    await page.click('#traceButton');
    await page.waitForSelector('#traceResultsContainer table');
    assert.equal(await page.textContent('#lotProducer'), MARKUP);
    const rows = await tableRows(page, 'traceResultsContainer');
    assert.deepEqual(rows[0].cells.slice(2, 5), ['F-1 ★', MARKUP, MARKUP]);
    assert.equal(rows.at(-1).sales, `Vendite: Trattoria Due — 06/01/2026 qtà 1,50 • ${MARKUP} — 05/01/2026 (doc FT 1) qtà 2,00`);
    await screenshot(page, 'traceability-xss-forward');

    await page.click('.tab .tablinks[data-divToShow="retraceAbility"]');
    await page.fill('#yourFoodLots', 'S-IMP');
    await page.click('#retraceButton');
    await page.waitForSelector('#retraceResultsContainer table');
    const back = await tableRows(page, 'retraceResultsContainer');
    assert.deepEqual(back[1].cells.slice(1, 4), ['F-1', MARKUP, MARKUP]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#app img, #message img').length), 0);
    assert.equal(d.seen.length, 0);
    await screenshot(page, 'traceability-xss-backward');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
