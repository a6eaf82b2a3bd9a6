// The goods-receiving page in Chromium on a real temporary database: a delivery received
// through the form with accepted, partially accepted and rejected lines, then found in the
// deliveries list, the controls and the rejected-lots register, and changed without changes;
// the deliveries list a page at a time, and the lot actions from it; texts from the database
// shown as text. Placements, the warehouse and the ingredients: lots_in_stock.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, quiet } from './ui_support.mjs';
import { XSS, clearBanner, dmy, sql, tr, waitBanner } from './page_support.mjs';
import {
  TODAY, YESTERDAY, num, workingHost, lotsInPage, openTab, waitSaved, rows, fillDocument, addLine, block, nonCompliant, stocks, receive, purchaseRow, useLotsIn,
} from './lots_in_support.mjs';

useLotsIn();

test('a delivery through the form: accepted, partial and rejected lines, the lists, and an unchanged edit', async () => {
  const host = await workingHost();
  // A food of the registry with its own data: receiving it must not overwrite them.
  sql(host, `INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, description, country, shelf_life_days, storage_min_temp, storage_max_temp, internal_production, active, created_by)
    VALUES ('80012345', 'Farina 00', ${host.ids.kg}, 2, ${host.ids.producer}, 'Macinata a pietra', 'Italia', 180, 2.5, 8, 0, 1, 1)`);
  const knownFood = num(host, "SELECT id FROM foods WHERE gtin = '80012345'");
  const { page, d } = await lotsInPage(host);
  try {
    assert.equal(await page.textContent('#linesTableBody'), 'ANCORA NESSUN ALIMENTO AGGIUNTO');
    assert.equal(await page.inputValue('#operatorName'), 'Mario Rossi');
    assert.match(await page.inputValue('#protocolNumber'), /^P\d{14}$/);
    assert.ok(await page.isVisible('#tempDetected'), 'ice-cream makers see the temperatures');
    // The labels are Italian.
    const labels = await page.$$eval('#newLotIN label > span', (s) => s.map((x) => x.textContent));
    for (const l of ['Da consumarsi preferibilmente entro', 'Giorni di conservazione', 'Codice a barre alimento*']) {
      assert.ok(labels.includes(l), l);
    }

    // The form's own checks stop before anything is sent, in their order.
    await page.fill('#carrierName', 'T');
    await page.click('#addLotBtn');
    await waitBanner(page, await tr(page, 'lotsin-enter-carrier'));
    await fillDocument(page);
    await page.fill('#producerName', 'Nessuno');
    await page.click('#addLotBtn');
    await waitBanner(page, await tr(page, 'lotsin-enter-food-producer'));
    await addLine(page, host, { barcode: '80099999', name: 'Zucchero', quantity: '5', lot: 'Z1', expiry: YESTERDAY });
    await waitBanner(page, await tr(page, 'lotsin-expired-product'));
    assert.equal(await page.$$eval('#linesTableBody tr.placeholder', (r) => r.length), 1);

    // An expiry of today passes. The known food's barcode fills and locks its data.
    await page.fill('#expirationDate', TODAY);
    await page.fill('#foodQuantity', '10,3');
    await page.click('#addLotBtn');
    await page.waitForFunction(() => document.querySelectorAll('#controlBlocks .control-block').length === 1);
    await page.fill('#producerName', 'Caseificio Verdi');
    await page.fill('#supplierName', 'Mulino Bianco');
    await page.fill('#foodBarcode', '80012345');
    await page.press('#foodBarcode', 'Enter');
    assert.equal(await page.inputValue('#foodName'), 'Farina 00');
    // The supplier is the document's: a known food's barcode keeps it.
    assert.equal(await page.inputValue('#supplierName'), 'Mulino Bianco');
    assert.ok(await page.isDisabled('#foodName'));
    assert.equal(await page.inputValue('#storageMinTemp'), '2,5');
    await page.fill('#lotNumber', 'F1');
    await page.fill('#expirationDate', '2030-01-31');
    await page.fill('#foodQuantity', '20');
    await page.click('#addLotBtn');
    await addLine(page, host, { barcode: '80077777', name: XSS, quantity: '4', lot: 'X1', allergen: 'Latte' });
    await page.waitForFunction(() => document.querySelectorAll('#controlBlocks .control-block').length === 3);
    // The same barcode twice is refused.
    await addLine(page, host, { barcode: '80077777', name: 'Altro', quantity: '1', lot: 'X2' });
    await waitBanner(page, await tr(page, 'lotsin-food-already'));

    // Zucchero 10,30 kg with 0,10 not compliant: 10,20 accepted, exactly.
    await nonCompliant(page, '80099999', '0,1', { category: host.ids.catQ, type: host.ids.typeQ, reason: 'Umido' });
    assert.equal(await block(page, '80099999').locator('input[readonly]').nth(1).inputValue(), '10,20');
    // Above the received quantity is refused and changes nothing.
    await nonCompliant(page, '80012345', '20,01');
    await waitBanner(page, await tr(page, 'lotsin-refused-gt-received'));
    assert.equal(await block(page, '80012345').locator('input[readonly]').nth(1).inputValue(), '20,00');
    await nonCompliant(page, '80012345', '');
    assert.equal(await block(page, '80012345').locator('input.nc').inputValue(), '0');
    // Choosing a category narrows the types.
    await nonCompliant(page, '80077777', '4', { category: host.ids.catI });
    assert.deepEqual(await block(page, '80077777').locator('select.issue-type option').allTextContents(), ['', 'Confezione rotta']);
    await block(page, '80077777').locator('select.issue-type').selectOption(String(host.ids.typeI));
    await block(page, '80077777').locator('textarea.issue-reason').fill(XSS);
    await screenshot(page, 'lots-in-new-delivery');

    d.answer(true);
    await page.click('#saveDeliveryBtn');
    await waitSaved(page);
    assert.equal(await page.textContent('#linesTableBody'), 'ANCORA NESSUN ALIMENTO AGGIUNTO');
    assert.equal(await page.inputValue('#carrierName'), '');

    // Stored: the known food kept its own data; empty temperatures are null, not 0.
    assert.equal(sql(host, `SELECT category_id || '|' || description || '|' || shelf_life_days || '|' || storage_min_temp FROM foods WHERE id = ${knownFood}`),
      '2|Macinata a pietra|180|2.5');
    assert.equal(num(host, "SELECT COUNT(*) FROM foods WHERE gtin = '80012345'"), 1);
    assert.equal(sql(host, "SELECT COUNT(*) FROM lots WHERE temp_detected IS NULL AND temp_expected_min IS NULL AND temp_expected_max IS NULL"), '2');
    assert.equal(sql(host, "SELECT storage_min_temp IS NULL FROM foods WHERE gtin = '80099999'"), '1');
    assert.equal(sql(host, 'SELECT inspector_user_id FROM delivery_controls'), '1');
    const stockBefore = stocks(host);
    assert.equal(stockBefore, 'F1:20.00\nZ1:10.20');

    // ELENCO ACQUISTI: the accepted lines, the inspector by name, the partial line marked.
    await openTab(page, 'listLotIN');
    // The lists are reloaded after the banner.
    await page.waitForFunction(() => document.querySelectorAll('#purchasesTableBody tr:not(.empty-state-row)').length === 2);
    const listed = await rows(page, 'purchasesTableBody');
    assert.equal(listed.length, 2);
    assert.equal(listed[0][0], dmy(TODAY));
    assert.equal(listed[0][1], 'Mario Rossi');
    assert.deepEqual(listed.map((r) => r.find((c) => c === 'Zucchero' || c === 'Farina 00')).sort(), ['Farina 00', 'Zucchero']);
    const zucchero = listed.find((r) => r.includes('Z1'));
    assert.ok(zucchero.includes('10,30 kg') && zucchero.includes('10,20 kg') && zucchero.includes('Mulino Bianco'));
    assert.equal(await page.$$eval('#purchasesTableBody tr.partial', (r) => r.length), 1);
    await screenshot(page, 'lots-in-purchases');
    // A delivery's rows show or hide together.
    await page.fill('#purchasesSearch', 'farina');
    assert.equal((await rows(page, 'purchasesTableBody')).length, 2);
    await page.fill('#purchasesSearch', 'nessuna');
    assert.equal((await rows(page, 'purchasesTableBody')).length, 0);

    // CONTROLLI: one card, found by a lot number, non-compliant only with the filter.
    await openTab(page, 'listChecks');
    assert.equal(await page.textContent('#checksCount'), '1 controlli');
    const card = await page.textContent('#checksCards');
    assert.ok(card.includes('Parzialmente accettato') && card.includes('Umido') && card.includes('Mario Rossi'), card);
    await page.selectOption('#checksOutcome', 'conformi');
    assert.equal(await page.textContent('#checksCards'), 'NESSUN CONTROLLO TROVATO');
    await page.selectOption('#checksOutcome', 'nonconformi');
    await page.fill('#checksSearch', 'z1');
    assert.equal(await page.textContent('#checksCount'), '1 controlli');
    await screenshot(page, 'lots-in-checks');

    // LOTTI RIFIUTATI: the rejected line, its description as text.
    await openTab(page, 'rejectedLots');
    await page.waitForFunction(() => document.getElementById('rejectedTableBody').textContent.includes('X1'));
    const rejected = await rows(page, 'rejectedTableBody');
    const x1 = rejected.find((r) => r[3] === 'X1');
    assert.ok(x1, JSON.stringify(rejected));
    assert.equal(x1[5], XSS);
    assert.equal(x1[8], XSS);
    await screenshot(page, 'lots-in-rejected');

    // The delivery changed and saved as it is: the stock stays, the issues keep their ids.
    const issuesBefore = sql(host, 'SELECT id || ":" || rejected_quantity FROM delivery_control_issues ORDER BY id');
    const rejectedBefore = sql(host, 'SELECT COUNT(*) FROM lots_rejected');
    await openTab(page, 'listLotIN');
    await page.fill('#purchasesSearch', '');
    await page.click('#purchasesTableBody tr:not(.empty-state-row):first-child td[title="EDIT"]');
    await page.waitForFunction(() => document.getElementById('newLotIN').style.display === 'block'
      && !document.getElementById('cancelEditBtn').hidden);
    assert.equal(await page.inputValue('#ddtNumber'), 'DDT-77');
    assert.equal(await page.inputValue('#carrierName'), 'Trasporti Veloci');
    assert.equal(await block(page, '80099999').locator('input.nc').inputValue(), '0,10');
    d.answer(true);
    await clearBanner(page);  // the first save showed the same text
    await page.click('#saveDeliveryBtn');
    await waitSaved(page);
    assert.equal(stocks(host), stockBefore);
    assert.equal(sql(host, 'SELECT id || ":" || rejected_quantity FROM delivery_control_issues ORDER BY id'), issuesBefore);
    assert.equal(sql(host, 'SELECT COUNT(*) FROM lots_rejected'), rejectedBefore);

    // A second delivery carries only its own lines; a whole delivery refused is only registered.
    await fillDocument(page, { ddtNumber: 'DDT-78' });
    await addLine(page, host, { barcode: '80055555', name: 'Cacao amaro', quantity: '3', lot: 'C1' });
    await nonCompliant(page, '80055555', '3', { category: host.ids.catQ, type: host.ids.typeQ, reason: 'Muffa' });
    assert.ok(await page.isHidden('#saveDeliveryBtn'));
    assert.ok(await page.isVisible('#rejectDeliveryBtn'));
    d.answer(true);
    await clearBanner(page);
    await page.click('#rejectDeliveryBtn');
    await waitBanner(page, 'I dati sono stati salvati correttamente');
    assert.equal(num(host, 'SELECT COUNT(*) FROM delivery_documents'), 1);
    assert.equal(num(host, "SELECT COUNT(*) FROM lots_rejected WHERE supplier_lot_number = 'C1' AND protocol_number LIKE 'P%'"), 1);
    assert.equal(stocks(host), stockBefore);

    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

// The lines of a new delivery show every column, the delete column whole, at the window's sizes
// down to its smallest (900 x 500) and in both themes; also while the list is empty.
test('the lines of a new delivery fit the window at its sizes, both themes', async () => {
  const host = await workingHost();
  const { page } = await lotsInPage(host);
  try {
    const fit = () => page.evaluate(() => {
      const table = document.getElementById('linesTable');
      const frame = table.parentElement;
      const last = table.querySelector('thead th:last-child').getBoundingClientRect();
      return { sideways: frame.scrollWidth - frame.clientWidth, lastInside: last.right <= frame.getBoundingClientRect().right,
        lastWidth: Math.round(last.width) };
    });
    const sizes = [[1280, 800], [1024, 550], [900, 500]];
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      const empty = await fit();
      assert.deepEqual([empty.sideways, empty.lastInside], [0, true], `empty at ${width}`);
      assert.ok(empty.lastWidth >= 36, `empty at ${width}: the delete column is ${empty.lastWidth} px`);
    }
    await fillDocument(page);
    await addLine(page, host, { barcode: '8001234500012', name: 'Ricotta fresca di pecora', quantity: '4', lot: 'L-2612-1', allergen: 'Latte' });
    await page.waitForFunction(() => document.querySelectorAll('#controlBlocks .control-block').length === 1);
    for (const theme of ['dark', 'light']) {
      if (await page.evaluate(() => document.body.getAttribute('data-theme')) !== theme) await page.click('#themeToggle');
      for (const [width, height] of sizes) {
        await page.setViewportSize({ width, height });
        const line = await fit();
        assert.deepEqual([line.sideways, line.lastInside], [0, true], `${theme} at ${width}`);
        assert.ok(line.lastWidth >= 36, `${theme} at ${width}: the delete column is ${line.lastWidth} px`);
        await page.$eval('#linesTable', (t) => t.scrollIntoView({ block: 'center' }));
        await screenshot(page, `lots-in-lines-${theme}-${width}`);
      }
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('the deliveries and the rejected lots are read when a tab that lists them is first opened', async () => {
  const host = await workingHost();
  const { page } = await lotsInPage(host);
  try {
    const asked = () => page.evaluate(() => performance.getEntriesByType('resource')
      .map((e) => e.name.match(/invoke\/(get_deliveries|get_rejected_lots)$/)?.[1]).filter(Boolean));
    assert.deepEqual(await asked(), [], 'the form opens without them');
    await openTab(page, 'listLotIN');
    await openTab(page, 'listChecks');
    assert.deepEqual(await asked(), ['get_deliveries']);
    await openTab(page, 'rejectedLots');
    await openTab(page, 'listLotIN');
    assert.deepEqual(await asked(), ['get_deliveries', 'get_rejected_lots']);
    assert.equal(await page.textContent('#rejectedTableBody'), 'NESSUN LOTTO RIFIUTATO');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('rejected lots: the register drawn 200 rows at a time, the search over every row', async () => {
  const host = await workingHost();
  sql(host, `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205)
    INSERT INTO lots_rejected (delivery_document_number, delivery_document_date, supplier_id, supplier_food_name, supplier_lot_number,
      received_quantity, rejected_quantity, unit_of_measure_id, issue_category_id, issue_type_id, description, protocol_number, created_by)
    SELECT 'DDT-' || i, '2025-01-01', ${host.ids.supplier}, 'Alimento ' || i, 'R' || i, 2, 2, ${host.ids.kg}, ${host.ids.catQ}, ${host.ids.typeQ},
      CASE WHEN i = 205 THEN 'Muffa verde' ELSE 'Caldo' END, 'P' || i, 1 FROM n`);
  const { page } = await lotsInPage(host);
  try {
    const shown = () => page.$$eval('#rejectedTableBody tr', (trs) => trs.length);
    await openTab(page, 'rejectedLots');
    assert.equal(await shown(), 200);
    await page.click('#rejectedMore');
    assert.equal(await shown(), 205);
    assert.ok(await page.isHidden('#rejectedMore'));
    // A row past the first 200 is found; a search keeps only its matches.
    await page.fill('#rejectedSearch', 'muffa');
    assert.deepEqual(await page.$$eval('#rejectedTableBody tr', (trs) => trs.map((r) => r.cells[3].textContent)), ['R205']);
    await page.fill('#rejectedSearch', 'R1');
    assert.equal(await shown(), 111, 'R1, R10-R19, R100-R199');
    assert.ok(await page.isHidden('#rejectedMore'));
    await page.fill('#rejectedSearch', '');
    assert.equal(await shown(), 200);
    assert.ok(await page.isVisible('#rejectedMore'));
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('deliveries: read a page at a time, newest first, shared by ELENCO ACQUISTI and CONTROLLI', async () => {
  const host = await workingHost();
  for (let i = 1; i <= 103; i++) await receive(host, [[`D${i}`, `8002${String(i).padStart(4, '0')}`, `Alimento ${i}`, 1]], `DDT-${i}`);
  const { page } = await lotsInPage(host);
  try {
    const lots = () => page.$$eval('#purchasesTableBody tr:not(.empty-state-row)', (trs) => trs.map((r) => r.cells[3].textContent));
    await openTab(page, 'listLotIN');
    let shown = await lots();
    assert.equal(shown.length, 100);
    assert.deepEqual([shown[0], shown[99]], ['D103', 'D4']);
    assert.ok(await page.isVisible('#purchasesMore'));
    await openTab(page, 'listChecks');
    assert.equal(await page.textContent('#checksCount'), '100 controlli');
    assert.ok(await page.isVisible('#checksMore'));

    await openTab(page, 'listLotIN');
    await page.click('#purchasesMore');
    await page.waitForFunction(() => document.querySelectorAll('#purchasesTableBody tr:not(.empty-state-row)').length === 103);
    shown = await lots();
    assert.deepEqual(shown.slice(-3), ['D3', 'D2', 'D1']);
    assert.equal(new Set(shown).size, 103);
    assert.ok(await page.isHidden('#purchasesMore'));
    // The search goes over the deliveries read so far.
    await page.fill('#purchasesSearch', 'D2');
    assert.equal(await page.$$eval('#purchasesTableBody tr:not(.empty-state-row)', (trs) => trs.filter((r) => r.style.display !== 'none').length), 11);
    await page.fill('#purchasesSearch', '');
    await openTab(page, 'listChecks');
    assert.equal(await page.textContent('#checksCount'), '103 controlli');
    assert.ok(await page.isHidden('#checksMore'));
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('lot action from the deliveries list: the chain dialog, block with descendants, recall of a lot alone', async () => {
  const host = await workingHost();
  await receive(host, [['A1', '80010001', 'Panna', 6], ['A2', '80010002', 'Zucchero', 8]]);
  const a1 = num(host, "SELECT id FROM lots WHERE number = 'A1'");
  const a2 = num(host, "SELECT id FROM lots WHERE number = 'A2'");
  // A semi-finished lot made with A1.
  sql(host, `INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('S-1', 'Crema pasticcera', ${host.ids.kg}, ${host.ids.producer}, 'IT');
    INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by)
      VALUES ('u-s1', ${host.ids.supplier}, 'S1', (SELECT id FROM foods WHERE gtin = 'S-1'), 'internal', '2030-01-01', ${host.ids.kg}, 1);
    INSERT INTO production_batches (batch_code, output_lot_id, production_date, responsible_user_id) VALUES ('PROD-1', (SELECT id FROM lots WHERE number = 'S1'), '${TODAY}', 1);
    INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity, unit_of_measure_id) VALUES ((SELECT MAX(id) FROM production_batches), ${a1}, 2, ${host.ids.kg});`);
  const status = (number) => sql(host, `SELECT s.code FROM lots l JOIN lot_status s ON s.id = l.status_id WHERE l.number = '${number}'`);
  const { page } = await lotsInPage(host);
  try {
    await openTab(page, 'listLotIN');
    assert.equal(await purchaseRow(page, 'A1').locator('td.lot-action').getAttribute('title'), 'SOSPENDI/RITIRA/BLOCCA LOTTO');
    await purchaseRow(page, 'A1').locator('td.lot-action').click();
    await page.waitForFunction(() => document.getElementById('lotActionDialog').classList.contains('open'));
    assert.equal(await page.textContent('#lotActionLot'), 'A1');
    assert.equal(await page.inputValue('#lotActionConsequence'), 'quarantined');
    await page.click('#lotActionConfirm');
    await waitBanner(page, await tr(page, 'recalls-enter-reason'));
    await page.selectOption('#lotActionConsequence', 'recalled');
    assert.ok(await page.isVisible('#lotActionRecallWarning'));
    await page.selectOption('#lotActionConsequence', 'blocked');
    assert.ok(await page.isHidden('#lotActionRecallWarning'));
    await page.fill('#lotActionReason', 'Sospetta contaminazione');
    await page.fill('#lotActionNotes', XSS);
    await page.click('#lotActionConfirm');

    // The chain dialog lists the semi-finished lot; closing it cancels everything.
    await page.waitForFunction(() => document.getElementById('chainDialog').classList.contains('open'));
    assert.equal(await page.textContent('#chainText'), 'Il sistema ha trovato 1 lotti interni che utilizzano questo lotto:');
    assert.deepEqual(await rows(page, 'chainTableBody'), [['S1', 'Crema pasticcera']]);
    assert.equal(await page.textContent('#chainAll'), 'Applica "BLOCCA" anche a questi 1 lotti interni');
    await screenshot(page, 'lots-in-lot-action-chain');
    await page.click('#chainClose');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(status('A1'), 'active');
    assert.equal(status('S1'), 'active');

    await page.click('#lotActionConfirm');
    await page.waitForFunction(() => document.getElementById('chainDialog').classList.contains('open'));
    await page.click('#chainAll');
    await page.waitForFunction(() => /^Richiamo .* applicato a 2 lotti\.$/.test(document.querySelector('#message p')?.textContent || ''));
    assert.ok(await page.isHidden('#lotActionDialog'));
    assert.equal(status('A1'), 'blocked');
    assert.equal(status('S1'), 'blocked');
    assert.equal(sql(host, `SELECT notes FROM recalls ORDER BY id DESC LIMIT 1`), XSS);
    // The list is reloaded: a blocked lot is offered reactivation.
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#purchasesTableBody td.lot-action'))
      .some((c) => c.title === 'RIATTIVA LOTTO'));
    assert.equal(await purchaseRow(page, 'A1').locator('td.lot-action').getAttribute('title'), 'RIATTIVA LOTTO');

    // A lot without descendants is recalled alone, its stock withdrawn; it cannot come back.
    await purchaseRow(page, 'A2').locator('td.lot-action').click();
    await page.selectOption('#lotActionConsequence', 'recalled');
    await page.fill('#lotActionReason', 'Richiamo del fornitore');
    await page.click('#lotActionConfirm');
    await page.waitForFunction(() => /applicato a 1 lotti\./.test(document.querySelector('#message p')?.textContent || ''));
    assert.equal(status('A2'), 'recalled');
    assert.equal(sql(host, `SELECT printf('%.2f', SUM(CASE WHEN movement_type = 'incoming' THEN quantity ELSE -quantity END)) FROM inventory_movements WHERE lot_id = ${a2}`), '0.00');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#purchasesTableBody td.lot-action'))
      .some((c) => c.title === 'RITIRATO - NON RIPRISTINABILE'));
    await purchaseRow(page, 'A2').locator('td.lot-action').click();
    assert.ok(await page.isHidden('#lotActionDialog'));
    await screenshot(page, 'lots-in-lot-action-done');
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('reactivation from the deliveries list: a cancelled prompt calls nothing, an empty reason is refused by the core, a blocked lot comes back with its suspended lots', async () => {
  const host = await workingHost();
  await receive(host, [['B1', '80020001', 'Latte', 5]]);
  const b1 = num(host, "SELECT id FROM lots WHERE number = 'B1'");
  // Two lots made from B1: one quarantined with it, one left active.
  sql(host, `INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('S-2', 'Crema', ${host.ids.kg}, ${host.ids.producer}, 'IT');
    INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by)
      VALUES ('u-s2', ${host.ids.supplier}, 'S2', (SELECT id FROM foods WHERE gtin = 'S-2'), 'internal', '2030-01-01', ${host.ids.kg}, 1),
             ('u-s3', ${host.ids.supplier}, 'S3', (SELECT id FROM foods WHERE gtin = 'S-2'), 'internal', '2030-01-01', ${host.ids.kg}, 1);
    INSERT INTO production_batches (batch_code, output_lot_id, production_date, responsible_user_id) VALUES ('PROD-2', (SELECT id FROM lots WHERE number = 'S2'), '${TODAY}', 1);
    INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity, unit_of_measure_id) VALUES ((SELECT MAX(id) FROM production_batches), ${b1}, 1, ${host.ids.kg});
    INSERT INTO production_batches (batch_code, output_lot_id, production_date, responsible_user_id) VALUES ('PROD-3', (SELECT id FROM lots WHERE number = 'S3'), '${TODAY}', 1);
    INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity, unit_of_measure_id) VALUES ((SELECT MAX(id) FROM production_batches), ${b1}, 1, ${host.ids.kg});`);
  await host.invoke('apply_lot_consequence', {
    data: { lot_ids: [b1], consequence: 'blocked', reason: 'Analisi in corso', notes: null, authority_notified: false, include_descendants: true },
  });
  sql(host, "UPDATE lots SET status_id = (SELECT id FROM lot_status WHERE code = 'quarantined') WHERE number = 'S2'");
  sql(host, "UPDATE lots SET status_id = (SELECT id FROM lot_status WHERE code = 'active') WHERE number = 'S3'");
  const status = (number) => sql(host, `SELECT s.code FROM lots l JOIN lot_status s ON s.id = l.status_id WHERE l.number = '${number}'`);
  const { page, d } = await lotsInPage(host);
  try {
    await openTab(page, 'listLotIN');
    const action = purchaseRow(page, 'B1').locator('td.lot-action');
    assert.equal(await action.getAttribute('title'), 'RIATTIVA LOTTO');

    // Cancelled prompt: no question, nothing changes.
    d.answer(false);
    await action.click();
    await d.next(0);
    await quiet(page);
    assert.deepEqual(d.seen.map((s) => s.type), ['prompt']);
    assert.equal(d.seen[0].message, 'Motivo della riattivazione del lotto B1:');
    assert.equal(status('B1'), 'blocked');

    // An empty reason reaches the core, which refuses it.
    d.answer('', true);
    await action.click();
    await waitBanner(page, await tr(page, 'msg-error', { msg: 'Indica il motivo della riattivazione.' }));
    assert.equal(d.seen[2].message, 'Riattivare il lotto B1?\nSaranno ripristinati anche i lotti interni collegati (sospesi/bloccati).');
    assert.equal(status('B1'), 'blocked');

    d.answer('Analisi favorevoli', true);
    await action.click();
    await waitBanner(page, 'Lotto B1 riattivato con successo (2 lotti, inclusi i collegati).');
    assert.equal(status('B1'), 'active');
    assert.equal(status('S2'), 'active');
    assert.equal(status('S3'), 'active');
    assert.equal(sql(host, 'SELECT group_concat(l.number) FROM recall_lots rl JOIN lots l ON l.id = rl.lot_id'), 'S3',
      'the reopened lots leave their recall');
    assert.equal(sql(host, `SELECT reason FROM lot_status_history WHERE lot_id = ${b1} ORDER BY id DESC LIMIT 1`), 'Analisi favorevoli');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#purchasesTableBody td.lot-action'))
      .some((c) => c.title === 'SOSPENDI/RITIRA/BLOCCA LOTTO'));
    await screenshot(page, 'lots-in-lot-reactivated');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});
