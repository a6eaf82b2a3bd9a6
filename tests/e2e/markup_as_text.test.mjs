// Texts that a tablet writes through the LAN API as markup, shown as text on every page that shows
// them: one row a page, each with the data its page needs, what it writes and where it reads each
// text back (lists, forms, selects, detail windows, confirmations, print windows). After every
// row: no element the markup would have made, no alert, no marker set by markup that ran, no
// uncaught error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './ui_support.mjs';
import { MARKUP, ownerHost, sql, lanAccess, lanRequest, isoDay } from './page_support.mjs';
import * as assets from './assets_support.mjs';
import * as companies from './companies_support.mjs';
import * as documents from './documents_support.mjs';
import * as menu from './menu_support.mjs';
import * as ownFoods from './own_foods_support.mjs';
import * as sales from './sales_support.mjs';
import * as temperature from './temperature_support.mjs';
import * as traceability from './traceability_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// The LAN API with the owner's token: `send` answers the body of a 200 (parsed when it is JSON)
// and fails on any other status; `raw` answers { status, body } as it came.
async function lanOf(host) {
  const { port, token } = await lanAccess(host);
  const raw = (method, path, body = '', type) => lanRequest(port, method, path, token,
    typeof body === 'string' ? body : JSON.stringify(body), type);
  const send = async (method, path, body) => {
    const r = await raw(method, path, body);
    assert.equal(r.status, 200, `${method} ${path}: ${r.body}`);
    return r.body.startsWith('{') || r.body.startsWith('[') ? JSON.parse(r.body) : r.body;
  };
  return { raw, send };
}

const texts = (page, selector) => page.$$eval(selector, (es) => es.map((e) => e.textContent));
const count = (page, selector) => page.evaluate((s) => document.querySelectorAll(s).length, selector);

// A company record of the LAN API with every optional field empty.
const company = (type, name) => ({ company_type: type, legal_name: name, vat_number: null, tax_code: null, address: null,
  postal_code: null, city: null, province: null, country: null, email: null, pec: null, phone: null, notes: null });

// Each row: `host()` makes the host with its data; `write(lan, host)` writes the markup and
// answers what `check` needs; `open(host)` logs in and opens the page ({ page, d }), before
// `write` when `openFirst`; `check(page, x)` reads the texts back (x: what `write` answered, with
// `host` and the dialog recorder `d`). `made` selects what the markup would have made; `quiet`
// rows show no dialog at all (others may ask for a confirmation); `shot` names the screenshot
// taken at the end.
const ROWS = [
  {
    name: 'assets: department, equipment and storage-unit names',
    host: assets.userHost,
    async write({ send }) {
      const department = await send('POST', '/api/departments', { code: 'XS', name: MARKUP, description: MARKUP });
      await send('POST', '/api/equipment', { code: 'XE', name: MARKUP, equipment_type: 'oven', department_id: department.id,
        brand: MARKUP });
      const type = await send('POST', '/api/storage-types', { name: MARKUP });
      await send('POST', '/api/storage-units', { code: 'XSU', name: MARKUP, room_location: MARKUP, storage_types: [type.id] });
    },
    open: (host) => assets.assetsPage(host, browser),
    async check(page) {
      const { rows, options, tab } = assets;
      assert.deepEqual(await rows(page, 'departmentsTableBody'), [['XS', MARKUP, MARKUP, 'Sì']]);
      await tab(page, 'equipment');
      assert.deepEqual((await rows(page, 'equipmentTableBody'))[0].slice(0, 5), ['XE', MARKUP, 'Forno', MARKUP, MARKUP]);
      assert.deepEqual(await options(page, 'equipmentDepartment'), ['—', MARKUP]);
      await tab(page, 'storage-types');
      assert.deepEqual(await rows(page, 'storageTypesTableBody'), [[MARKUP]]);
      await tab(page, 'storage');
      assert.deepEqual((await rows(page, 'devicesTableBody'))[0].slice(0, 4), ['XSU', MARKUP, MARKUP, MARKUP]);
      assert.deepEqual(await texts(page, '#deviceTypes label'), [MARKUP]);
      await tab(page, 'maintenance');
      assert.deepEqual(await options(page, 'maintEquipment'), ['—', MARKUP]);
      await page.selectOption('#maintTargetType', 'storage');
      assert.deepEqual(await options(page, 'maintStorage'), ['—', MARKUP]);
      await tab(page, 'sanitization-log');
      assert.deepEqual(await options(page, 'logSanEquipment'), ['—', MARKUP]);
    },
    made: '#app img',
    quiet: true,
    shot: 'assets-xss',
  },
  {
    name: 'assets: a problem description, an area and a sanitization plan name',
    host: assets.userHost,
    async write({ send }, host) {
      const [dirt] = await assets.issueTypeIds(host);
      const plan = await send('POST', '/api/sanitization-plans', { id: 0, name: MARKUP, storage_unit_id: null,
        equipment_id: null, area: MARKUP, sanitization_type: 'daily', interval_days: 1, responsible_user_id: null,
        notes: MARKUP, active: 1 });
      await send('POST', '/api/sanitization-logs', { id: 0, sanitization_plan_id: plan.id, storage_unit_id: null,
        equipment_id: null, area: MARKUP, sanitization_type: 'daily', performed_by: 1, performed_at: '2026-12-10',
        verified_by: null, verified_at: null, outcome: null, products_used: MARKUP, notes: null, next_due_date: null,
        issues: [{ issue_type_id: dirt, description: MARKUP, corrective_action: MARKUP, resolved: 0, resolved_by: null,
          resolved_at: null }] });
    },
    open: (host) => assets.assetsPage(host, browser),
    async check(page) {
      const { rows, options, tab, rowAction } = assets;
      await tab(page, 'sanitization');
      assert.deepEqual((await rows(page, 'sanitizationTableBody'))[0].slice(0, 2), [`Area: ${MARKUP}`, MARKUP]);
      await tab(page, 'sanitization-log');
      assert.deepEqual(await options(page, 'logSanPlan'), ['—', MARKUP]);
      assert.equal(await page.textContent('#sanitizationLogTableBody td'), `Area: ${MARKUP}`);
      await rowAction(page, 'sanitizationLogTableBody', `Area: ${MARKUP}`, 'EDIT');
      assert.equal(await page.inputValue('#logSanArea'), MARKUP);
      assert.equal(await page.inputValue('.issue-row .issue-description'), MARKUP);
      assert.equal(await page.inputValue('#logSanProductsUsed'), MARKUP);
      await page.click('#sanitizationLogTableBody td.problems');
      await page.waitForSelector('#sanLogDetailModal.open');
      assert.equal(await page.textContent('#sanLogDetailBody .detail-issues tbody td:nth-child(2)'), MARKUP);
      assert.equal(await page.textContent('#sanLogDetailBody .detail-facts tr:nth-child(2) td'), MARKUP);
    },
    made: '#app img, #sanLogDetailModal img',
    quiet: true,
    shot: 'assets-sanitization-xss',
  },
  {
    name: 'customers: names, addresses and e-mails',
    openFirst: true,
    async host() {
      const opened = await companies.pageHost(browser, 'customers');
      opened.host.opened = opened;
      return opened.host;
    },
    async write({ send }) {
      const odd = 'x"><svg onload=alert(2)>@evil.it?cc=a@b.it&subject=ciao';
      await send('POST', '/api/companies', { ...company('customer', MARKUP), vat_number: `IT${MARKUP}`,
        address: '<script>alert(3)</script>', email: odd, pec: MARKUP, notes: MARKUP });
      return { odd };
    },
    open: (host) => host.opened,
    async check(page, { odd }) {
      const { openTab, visibleRows, rowAction } = companies;
      await openTab(page, 'companyList');
      await page.click('.tablinks[data-divToShow="companyForm"]');
      await page.evaluate(async () => (await import('/scripts/page-loader.js')).openPage('customers'));
      await page.waitForFunction(() => document.querySelectorAll('#companiesBody tr:not(.empty-state-row)').length === 1);
      await openTab(page, 'companyList');
      const row = (await visibleRows(page))[0];
      assert.equal(row[1], `IT${MARKUP}`);
      assert.equal(row[2], MARKUP);
      assert.equal(row[3], '<script>alert(3)</script>');
      assert.equal(row[8], odd);
      assert.equal(row[9], MARKUP);
      assert.equal(await count(page, '#app img:not([src*="assets/"]), #app svg, #app script'), 0);
      const href = await page.getAttribute('#companiesBody a.mail', 'href');
      assert.equal(href, 'mailto:' + encodeURIComponent(odd).replace(/%40/g, '@'));
      assert.doesNotMatch(href, /[<>"?&\s]/);
      // Editing fills the fields with the same text; the search finds it as text.
      await page.fill('#companySearch', 'onerror');
      await page.waitForFunction(() => document.querySelector('#companiesBody tr:not(.empty-state-row)').style.display === '');
      await page.waitForTimeout(300);
      await screenshot(page, 'customers-lan-xss');
      await rowAction(page, MARKUP, 'edit');
      assert.equal(await page.inputValue('#companyLegalName'), MARKUP);
    },
    made: '#app img:not([src*="assets/"]), #app svg, #app script',
  },
  {
    name: 'documents: category, title, file and issuer names',
    host: () => ownerHost(),
    async write({ send, raw }) {
      const markup = (n) => `<img src=x onerror="window.__xss=${n}"><b>grassetto</b>`;
      const category = await send('POST', '/api/document-categories', { code: '<i>C</i>', name: markup(1), description: markup(2) });
      const boundary = 'xssBoundary';
      const upload = await raw('POST', '/api/documents/upload',
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a.pdf"\r\n\r\n%PDF\r\n--${boundary}--\r\n`,
        `multipart/form-data; boundary=${boundary}`);
      assert.equal(upload.status, 200, upload.body);
      const { file_path } = JSON.parse(upload.body);
      await send('POST', '/api/documents', { category_id: category.id, title: markup(3), file_name: markup(4), file_path,
        issuer_name: markup(5) });
      return { markup };
    },
    open: (host) => documents.documentsPage(browser, host),
    async check(page, { markup }) {
      const { cells } = documents;
      await page.waitForFunction(() => document.querySelectorAll('#categoriesTableBody tr:not(.empty-state-row)').length === 1);
      assert.deepEqual((await cells(page, 'categoriesTableBody'))[0].slice(0, 3), ['<i>C</i>', markup(1), markup(2)]);
      await page.click('.tab .tablinks[data-divToShow="documents"]');
      await page.waitForFunction(() => document.querySelectorAll('#documentsTableBody tr:not(.empty-state-row)').length === 1);
      const [row] = await cells(page, 'documentsTableBody');
      assert.equal(row[0], markup(3));
      assert.equal(row[1], markup(1));
      assert.equal(row[2], markup(4));
      assert.equal(await page.$eval('#docCategory option:last-child', (o) => o.textContent), markup(1));
      await page.click('#documentsTableBody tr:not(.empty-state-row) td[title="EDIT"]');
      assert.equal(await page.inputValue('#docIssuer'), markup(5));
    },
    made: '#app img, #app b, #app i',
  },
  {
    name: 'menu: a menu, a recipe and a food',
    host: menu.restaurant,
    async write({ send }) {
      const farina = (await send('GET', '/api/foods', '')).find((f) => f.name === 'Farina');
      await send('PUT', '/api/foods', { ...farina, name: MARKUP });
      const recipe = await send('POST', '/api/own-foods/recipes', { id: 0, name: MARKUP, gtin: '', default_unit_of_measure_id: 1,
        description: null, shelf_life_days: null, storage_min_temp: null, storage_max_temp: null,
        components: [{ food_id: farina.id, quantity: 1, unit_of_measure_id: 1 }], allergen_ids: [], process_params: null });
      await send('POST', '/api/gastronomy/menus', { id: 0, name: MARKUP, menu_type: 'evento', description: MARKUP,
        valid_from: '<b>1</b>', active: 1, items: [{ recipe_id: recipe.id, menu_category_id: 1, sort_order: 1, portion_price: 5 }] });
    },
    open: (host) => menu.menuPage(browser, host),
    async check(page) {
      const { rows, firstRowCell, tab } = menu;
      await firstRowCell(page, 'gastMenusBody', 1, MARKUP);
      assert.deepEqual((await rows(page, 'gastMenusBody'))[0].slice(0, 4), [MARKUP, 'Evento', '1', '<b>1</b> → —']);
      await page.click('#gastMenusBody tr:not(.empty-state-row) td:text-is("Vedi")');
      assert.equal(await page.textContent('#gastMenuDetailBody .gast-detail-head'), `${MARKUP} — Evento`);
      assert.deepEqual(await rows(page, 'gastMenuDetailBody tbody'), [['Antipasti', MARKUP, '1', '5,00 €']]);
      await page.click('#gastMenuDetailClose');
      await page.click('#gastMenusBody tr:not(.empty-state-row) td[title="EDIT"]');
      assert.equal(await page.inputValue('#gastMenuName'), MARKUP);
      assert.equal((await rows(page, 'gastMenuItemsBody'))[0][1], MARKUP);
      assert.ok((await texts(page, '#gastItemRecipe option')).includes(MARKUP));
      await tab(page, 'gastDishesSection');
      assert.ok((await rows(page, 'gastFoodPricesBody')).some((r) => r[0] === MARKUP));
      assert.ok((await rows(page, 'gastDishesBody')).some((r) => r[0] === MARKUP));
      await tab(page, 'gastProductionSection');
      await page.selectOption('#gastProdRecipe', { label: MARKUP });
      await page.fill('#gastProdQty', '1');
      await page.click('#addPlanItem');
      assert.equal((await rows(page, 'gastPlanBody'))[0][0], MARKUP);
      assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll('b')).filter((b) => b.textContent === '1').length), 0);
    },
    made: '#app img, #gastMenuDetail img',
    quiet: true,
    shot: 'menu-xss',
  },
  {
    name: 'own foods: a recipe and a food',
    async host() {
      const host = await ownerHost();
      ownFoods.pantry(host);
      return host;
    },
    async write({ send }) {
      const farina = (await send('GET', '/api/foods', '')).find((f) => f.name === 'Farina');
      await send('PUT', '/api/foods', { ...farina, name: MARKUP });
      await send('POST', '/api/own-foods/recipes', { id: 0, name: MARKUP, gtin: '<b>1</b>', default_unit_of_measure_id: 1,
        description: MARKUP, shelf_life_days: null, storage_min_temp: null, storage_max_temp: null,
        components: [{ food_id: farina.id, quantity: 1, unit_of_measure_id: 1 }], allergen_ids: [], process_params: null });
    },
    open: (host) => ownFoods.ownFoodsPage(browser, host),
    async check(page) {
      assert.equal(await page.textContent('#ingredientsTableBody tr:not(.empty-state-row):first-child td:first-child'), MARKUP);
      await ownFoods.pick(page, MARKUP);
      assert.equal(await page.textContent('#selectedIngredientAvail'), 'Disponibile in magazzino: 10,00 kg');
      await page.click('.tab .tablinks[data-divToShow="recipesList"]');
      const row = await page.$$eval('#recipesTableBody tr:not(.empty-state-row) td', (c) => c.slice(0, 4).map((x) => x.textContent));
      assert.deepEqual(row, [MARKUP, '<b>1</b>', 'kg', `${MARKUP} [1,00 kg]`]);
      await page.click('#recipesTableBody tr:not(.empty-state-row) td[title="EDIT"]');
      await page.waitForFunction((m) => document.querySelector('#message p')?.textContent === `Modifica della ricetta ${m}.`, MARKUP);
      assert.equal(await page.inputValue('#recipeDescription'), MARKUP);
      assert.equal(await page.textContent('#compositionTableBody td'), MARKUP);
      assert.equal(await page.textContent('.allergen-chip .chip-from'), 'da: ' + MARKUP);
    },
    made: '#app img, #app b',
    quiet: true,
    shot: 'own-foods-xss',
  },
  {
    name: 'own foods: a recipe and a production, in every tab and dialog',
    async host() {
      const host = await ownFoods.userHost();
      await ownFoods.kitchen(host);
      return host;
    },
    async write({ send }, host) {
      const farina = Number(sql(host, "SELECT id FROM foods WHERE name = 'Farina'"));
      await send('POST', '/api/own-foods/recipes', { id: 0, name: MARKUP, gtin: '', default_unit_of_measure_id: 1,
        description: null, shelf_life_days: null, storage_min_temp: null, storage_max_temp: null,
        components: [{ food_id: farina, quantity: 1, unit_of_measure_id: 1 }], allergen_ids: [], process_params: null });
      const recipe = Number(sql(host, 'SELECT MAX(id) FROM recipe'));
      await send('POST', '/api/own-foods/productions', { recipe_id: recipe, food_type: 'alimento', food_name: MARKUP,
        quantity: 2, unit_of_measure_id: 1, production_date: isoDay(), expiration_date: isoDay(4), status_id: 1,
        storage_unit_id: Number(sql(host, "SELECT id FROM storage_units WHERE code = 'C1'")), manual_lot_selection: false,
        selected_lots: [{ food_id: farina, quantity: 2, lot_id: 0 }] });
      return { recipe };
    },
    open: (host) => ownFoods.ownFoodsPage(browser, host),
    async check(page, { recipe, d }) {
      const { openTab } = ownFoods;
      const noMarkup = async () => assert.equal(await count(page, 'img[src="x"]'), 0);
      await openTab(page, 'productionExecution');
      assert.ok((await texts(page, '#prodRecipeSelect option')).includes(`${MARKUP} [kg]`));
      await page.selectOption('#prodRecipeSelect', String(recipe));
      assert.equal(await page.inputValue('#prodFoodName'), MARKUP);
      await openTab(page, 'productionHistory');
      assert.equal(await page.textContent('#historyTableBody tr:not(.empty-state-row) td:nth-child(3)'), MARKUP);
      await page.click('#historyTableBody tr:not(.empty-state-row) td[title="MOVIMENTI"]');
      await page.waitForSelector('#productionMovementsModal.open');
      assert.ok((await page.textContent('#productionMovementsTitle')).includes(MARKUP));
      assert.equal(await page.textContent('#productionMovementsSummary b'), MARKUP);
      await noMarkup();
      await page.click('#productionMovementsModal .modal-title .modal-close');
      await page.click('#historyTableBody tr:not(.empty-state-row) td[title="DETTAGLIO"]');
      await page.waitForSelector('#productionDetailModal.open');
      assert.equal(await page.textContent('#productionDetailBatchInfo > div:nth-child(3)'), `DENOMINAZIONE: ${MARKUP}`);
      await noMarkup();
      await page.click('#productionDetailModal .modal-title .modal-close');
      await page.click('#historyTableBody tr:not(.empty-state-row) td[title="DELETE"]');
      assert.ok((await d.next(0)).includes(MARKUP));
      await openTab(page, 'productionWarehouse');
      await page.waitForSelector('#productionWarehouseTableBody tr:not(.empty-state-row)');
      assert.equal(await page.textContent('#productionWarehouseTableBody tr:not(.empty-state-row) td:first-child'), MARKUP);
      await page.click('#productionWarehouseTableBody tr:not(.empty-state-row) td[title="Dettaglio lotti"]');
      await page.waitForSelector('#productionWarehouseModal.open');
      assert.ok((await page.textContent('#productionWarehouseModalTitle')).startsWith(MARKUP));
    },
    made: 'img[src="x"]',
    shot: 'own-foods-production-xss',
  },
  {
    name: 'sales: a customer, a food and a document number',
    async host() {
      const host = await sales.kitchenHost();
      await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
      return host;
    },
    async write({ send }, host) {
      await send('POST', '/api/companies', company('customer', MARKUP));
      const customer = Number(sql(host, "SELECT id FROM companies WHERE legal_name LIKE '<img%'"));
      const lasagne = (await send('GET', '/api/foods', '')).find((f) => f.name === 'Lasagne');
      await send('PUT', '/api/foods', { ...lasagne, name: MARKUP });
      await send('POST', '/api/sales', { customer_id: customer, document_number: MARKUP, sale_date: '2026-03-05', notes: null,
        pos_receipt_number: null, service_point: null, sale_channel_id: 1, items: [{ lot_id: 1, quantity: 1, unit_of_measure_id: 1 }] });
    },
    open: (host) => sales.salesPage(browser, host),
    async check(page, { d }) {
      const { addItem, itemRows, openList, listRows } = sales;
      assert.deepEqual(await page.$$eval('#listOfCustomers option', (o) => o.map((x) => x.value)),
        [MARKUP, 'Bar Centrale', 'Trattoria Due'].sort((a, b) => (a < b ? -1 : 1)));
      await page.selectOption('#saleChannels', { label: 'Vendita al banco' });
      await page.fill('#invoiceDate', '2026-03-06');
      await page.fill('#customers', MARKUP);
      await addItem(page, MARKUP, 'L-LAS-2', '1', 2);
      assert.deepEqual((await itemRows(page))[0].cells, ['Vendita al banco', 'L-LAS-2', '8001', MARKUP, '1,00']);
      await screenshot(page, 'sales-xss-new-sale');

      await openList(page, 1);
      assert.deepEqual(await listRows(page), [['Vendita al banco', '05/03/2026', MARKUP, MARKUP, `L-LAS-1 - ${MARKUP} [1,00 kg]`]]);
      await screenshot(page, 'sales-xss-list');
      d.answer(false);
      const asked = d.seen.length;
      await page.click('#listOfSalesTableBody td[title="ELIMINA VENDITA"]');
      assert.equal(await d.next(asked), `Eliminare la vendita a ${MARKUP} del 05/03/2026?`);
      await page.click('#listOfSalesTableBody td[title="MODIFICA VENDITA"]');
      // The form holds the sale (the item row of the sale composed above is there already).
      await page.waitForFunction((m) => document.getElementById('invoiceNumber').value === m
        && document.querySelectorAll('#saleFoodsTableBody tr').length === 1, MARKUP);
      assert.equal(await page.inputValue('#invoiceNumber'), MARKUP);
      assert.equal(await page.inputValue('#customers'), MARKUP);
      assert.equal(await page.textContent('#saleFoodsTableBody td:nth-child(4)'), MARKUP);
    },
    made: '#app img, #message img',
    shot: 'sales-xss-edit',
  },
  {
    name: 'temperature: a unit name and notes, on the page and in both print pages',
    host: temperature.workingHost,
    async write({ send }) {
      const type = await send('POST', '/api/storage-types', { name: 'Frigorifero' });
      await send('POST', '/api/storage-units', { code: 'XX1', name: MARKUP, min_temperature: 0, max_temperature: 4,
        storage_types: [type.id] });
      await send('POST', '/api/temperatures', { id: 0, storage_unit_id: 1, recorded_by_user_id: 1, recorded_at: '2025-06-01T08:00',
        temperature: 3, notes: MARKUP });
      await send('POST', '/api/temperature-incidents', { reporting_type: 0, date: '2025-06-01T09:00', operator_id: 1,
        origin_storage_id: 1, detected_temperature: 7, corrective_actions: 'other_action', note: MARKUP, transfers: [], wastes: [] });
    },
    open: (host) => temperature.temperaturePage(browser, host),
    async check(page) {
      const { tab, rows, popupOf } = temperature;
      // An alert the markup would open marks the page instead.
      await page.evaluate(() => { window.alert = () => { window.__xss = 1; }; });
      await tab(page, 'listChecks');
      await page.waitForFunction(() => document.querySelectorAll('#checksTableBody tr:not(.empty-state-row)').length === 1);
      assert.equal((await rows(page, 'checksTableBody'))[0][2], MARKUP + ' [min: 0 °C - max: 4 °C]');
      await page.click('#checksTableBody td[title="EDIT"]');
      assert.equal(await page.inputValue('#checkNotes'), MARKUP);
      assert.equal(await page.inputValue('#checkDevice'), MARKUP);
      assert.equal(await page.$eval('#storageUnitsList option', (o) => o.value), MARKUP);
      await tab(page, 'listAnomalies');
      await page.waitForFunction(() => document.querySelectorAll('#anomaliesTableBody tr:not(.empty-state-row)').length === 1);
      assert.equal((await rows(page, 'anomaliesTableBody'))[0][2], MARKUP + ' [XX1]');
      await page.click('#anomaliesTableBody td[title="INFO"]');
      assert.equal(await page.textContent('#detailDevice'), MARKUP + ' (XX1)');
      assert.equal(await page.textContent('#detailNotes'), MARKUP);
      assert.equal(await count(page, '#app img, #anomalyDetail img'), 0);

      const single = await popupOf(page, () => page.click('#detailPrintButton'));
      assert.equal(await single.textContent('#fDevice'), MARKUP + ' (XX1)');
      assert.equal(await single.textContent('#fNotes'), MARKUP);
      assert.equal(await count(single, 'img'), 0);
      await page.click('#detailCloseButton');
      const listed = await popupOf(page, () => page.click('#anomaliesPrintButton'));
      assert.ok((await listed.textContent('.card')).includes('Dispositivo:' + MARKUP + ' (XX1)'));
      assert.equal(await listed.textContent('.card .note'), 'Note:' + MARKUP);
      assert.equal(await count(listed, 'img'), 0);
      await page.waitForTimeout(200);
    },
    made: '#app img, #anomalyDetail img',
    quiet: true,
  },
  {
    name: 'traceability: a supplier, a food and a customer, in both tables',
    async host() {
      const host = await traceability.kitchenHost();
      await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
      return host;
    },
    async write({ send }) {
      for (const [id, type] of [[2, 'supplier'], [4, 'customer']]) await send('PUT', `/api/companies/${id}`, company(type, MARKUP));
      const farina = (await send('GET', '/api/foods', '')).find((f) => f.name === 'Farina');
      await send('PUT', '/api/foods', { ...farina, name: MARKUP });
    },
    open: (host) => traceability.tracePage(browser, host),
    async check(page) {
      const { chooseSupplier, tableRows } = traceability;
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
    },
    made: '#app img, #message img',
    quiet: true,
    shot: 'traceability-xss-backward',
  },
];

for (const row of ROWS) {
  test(`markup written through the LAN API shows as text: ${row.name}`, async () => {
    const host = await row.host();
    try {
      let opened = row.openFirst ? await row.open(host) : null;
      const lan = await lanOf(host);
      const written = await row.write(lan, host) ?? {};
      opened ??= await row.open(host);
      const { page, d } = opened;
      await row.check(page, { ...written, host, d });
      assert.equal(await count(page, row.made), 0, `elements made from the markup: ${row.made}`);
      assert.deepEqual(d.seen.filter((x) => x.type === 'alert'), [], 'no alert');
      if (row.quiet) assert.deepEqual(d.seen, [], 'no dialog');
      assert.equal(await page.evaluate(() => window.__xss), undefined, 'markup ran');
      if (row.shot) await screenshot(page, row.shot);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    } finally {
      await host.stop();
    }
  });
}
