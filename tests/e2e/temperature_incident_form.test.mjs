// The incident form of the temperature page in Chromium on a real temporary database with lots
// placed in storage units: each corrective action, the refusals of its checks, the saved
// placements and stock, and the edit mode.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, screenshot, login, openEntry, quiet } from './ui_support.mjs';
import { ownerHost, sql, seedKitchen, KGX } from './page_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Units 1 "Frigo A" (L1 Farina 10, L2 Burro 5), 2 "Dispensa", 3 "Frigo B", 4 "Frigo C" (L3 Latte 0.3).
async function kitchen() {
  const host = await ownerHost();
  sql(host, `
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FA', 'Frigo A', 0, 4);
    INSERT INTO storage_units (code, name) VALUES ('DI', 'Dispensa');
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FB', 'Frigo B', 0, 4);
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FC', 'Frigo C', 0, 4);`);
  const stock = [['L1', 'Farina', 10, 1], ['L2', 'Burro', 5, 1], ['L3', 'Latte', 0.3, 4]];
  seedKitchen(host, {
    units: [KGX], unit: 'kgx',
    companies: [{ company_type: 'supplier', legal_name: 'Mulino Bianco' }],
    foods: stock.map(([number, name]) => ({ gtin: `8${number}`, name })),
    lots: stock.map(([number, food, q, unit]) => ({ number, food, supplier: 'Mulino Bianco', expiration_date: '2030-01-01',
      stock: q, placed: { storage_unit_id: unit, start_date: '2025-01-02 09:00:00' } })),
    movement: { movement_date: '2025-01-01', origin_id: undefined },
  });
  return host;
}

// The open placements of a unit through the page command, as "lot:quantity", sorted.
async function placements(host, unit) {
  const rows = await host.invoke('get_lot_storage_by_storage_id', { storageId: unit });
  return rows.map((r) => `${r.lot_number}:${r.stored_quantity}`).sort();
}

const wasted = (host) => sql(host, "SELECT group_concat(l.number || ':' || m.quantity) FROM inventory_movements m "
  + "JOIN lots l ON l.id = m.lot_id WHERE m.movement_type = 'waste'");

async function lastIncident(host) {
  const all = await host.invoke('get_temperature_incidents');
  return all.reduce((a, b) => (a.id > b.id ? a : b));
}

async function formPage(host) {
  const page = await openPage(browser, host.url);
  page.on('console', () => {});
  const answers = [];
  const seen = [];
  page.on('dialog', async (dlg) => {
    seen.push(dlg.message());
    if (answers.shift()) await dlg.accept(); else await dlg.dismiss();
  });
  await login(page);
  await openEntry(page, 'temperature', () => page.evaluate(async () => {
    const { loadPage } = await import('/scripts/page-loader.js');
    await loadPage('temperature', 'newAnomaly');
  }));
  await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'NUOVA ANOMALIA');
  return { page, yes: () => answers.push(true), seen };
}

async function banner(page, text) {
  await page.waitForFunction((t) => document.querySelector('#message p')?.textContent === t, text);
  await page.evaluate(() => document.getElementById('message').replaceChildren());
}

async function incident(page, unit, temperature) {
  await page.fill('#anomalyDevice', unit);
  await page.fill('#anomalyTemperature', temperature);
}

async function openLots(page, count) {
  await page.click('#anomalyLotsButton');
  await page.waitForFunction((n) => document.getElementById('correctiveArea').style.display !== 'none'
    && document.querySelectorAll('#lotsTableBody tr').length === n, count);
}

const lotCell = (lot, title) => `#lotsTableBody tr:has(td:nth-child(2):text-is("${lot}")) td[title="${title}"]`;

async function waste(page, yes, lot) {
  yes();
  await page.click(lotCell(lot, 'WASTE'));
  await page.waitForSelector(`#lotsTableBody tr.wasted:has(td:nth-child(2):text-is("${lot}"))`, { state: 'attached' });
}

async function allocate(page, qty, dest) {
  await page.fill('#singleQty', '');
  await page.type('#singleQty', qty);
  await page.fill('#singleDestination', dest);
  await page.click('#singleTransferButton');
}

const allocations = (page) => page.$$eval('#allocationTableBody tr', (trs) => trs.map((r) =>
  [...Array.from(r.cells).slice(0, 4).map((c) => c.textContent), r.classList.contains('incoherent')]));

async function save(page, yes) {
  yes();
  await page.click('#anomalySaveButton');
}

test('incident form: other action, refusals, single transfers with a write-off, exact decimal split', async () => {
  const host = await kitchen();
  try {
    const { page, yes, seen } = await formPage(host);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'anomalyDevice');
    assert.equal(await page.inputValue('#anomalyAction'), 'transfer_food_action');

    // The lot button needs a temperature and a unit.
    await page.click('#anomalyLotsButton');
    await banner(page, 'Inserisci prima la temperatura rilevata...');
    await page.fill('#anomalyTemperature', '9,5');
    await page.click('#anomalyLotsButton');
    await banner(page, 'Scegli prima il dispositivo.');

    // "Altro..." after a prepared transfer saves type 0: nothing moves.
    await incident(page, 'Frigo A', '9,5');
    assert.deepEqual([await page.inputValue('#anomalyMin'), await page.inputValue('#anomalyMax')], ['0', '4']);
    await openLots(page, 2);
    assert.equal(await page.textContent('#correctiveHeading'), 'ALIMENTI NEL Frigo A');
    const lotRows = await page.$$eval('#lotsTableBody tr', (trs) => trs.map((r) => Array.from(r.cells).slice(0, 6).map((c) => c.textContent)));
    assert.deepEqual(lotRows.sort((a, b) => a[1].localeCompare(b[1])), [['Frigo A', 'L1', '01/01/2030', 'Mulino Bianco', 'Farina', '10,00'],
      ['Frigo A', 'L2', '01/01/2030', 'Mulino Bianco', 'Burro', '5,00']]);
    await page.click(lotCell('L1', 'TRANSFER'));
    assert.equal(await page.textContent('#singleTransferHeading'), "STAI TRASFERENDO L'ALIMENTO: Farina del LOTTO L1");
    assert.equal(await page.inputValue('#singleQty'), '10');
    await allocate(page, '10', 'Frigo B');
    await page.selectOption('#anomalyAction', 'other_action');
    assert.equal(await page.isVisible('#anomalyLotsButton'), false);
    assert.equal(await page.isVisible('#correctiveArea'), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'anomalyNotes');
    await page.fill('#anomalyNotes', 'Porta aperta');
    await screenshot(page, 'temperature-form-other-action');
    await save(page, yes);
    await banner(page, 'Dati inseriti correttamente');
    assert.equal(seen.at(-1), 'Vuoi salvare i dati?');
    let saved = await lastIncident(host);
    assert.deepEqual([saved.corrective_action, saved.description, saved.lots_count], ['other_action', 'Porta aperta', 0]);
    assert.deepEqual(await placements(host, 1), ['L1:10', 'L2:5']);
    assert.equal(await page.inputValue('#anomalyAction'), 'other_action');
    assert.equal(await page.inputValue('#anomalyDevice'), '');

    // The transfer action with no lot work is refused.
    await page.selectOption('#anomalyAction', 'transfer_food_action');
    await incident(page, 'Frigo A', '9,5');
    await save(page, yes);
    await banner(page, 'Indica cosa fare con gli alimenti: trasferiscili o eliminali.');

    // Some lots written off and no panel open.
    await openLots(page, 2);
    await waste(page, yes, 'L2');
    assert.equal(seen.at(-1), 'Vuoi buttare questo alimento? Tutta la sua quantità nel dispositivo uscirà dal magazzino come scarto.');
    await save(page, yes);
    await banner(page, 'Non tutti gli alimenti sono stati eliminati: trasferisci o elimina anche gli altri.');
    await screenshot(page, 'temperature-form-food-not-cleared');

    // The refusals of TRASFERISCI, in order.
    await page.click('#areaCancelButton');
    assert.equal(await page.isVisible('#correctiveArea'), false);
    await openLots(page, 2);
    await page.click(lotCell('L1', 'TRANSFER'));
    await page.click(lotCell('L2', 'TRANSFER'));
    await banner(page, 'Completa prima il trasferimento dell\'alimento aperto.');
    assert.equal(await page.$eval('#singleQty', (f) => f.classList.contains('input_red_bkground')), true);
    const refusals = [
      ['', 'Frigo B', 'Inserisci la quantità da spostare.', 'singleQty'],
      ['10,5', 'Frigo B', 'La quantità da spostare supera quella presente nel dispositivo.', 'singleQty'],
      ['4', 'Frigo Z', 'Scegli un\'unità di destinazione dall\'elenco.', 'singleDestination'],
      ['4', 'Frigo A', 'La destinazione non può essere lo stesso dispositivo di origine.', 'singleDestination'],
    ];
    for (const [qty, dest, text, field] of refusals) {
      await page.evaluate(() => document.querySelectorAll('.input_red_bkground').forEach((f) => f.classList.remove('input_red_bkground')));
      await allocate(page, qty, dest);
      await banner(page, text);
      assert.equal(await page.$eval(`#${field}`, (f) => f.classList.contains('input_red_bkground')), true, text);
    }
    assert.deepEqual(await allocations(page), []);
    await allocate(page, '10', 'Frigo B');
    await allocate(page, '1', 'Frigo B');
    await banner(page, 'La quantità di questo lotto è già stata tutta trasferita.');
    assert.deepEqual(await allocations(page), [['Frigo B', 'Farina', 'L1', '10,00', false]]);
    assert.deepEqual(await page.$eval('#allocationTableBody tr', (r) => ({ ...r.dataset })),
      { lotStorageId: '1', toDevice: '3', quantity: '10', food: 'Farina', lot: 'L1' });
    await screenshot(page, 'temperature-form-transfer-refusals');

    // An untouched lot in single-transfer mode: the quantities do not add up.
    await page.click('#singleCancelButton');
    await page.click(lotCell('L1', 'TRANSFER'));
    await allocate(page, '4', 'Frigo B');
    await save(page, yes);
    await banner(page, 'Le quantità trasferite non corrispondono a quelle presenti nel dispositivo.');
    assert.deepEqual(await allocations(page), [['Frigo B', 'Farina', 'L1', '4,00', true]]);
    await screenshot(page, 'temperature-form-qty-incoherent');

    // One lot split over two units, the other written off: type 2.
    await allocate(page, '6', 'Dispensa');
    await waste(page, yes, 'L2');
    await save(page, yes);
    await banner(page, 'Dati inseriti correttamente');
    saved = await lastIncident(host);
    assert.deepEqual([saved.transfers_count, saved.wastes_count], [2, 1]);
    assert.deepEqual(await placements(host, 1), []);
    assert.deepEqual(await placements(host, 3), ['L1:4']);
    assert.deepEqual(await placements(host, 2), ['L1:6']);
    assert.equal(wasted(host), 'L2:5.0');
    assert.equal(await page.isVisible('#correctiveArea'), false);

    // 0,1 + 0,2 of 0,3 add up exactly.
    await incident(page, 'Frigo C', '8');
    await openLots(page, 1);
    await page.click(lotCell('L3', 'TRANSFER'));
    await allocate(page, '0,1', 'Frigo B');
    await allocate(page, '0.2', 'Dispensa');
    await screenshot(page, 'temperature-form-decimal-split');
    await save(page, yes);
    await banner(page, 'Dati inseriti correttamente');
    assert.deepEqual(await placements(host, 4), []);
    assert.deepEqual(await placements(host, 3), ['L1:4', 'L3:0.1']);
    assert.deepEqual(await placements(host, 2), ['L1:6', 'L3:0.2']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('incident form: transfer all, everything written off, and the edit mode', async () => {
  const host = await kitchen();
  try {
    const { page, yes, seen } = await formPage(host);

    // Transfer everything: the unit itself is refused as destination.
    await incident(page, 'Frigo A', '10');
    await openLots(page, 2);
    await waste(page, yes, 'L2');
    await page.click('#transferAllButton');
    assert.equal(await page.isVisible('#transferAllPanel'), true);
    assert.equal(await page.isVisible('#transferAllButton'), false);
    await save(page, yes);
    await banner(page, 'Scegli il dispositivo di destinazione dall\'elenco.');
    await page.fill('#transferAllDestination', 'Frigo A');
    await save(page, yes);
    await banner(page, 'La destinazione non può essere lo stesso dispositivo di origine.');
    await page.fill('#transferAllDestination', 'Frigo B');
    await screenshot(page, 'temperature-form-transfer-all');
    await save(page, yes);
    await banner(page, 'Dati inseriti correttamente');
    const moved = await lastIncident(host);
    assert.deepEqual([moved.transfers_count, moved.wastes_count], [2, 0]);
    assert.deepEqual(await placements(host, 1), []);
    assert.deepEqual(await placements(host, 3), ['L1:10', 'L2:5']);

    // Every lot of Frigo B written off: type 3.
    await incident(page, 'Frigo B', '12');
    await openLots(page, 2);
    await waste(page, yes, 'L1');
    await waste(page, yes, 'L2');
    await screenshot(page, 'temperature-form-all-wasted');
    await save(page, yes);
    await banner(page, 'Dati inseriti correttamente');
    const thrown = await lastIncident(host);
    assert.deepEqual([thrown.transfers_count, thrown.wastes_count], [0, 2]);
    assert.deepEqual(await placements(host, 3), []);
    assert.equal(wasted(host), 'L1:10.0,L2:5.0');

    // Edit the transfer incident: a read-only summary; only temperature, action and notes change.
    await page.click('.tab .tablinks[data-divToShow="listAnomalies"]');
    await page.waitForFunction(() => document.querySelectorAll('#anomaliesTableBody tr:not(.empty-state-row)').length === 2);
    const dates = await page.$$eval('#anomaliesTableBody tr:not(.empty-state-row) td:nth-child(3)', (tds) => tds.map((td) => td.textContent));
    await page.click(`#anomaliesTableBody tr:not(.empty-state-row):nth-child(${dates.indexOf('Frigo A [FA]') + 1}) td[title="EDIT"]`);
    assert.equal(await page.isVisible('#newAnomaly'), true);
    assert.equal(await page.isDisabled('#anomalyDate'), true);
    assert.equal(await page.$eval('#anomalyDate', (f) => f.value), moved.detected_at.slice(0, 16));
    assert.equal(await page.inputValue('#anomalyDevice'), 'Frigo A');
    assert.equal(await page.inputValue('#anomalyTemperature'), '10,00');
    assert.equal(await page.inputValue('#anomalyAction'), 'transfer_food_action');
    assert.equal(await page.isVisible('#anomalyCancelButton'), true);
    const summary = await page.$$eval('#lotsTableBody tr', (trs) => trs.map((r) => Array.from(r.cells).map((c) => c.textContent).join('|')));
    assert.deepEqual(summary.sort(), ['Frigo A|L1|-|Farina|10,00 kg||trasferito → Frigo B|',
      'Frigo A|L2|-|Burro|5,00 kg||trasferito → Frigo B|']);
    await screenshot(page, 'temperature-form-edit');
    await page.fill('#anomalyTemperature', '11,5');
    await page.fill('#anomalyNotes', 'Guarnizione sostituita');
    await save(page, yes);
    await banner(page, `Anomalia aggiornata correttamente (id ${moved.id})`);
    assert.equal(seen.at(-1), 'Vuoi salvare le modifiche all\'anomalia?');
    const edited = (await host.invoke('get_temperature_incidents')).find((a) => a.id === moved.id);
    assert.deepEqual([edited.detected_temperature, edited.description, edited.detected_at, edited.transfers_count],
      [11.5, 'Guarnizione sostituita', moved.detected_at, 2]);
    assert.equal(await page.isDisabled('#anomalyDate'), false);
    assert.equal(await page.isVisible('#anomalyCancelButton'), false);

    // The server refuses "Altro..." for an incident with lots; the refusal shows its text.
    await page.click('.tab .tablinks[data-divToShow="listAnomalies"]');
    await page.click(`#anomaliesTableBody tr:not(.empty-state-row):nth-child(${dates.indexOf('Frigo A [FA]') + 1}) td[title="EDIT"]`);
    await page.selectOption('#anomalyAction', 'other_action');
    await save(page, yes);
    await banner(page, 'Si è verificato un errore imprevisto: Non puoi impostare \'Altro...\': per questo incidente sono '
      + 'registrati alimenti trasferiti/eliminati. Ripristina l\'azione correttiva precedente.');
    await screenshot(page, 'temperature-form-other-refused');
    await page.click('#anomalyCancelButton');
    assert.equal(await page.isDisabled('#anomalyDate'), false);
    assert.equal(await page.inputValue('#anomalyOperator'), 'Mario Rossi');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

// The rows the lots-in MAGAZZINO and the production MAGAZZINO show, as texts.
const shownRows = (page, body) => page.$$eval(`#${body} tr`, (trs) =>
  trs.filter((r) => r.style.display !== 'none').map((r) => Array.from(r.cells).map((c) => c.textContent)));

test('incident form: a unit offers what each lot still has, produced lots too; after the save no MAGAZZINO shows a negative figure', async () => {
  const host = await kitchen();
  // L1 (10 placed in Frigo A) lost 6 to a production; a produced lot of 3 lies in Frigo A as well.
  sql(host, `
    INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by)
      VALUES ((SELECT id FROM lots WHERE number = 'L1'), 'production_input', 6, (SELECT MAX(id) FROM units_of_measure), '2025-01-03 10:00:00', 1);
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, internal_production) VALUES ('2000', 'Pane', (SELECT MAX(id) FROM units_of_measure), 1);
    INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by, status_id)
      VALUES ('u-P1', 1, 'L20250103100000', (SELECT MAX(id) FROM foods), 'internal', '2030-01-01', (SELECT MAX(id) FROM units_of_measure), 1, 1);
    INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by)
      VALUES ((SELECT MAX(id) FROM lots), 'production_output', 3, (SELECT MAX(id) FROM units_of_measure), '2025-01-03 10:00:00', 1);
    INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES ((SELECT MAX(id) FROM lots), 1, 3, '2025-01-03 10:00:00');
    UPDATE foods SET producer_id = (SELECT id FROM companies WHERE legal_name = 'Mulino Bianco');`);
  try {
    const { page, yes } = await formPage(host);
    await incident(page, 'Frigo A', '12');
    await openLots(page, 3);
    const offered = await page.$$eval('#lotsTableBody tr', (trs) => trs.map((r) => [r.cells[1].textContent, r.cells[5].textContent]));
    assert.deepEqual(offered.sort((a, b) => a[0].localeCompare(b[0])),
      [['L1', '4,00'], ['L2', '5,00'], ['L20250103100000', '3,00']]);
    await screenshot(page, 'temperature-form-capped-and-produced');

    // L1 and the produced lot thrown away, L2 moved to Frigo B.
    await waste(page, yes, 'L1');
    await waste(page, yes, 'L20250103100000');
    await page.click(lotCell('L2', 'TRANSFER'));
    assert.equal(await page.inputValue('#singleQty'), '5');
    await allocate(page, '5', 'Frigo B');
    await save(page, yes);
    await banner(page, 'Dati inseriti correttamente');
    assert.deepEqual(await placements(host, 1), []);
    assert.deepEqual(await placements(host, 3), ['L2:5']);
    assert.equal(sql(host, "SELECT group_concat(l.number || ':' || m.quantity) FROM inventory_movements m JOIN lots l ON l.id = m.lot_id "
      + "WHERE m.movement_type = 'waste' ORDER BY m.id"), 'L1:4.0,L20250103100000:3.0');

    // The receiving page's MAGAZZINO: what came in, went out and is left, none below 0.
    await openEntry(page, 'lots-in');
    await page.click('.tablinks[data-divToShow="warehouse"]');
    await page.waitForFunction(() => document.getElementById('warehouse').style.display === 'block'
      && !document.getElementById('warehouse').hasAttribute('aria-busy')
      && document.querySelectorAll('#warehouseTableBody tr').length === 3);
    await quiet(page);
    const received = await shownRows(page, 'warehouseTableBody');
    assert.deepEqual(received.map((r) => r.slice(1, 5)).sort((a, b) => a[0].localeCompare(b[0])),
      [['Burro', '5,00', '0,00', '5,00'], ['Farina', '10,00', '10,00', '0,00'], ['Latte', '0,30', '0,00', '0,30']]);
    for (const r of received) for (const cell of r) assert.doesNotMatch(cell, /^-\d/, r.join('|'));
    await screenshot(page, 'lots-in-warehouse-after-incident');

    // The production MAGAZZINO: the produced lot at 0, not below.
    await openEntry(page, 'own-foods');
    await page.click('.tab .tablinks[data-divToShow="productionWarehouse"]');
    await page.waitForFunction(() => document.getElementById('productionWarehouse').style.display === 'block'
      && document.querySelectorAll('#productionWarehouseTableBody tr').length === 1);
    await quiet(page);
    const produced = await shownRows(page, 'productionWarehouseTableBody');
    assert.deepEqual(produced.map((r) => [r[0], r[3], r[4]]), [['Pane', '1', '0,00']]);
    for (const r of produced) for (const cell of r) assert.doesNotMatch(cell, /^-\d/, r.join('|'));
    await screenshot(page, 'own-foods-warehouse-after-incident');
  } finally {
    await host.stop();
  }
});
