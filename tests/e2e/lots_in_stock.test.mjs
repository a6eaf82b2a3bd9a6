// The goods-receiving page in Chromium on a real temporary database, its stock tabs: placements
// of a lot group split over units and kept across saves, the groups a page at a time; the
// warehouse against the stock; the ingredients edited and exported; texts from the database
// shown as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { screenshot, checkDialog } from './ui_support.mjs';
import { XSS, clearBanner, sql, tr, waitBanner } from './page_support.mjs';
import {
  num, workingHost, lotsInPage, reopen, openTab, rows, waitFor, receivedLots, storageLine, editGroup, place, editorRows, useLotsIn, tmpFiles,
} from './lots_in_support.mjs';

useLotsIn();

test('placements: a lot group split over two units, kept with their start times, then taken out', async () => {
  const host = await workingHost();
  sql(host, `INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('800', 'Farina', ${host.ids.kg}, ${host.ids.producer}, 'IT')`);
  const [first, second, single] = receivedLots(host, [['L9', '800', [10]], ['L9', '800', [20]], ['M1', '800', [7]], ['P1', '800', [5]]]);
  sql(host, `INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES ((SELECT id FROM lots WHERE number = 'P1'), 1, 5, '2025-01-02 09:00:00')`);
  const openOf = (lots) => sql(host, `SELECT l.number || '@' || s.code || ':' || printf('%.2f', ls.quantity) FROM lot_storage ls
    JOIN lots l ON l.id = ls.lot_id JOIN storage_units s ON s.id = ls.storage_unit_id
    WHERE ls.end_date IS NULL AND ls.lot_id IN (${lots.join(',')}) ORDER BY ls.lot_id, s.code`);
  const { page, d } = await lotsInPage(host);
  try {
    await openTab(page, 'storage');
    await page.waitForFunction(() => document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)').length === 3);
    // One line for the lot delivered twice, its received quantities summed.
    const line = await storageLine(page, 'L9').locator('td').allTextContents();
    assert.deepEqual(line.slice(0, 5), ['L9', '01/01/2030', 'Mulino Bianco', 'Farina', '30,00 kg']);
    assert.equal(await storageLine(page, 'L9').locator('.bar').getAttribute('class'), 'bar empty');
    assert.equal(await storageLine(page, 'P1').locator('.bar .label').textContent(), '100,00%');

    // A fully placed group offers neither adding nor saving.
    await editGroup(page, 'P1');
    assert.ok(await page.isHidden('#placementAdd'));
    assert.ok(await page.isHidden('#placementSave'));
    await page.click('#placementCancel');

    await editGroup(page, 'L9');
    assert.equal(await page.inputValue('#placementReceived'), '30,00');
    assert.equal(await page.textContent('label:has(#placementUnit) > span'), 'Unità di conservazione*');
    assert.equal(await page.inputValue('#placementAllocated'), '0,00');
    await place(page, 'FA', '15');
    await place(page, 'FA', '1');
    await waitBanner(page, await tr(page, 'lotsin-storage-allocated-again'));
    for (const bad of ['0', '', 'abc', '1,234']) {
      await page.evaluate(() => document.getElementById('message').replaceChildren());
      await place(page, 'DI', bad);
      await waitBanner(page, await tr(page, 'lotsin-enter-positive-number'));
    }
    await place(page, 'DI', '15,01');
    await waitBanner(page, await tr(page, 'lotsin-alloc-overflow'));
    await place(page, 'DI', '10');
    assert.deepEqual(await editorRows(page), [['FA', '15,00'], ['DI', '10,00']]);
    assert.equal(await page.inputValue('#placementAllocated'), '25,00');
    d.answer(true);
    await clearBanner(page);
    await page.click('#placementSave');
    await waitBanner(page, await tr(page, 'lotsin-lot-allocated'));
    // Each unit's quantity spread over the two lots as each received (10 and 20), in hundredths.
    assert.equal(openOf([first, second]), 'L9@DI:3.33\nL9@FA:5.00\nL9@DI:6.67\nL9@FA:10.00');
    await page.waitForFunction(() => document.querySelector('#storageTableBody tr:not(.empty-state-row) .bar.mid .fill')?.style.width !== '');
    await screenshot(page, 'lots-in-storage');

    // Reopened, the group shows its placements by unit name; a third unit keeps the first two as
    // they were: same rows, same start times.
    sql(host, `UPDATE lot_storage SET start_date = '2025-03-01 08:00:00' WHERE lot_id IN (${first}, ${second})`);
    const firstRows = sql(host, `SELECT id || '|' || start_date FROM lot_storage WHERE lot_id IN (${first}, ${second}) ORDER BY id`);
    await reopen(page);
    await openTab(page, 'storage');
    await page.waitForFunction(() => document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)').length === 3);
    await editGroup(page, 'L9');
    assert.deepEqual((await editorRows(page)).sort(), [['Dispensa', '10,00'], ['Frigo A', '15,00']]);
    await place(page, 'CE', '5');
    d.answer(true);
    await clearBanner(page);
    await page.click('#placementSave');
    await waitBanner(page, await tr(page, 'lotsin-lot-allocated'));
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)'))
      .some((r) => r.cells[0].textContent === 'L9' && r.querySelector('.bar .label').textContent === '100,00%'));
    assert.equal(sql(host, `SELECT id || '|' || start_date FROM lot_storage WHERE lot_id IN (${first}, ${second}) AND storage_unit_id IN (1, 2) ORDER BY id`), firstRows);
    assert.equal(openOf([first, second]), 'L9@CE:1.67\nL9@DI:3.33\nL9@FA:5.00\nL9@CE:3.33\nL9@DI:6.67\nL9@FA:10.00');

    // Every row removed and saved: the group leaves every unit, and the page says so.
    await editGroup(page, 'L9');
    assert.ok(await page.isHidden('#placementAdd'));
    for (let i = 0; i < 3; i++) await page.click('#placementTableBody tr:first-child td[title="DELETE"]');
    assert.ok(await page.isVisible('#placementSave'));
    d.answer(true);
    await clearBanner(page);
    await page.click('#placementSave');
    await waitBanner(page, await tr(page, 'lotsin-lot-placements-removed'));
    assert.equal(openOf([first, second]), '');

    // Nothing to save: no success banner, nothing written.
    const before = sql(host, 'SELECT COUNT(*) || ":" || MAX(id) FROM lot_storage');
    await editGroup(page, 'M1');
    await place(page, 'FA', '2');
    await page.click('#placementTableBody tr:first-child td[title="DELETE"]');
    d.answer(true);
    await clearBanner(page);
    await page.click('#placementSave');
    await waitBanner(page, await tr(page, 'lotsin-storage-nothing-to-save'));
    assert.equal(sql(host, 'SELECT COUNT(*) || ":" || MAX(id) FROM lot_storage'), before);
    assert.equal(openOf([single]), '');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('placements: the groups come a page at a time in expiry order, and the core searches them', async () => {
  const host = await workingHost();
  sql(host, `INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('800', 'Farina', ${host.ids.kg}, ${host.ids.producer}, 'IT');
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('801', 'Zucchero', ${host.ids.kg}, ${host.ids.producer}, 'IT');
    INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Dolciaria Sud');`);
  // 203 groups of one lot each, recorded in the reverse of their expiry order, and one group of two
  // lots whose later lot comes long after the others.
  const lots = [];
  for (let i = 0; i < 203; i++) {
    const day = new Date(Date.UTC(2030, 0, 1) + (202 - i) * 86400000).toISOString().slice(0, 10);
    lots.push(`('u-S${i}', ${host.ids.supplier}, 'S${String(202 - i).padStart(3, '0')}', (SELECT id FROM foods WHERE gtin = '800'), 'incoming', '${day}', ${host.ids.kg}, 1)`);
  }
  sql(host, `INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by) VALUES ${lots.join(',')};
    INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by) VALUES
      ('u-z1', (SELECT id FROM companies WHERE legal_name = 'Dolciaria Sud'), 'Z-77', (SELECT id FROM foods WHERE gtin = '801'), 'incoming', '2029-06-01', ${host.ids.kg}, 1),
      ('u-z2', (SELECT id FROM companies WHERE legal_name = 'Dolciaria Sud'), 'Z-77', (SELECT id FROM foods WHERE gtin = '801'), 'incoming', '2035-06-01', ${host.ids.kg}, 1);
    INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by)
      SELECT id, 'incoming', 2, ${host.ids.kg}, '2025-01-01 10:00:00', 1 FROM lots;`);
  const { page, d } = await lotsInPage(host);
  const numbers = () => page.$$eval('#storageTableBody tr:not(.empty-state-row)', (trs) => trs.map((r) => r.cells[0].textContent));
  try {
    await openTab(page, 'storage');
    await page.waitForFunction(() => document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)').length === 200);
    let shown = await numbers();
    // The two-lot group first (its earlier lot), then the others by expiry.
    assert.deepEqual(shown.slice(0, 4), ['Z-77', 'S000', 'S001', 'S002']);
    assert.ok(await page.isVisible('#storageMore'));
    await page.click('#storageMore');
    await page.waitForFunction(() => document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)').length === 204);
    shown = await numbers();
    assert.equal(new Set(shown).size, 204, 'no group twice');
    assert.deepEqual(shown.slice(-2), ['S201', 'S202']);
    assert.ok(await page.isHidden('#storageMore'));
    // The group carries both lots: 2 + 2 received.
    assert.equal(await page.textContent('#storageTableBody tr:not(.empty-state-row):first-child td:nth-child(5)'), '4,00 kg');

    // The search goes to the core: supplier, food, lot number, expiry.
    for (const [text, want] of [['dolciaria', ['Z-77']], ['ZUCCH', ['Z-77']], ['s19', ['S190', 'S191', 'S192', 'S193', 'S194', 'S195', 'S196', 'S197', 'S198', 'S199']],
      ['2035-06', ['Z-77']], ['nessuno', []]]) {
      await page.fill('#storageSearch', text);
      await page.waitForFunction((n) => JSON.stringify(Array.from(document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)'), (r) => r.cells[0].textContent)) === n,
        JSON.stringify(want));
      assert.ok(await page.isHidden('#storageMore'), text);
    }
    await screenshot(page, 'lots-in-storage-search');
    await page.fill('#storageSearch', '');
    await page.waitForFunction(() => document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)').length === 200);
    assert.ok(await page.isVisible('#storageMore'));

    // Editing a group found by search saves over its two lots, then the tab reloads that search.
    await page.fill('#storageSearch', 'Z-77');
    await page.waitForFunction(() => document.querySelectorAll('#storageTableBody tr:not(.empty-state-row)').length === 1);
    await editGroup(page, 'Z-77');
    assert.equal(await page.inputValue('#placementReceived'), '4,00');
    await place(page, 'FA', '4');
    d.answer(true);
    await page.click('#placementSave');
    await waitBanner(page, await tr(page, 'lotsin-lot-allocated'));
    await page.waitForFunction(() => document.querySelector('#storageTableBody tr:not(.empty-state-row) .bar')?.classList.contains('full'));
    assert.equal(sql(host, "SELECT group_concat(printf('%.2f', ls.quantity), ' ') FROM lot_storage ls JOIN lots l ON l.id = ls.lot_id WHERE l.number = 'Z-77' AND ls.end_date IS NULL"), '2.00 2.00');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('warehouse: the totals equal the stock, the movements of a food, pages of rows', async () => {
  const host = await workingHost();
  sql(host, `INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', '${XSS.replace(/'/g, "''")}');
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('800', 'Farina', ${host.ids.kg}, ${host.ids.producer}, 'IT');
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('801', 'Burro', ${host.ids.kg}, (SELECT MAX(id) FROM companies), 'IT');`);
  const [farina, burro] = receivedLots(host, [['L1', '800', [10]], ['B1', '801', [4]]]);
  sql(host, [[farina, 'sale', 2, '2025-02-01 10:00:00'], [farina, 'waste', 1.5, '2025-03-01 10:00:00'],
    [burro, 'return', 1, '2025-02-01 10:00:00'], [burro, 'production_input', 0.25, '2025-02-02 10:00:00']]
    .map(([lot, type, q, when]) => `INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by)
      VALUES (${lot}, '${type}', ${q}, ${host.ids.kg}, '${when}', 1);`).join(''));
  const { page } = await lotsInPage(host);
  try {
    await openTab(page, 'warehouse');
    const table = await rows(page, 'warehouseTableBody');
    assert.deepEqual(table.map((r) => r.slice(0, 5)), [['801', 'Burro', '5,00', '0,25', '4,75'], ['800', 'Farina', '10,00', '3,50', '6,50']]);
    // QT.DISP. of each food is the stock of its received lots.
    const stockOf = (gtin) => Number(sql(host, `SELECT printf('%.2f', SUM(CASE WHEN m.movement_type IN ('incoming','return','adjustment')
      THEN m.quantity ELSE -m.quantity END)) FROM inventory_movements m JOIN lots l ON l.id = m.lot_id JOIN foods f ON f.id = l.food_id
      WHERE f.gtin = '${gtin}' AND l.lot_type = 'incoming'`));
    for (const r of table) assert.equal(Number(r[4].replace(',', '.')), stockOf(r[0]));

    // The producer filter compares the producer's name, shown as text.
    await page.fill('#warehouseProducer', XSS);
    await page.waitForFunction(() => document.querySelectorAll('#warehouseTableBody tr').length === 1);
    assert.equal((await rows(page, 'warehouseTableBody'))[0][1], 'Burro');
    await page.fill('#warehouseProducer', '');
    await page.fill('#warehouseSearch', 'zzz');
    assert.equal(await page.textContent('#warehouseTableBody'), 'IL MAGAZZINO È VUOTO');
    await page.fill('#warehouseSearch', 'farina');

    // The movements of a food, newest first, signed, their types in Italian; the dates narrow them.
    await page.click('#warehouseTableBody tr:first-child td[title="DETTAGLIO"]');
    await page.waitForFunction(() => document.getElementById('movementsDialog').classList.contains('open'));
    assert.equal(await page.textContent('#movementsTitle'), 'Farina (800)');
    assert.deepEqual((await rows(page, 'movementsTableBody')).map((r) => [r[3], r[4]]),
      [['Scarto', '-1,50'], ['Vendita', '-2,00'], ['Ingresso', '+10,00']]);
    await screenshot(page, 'lots-in-warehouse-detail');
    await page.click('#movementsClose');
    await page.fill('#warehouseFrom', '2025-02-01');
    await page.fill('#warehouseTo', '2025-02-28');
    await page.click('#warehouseTableBody tr:first-child td[title="DETTAGLIO"]');
    await page.waitForFunction(() => document.querySelectorAll('#movementsTableBody tr').length === 1);
    assert.equal((await rows(page, 'movementsTableBody'))[0][3], 'Vendita');
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => !document.getElementById('movementsDialog').classList.contains('open'));
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#movementsDialog', '#warehouseTableBody tr:first-child td[title="DETTAGLIO"]');
    await page.fill('#warehouseSearch', '');
    await screenshot(page, 'lots-in-warehouse');

    // Thousands of foods: the table is drawn in pages.
    sql(host, `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 450)
      INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) SELECT 'G' || i, 'Cibo ' || i, ${host.ids.kg}, ${host.ids.producer}, 'IT' FROM n;
      INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by)
        SELECT 'u', ${host.ids.supplier}, 'N' || id, id, 'incoming', '2030-01-01', ${host.ids.kg}, 1 FROM foods WHERE gtin LIKE 'G%';
      INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by)
        SELECT id, 'incoming', 1, ${host.ids.kg}, '2025-01-01 10:00:00', 1 FROM lots WHERE number LIKE 'N%';`);
    await reopen(page);
    await openTab(page, 'warehouse');
    assert.equal(await page.$$eval('#warehouseTableBody tr', (r) => r.length), 200);
    assert.equal(await page.textContent('#warehouseShown'), '200 / 452');
    await page.click('#warehouseMore');
    assert.equal(await page.$$eval('#warehouseTableBody tr', (r) => r.length), 400);
    await page.fill('#warehouseSearch', 'cibo 45');
    await page.waitForFunction(() => document.querySelectorAll('#warehouseTableBody tr').length === 2);
    assert.ok(await page.isHidden('#warehouseMore'));
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('ingredients: listed without own products, edited, refused when in use, exported to JSON and CSV', async () => {
  const host = await workingHost();
  const owner = num(host, "SELECT id FROM companies WHERE company_type = 'internal'");
  sql(host, `
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, description, country, shelf_life_days, purchase_price)
      VALUES ('800111', 'Farina', ${host.ids.kg}, 2, ${host.ids.producer}, 'Tipo 0', 'Italia', 90, 1.25);
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('800222', 'Latte intero', ${host.ids.kg}, ${host.ids.producer}, 'Italia');
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('800333', 'Noci, "sgusciate"', ${host.ids.kg}, ${host.ids.supplier}, '${XSS.replace(/'/g, "''")}');
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, country) VALUES ('900', 'Gelato di casa', ${host.ids.kg}, ${owner}, 'Italia');
    INSERT INTO food_allergens (food_id, allergen_id) VALUES ((SELECT id FROM foods WHERE gtin = '800111'), 1);`);
  receivedLots(host, [['LT1', '800222', [3]]]);
  const farina = num(host, "SELECT id FROM foods WHERE gtin = '800111'");
  const { page, d } = await lotsInPage(host);
  try {
    await openTab(page, 'listFoodIN');
    const listed = await rows(page, 'foodsTableBody');
    assert.deepEqual(listed.map((r) => r.slice(0, 6)), [
      ['800111', 'Farina', 'Chilogrammo (kg)', 'Italia', 'Caseificio Verdi', 'Glutine'],
      ['800222', 'Latte intero', 'Chilogrammo (kg)', 'Italia', 'Caseificio Verdi', ''],
      ['800333', 'Noci, "sgusciate"', 'Chilogrammo (kg)', XSS, 'Mulino Bianco', ''],
    ]);

    const farinaRow = page.locator('#foodsTableBody tr:not(.empty-state-row)', { has: page.locator('td:first-child', { hasText: /^800111$/ }) });
    await farinaRow.locator('td[title="EDIT"]').click();
    await page.waitForFunction(() => !document.getElementById('foodEditPanel').hidden);
    assert.equal(await page.inputValue('#editFoodProducer'), 'Caseificio Verdi');
    await page.fill('#editFoodBarcode', '800222');
    await page.click('#editFoodSave');
    await waitBanner(page, await tr(page, 'lotsin-barcode-in-use-other', { barcode: '800222' }));
    await page.fill('#editFoodBarcode', '800111');
    await page.fill('#editFoodName', 'Farina tipo 1');
    await page.fill('#editFoodAllergen', 'Uova');
    await page.click('#editFoodAllergenAdd');
    await page.fill('#editFoodAllergen', 'Glutine');
    await page.click('#editFoodAllergenAdd');
    await waitBanner(page, await tr(page, 'lotsin-allergen-already'));
    await screenshot(page, 'lots-in-ingredients-edit');
    d.answer(true);
    await page.click('#editFoodSave');
    await waitBanner(page, await tr(page, 'lotsin-saved-ok'));
    assert.ok(await page.isHidden('#foodEditPanel'));
    assert.equal(sql(host, `SELECT name || '|' || category_id || '|' || description || '|' || shelf_life_days || '|' || purchase_price FROM foods WHERE id = ${farina}`),
      'Farina tipo 1|2|Tipo 0|90|1.25');
    assert.equal(sql(host, `SELECT group_concat(allergen_id) FROM (SELECT allergen_id FROM food_allergens WHERE food_id = ${farina} ORDER BY allergen_id)`), '1,3');
    await page.waitForFunction(() => document.getElementById('foodsTableBody').textContent.includes('Farina tipo 1'));

    // A food that lots use is not deleted.
    const latteRow = page.locator('#foodsTableBody tr:not(.empty-state-row)', { has: page.locator('td:first-child', { hasText: /^800222$/ }) });
    d.answer(true);
    await latteRow.locator('td[title="DELETE"]').click();
    await waitBanner(page, await tr(page, 'lotsin-error-generic', {
      msg: 'Impossibile eliminare questo alimento: risulta utilizzato in lotti, ricette o produzioni. Rimuovi prima i relativi riferimenti.',
    }));
    assert.equal(num(host, "SELECT COUNT(*) FROM foods WHERE gtin = '800222'"), 1);
    await screenshot(page, 'lots-in-ingredients');

    // Exports: a cancelled picker writes nothing; then the files hold the food list.
    const expected = await host.invoke('get_foods');
    d.answer(false);
    await page.click('#foodsJsonExport');
    await waitFor(() => d.seen.some((x) => x.type === 'prompt'));
    const jsonPath = join(tmpFiles(), 'foods.json');
    d.answer(jsonPath);
    await page.click('#foodsJsonExport');
    await waitFor(() => d.seen.some((x) => x.type === 'alert' && x.message === 'Esportato JSON con successo!'));
    assert.equal(readFileSync(jsonPath, 'utf8'), JSON.stringify(expected, null, 2));
    const csvPath = join(tmpFiles(), 'foods.csv');
    d.answer(csvPath);
    await page.click('#foodsCsvExport');
    await waitFor(() => d.seen.some((x) => x.type === 'alert' && x.message === 'Esportato CSV con successo!'));
    const byGtin = Object.fromEntries(expected.map((f) => [f.gtin, f]));
    assert.equal(readFileSync(csvPath, 'utf8'), [
      'id,bar_code,name,food_type,um,stock,producer_id,producer_name,country_id,country_name,allergenes',
      `${byGtin['800111'].id},800111,Farina tipo 1,,kg,,${host.ids.producer},Caseificio Verdi,,Italia,Glutine; Uova`,
      `${byGtin['900'].id},900,Gelato di casa,,kg,,${owner},Gelateria Rossi,,Italia,`,
      `${byGtin['800222'].id},800222,Latte intero,,kg,3,${host.ids.producer},Caseificio Verdi,,Italia,`,
      `${byGtin['800333'].id},800333,"Noci, ""sgusciate""",,kg,,${host.ids.supplier},Mulino Bianco,,"${XSS.replace(/"/g, '""')}",`,
    ].join('\n') + '\n');
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});
