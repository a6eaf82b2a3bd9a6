// Shared set-up of the own-foods production and quality-control page tests: a logged-in owner
// with a company, a small kitchen with recipes and stock, the page opened and waited for, the
// banner, the confirmation dialogs, and the LAN API over HTTPS.
import { newUser, openEntry } from './ui_support.mjs';
import { ownerHost, loggedInPage, sql, isoDay as today, lanAccess, lanRequest } from './page_support.mjs';

// The helpers these tests share with the other page tests, under the names they use here.
export { MARKUP, sql, isoDay as today, dmy, expectBanner, clearBanner, GREEN, RED } from './page_support.mjs';

// The owner Anna Bianchi, logged in, with the owner company.
export function userHost() {
  return ownerHost({ owner: newUser('titolare', 'Password-1', 'owner', 'Anna', 'Bianchi') });
}

// Kilograms, a supplier, Farina with 10 kg in LF1, Latte with 5 kg in LF2 and 3 kg in LF3
// (the earlier expiry), the storage units C1 "Cella 1" and C2 "Banco", and the recipe Crema
// (0,5 kg Farina and 1 kg Latte per kg, identifier 2000000000017). Answers the recipe's id.
export async function kitchen(host) {
  sql(host, `INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight');
    INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino');
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) VALUES
      ('8001', 'Farina', 1, 1, (SELECT id FROM companies WHERE legal_name = 'Mulino')),
      ('8002', 'Latte', 1, 1, (SELECT id FROM companies WHERE legal_name = 'Mulino'));
    INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, status_id, created_by) VALUES
      ('u-1', (SELECT id FROM companies WHERE legal_name = 'Mulino'), 'LF1', (SELECT id FROM foods WHERE name = 'Farina'), 'incoming', '${today(30)}', 1, 1, 1),
      ('u-2', (SELECT id FROM companies WHERE legal_name = 'Mulino'), 'LF2', (SELECT id FROM foods WHERE name = 'Latte'), 'incoming', '${today(30)}', 1, 1, 1),
      ('u-3', (SELECT id FROM companies WHERE legal_name = 'Mulino'), 'LF3', (SELECT id FROM foods WHERE name = 'Latte'), 'incoming', '${today(10)}', 1, 1, 1);
    INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, origin_id, created_by)
      SELECT id, 'incoming', CASE number WHEN 'LF1' THEN 10 WHEN 'LF2' THEN 5 ELSE 3 END, 1, '2026-01-01 08:00:00', 1, 1 FROM lots;
    INSERT INTO storage_units (code, name) VALUES ('C1', 'Cella 1'), ('C2', 'Banco');`);
  return recipe(host, 'Crema', [['Farina', 0.5], ['Latte', 1]], '2000000000017');
}

// A recipe of kilograms; its product takes the recipe's identifier.
export async function recipe(host, name, components, gtin = '') {
  await host.invoke('create_recipe', { recipe: {
    id: 0, name, gtin, default_unit_of_measure_id: 1, description: null, shelf_life_days: null,
    storage_min_temp: null, storage_max_temp: null,
    components: components.map(([food, quantity]) => ({
      food_id: Number(sql(host, `SELECT id FROM foods WHERE name = '${food}'`)), quantity, unit_of_measure_id: 1 })),
    allergen_ids: [], process_params: null } });
  return Number(sql(host, `SELECT MAX(id) FROM recipe`));
}

// A production through the host, lots chosen by the core.
export async function produce(host, recipeId, quantity, { name = 'Crema', type = 'alimento', days = 5 } = {}) {
  const req = await host.invoke('calculate_production_requirements', { recipeId, quantity });
  return host.invoke('execute_production', { request: {
    recipe_id: recipeId, food_type: type, food_name: name, quantity, unit_of_measure_id: req.unit_of_measure_id,
    production_date: today(), expiration_date: today(days), status_id: 1,
    storage_unit_id: Number(sql(host, "SELECT id FROM storage_units WHERE code = 'C1'")), manual_lot_selection: false,
    selected_lots: req.ingredients.map((i) => ({ food_id: i.food_id, quantity: i.quantity_needed, lot_id: 0 })) } });
}

// Opens the page again and waits for its start to finish (the default tab shown in a new fragment).
export async function reopen(page) {
  await openEntry(page, 'own-foods');
  await page.waitForFunction(() => document.getElementById('newRecipeForm')?.style.display === 'block');
}

// The page after login; `before` runs on the new page before anything is loaded (routes).
export function ownFoodsPage(browser, host, { before } = {}) {
  return loggedInPage(browser, host, reopen, { before });
}

export async function openTab(page, section) {
  await page.click(`.tab .tablinks[data-divToShow="${section}"]`);
  await page.waitForFunction((s) => document.getElementById(s).style.display === 'block', section);
}

export const bannerColour = (page) => page.evaluate(() => document.getElementById('message').style.background);

export const cellTexts = (page, selector) => page.$$eval(selector, (rows) =>
  rows.map((r) => Array.from(r.cells).map((c) => c.textContent)));

// The page's requests to the core, as sent: [command, arguments].
export function commandLog(page) {
  const calls = [];
  page.on('request', (r) => {
    const m = /\/invoke\/([a-z_]+)$/.exec(r.url());
    if (m) calls.push([m[1], JSON.parse(r.postData() || '{}')]);
  });
  return calls;
}

// A request function on the LAN API with the owner's token: (method, path, body) where a body
// that is not a text is sent as JSON.
export async function lanServer(host) {
  const { port, token } = await lanAccess(host);
  return (method, path, body = '') =>
    lanRequest(port, method, path, token, typeof body === 'string' ? body : JSON.stringify(body));
}
