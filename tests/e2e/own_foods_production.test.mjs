// The own-foods production tabs in Chromium on a real temporary database: PRODUZIONE with its
// refusals, requirements, shortfalls and productions in automatic and manual mode; ELENCO
// PRODUZIONI with filter, movements, detail, print, deletions and the label hand-over;
// MAGAZZINO with its filters and lot states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot, checkDialog } from './ui_support.mjs';
import {
  sql, today, dmy, userHost, kitchen, recipe, produce, ownFoodsPage, openTab, expectBanner, clearBanner, bannerColour,
  GREEN, RED, cellTexts, commandLog,
} from './own_foods_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const optionTexts = (page, selector) => page.$$eval(`${selector} option`, (os) => os.map((o) => o.textContent));
const visibleRows = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (rs) =>
  rs.filter((r) => r.style.display !== 'none').map((r) => r.cells[0].textContent));
const lotId = (host, number) => Number(sql(host, `SELECT id FROM lots WHERE number = '${number}'`));
const foodId = (host, name) => Number(sql(host, `SELECT id FROM foods WHERE name = '${name}'`));

// The label window is another page's: the test stands in for it and records what it is handed.
async function recordLabels(page) {
  await page.route('**/pages/own-foods/label-link.js', (route) => route.fulfill({
    contentType: 'text/javascript',
    body: 'export async function printLabel(lotId, foodName) { (window.__labels ||= []).push([lotId, foodName]); }',
  }));
}

async function stubPrint(page) {
  await page.evaluate(() => { window.print = () => {}; if (window.mirelva) window.mirelva.print = () => {}; });
}

test('PRODUZIONE: refusals in order, requirements, shortfalls, a manual and an automatic production', async () => {
  const host = await userHost();
  try {
    const recipeId = await kitchen(host);
    const { page, d } = await ownFoodsPage(browser, host);
    const calls = commandLog(page);
    const sent = (name) => calls.filter(([c]) => c === name);
    await openTab(page, 'productionExecution');
    assert.equal(await page.textContent('#page_title'), 'PRODUZIONE');
    assert.deepEqual(await optionTexts(page, '#prodRecipeSelect'), ['Seleziona ricetta...', 'Crema [kg]']);
    assert.deepEqual(await optionTexts(page, '#prodStorageUnit'), ['Seleziona...', 'C2 - Banco', 'C1 - Cella 1']);
    assert.equal(await page.$eval('#prodDate', (e) => e.value), today());
    assert.equal(await page.getAttribute('#prodDate', 'max'), today());
    assert.equal(await page.getAttribute('#prodExpiration', 'min'), today());

    // The lot-number preview: "S" only for a semi-finished food.
    for (const [type, letter] of [['semilavorato', 'S'], ['alimento', 'L'], ['', 'L']]) {
      await page.selectOption('#prodRecipeFoodType', type);
      assert.match(await page.inputValue('#prodRecipeLotNumber'), new RegExp(`^${letter}\\d{14}$`), type);
    }

    // CALCOLA FABBISOGNO and PRODUCI refuse in order; nothing is sent.
    await page.click('#calcRequirementsBtn');
    await expectBanner(page, 'Selezionare una ricetta.');
    await page.fill('#prodDate', '');
    const steps = [
      [null, 'Selezionare una ricetta.'],
      [() => page.selectOption('#prodRecipeSelect', String(recipeId)), 'Inserire una quantità valida, maggiore di zero.'],
      [() => page.fill('#prodQuantity', '0'), 'Inserire una quantità valida, maggiore di zero.'],
      [() => page.fill('#prodQuantity', '9'), 'Inserire la data di produzione.'],
      [() => page.fill('#prodDate', today()), 'Inserire la data di scadenza.'],
      [() => page.fill('#prodExpiration', today(5)), "Selezionare l'unità di stoccaggio."],
      [() => page.selectOption('#prodStorageUnit', { label: 'C1 - Cella 1' }), 'Calcolare prima il fabbisogno (CALCOLA FABBISOGNO).'],
    ];
    for (const [act, text] of steps) {
      if (act) await act();
      await clearBanner(page);
      await page.click('#executeProductionBtn');
      await expectBanner(page, text);
      assert.equal(await bannerColour(page), RED);
    }
    assert.equal(await page.inputValue('#prodFoodName'), 'Crema');
    assert.equal(await page.inputValue('#prodUm'), 'kg');
    assert.deepEqual(sent('calculate_production_requirements').concat(sent('execute_production')), []);

    // Requirements by Enter: Latte falls short of 9 kg.
    await page.press('#prodQuantity', 'Enter');
    await expectBanner(page, 'Fabbisogno calcolato.');
    assert.equal(await bannerColour(page), GREEN);
    assert.deepEqual(sent('calculate_production_requirements').at(-1)[1], { recipeId, quantity: 9 });
    const rows = await cellTexts(page, '#requirementsTableBody tr');
    assert.deepEqual(rows.map((r) => r.slice(0, 5)), [['Farina', '0,50', '4,50', '10,00', 'kg'], ['Latte', '1,00', '9,00', '8,00', 'kg']]);
    assert.deepEqual(await page.$$eval('#requirementsTableBody tr', (rs) => rs.map((r) => [
      getComputedStyle(r.cells[2]).fontWeight, getComputedStyle(r.cells[3]).color, r.cells[6].firstElementChild.title])),
    [['700', 'rgb(46, 125, 50)', 'OK'], ['700', 'rgb(198, 40, 40)', 'Scorte insufficienti!']]);
    assert.deepEqual(await optionTexts(page, '#requirementsTableBody tr:nth-child(2) select'),
      ['Auto (FEFO)', `LF3 - disp: 3,00 (scad: ${dmy(today(10))})`, `LF2 - disp: 5,00 (scad: ${dmy(today(30))})`]);
    await screenshot(page, 'own-foods-production-requirements');
    await page.click('#executeProductionBtn');
    await expectBanner(page, 'Scorte insufficienti di Latte: necessari 9,00 kg, disponibili 8,00 kg, mancano 1,00 kg.');
    assert.equal(await bannerColour(page), RED);

    // A new quantity clears the requirements: PRODUCI asks for a new calculation.
    await page.fill('#prodQuantity', '3');
    assert.equal(await page.isVisible('#requirementsSection'), false);
    await page.click('#executeProductionBtn');
    await expectBanner(page, 'Calcolare prima il fabbisogno (CALCOLA FABBISOGNO).');

    // Manual choice: an ingredient left on "Auto (FEFO)" counts 0.
    await page.click('#calcRequirementsBtn');
    await page.waitForSelector('#requirementsSection', { state: 'visible' });
    await page.check('#manualLotToggle');
    await page.selectOption('#requirementsTableBody tr:nth-child(2) select', String(lotId(host, 'LF3')));
    await page.click('#executeProductionBtn');
    await expectBanner(page, 'Scorte insufficienti di Farina: necessari 1,50 kg, disponibili 0,00 kg, mancano 1,50 kg.');
    await page.selectOption('#requirementsTableBody tr:nth-child(1) select', String(lotId(host, 'LF1')));
    await screenshot(page, 'own-foods-production-manual');
    const asked = d.seen.length;
    await page.click('#executeProductionBtn');
    assert.equal(await d.next(asked), 'Avviare la produzione di 3,00?');
    assert.deepEqual([d.asked.at(-1).title, d.asked.at(-1).kind], ['Mirelva', 'warning']);
    assert.deepEqual(sent('execute_production'), []);
    d.answer(true);
    // The clock's second changes between the number shown and PRODUCI: the number stored is still
    // the one the cook saw (a number made at saving time would be a second later).
    const shown = await page.inputValue('#prodRecipeLotNumber');
    await page.waitForTimeout(1100);
    await page.click('#executeProductionBtn');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr:not(.empty-state-row)').length === 1);
    let [made] = await host.invoke('get_production_history');
    assert.equal(made.output_lot_number, shown);
    await expectBanner(page, `Produzione eseguita: batch ${made.batch_code}, lotto ${made.output_lot_number}.`);
    assert.equal(await bannerColour(page), GREEN);
    const request = sent('execute_production')[0][1].request;
    assert.deepEqual(Object.keys(request), ['recipe_id', 'food_type', 'food_name', 'quantity', 'unit_of_measure_id',
      'production_date', 'expiration_date', 'status_id', 'storage_unit_id', 'manual_lot_selection', 'selected_lots',
      'lot_number']);
    // The number shown before PRODUCI is the one stored, and the field keeps showing it.
    assert.equal(request.lot_number, made.output_lot_number);
    assert.equal(await page.inputValue('#prodRecipeLotNumber'), made.output_lot_number);
    delete request.lot_number;
    assert.deepEqual(request, {
      recipe_id: recipeId, food_type: 'alimento', food_name: 'Crema', quantity: 3, unit_of_measure_id: 1,
      production_date: today(), expiration_date: today(5), status_id: 1,
      storage_unit_id: Number(sql(host, "SELECT id FROM storage_units WHERE code = 'C1'")), manual_lot_selection: true,
      selected_lots: [{ food_id: foodId(host, 'Farina'), quantity: 1.5, lot_id: lotId(host, 'LF1') },
        { food_id: foodId(host, 'Latte'), quantity: 3, lot_id: lotId(host, 'LF3') }],
    });
    let detail = await host.invoke('get_production_detail', { productionId: made.batch_id });
    assert.deepEqual(detail.ingredients.map((i) => i.lot_number).sort(), ['LF1', 'LF3']);
    // The form is reset and every list reloaded.
    assert.deepEqual(await Promise.all(['#prodQuantity', '#prodDate', '#prodExpiration'].map((s) => page.inputValue(s))), ['', '', '']);
    assert.equal(await page.isVisible('#requirementsSection'), false);
    assert.equal(await page.isChecked('#manualLotToggle'), false);
    assert.equal(await page.inputValue('#prodRecipeSelect'), String(recipeId));
    await page.waitForFunction(() => document.querySelectorAll('#productionWarehouseTableBody tr:not(.empty-state-row)').length === 1);
    const reloaded = calls.slice(calls.findIndex(([n]) => n === 'execute_production')).map(([n]) => n);
    for (const c of ['get_recipes', 'get_available_ingredients', 'get_production_history', 'get_production_warehouse']) {
      assert.ok(reloaded.includes(c), c);
    }
    await screenshot(page, 'own-foods-production-done');

    // Both dates are needed again; a need within 0.001 of the stock passes the page's check.
    await page.fill('#prodQuantity', '5,0005');
    await page.click('#executeProductionBtn');
    await expectBanner(page, 'Inserire la data di produzione.');
    await page.fill('#prodDate', today());
    await page.fill('#prodExpiration', today(3));
    await page.press('#prodQuantity', 'Enter');
    await page.waitForSelector('#requirementsSection', { state: 'visible' });
    const before = d.seen.length;
    await page.click('#executeProductionBtn');
    assert.equal(await d.next(before), 'Avviare la produzione di 5,00?');
    await page.fill('#prodQuantity', '5,002');
    await page.press('#prodQuantity', 'Enter');
    await page.waitForSelector('#requirementsSection', { state: 'visible' });
    await clearBanner(page);
    await page.click('#executeProductionBtn');
    await expectBanner(page, 'Scorte insufficienti di Latte: necessari 5,00 kg, disponibili 5,00 kg, mancano 0,00 kg.');

    // An automatic production: the core chooses the lots.
    await page.fill('#prodQuantity', '2');
    await page.press('#prodQuantity', 'Enter');
    await page.waitForSelector('#requirementsSection', { state: 'visible' });
    d.answer(true);
    await page.click('#executeProductionBtn');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr:not(.empty-state-row)').length === 2);
    [made] = (await host.invoke('get_production_history')).filter((b) => b.output_quantity === 2);
    await expectBanner(page, `Produzione eseguita: batch ${made.batch_code}, lotto ${made.output_lot_number}.`);
    assert.equal(sent('execute_production').at(-1)[1].request.manual_lot_selection, false);
    assert.deepEqual(sent('execute_production').at(-1)[1].request.selected_lots.map((l) => l.lot_id), [0, 0]);
    detail = await host.invoke('get_production_detail', { productionId: made.batch_id });
    assert.deepEqual(detail.ingredients.map((i) => i.lot_number).sort(), ['LF1', 'LF2']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('ELENCO PRODUZIONI: filter, movements, detail and its print, a refused and a done deletion, ETICHETTA', async () => {
  const host = await userHost();
  try {
    const recipeId = await kitchen(host);
    const sold = await produce(host, recipeId, 4);
    const other = await produce(host, recipeId, 2);
    const bare = await produce(host, recipeId, 1);
    sql(host, `INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, origin_id, notes, created_by)
      VALUES (${sold.output_lot_id}, 'sale', 1, 1, '2026-03-02 10:00:00', NULL, 'Banco', 1);
      DELETE FROM inventory_movements WHERE lot_id = ${bare.output_lot_id};`);
    const { page, d } = await ownFoodsPage(browser, host, { before: recordLabels });
    const calls = commandLog(page);
    await openTab(page, 'productionHistory');
    const history = await host.invoke('get_production_history');
    assert.deepEqual(await cellTexts(page, '#historyTableBody tr:not(.empty-state-row)').then((rs) => rs.map((r) => r.slice(0, 8))),
      history.map((b) => [b.batch_code, dmy(b.production_date), 'Crema', b.output_lot_number,
        b.output_quantity === null ? '' : b.output_quantity.toFixed(2).replace('.', ','), b.um_symbol ?? '', dmy(today(5)), '']));
    const row = (batch) => `#historyTableBody tr:not(.empty-state-row)[data-batch-id="${batch.batch_id}"]`;

    // Productions of one second get numbers that hold one another ("…-235554" and "…-235554-2"):
    // every row whose batch code or lot number holds the text stays.
    const needle = other.output_lot_number.toLowerCase();
    await page.fill('#historySearch', needle);
    assert.deepEqual(await visibleRows(page, 'historyTableBody'), history
      .filter((b) => [b.batch_code, b.output_lot_number].some((x) => String(x).toLowerCase().includes(needle)))
      .map((b) => b.batch_code));
    assert.ok((await visibleRows(page, 'historyTableBody')).includes(other.batch_code));
    await page.fill('#historySearch', '');
    await screenshot(page, 'own-foods-history');

    // Movements: loads, unloads and what is left.
    await page.click(`${row(sold)} td[title="MOVIMENTI"]`);
    await page.waitForSelector('#productionMovementsModal.open');
    assert.equal(await page.textContent('#productionMovementsTitle'), `Dettaglio — Crema · lotto ${sold.output_lot_number}`);
    assert.deepEqual(await page.$$eval('#productionMovementsSummary > div', (ds) => ds.map((x) => x.textContent)),
      [`Crema — lotto ${sold.output_lot_number}`, 'Carichi: 4,00 kg · Scarichi: 1,00 kg · Disponibile: 3,00 kg']);
    assert.equal(await page.$$eval('#productionMovementsSummary b', (bs) => bs.length), 4);
    const movements = await host.invoke('get_production_lot_movements', { lotId: sold.output_lot_id });
    const moved = await cellTexts(page, '#productionMovementsTableBody tr');
    assert.deepEqual(moved.map((r) => r.slice(1, 4)), movements.map((m) => m.movement_type === 'sale'
      ? ['Vendita', '\u22121,00', 'kg'] : ['Carico produzione', '+4,00', 'kg']));
    assert.ok(moved.some((r) => r[0] === '02/03/2026' && r[4] === (movements.find((m) => m.movement_type === 'sale').origin_label || 'Banco')));
    assert.deepEqual(await page.$$eval('#productionMovementsTableBody .wh-badge', (bs) => bs.map((b) =>
      [b.textContent, getComputedStyle(b).backgroundColor])).then((bs) => bs.sort()),
    [['Carico produzione', 'rgb(46, 125, 50)'], ['Vendita', 'rgb(158, 158, 158)']]);
    assert.equal(await page.evaluate(() => document.body.classList.contains('prod-detail-open')), true);
    await screenshot(page, 'own-foods-history-movements');
    await page.click('#productionMovementsModal .modal-actions .modal-close');
    assert.equal(await page.evaluate(() => document.body.classList.contains('prod-detail-open')), false);
    await page.click(`${row(bare)} td[title="MOVIMENTI"]`);
    await page.waitForSelector('#productionMovementsModal.open');
    assert.deepEqual(await cellTexts(page, '#productionMovementsTableBody tr'), [['Nessun movimento registrato.']]);
    await page.mouse.click(5, 5);
    assert.equal(await page.isVisible('#productionMovementsModal'), false);

    // Detail and its print state.
    await page.click(`${row(sold)} td[title="DETTAGLIO"]`);
    await page.waitForSelector('#productionDetailModal.open');
    assert.deepEqual(await page.$$eval('#productionDetailBatchInfo > div', (ds) => ds.map((x) => x.textContent)), [
      `CODICE BATCH: ${sold.batch_code}`, `DATA: ${dmy(today())}`, 'DENOMINAZIONE: Crema', `LOTTO PRODOTTO: ${sold.output_lot_number}`,
      'QUANTITÀ: 4,00 kg', `SCADENZA: ${dmy(today(5))}`, 'NOTE: ']);
    const detail = await host.invoke('get_production_detail', { productionId: sold.batch_id });
    assert.deepEqual(await cellTexts(page, '#productionDetailTableBody tr'), detail.ingredients.map((i) =>
      [i.lot_number, i.food_name, i.quantity.toFixed(2).replace('.', ','), 'kg']));
    await stubPrint(page);
    await page.click('#productionDetailPrintBtn');
    assert.equal(await page.textContent('#ownFoodsPrintFooter'), 'DETTAGLIO PRODUZIONE');
    await page.emulateMedia({ media: 'print' });
    assert.deepEqual(await Promise.all(['#productionDetailModal', '#productionDetailBatchInfo', '.sectionContainer',
      '#productionDetailModal .modal-close', '#productionDetailPrintBtn', '.print-footer'].map((s) => page.isVisible(s))),
    [true, true, false, false, false, true]);
    assert.equal(await page.$eval('#productionDetailModal', (m) => getComputedStyle(m).position), 'static');
    await screenshot(page, 'own-foods-history-detail-print');
    await page.emulateMedia({ media: 'screen' });
    await screenshot(page, 'own-foods-history-detail');
    await page.click('#productionDetailModal .modal-title .modal-close');
    assert.equal(await page.evaluate(() => document.body.classList.contains('prod-detail-open')), false);
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#productionDetailModal', `${row(sold)} td[title="DETTAGLIO"]`);
    await checkDialog(page, '#productionMovementsModal', `${row(bare)} td[title="MOVIMENTI"]`);

    // History print: the action columns stay off paper.
    await page.click('#historyPrintBtn');
    assert.equal(await page.textContent('#ownFoodsPrintFooter'), 'STORICO PRODUZIONE');
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.isVisible(`${row(sold)} td[title="ETICHETTA"]`), false);
    assert.equal(await page.isVisible('#historyTable th.action-head'), false);
    assert.equal(await page.$eval('#historyTable th', (th) => getComputedStyle(th).fontSize), '9px');
    assert.equal(await page.$eval('#historyTable td', (td) => getComputedStyle(td).fontSize), '10px');
    await page.emulateMedia({ media: 'screen' });

    // ETICHETTA hands the output lot and the food name to printLabel.
    await page.click(`${row(other)} td[title="ETICHETTA"]`);
    await page.waitForFunction(() => (window.__labels || []).length === 1);
    assert.deepEqual(await page.evaluate(() => window.__labels), [[other.output_lot_id, 'Crema']]);

    // A deletion the core refuses leaves the history as it was; a deletion done reloads only it.
    d.answer(true);
    await page.click(`${row(sold)} td[title="DELETE"]`);
    assert.equal(await d.next(0), `Eliminare la produzione di Crema (lotto ${sold.output_lot_number})?`);
    await expectBanner(page, "Errore nell'eliminazione della produzione: La produzione non può essere eliminata: il suo lotto di output è stato oggetto di vendita.");
    assert.equal(await bannerColour(page), RED);
    assert.deepEqual([d.asked.at(-1).title, d.asked.at(-1).kind], ['Mirelva | Elimina produzione', 'warning']);
    assert.equal(await page.$$eval('#historyTableBody tr:not(.empty-state-row)', (rs) => rs.length), 3);
    await screenshot(page, 'own-foods-history-delete-refused');
    await page.click(`${row(other)} td[title="DELETE"]`);
    await d.next(1);
    assert.equal(await page.$$eval('#historyTableBody tr:not(.empty-state-row)', (rs) => rs.length), 3);
    const mark = calls.length;
    d.answer(true);
    await page.click(`${row(other)} td[title="DELETE"]`);
    await expectBanner(page, 'Produzione eliminata.');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr:not(.empty-state-row)').length === 2);
    assert.deepEqual(calls.slice(mark).map(([c]) => c).filter((c) => !c.includes('.')), ['delete_production', 'get_production_history']);
    assert.deepEqual(calls.slice(mark).find(([c]) => c === 'delete_production')[1], { productionId: other.batch_id });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('ETICHETTA through the shared printLabel asks the label data of the row\'s output lot', async () => {
  const host = await userHost();
  try {
    const recipeId = await kitchen(host);
    const first = await produce(host, recipeId, 1);
    const second = await produce(host, recipeId, 2);
    const { page } = await ownFoodsPage(browser, host);
    const calls = commandLog(page);
    await openTab(page, 'productionHistory');
    await page.click(`#historyTableBody tr:not(.empty-state-row)[data-batch-id="${second.batch_id}"] td[title="ETICHETTA"]`);
    await page.waitForFunction(() => performance.getEntriesByType('resource').some((r) => r.name.endsWith('/invoke/get_label_templates')));
    assert.deepEqual(calls.filter(([c]) => c === 'get_label_data').map(([, a]) => a), [{ lotId: second.output_lot_id }]);
    assert.notEqual(second.output_lot_id, first.output_lot_id);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('MAGAZZINO: reloaded on each click, filters, type badges, print and the lot states', async () => {
  const host = await userHost();
  try {
    const crema = await kitchen(host);
    const base = await recipe(host, 'Base', [['Farina', 0.1]], '2000000000024');
    const lots = [];
    for (let i = 0; i < 5; i++) lots.push(await produce(host, crema, 1, { days: 5 + i }));
    const semi = await produce(host, base, 2, { name: 'Base', type: 'semilavorato' });
    const [recalled, blocked, expired, sold] = lots;
    sql(host, `INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('R1', 1, '2026-01-01', 'prova');
      INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, ${recalled.output_lot_id});
      UPDATE lots SET status_id = 3 WHERE id = ${blocked.output_lot_id};
      UPDATE lots SET expiration_date = '${today(-3)}' WHERE id = ${expired.output_lot_id};
      INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, origin_id, created_by) VALUES
        (${sold.output_lot_id}, 'sale', 1, 1, '2026-03-02 10:00:00', NULL, 1),
        (${semi.output_lot_id}, 'sale', 2, 1, '2026-03-02 10:00:00', NULL, 1);`);
    const { page } = await ownFoodsPage(browser, host);
    await produce(host, crema, 1, { days: 20 });
    await openTab(page, 'productionWarehouse');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#productionWarehouseTableBody tr:not(.empty-state-row)'))
      .some((r) => r.cells[0].textContent === 'Crema' && r.cells[3].textContent === '6'));
    const stock = await host.invoke('get_production_warehouse');
    const cremaRow = stock.find((f) => f.food_name === 'Crema');
    assert.deepEqual(await cellTexts(page, '#productionWarehouseTableBody tr:not(.empty-state-row)').then((rs) => rs.map((r) => r.slice(0, 7))),
      stock.map((f) => [f.food_name, f.gtin ?? '', f.food_category === 'semi-food' ? 'SEMILAVORATO' : 'ALIMENTO', String(f.lots_count),
        f.total_quantity.toFixed(2).replace('.', ','), 'kg', f.next_expiration ? dmy(f.next_expiration) : '']));
    assert.deepEqual(await page.$$eval('#productionWarehouseTableBody .type-badge', (bs) =>
      bs.map((b) => [b.textContent, getComputedStyle(b).backgroundColor])).then((bs) => bs.sort()),
    [['ALIMENTO', 'rgb(46, 125, 50)'], ['SEMILAVORATO', 'rgb(106, 27, 154)']]);
    await screenshot(page, 'own-foods-warehouse');

    const filters = [
      [{ search: 'BAS' }, ['Base']],
      [{ search: '0017' }, ['Crema']],
      [{ type: 'semi-food' }, ['Base']],
      [{ type: 'food' }, ['Crema']],
      [{ avail: 'available' }, ['Crema']],
      [{ avail: 'none' }, ['Base']],
      [{ avail: 'all-expired' }, cremaRow.next_expiration && cremaRow.next_expiration < today() ? ['Crema'] : []],
      [{ type: 'semi-food', avail: 'available' }, []],
    ];
    for (const [f, names] of filters) {
      await page.fill('#productionWarehouseSearch', f.search ?? '');
      await page.selectOption('#warehouseTypeFilter', f.type ?? '');
      await page.selectOption('#warehouseAvailFilter', f.avail ?? '');
      assert.deepEqual(await visibleRows(page, 'productionWarehouseTableBody'), names, JSON.stringify(f));
    }
    // "Solo scaduti" leaves out a food without a next expiry (Base has no stock left).
    assert.equal(stock.find((f) => f.food_name === 'Base').next_expiration ?? null, null);
    await page.selectOption('#warehouseAvailFilter', '');
    await page.selectOption('#warehouseTypeFilter', '');

    await stubPrint(page);
    await page.click('#warehousePrintBtn');
    assert.equal(await page.textContent('#ownFoodsPrintFooter'), 'MAGAZZINO PRODUZIONE');

    // The lots dialog: one state badge per lot, by the first rule that holds.
    await page.click('#productionWarehouseTableBody tr:not(.empty-state-row):has(td:text-is("Crema")) td[title="Dettaglio lotti"]');
    await page.waitForSelector('#productionWarehouseModal.open');
    assert.equal(await page.textContent('#productionWarehouseModalTitle'), `Crema — GIACENZA ${cremaRow.total_quantity.toFixed(2).replace('.', ',')}`
      + (cremaRow.next_expiration ? ` | scadenza ${dmy(cremaRow.next_expiration)}` : ''));
    const states = Object.fromEntries((await cellTexts(page, '#productionWarehouseLotsTableBody tr')).map((r) => [r[0], r[3]]));
    assert.deepEqual(states, Object.fromEntries([[recalled, 'Richiamato'], [blocked, 'Bloccato'], [expired, 'Scaduto'],
      [sold, 'Esaurito'], [lots[4], 'Disponibile']].map(([l, s]) => [l.output_lot_number, s]).concat(
      Object.keys(states).filter((n) => !lots.some((l) => l.output_lot_number === n)).map((n) => [n, 'Disponibile']))));
    assert.equal(Object.keys(states).length, 6);
    assert.deepEqual(await page.$$eval('#productionWarehouseLotsTableBody .wh-badge', (bs) =>
      [...new Set(bs.map((b) => b.className + ' ' + getComputedStyle(b).backgroundColor))].sort()), [
      'wh-badge wh-status-bloccato rgb(239, 108, 0)', 'wh-badge wh-status-disp rgb(46, 125, 50)',
      'wh-badge wh-status-esaurito rgb(158, 158, 158)', 'wh-badge wh-status-richiam rgb(183, 28, 28)',
      'wh-badge wh-status-scaduto rgb(198, 40, 40)']);
    await screenshot(page, 'own-foods-warehouse-lots');
    await page.click('#productionWarehouseModal .modal-close');
    assert.equal(await page.isVisible('#productionWarehouseModal'), false);
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#productionWarehouseModal', '#productionWarehouseTableBody tr:has(td:text-is("Crema")) td[title="Dettaglio lotti"]');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
