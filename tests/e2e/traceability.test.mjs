// The traceability page in Chromium on a real temporary database: the pickers, the forward trace
// of a received lot through two production levels with its sales, the action on chosen lots with
// its refusals and the redrawn table, the backward trace, and failures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, screenshot, login, openEntry, checkDialog } from './ui_support.mjs';
import { sql, RED, GREEN, bannerText, expectBanner, clearBanner, tr } from './page_support.mjs';
import { kitchenHost, calls, tracePage, chooseSupplier, tableRows } from './traceability_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const idle = () => new Promise((r) => setTimeout(r, 300));

test('pickers, the forward trace through two levels with sales, and the action on two lots', async () => {
  const host = await kitchenHost();
  try {
    const { page, d, called } = await tracePage(browser, host);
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
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('message')).backgroundColor), GREEN);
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
    const { page, called } = await tracePage(browser, host);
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
