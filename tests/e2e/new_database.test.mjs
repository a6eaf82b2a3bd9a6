// A new user on a new database (the owner and the owner company, nothing else): every list says
// in Italian what it holds, every form whose required choice list is empty says what to create
// and links to the tab that creates it, the shipped units of measure are offered, a one-letter
// unit can be added beside a longer one, and the first delivery is recorded with the shipped
// units alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, screenshot, openEntry, quiet } from './ui_support.mjs';
import { ownerHost, ownerCompany, loggedInPage, sql, isoDay, waitBanner, tr } from './page_support.mjs';

const IT = JSON.parse(readFileSync(join(import.meta.dirname, '../../resources/locales/it.json'), 'utf8'));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A page of the menu on one of its tabs, once the page has started and the tab's section is shown.
async function openAt(page, name, tab) {
  await openEntry(page, name);
  await showTab(page, tab);
}

// Opens a tab of the page in place and waits until its section shows and its calls have answered.
async function showTab(page, tab) {
  await page.click(`#app .tablinks[data-divToShow="${tab}"]`);
  await page.waitForFunction((t) => {
    const section = document.querySelector(`#app #${t}`);
    return section && getComputedStyle(section).display !== 'none';
  }, tab);
  await quiet(page);
}

// A new database of a business whose category shows every menu entry (the menu page too).
const newKitchen = () => ownerHost({ company: ownerCompany({ company_category: '3' }) });

const textOf = (page, selector) => page.$eval(selector, (e) => e.textContent.replace(/\s+/g, ' ').trim());

// Every list of the pages on the new database: page, tab, table body, the sentence's key, and the
// page and tab its button opens (none where the list is filled on the same tab or by other records).
const EMPTY_LISTS = [
  ['producers', 'companyList', 'companiesBody', 'empty-companies-producers', ['producers', 'companyForm']],
  ['customers', 'companyList', 'companiesBody', 'empty-companies-customers', ['customers', 'companyForm']],
  ['assets', 'departments', 'departmentsTableBody', 'empty-departments'],
  ['assets', 'equipment', 'equipmentTableBody', 'empty-equipment'],
  ['assets', 'storage-types', 'storageTypesTableBody', 'empty-storage-types'],
  ['assets', 'storage', 'devicesTableBody', 'empty-storage-units'],
  ['assets', 'maintenance', 'maintenanceTableBody', 'empty-maintenance-plans'],
  ['assets', 'maintenance-log', 'maintenanceLogTableBody', 'empty-maintenance-logs'],
  ['assets', 'sanitization', 'sanitizationTableBody', 'empty-sanitization-plans'],
  ['assets', 'sanitization-log', 'sanitizationLogTableBody', 'empty-sanitization-logs'],
  ['lots-in', 'listLotIN', 'purchasesTableBody', 'empty-purchases', ['lots-in', 'newLotIN']],
  ['lots-in', 'rejectedLots', 'rejectedTableBody', 'empty-rejected-lots'],
  ['lots-in', 'listChecks', 'checksRegisterBody', 'empty-checks', ['lots-in', 'newLotIN']],
  ['lots-in', 'listFoodIN', 'foodsTableBody', 'empty-purchased-foods', ['lots-in', 'newLotIN']],
  ['lots-in', 'storage', 'storageTableBody', 'empty-storage-lots', ['lots-in', 'newLotIN']],
  ['lots-in', 'warehouse', 'warehouseTableBody', 'empty-warehouse'],
  ['temperature', 'listChecks', 'checksTableBody', 'empty-temperature-checks', ['temperature', 'newCheck']],
  ['temperature', 'listAnomalies', 'anomaliesTableBody', 'empty-temperature-incidents'],
  ['own-foods', 'newRecipeForm', 'ingredientsTableBody', 'empty-ingredients', ['lots-in', 'newLotIN']],
  ['own-foods', 'recipesList', 'recipesTableBody', 'empty-recipes', ['own-foods', 'newRecipeForm']],
  ['own-foods', 'productionHistory', 'historyTableBody', 'empty-productions'],
  ['own-foods', 'productionQualityControlsList', 'qcListTableBody', 'empty-quality-controls'],
  ['own-foods', 'productionWarehouse', 'productionWarehouseTableBody', 'empty-production-stock'],
  ['menu', 'gastMenusSection', 'gastMenusBody', 'empty-menus'],
  ['menu', 'gastDishesSection', 'gastFoodPricesBody', 'empty-food-prices', ['lots-in', 'newLotIN']],
  ['menu', 'gastDishesSection', 'gastDishesBody', 'empty-dishes', ['own-foods', 'newRecipeForm']],
  ['menu', 'gastProductionSection', 'gastHistoryBody', 'empty-dish-productions'],
  ['menu', 'gastProductionSection', 'gastStockBody', 'empty-dish-stock'],
  ['sales', 'listOfSales', 'listOfSalesTableBody', 'empty-sales', ['sales', 'newSale']],
  ['recalls', 'recallsList', 'recallsTableBody', 'empty-recalls'],
  ['recalls', 'recallsReopen', 'reopenTableBody', 'empty-blocked-lots'],
  ['documents', 'categories', 'categoriesTableBody', 'empty-document-categories'],
  ['documents', 'documents', 'documentsTableBody', 'empty-documents'],
  ['configurations', 'issues', 'issueCategoriesTableBody', 'empty-issue-categories'],
  ['configurations', 'issues', 'issueTypesTableBody', 'empty-issue-types'],
  ['configurations', 'lanAccess', 'lanTokensTable', 'empty-lan-tokens'],
];

test('empty states: every list of a new database says in Italian what it holds, and its button opens the right tab', async () => {
  const host = await newKitchen();
  const { page } = await loggedInPage(browser, host, async () => {});
  try {
    for (const [name, tab, body, key, link] of EMPTY_LISTS) {
      const where = `${name}/${tab}/${body}`;
      assert.ok(typeof IT[key] === 'string' && IT[key] !== '', `${key} has an Italian text`);
      await openAt(page, name, tab);
      await page.waitForFunction((id) => document.querySelector(`#${id} .empty-state-text`) !== null, body)
        .catch(() => assert.fail(`${where}: no empty state`));
      assert.equal(await textOf(page, `#${body} .empty-state-text`), IT[key], where);
      const button = await page.$(`#${body} .empty-state-link`);
      if (!link) {
        assert.equal(button, null, `${where}: no button`);
        continue;
      }
      assert.ok(button, `${where}: a button`);
      assert.deepEqual(await button.evaluate((b) => [b.dataset.page, b.dataset.tab]), link, where);
    }
    await screenshot(page, 'new-database-empty-sales');

    // Following a button reaches its page and tab.
    await openAt(page, 'sales', 'listOfSales');
    await page.waitForSelector('#listOfSalesTableBody .empty-state-link');
    await page.click('#listOfSalesTableBody .empty-state-link');
    await page.waitForSelector('#newSale', { state: 'visible' });
    assert.deepEqual(page.errors ?? [], []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

// The lists inside forms and dialogs that a new database opens on its first record: what the
// database gets first, how the list is opened, its table body and the sentence's key.
const SUB_LISTS = [
  ['the lots of a storage unit that holds none, in the incident form',
    "INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FV', 'Frigo vuoto', 0, 4);",
    async (page) => {
      await openAt(page, 'temperature', 'newAnomaly');
      await page.fill('#anomalyTemperature', '9,5');
      await page.fill('#anomalyDevice', 'Frigo vuoto');
      await page.click('#anomalyLotsButton');
    },
    'lotsTableBody', 'empty-unit-lots'],
  ['the movements of the only food, outside the dates chosen',
    `INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino Bianco');
     INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id)
       VALUES ('8001', 'Farina', (SELECT id FROM units_of_measure WHERE symbol = 'kg'), (SELECT MAX(id) FROM companies));
     INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by)
       VALUES ('u-1', (SELECT MAX(id) FROM companies), 'L1', (SELECT MAX(id) FROM foods), 'incoming', '2030-01-01',
               (SELECT id FROM units_of_measure WHERE symbol = 'kg'), 1);
     INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, created_by)
       VALUES ((SELECT MAX(id) FROM lots), 'incoming', 10, (SELECT id FROM units_of_measure WHERE symbol = 'kg'), '2025-01-01', 1);`,
    async (page) => {
      await openAt(page, 'lots-in', 'warehouse');
      await page.fill('#warehouseFrom', '2099-01-01');
      await page.click('#warehouseTableBody tr:first-child td[title="DETTAGLIO"]');
    },
    'movementsTableBody', 'empty-warehouse-movements'],
];

test('empty states inside forms and dialogs: a list opened on a first record without rows says so in Italian', async () => {
  const host = await newKitchen();
  sql(host, SUB_LISTS.map(([, setup]) => setup).join('\n'));
  const { page } = await loggedInPage(browser, host, async () => {});
  try {
    for (const [what, , open, body, key] of SUB_LISTS) {
      assert.ok(typeof IT[key] === 'string' && IT[key] !== '', `${key} has an Italian text`);
      await open(page);
      await page.waitForSelector(`#${body} .empty-state-text`, { state: 'visible', timeout: 10000 })
        .catch(() => assert.fail(`${what}: no empty state`));
      assert.equal(await textOf(page, `#${body} .empty-state-text`), IT[key], what);
      assert.equal(await page.$$eval(`#${body} tr`, (rows) => rows.length), 1, what);
    }
    assert.deepEqual(page.errors ?? [], []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

// The forms whose required choice list is empty on a new database: page, tab, the field, the
// key of the note, and the page and tab (with a section that shows there) its button opens.
const DEAD_ENDS = [
  ['assets', 'storage', 'deviceTypes', 'missing-storage-types', ['assets', 'storage-types']],
  ['assets', 'maintenance', 'maintEquipment', 'missing-equipment', ['assets', 'equipment']],
  ['assets', 'maintenance-log', 'logEquipment', 'missing-equipment', ['assets', 'equipment']],
  ['temperature', 'newCheck', 'checkDevice', 'missing-storage-units', ['assets', 'storage']],
  ['temperature', 'newAnomaly', 'anomalyDevice', 'missing-storage-units', ['assets', 'storage']],
  ['sales', 'newSale', 'customers', 'missing-customers', ['customers', 'companyForm']],
  ['sales', 'newSale', 'foods', 'missing-saleable-foods', ['lots-in', 'newLotIN']],
  ['lots-in', 'newLotIN', 'supplierName', 'missing-suppliers', ['producers', 'companyForm']],
  ['own-foods', 'productionExecution', 'prodRecipeSelect', 'missing-recipes', ['own-foods', 'newRecipeForm']],
  ['menu', 'gastMenusSection', 'gastItemRecipe', 'missing-recipes', ['own-foods', 'newRecipeForm']],
  ['menu', 'gastProductionSection', 'gastProdRecipe', 'missing-recipes', ['own-foods', 'newRecipeForm']],
  ['documents', 'documents', 'docCategory', 'missing-document-categories', ['documents', 'categories']],
  ['own-foods', 'productionQualityControl', 'qcFoods', 'missing-produced-foods', ['own-foods', 'productionExecution']],
  ['recalls', 'newRecall', 'recQcSelect', 'missing-recall-qcs', ['own-foods', 'productionQualityControl']],
  ['traceability', 'traceAbility', 'producers', 'missing-traceable-lots', ['lots-in', 'newLotIN']],
  ['traceability', 'retraceAbility', 'yourFoodLots', 'missing-own-lots', ['own-foods', 'productionExecution']],
];

test('dead ends of a new database: each empty choice says what to create, and its button reaches the tab that creates it', async () => {
  const host = await newKitchen();
  const { page } = await loggedInPage(browser, host, async () => {});
  try {
    for (const [name, tab, field, key, [toPage, toTab]] of DEAD_ENDS) {
      const where = `${name}/${tab}/${field}`;
      await openAt(page, name, tab);
      const note = `#missing-choice-${field}`;
      await page.waitForSelector(note, { state: 'attached', timeout: 10000 });
      assert.equal(await textOf(page, `${note} .empty-state-text`), IT[key], where);
      await openEntry(page, toPage, () => page.$eval(`${note} .empty-state-link`, (b) => b.click()));
      // The page of the button is loaded, in the menu and on the tab that creates what is missing.
      await page.waitForFunction(([p, t]) => {
        const section = document.querySelector(`#app #${t}`);
        const button = document.querySelector(`.tablinks[data-divToShow="${t}"]`);
        return section !== null && getComputedStyle(section).display !== 'none' && button !== null
          && !button.classList.contains('inactive')
          && document.querySelector(`#navbar button[data-page="${p}"] .active_menu`) !== null;
      }, [toPage, toTab], { timeout: 15000 }).catch(() => assert.fail(`${where}: not on ${toPage}/${toTab}`));
    }
    // The receiving form offers the shipped units and needs no unit first.
    await openAt(page, 'lots-in', 'newLotIN');
    await page.waitForFunction(() => document.querySelectorAll('#foodUm option').length > 1);
    const units = await page.$$eval('#foodUm option', (os) => os.map((o) => o.textContent).filter(Boolean));
    for (const u of ['Chilogrammo (kg)', 'Grammo (g)', 'Litro (l)', 'Millilitro (ml)', 'Pezzo (pz)']) assert.ok(units.includes(u), u);
    assert.equal(await page.$('#missing-choice-foodUm'), null);
    await screenshot(page, 'new-database-receiving');
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('units: "g" stands beside "kg", and a one-letter unit beside a longer one is added from the page', async () => {
  const host = await ownerHost();
  const { page, d } = await loggedInPage(browser, host, async () => {});
  try {
    await openAt(page, 'configurations', 'units');
    await page.waitForFunction(() => document.querySelectorAll('#unitsTableBody tr').length >= 5);
    await showTab(page, 'units');  // the page's start has ended: the tab stays
    const symbols = await page.$$eval('#unitsTableBody tr', (rows) => rows.map((r) => r.cells[2].textContent));
    assert.ok(symbols.includes('g') && symbols.includes('kg'), symbols.join(','));
    await page.fill('#umName', 'Metro');
    await page.fill('#umSymbol', 'm');
    await page.selectOption('#umType', 'length');
    d.answer(true);
    await page.click('#umAddButton');
    await waitBanner(page, await tr(page, 'configurations-um-added'));
    assert.ok((await host.invoke('get_units_of_measure')).some((u) => u.symbol === 'm' && u.name === 'Metro'));
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#unitsTableBody td')).some((c) => c.textContent === 'Metro'));
    // The type shows in words.
    const type = await page.$$eval('#unitsTableBody tr', (rows) => rows.find((r) => r.cells[1].textContent === 'Metro').cells[3].textContent);
    assert.equal(type, IT['code-unit-type-length']);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('the first delivery of a new database is recorded with the shipped units alone', async () => {
  const host = await ownerHost();
  sql(host, `
    INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino Bianco');
    INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Caseificio Verdi');
    INSERT INTO companies (company_type, legal_name) VALUES ('carrier', 'Trasporti Veloci');`);
  const { page, d } = await loggedInPage(browser, host, async () => {}, { acceptAlerts: true });
  try {
    await openAt(page, 'lots-in', 'newLotIN');
    await page.waitForFunction(() => document.getElementById('operatorName')?.value !== '');
    await page.fill('#carrierName', 'Trasporti Veloci');
    await page.fill('#supplierName', 'Mulino Bianco');
    await page.fill('#ddtDate', isoDay(-1));
    await page.fill('#ddtNumber', 'DDT-1');
    await page.fill('#producerName', 'Caseificio Verdi');
    await page.fill('#lotNumber', 'L1');
    await page.fill('#foodBarcode', '80012345');
    await page.press('#foodBarcode', 'Enter');
    await page.fill('#expirationDate', '2030-06-30');
    await page.fill('#foodName', 'Farina');
    const grams = await page.$$eval('#foodUm option', (os) => os.find((o) => o.textContent === 'Grammo (g)').value);
    await page.selectOption('#foodUm', grams);
    await page.fill('#foodOrigin', 'Italia');
    await page.fill('#foodQuantity', '1500');
    await page.click('#addLotBtn');
    await page.waitForFunction(() => document.querySelectorAll('#controlBlocks .control-block').length === 1);
    // The line shows the quantity the Italian way with its unit, and the expiry as dd/mm/yyyy.
    const line = await page.$$eval('#linesTableBody tr', (rows) => Array.from(rows[0].cells, (c) => c.textContent));
    assert.ok(line.includes('1.500,00 g'), line.join(' | '));
    assert.ok(line.includes('30/06/2030'), line.join(' | '));
    d.answer(true);
    await page.click('#saveDeliveryBtn');
    await page.waitForFunction(() => document.querySelectorAll('#controlBlocks .control-block').length === 0, null, { timeout: 15000 });
    assert.equal(sql(host, "SELECT u.symbol || '|' || l.number FROM lots l JOIN units_of_measure u ON u.id = l.unit_of_measure_id"), 'g|L1');
    assert.equal(sql(host, "SELECT printf('%.2f', SUM(quantity)) FROM inventory_movements WHERE movement_type = 'incoming'"), '1500.00');
  } finally {
    await page.context().close();
    await host.stop();
  }
});
