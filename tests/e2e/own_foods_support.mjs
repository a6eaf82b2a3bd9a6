// Shared set-up of the own-foods production and quality-control page tests: a logged-in owner
// with a company, a small kitchen with recipes and stock, the page opened and waited for, the
// banner, the confirmation dialogs, and the LAN API over HTTPS.
import { newUser, openEntry } from './ui_support.mjs';
import {
  ownerHost, loggedInPage, sql, seedKitchen, KG, isoDay as today, lanAccess, lanRequest,
} from './page_support.mjs';

// The helpers these tests share with the other page tests, under the names they use here.
export { MARKUP, sql, isoDay as today, dmy, expectBanner, clearBanner, GREEN, RED } from './page_support.mjs';

// The owner Anna Bianchi, logged in, with the owner company.
export function userHost() {
  return ownerHost({ owner: newUser('titolare', 'Password-1', 'owner', 'Anna', 'Bianchi') });
}

// A food of the supplier Mulino, and its lot LF<n> expiring `days` from today with `stock` kg.
const food = (gtin, name, allergens) => ({ gtin, name, category_id: 1, producer: 'Mulino', allergens });
const lot = (n, name, days, stock) => ({ lot_uuid: `u-${n}`, number: `LF${n}`, food: name, supplier: 'Mulino',
  expiration_date: today(days), status_id: 1, stock });

// Kilograms, a supplier, Farina with 10 kg in LF1, Latte with 5 kg in LF2 and 3 kg in LF3
// (the earlier expiry), the storage units C1 "Cella 1" and C2 "Banco", and the recipe Crema
// (0,5 kg Farina and 1 kg Latte per kg, identifier 2000000000017). Answers the recipe's id.
export async function kitchen(host) {
  seedKitchen(host, {
    units: [KG],
    companies: [{ company_type: 'supplier', legal_name: 'Mulino' }],
    foods: [food('8001', 'Farina'), food('8002', 'Latte')],
    lots: [lot(1, 'Farina', 30, 10), lot(2, 'Latte', 30, 5), lot(3, 'Latte', 10, 3)],
  });
  sql(host, "INSERT INTO storage_units (code, name) VALUES ('C1', 'Cella 1'), ('C2', 'Banco');");
  return recipe(host, 'Crema', [['Farina', 0.5], ['Latte', 1]], '2000000000017');
}

// A kitchen: kilograms, a supplier, Farina (gluten) with 10 kg, Latte (milk) with 5 kg, and
// Panna whose only lot has expired.
export function pantry(host) {
  seedKitchen(host, {
    units: [KG],
    companies: [{ company_type: 'supplier', legal_name: 'Mulino' }],
    foods: [food('8001', 'Farina', [1]), food('8002', 'Latte', [7]), food('8003', 'Panna')],
    lots: [lot(1, 'Farina', 30, 10), lot(2, 'Latte', 30, 5), lot(3, 'Panna', -2, 10)],
  });
}

export async function pick(page, name) {
  await page.click(`#ingredientsTableBody tr:not(.empty-state-row):has(td:text-is("${name}"))`);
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

export const bannerColour = (page) => page.evaluate(() => getComputedStyle(document.getElementById('message')).backgroundColor);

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
