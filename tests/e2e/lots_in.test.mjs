// The goods-receiving page in Chromium on a real temporary database: a delivery received
// through the form with accepted, partially accepted and rejected lines, then found in the
// deliveries list, the controls and the rejected-lots register, and changed without changes;
// placements of a lot group split over units and kept across saves; the warehouse against the
// stock; the ingredients edited and exported; texts from the database shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { launchBrowser, screenshot, openEntry, checkDialog } from './ui_support.mjs';
import {
  XSS, ownerHost, loggedInPage, recordPrints, recordBanners, sql, isoDay, dmy, waitBanner, clearBanner, tr,
} from './page_support.mjs';

let browser;
let files;
before(async () => {
  browser = await launchBrowser();
  files = mkdtempSync(join(tmpdir(), 'mirelva-lots-in-'));
});
after(async () => {
  await browser?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

const TODAY = isoDay();
const YESTERDAY = isoDay(-1);

const num = (host, text) => Number(sql(host, text));

// The owner logged in, the owner company (ice cream, so the temperature fields show), the
// shipped units of measure, companies of each kind, an issue category with two types and two storage units.
async function workingHost() {
  const host = await ownerHost();
  sql(host, `
    INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino Bianco');
    INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Caseificio Verdi');
    INSERT INTO companies (company_type, legal_name) VALUES ('carrier', 'Trasporti Veloci');
    INSERT INTO issue_categories (code, name) VALUES ('QUA', 'Qualità');
    INSERT INTO issue_categories (code, name) VALUES ('IMB', 'Imballaggio');
    INSERT INTO issue_types (issue_category_id, code, name) VALUES ((SELECT id FROM issue_categories WHERE code = 'QUA'), 'Q1', 'Prodotto alterato');
    INSERT INTO issue_types (issue_category_id, code, name) VALUES ((SELECT id FROM issue_categories WHERE code = 'IMB'), 'I1', 'Confezione rotta');
    INSERT INTO storage_units (code, name) VALUES ('FA', 'Frigo A');
    INSERT INTO storage_units (code, name) VALUES ('DI', 'Dispensa');
    INSERT INTO storage_units (code, name) VALUES ('CE', 'Cella');`);
  host.ids = {
    kg: num(host, "SELECT id FROM units_of_measure WHERE code = 'kg'"),
    supplier: num(host, "SELECT id FROM companies WHERE legal_name = 'Mulino Bianco'"),
    producer: num(host, "SELECT id FROM companies WHERE legal_name = 'Caseificio Verdi'"),
    carrier: num(host, "SELECT id FROM companies WHERE legal_name = 'Trasporti Veloci'"),
    catQ: num(host, "SELECT id FROM issue_categories WHERE code = 'QUA'"),
    catI: num(host, "SELECT id FROM issue_categories WHERE code = 'IMB'"),
    typeQ: num(host, "SELECT id FROM issue_types WHERE code = 'Q1'"),
    typeI: num(host, "SELECT id FROM issue_types WHERE code = 'I1'"),
  };
  return host;
}

function lotsInPage(host) {
  return loggedInPage(browser, host, async (page) => {
    await reopen(page);
    await recordBanners(page);
  }, { before: recordPrints, acceptAlerts: true });
}

// Loads the page afresh (its state starts from nothing).
async function reopen(page) {
  await openEntry(page, 'lots-in');
  await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'NUOVO ACQUISTO'
    && document.getElementById('operatorName')?.value !== '');
}

// A tab shown, with its list read when it is the first opening (the section is busy meanwhile).
async function openTab(page, name) {
  await page.click(`.tablinks[data-divToShow="${name}"]`);
  await page.waitForFunction((n) => document.getElementById(n).style.display === 'block'
    && !document.getElementById(n).hasAttribute('aria-busy'), name);
}

// A delivery saved: its banner, then the page reloads its lists and ends by focusing the carrier
// field; the next delivery is typed only then, so that nothing of the reload meets it.
async function waitSaved(page) {
  await waitBanner(page, 'I dati sono stati salvati correttamente');
  await page.waitForFunction(() => document.activeElement?.id === 'carrierName');
}

const rows = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (trs) =>
  trs.filter((r) => r.style.display !== 'none').map((r) => Array.from(r.cells).map((c) => c.textContent)));

async function waitFor(predicate, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The document part of the form.
async function fillDocument(page, { carrier = 'Trasporti Veloci', supplier = 'Mulino Bianco', ddtDate = YESTERDAY, ddtNumber = 'DDT-77' } = {}) {
  await page.fill('#carrierName', carrier);
  await page.fill('#supplierName', supplier);
  await page.fill('#ddtDate', ddtDate);
  await page.fill('#ddtNumber', ddtNumber);
}

// One lot line through the form; `barcode` is typed and ended with Enter as a scanner does.
async function addLine(page, host, { barcode, name, quantity, lot, producer = 'Caseificio Verdi', origin = 'Italia', expiry = '2030-06-30', allergen }) {
  await page.fill('#producerName', producer);
  await page.fill('#lotNumber', lot);
  await page.fill('#foodBarcode', barcode);
  await page.press('#foodBarcode', 'Enter');
  await page.fill('#expirationDate', expiry);
  if (!(await page.isDisabled('#foodName'))) {
    await page.fill('#foodName', name);
    await page.selectOption('#foodUm', String(host.ids.kg));
    await page.fill('#foodOrigin', origin);
  }
  if (allergen) await page.fill('#foodAllergen', allergen);
  await page.fill('#foodQuantity', quantity);
  await page.click('#addLotBtn');
}

function block(page, gtin) {
  return page.locator(`#controlBlocks .control-block[data-gtin="${gtin}"]`);
}

async function nonCompliant(page, gtin, text, { category, type, reason } = {}) {
  const b = block(page, gtin);
  await b.locator('input.nc').fill(text);
  await b.locator('input.nc').dispatchEvent('change');
  if (category !== undefined) await b.locator('select.issue-category').selectOption(String(category));
  if (type !== undefined) await b.locator('select.issue-type').selectOption(String(type));
  if (reason !== undefined) await b.locator('textarea.issue-reason').fill(reason);
}

// The stock of every received lot: the signed sum of its movements.
function stocks(host) {
  return sql(host, `SELECT l.number || ':' || printf('%.2f', COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming','return','adjustment')
      THEN m.quantity ELSE -m.quantity END), 0)) FROM lots l LEFT JOIN inventory_movements m ON m.lot_id = l.id
      WHERE l.lot_type = 'incoming' GROUP BY l.id ORDER BY l.number`);
}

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

// Received lots written straight into the database: [number, food gtin, quantities of its
// incoming movements]. Each call is a new lot, so a number given twice is one group of two lots.
function receivedLots(host, lots) {
  const ids = [];
  for (const [number, gtin, quantities] of lots) {
    sql(host, `INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by)
      VALUES ('u-${number}', ${host.ids.supplier}, '${number}', (SELECT id FROM foods WHERE gtin = '${gtin}'), 'incoming', '2030-01-01', ${host.ids.kg}, 1);`
      + quantities.map((q) => `INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by)
      VALUES ((SELECT MAX(id) FROM lots), 'incoming', ${q}, ${host.ids.kg}, '2025-01-01 10:00:00', 1);`).join(''));
    ids.push(num(host, 'SELECT MAX(id) FROM lots'));
  }
  return ids;
}

const storageLine = (page, lot) => page.locator('#storageTableBody tr:not(.empty-state-row)', { has: page.locator('td:first-child', { hasText: new RegExp(`^${lot}$`) }) });

async function editGroup(page, lot) {
  await storageLine(page, lot).locator('td[title="EDIT"]').click();
  await page.waitForFunction((n) => !document.getElementById('placementEditor').hidden
    && document.getElementById('placementLotNumber').textContent === n, lot);
}

async function place(page, unit, quantity) {
  await page.selectOption('#placementUnit', unit);
  await page.fill('#placementQuantity', quantity);
  await page.click('#placementAdd');
}

const editorRows = (page) => page.$$eval('#placementTableBody tr', (trs) => trs.map((r) => [r.cells[1].textContent, r.cells[2].textContent]));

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
    await page.waitForFunction(() => !document.getElementById('movementsDialog').hidden);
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
    await page.waitForFunction(() => document.getElementById('movementsDialog').hidden);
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
    const jsonPath = join(files, 'foods.json');
    d.answer(jsonPath);
    await page.click('#foodsJsonExport');
    await waitFor(() => d.seen.some((x) => x.type === 'alert' && x.message === 'Esportato JSON con successo!'));
    assert.equal(readFileSync(jsonPath, 'utf8'), JSON.stringify(expected, null, 2));
    const csvPath = join(files, 'foods.csv');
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

// A delivery received through the command, as the page would send it: one accepted line per
// [lot number, gtin, food name, quantity].
async function receive(host, lines, ddtNumber = 'DDT-1') {
  await host.invoke('receive_delivery', {
    data: {
      document: { id: 0, document_number: ddtNumber, document_date: YESTERDAY, sender_id: host.ids.supplier, carrier_id: host.ids.carrier, received_date: TODAY, notes: '' },
      control: { id: 0, protocol_number: 'P' + ddtNumber, inspector_user_id: 1, inspection_date: TODAY, notes: '' },
      items: lines.map(([lot, gtin, name, q]) => ({
        lot_id: 0,
        food: { id: 0, gtin, name, default_unit_of_measure_id: host.ids.kg, category_id: 1, producer_id: host.ids.producer, country: 'IT', description: '', shelf_life_days: 0, storage_min_temp: null, storage_max_temp: null, purchase_price: null, allergens: [] },
        supplier_id: host.ids.supplier, lot_number: lot, production_date: '', expiration_date: '2030-01-01', received_quantity: q, controlled_quantity: q, accepted_quantity: q,
        unit_of_measure_id: host.ids.kg, temp_detected: null, temp_expected_min: null, temp_expected_max: null, outcome: 'accepted', notes: '', issues: [],
      })),
    },
  });
}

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

const purchaseRow = (page, lot) => page.locator('#purchasesTableBody tr:not(.empty-state-row)', { has: page.locator('td', { hasText: new RegExp(`^${lot}$`) }) });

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
    await page.waitForFunction(() => !document.getElementById('lotActionDialog').hidden);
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
    await page.waitForFunction(() => !document.getElementById('chainDialog').hidden);
    assert.equal(await page.textContent('#chainText'), 'Il sistema ha trovato 1 lotti interni che utilizzano questo lotto:');
    assert.deepEqual(await rows(page, 'chainTableBody'), [['S1', 'Crema pasticcera']]);
    assert.equal(await page.textContent('#chainAll'), 'Applica "BLOCCA" anche a questi 1 lotti interni');
    await screenshot(page, 'lots-in-lot-action-chain');
    await page.click('#chainClose');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(status('A1'), 'active');
    assert.equal(status('S1'), 'active');

    await page.click('#lotActionConfirm');
    await page.waitForFunction(() => !document.getElementById('chainDialog').hidden);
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
    await new Promise((r) => setTimeout(r, 300));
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
