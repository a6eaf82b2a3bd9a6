// The sales page in Chromium on a real temporary database: a sale composed lot by lot, saved and
// listed; the add-item refusals in their order; a sale the core refuses; editing, cancelling,
// deleting and filtering; and a customer that shares its name with another.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot, quiet } from './ui_support.mjs';
import { sql, isoDay, RED, GREEN, expectBanner, clearBanner } from './page_support.mjs';
import { kitchenHost, salesPage, chooseFood, addItem, itemRows, listRows, openList } from './sales_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const isRed = (page, id) => page.evaluate((i) => document.getElementById(i).classList.contains('input_red_bkground'), id);

function storedSales(host) {
  return JSON.parse(sql(host, `SELECT json_group_array(json_object('customer', customer_id, 'doc', document_number,
    'date', sale_date, 'channel', sale_channel_id, 'items', (SELECT json_group_array(json_array(lot_id, quantity, unit_of_measure_id))
    FROM (SELECT * FROM sale_items i WHERE i.sale_id = s.id ORDER BY i.id)))) FROM sales s`) || '[]');
}

test('a sale of two lots is refused field by field, then composed, confirmed, saved and listed', async () => {
  const host = await kitchenHost();
  try {
    const { page, d } = await salesPage(browser, host);
    assert.equal(await page.textContent('#page_title'), 'VENDITE');
    assert.equal(await page.title(), 'MIRELVA | Tracciabilità Alimentare | VENDITE');
    assert.equal(await page.$eval('#invoiceDate', (e) => e.value), '');
    const channels = await page.$$eval('#saleChannels option', (o) => o.map((x) => [x.value, x.textContent]));
    assert.deepEqual(channels[0], ['', 'Scegli un canale...']);
    assert.deepEqual(channels.find((c) => c[1] === 'Ingrosso'), ['2', 'Ingrosso']);
    assert.equal(await page.isVisible('#cancelEditSale'), false);

    // Each refusal in its order: the message, the field reddened, nothing added; then the
    // missing value is given and the next refusal shows.
    const steps = [
      ['Scegli un canale di vendita.', 'saleChannels', () => page.selectOption('#saleChannels', { label: 'Ingrosso' })],
      ['Inserisci la data del documento.', 'invoiceDate', () => page.fill('#invoiceDate', '2026-03-01')],
      ['Scegli un cliente presente nell\'elenco.', 'customers', () => page.fill('#customers', 'Bar Centrale')],
      ['Scegli un alimento dall\'elenco.', 'foods', () => chooseFood(page, 'Lasagne', 2)],
      ['Scegli un lotto dell\'alimento dall\'elenco.', 'foodLots', () => page.fill('#foodLots', 'L-LAS-1')],
      ['Inserisci una quantità maggiore di zero.', 'foodQT', () => page.fill('#foodQT', '12.6')],
      ['La quantità supera la disponibilità del lotto (12,50).', 'foodQT', () => page.fill('#foodQT', '2.5')],
    ];
    await page.fill('#customers', 'Bar'); // not an entry of the list
    for (const [text, field, give] of steps) {
      await clearBanner(page);
      await page.click('#addFoodToSale');
      await expectBanner(page, text, RED);
      assert.equal(await isRed(page, field), true, field);
      assert.equal((await itemRows(page)).length, 0);
      if (field === 'customers') assert.equal(await page.inputValue('#customers'), 'Bar');
      await give();
    }
    assert.equal(await page.inputValue('#foodBarCode'), '8001');
    assert.equal(await page.inputValue('#foodQtStock'), '12.5');
    await page.click('#addFoodToSale');
    assert.deepEqual(await itemRows(page), [{
      cells: ['Ingrosso', 'L-LAS-1', '8001', 'Lasagne', '2,50'],
      data: { foodId: '1', lotId: '1', qty: '2.5', umId: '1' },
    }]);
    assert.equal(await page.inputValue('#foodLots'), '');
    assert.equal(await page.inputValue('#foodQtStock'), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'foodLots');

    // The same lot again is refused without reddening; once its row is removed it is accepted.
    await clearBanner(page);
    await addItem(page, null, 'L-LAS-1', '1');
    await expectBanner(page, 'Questo lotto dell\'alimento è già presente nella vendita.', RED);
    assert.equal((await itemRows(page)).length, 1);
    await page.click('#saleFoodsTableBody tr:first-child td.action');
    assert.equal((await itemRows(page)).length, 0);
    await addItem(page, null, 'L-LAS-1', '3');
    await addItem(page, 'Tiramisù', 'L-TIR-1', '1.25');
    assert.deepEqual((await itemRows(page)).map((r) => r.cells), [
      ['Ingrosso', 'L-LAS-1', '8001', 'Lasagne', '3,00'],
      ['Ingrosso', 'L-TIR-1', '8002', 'Tiramisù', '1,25'],
    ]);
    await screenshot(page, 'sales-new-sale');

    // Saving: refused without a valid customer, then asked; "no" keeps everything.
    await page.fill('#customers', 'Nessuno');
    await clearBanner(page);
    await page.click('#saveButton');
    await expectBanner(page, 'Scegli un cliente presente nell\'elenco.', RED);
    await page.fill('#customers', 'Bar Centrale');
    d.answer(false);
    await page.click('#saveButton');
    await d.next(0);
    await quiet(page);
    assert.deepEqual(d.seen.map((x) => x.message), ['Registrare questa vendita?']);
    assert.equal(storedSales(host).length, 0);
    assert.equal((await itemRows(page)).length, 2);

    // "Yes": stored with a null document number, the form cleared with today's date.
    d.answer(true);
    await page.click('#saveButton');
    await expectBanner(page, 'Vendita registrata con successo.', GREEN);
    assert.deepEqual(storedSales(host), [{ customer: 2, doc: null, date: '2026-03-01', channel: 2, items: [[1, 3, 1], [3, 1.25, 1]] }]);
    assert.equal((await itemRows(page)).length, 0);
    for (const id of ['invoiceNumber', 'customers', 'foodBarCode', 'foods', 'foodLots', 'foodQT', 'foodQtStock']) {
      assert.equal(await page.inputValue(`#${id}`), '', id);
    }
    assert.equal(await page.$eval('#invoiceDate', (e) => e.value), isoDay(0));

    await openList(page, 1);
    assert.deepEqual(await listRows(page), [['Ingrosso', '01/03/2026', '', 'Bar Centrale',
      'L-LAS-1 - Lasagne [3,00 kg]\nL-TIR-1 - Tiramisù [1,25 kg]']]);
    assert.equal(await page.isVisible('#newSale'), false);
    await screenshot(page, 'sales-list');

    // Print: the shell's print of the page as shown; tabs, filter and buttons left out.
    await page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
    await page.click('#salesPrintButton');
    assert.equal(await page.evaluate(() => window.__printed), 1);
    await page.emulateMedia({ media: 'print' });
    for (const hidden of ['.sectionContainer .tab', '#tableSearch', '#salesPrintButton', '#navbar',
      '#listOfSalesTableBody td[title="ELIMINA VENDITA"]', '#listOfSalesTableBody td[title="MODIFICA VENDITA"]']) {
      assert.equal(await page.isVisible(hidden), false, hidden);
    }
    assert.equal(await page.isVisible('#listOfSalesTable'), true);
    assert.equal(await page.isVisible('#page_title'), true);
    await screenshot(page, 'sales-print');
    await page.emulateMedia({ media: 'screen' });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('a sale refused by the core keeps the form and shows the core\'s sentence', async () => {
  const host = await kitchenHost();
  try {
    const { page, d } = await salesPage(browser, host);
    await page.selectOption('#saleChannels', { label: 'Vendita al banco' });
    await page.fill('#invoiceDate', '2026-03-02');
    await page.fill('#invoiceNumber', 'FT 7');
    await page.fill('#customers', 'Trattoria Due');
    await addItem(page, 'Lasagne', 'L-LAS-2', '4', 2);
    assert.equal((await itemRows(page)).length, 1);
    // The lot is blocked meanwhile.
    sql(host, 'UPDATE lots SET status_id = 3 WHERE id = 2');
    d.answer(true);
    await page.click('#saveButton');
    await expectBanner(page, 'Errore nel salvataggio della vendita: Il lotto L-LAS-2 non è vendibile: il suo stato non è '
      + '\'active\' (sospeso, bloccato o richiamato).', RED);
    assert.equal(storedSales(host).length, 0);
    assert.equal((await itemRows(page)).length, 1);
    assert.equal(await page.inputValue('#customers'), 'Trattoria Due');
    assert.equal(await page.inputValue('#invoiceNumber'), 'FT 7');
    assert.equal(await page.$eval('#invoiceDate', (e) => e.value), '2026-03-02');
    // A date cleared after the lines were added is asked for before anything is sent.
    sql(host, 'UPDATE lots SET status_id = 1 WHERE id = 2');
    await page.fill('#invoiceDate', '');
    await clearBanner(page);
    await page.click('#saveButton');
    await expectBanner(page, 'Inserisci la data del documento.', RED);
    assert.equal(await isRed(page, 'invoiceDate'), true);
    assert.equal(d.seen.length, 1);
    assert.equal(storedSales(host).length, 0);
    await screenshot(page, 'sales-refused-by-core');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('edit, cancel, update, delete and filter; a sale stays with its customer of the same name', async () => {
  const host = await kitchenHost();
  try {
    // Two customers named "Trattoria Due" (ids 3 and 4); the sale belongs to the second one.
    sql(host, `INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Trattoria Due');
      INSERT INTO sales (customer_id, document_number, sale_date, sale_channel_id) VALUES (4, 'FT 9', '2026-02-10', 3);
      INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (1, 1, 2, 1);
      INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, origin_id, created_by)
        VALUES (1, 'sale', 2, 1, '2026-02-10 09:00:00', 1, 1);
      INSERT INTO sales (customer_id, document_number, sale_date, sale_channel_id) VALUES (2, NULL, '2026-02-11', NULL);`);
    const { page, d } = await salesPage(browser, host);
    await openList(page, 2);
    assert.deepEqual(await listRows(page), [
      ['', '11/02/2026', '', 'Bar Centrale', '—'],
      ['Ristorazione e catering', '10/02/2026', 'FT 9', 'Trattoria Due', 'L-LAS-1 - Lasagne [2,00 kg]'],
    ]);

    // The filter hides the rows that do not contain its text.
    await page.fill('#tableSearch', 'lasagne');
    assert.deepEqual((await listRows(page)).map((r) => r[2]), ['FT 9']);
    await page.fill('#tableSearch', 'NESSUNA');
    assert.deepEqual(await listRows(page), []);
    await page.fill('#tableSearch', '');

    // Edit: the form holds the sale; ANNULLA goes back to a new sale.
    await page.click('#listOfSalesTableBody tr:not(.empty-state-row):nth-child(2) td[title="MODIFICA VENDITA"]');
    await expectBanner(page, 'Modifica della vendita: cambia i dati e premi SALVA, oppure ANNULLA.');
    assert.equal(await page.isVisible('#newSale'), true);
    assert.equal(await page.isVisible('#cancelEditSale'), true);
    assert.equal(await page.inputValue('#saleChannels'), '3');
    assert.equal(await page.$eval('#invoiceDate', (e) => e.value), '2026-02-10');
    assert.equal(await page.inputValue('#invoiceNumber'), 'FT 9');
    assert.equal(await page.inputValue('#customers'), 'Trattoria Due');
    assert.deepEqual(await itemRows(page), [{
      cells: ['Ristorazione e catering', 'L-LAS-1', '8001', 'Lasagne', '2,00'],
      data: { foodId: '1', lotId: '1', qty: '2', umId: '1' },
    }]);
    await screenshot(page, 'sales-edit-mode');
    await page.click('#cancelEditSale');
    assert.equal(await page.isVisible('#cancelEditSale'), false);
    assert.equal(await page.inputValue('#customers'), '');
    assert.equal((await itemRows(page)).length, 0);
    assert.equal(await page.$eval('#invoiceDate', (e) => e.value), isoDay(0));
    // After ANNULLA a save is a new sale again.
    await page.fill('#customers', 'Bar Centrale');
    await addItem(page, 'Tiramisù', 'L-TIR-1', '1');
    d.answer(false);
    const asked = d.seen.length;
    await page.click('#saveButton');
    assert.equal(await d.next(asked), 'Registrare questa vendita?');
    await quiet(page);

    // Edit again, add a line and save as an update: the sale keeps customer 4.
    await openList(page, 2);
    await page.click('#listOfSalesTableBody tr:not(.empty-state-row):nth-child(2) td[title="MODIFICA VENDITA"]');
    await page.waitForFunction(() => document.querySelectorAll('#saleFoodsTableBody tr').length === 1);
    await addItem(page, 'Lasagne', 'L-LAS-2', '1', 2);
    d.answer(true);
    await page.click('#saveButton');
    await expectBanner(page, 'Vendita aggiornata con successo.', GREEN);
    assert.equal(d.seen.at(-1).message, 'Salvare le modifiche a questa vendita?');
    const stored = storedSales(host);
    assert.deepEqual(stored[0], { customer: 4, doc: 'FT 9', date: '2026-02-10', channel: 3, items: [[1, 2, 1], [2, 1, 1]] });
    assert.equal(await page.isVisible('#cancelEditSale'), false);
    assert.equal(await page.$eval('#invoiceDate', (e) => e.value), isoDay(0));
    assert.equal(await page.inputValue('#customers'), '');

    // A customer text changed by hand names the customer of the list.
    await openList(page, 2);
    await page.click('#listOfSalesTableBody tr:not(.empty-state-row):nth-child(2) td[title="MODIFICA VENDITA"]');
    await page.waitForFunction(() => document.querySelectorAll('#saleFoodsTableBody tr').length === 2);
    await page.fill('#customers', 'Bar Centrale');
    d.answer(true);
    await page.click('#saveButton');
    await page.waitForFunction(() => document.getElementById('cancelEditSale').classList.contains('shown') === false);
    assert.equal(storedSales(host)[0].customer, 2);

    // Delete after the question; "no" keeps the sale.
    await openList(page, 2);
    d.answer(false);
    const askedDelete = d.seen.length;
    await page.click('#listOfSalesTableBody tr:not(.empty-state-row):nth-child(1) td[title="ELIMINA VENDITA"]');
    assert.equal(await d.next(askedDelete), 'Eliminare la vendita a Bar Centrale del 11/02/2026?');
    await quiet(page);
    assert.equal(storedSales(host).length, 2);
    d.answer(true);
    await page.click('#listOfSalesTableBody tr:not(.empty-state-row):nth-child(1) td[title="ELIMINA VENDITA"]');
    await page.waitForFunction(() => document.querySelectorAll('#listOfSalesTableBody tr:not(.empty-state-row)').length === 1);
    await expectBanner(page, 'Vendita eliminata con successo.', GREEN);
    assert.equal(storedSales(host).length, 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('ELENCO VENDITE reads a page of sales at a time, newest first, and the next page when asked', async () => {
  const host = await kitchenHost();
  try {
    // 103 sales of one line each, one a day.
    sql(host, `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 103)
        INSERT INTO sales (customer_id, document_number, sale_date) SELECT 2, 'FT ' || i, date('2025-01-01', '+' || i || ' days') FROM n;
      INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) SELECT id, 1, 1, 1 FROM sales;`);
    const { page } = await salesPage(browser, host);
    const documents = async () => (await listRows(page)).map((r) => r[2]);
    await openList(page, 100);
    let shown = await documents();
    assert.deepEqual([shown[0], shown[99]], ['FT 103', 'FT 4']);
    assert.ok(await page.isVisible('#salesMore'));
    await page.click('#salesMore');
    await page.waitForFunction(() => document.querySelectorAll('#listOfSalesTableBody tr:not(.empty-state-row)').length === 103);
    shown = await documents();
    assert.deepEqual(shown.slice(-3), ['FT 3', 'FT 2', 'FT 1']);
    assert.equal(new Set(shown).size, 103);
    assert.ok(await page.isHidden('#salesMore'));
    // Opened again, the list keeps as many sales as were shown.
    await openList(page, 103);
    assert.ok(await page.isHidden('#salesMore'));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
