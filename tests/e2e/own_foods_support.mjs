// Shared set-up of the own-foods production and quality-control page tests: a logged-in owner
// with a company, a small kitchen with recipes and stock, the page opened and waited for, the
// banner, the confirmation dialogs, and the LAN API over HTTPS.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { request } from 'node:https';
import { startHost, openPage, newUser, login } from './ui_support.mjs';

export const MARKUP = '<img src=x onerror=alert(1)>';

const COMPANY = {
  id: 0, company_type: 'internal', legal_name: 'Gelateria Rossi', vat_number: 'IT00743110157', tax_code: 'IT00743110157',
  address: null, postal_code: null, city: 'Bologna', province: null, country: null, phone: null, email: null, pec: null,
  notes: '', created_by: 1, created_at: '', updated_at: '', gs1_prefix: '', company_category: '1',
};

export function sql(host, text) {
  const r = spawnSync('sqlite3', ['-cmd', '.timeout 5000', join(host.dataDir, 'mirelva.db'), text], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}

export function today(days = 0) {
  const d = new Date(Date.now() + days * 86400000);
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

// The Italian form of a YYYY-MM-DD date as the page shows it (7/3/2026).
export function dmy(ymd) {
  const [y, m, d] = ymd.split('-').map(Number);
  return `${d}/${m}/${y}`;
}

export async function userHost() {
  const host = await startHost();
  await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner', 'Anna', 'Bianchi') });
  await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
  await host.invoke('insert_owner_company', { company: COMPANY });
  return host;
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

// Collects the confirmation dialogs: their texts (browser dialogs) and the titles and kinds the
// page asked the shell for; each is answered from the queue, no by default.
export function dialogs(page) {
  const answers = [];
  const seen = [];
  const asked = [];
  page.on('dialog', async (d) => {
    seen.push(d.message());
    const a = answers.shift();
    if (a) await d.accept(); else await d.dismiss();
  });
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke/dialog.message')) asked.push(JSON.parse(r.postData() || '{}'));
  });
  async function next(count) {
    for (let i = 0; i < 200 && seen.length <= count; i++) await new Promise((r) => setTimeout(r, 25));
    assert.ok(seen.length > count, 'no dialog');
    return seen[count];
  }
  return { answer: (...a) => answers.push(...a), seen, asked, next };
}

// Opens the page again and waits for its start to finish (the default tab shown in a new fragment).
export async function reopen(page) {
  await page.evaluate(() => document.getElementById('newRecipeForm')?.setAttribute('data-old', ''));
  await page.click('#navbar button[data-page="own-foods"]');
  await page.waitForFunction(() => {
    const form = document.getElementById('newRecipeForm');
    return form && !form.hasAttribute('data-old') && form.style.display === 'block';
  });
}

// The page after login; `before` runs on the new page before anything is loaded (routes).
export async function ownFoodsPage(browser, host, { before } = {}) {
  const page = await openPage(browser, host.url);
  page.on('console', () => {});
  if (before) await before(page);
  const d = dialogs(page);
  await login(page);
  await reopen(page);
  return { page, d };
}

export async function openTab(page, section) {
  await page.click(`.tab .tablinks[data-divToShow="${section}"]`);
  await page.waitForFunction((s) => document.getElementById(s).style.display === 'block', section);
}

export const bannerText = (page) => page.evaluate(() => document.querySelector('#message p')?.textContent ?? '');

export async function expectBanner(page, text) {
  await page.waitForFunction((t) => document.querySelector('#message p')?.textContent === t, text)
    .catch(async () => assert.fail(`banner ${JSON.stringify(await bannerText(page))}, expected ${JSON.stringify(text)}`));
}

export async function clearBanner(page) {
  await page.evaluate(() => document.getElementById('message').replaceChildren());
}

export const bannerColour = (page) => page.evaluate(() => document.getElementById('message').style.background);
export const GREEN = 'rgba(0, 90, 0, 0.6)';
export const RED = 'rgb(160, 0, 10)';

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

export async function lanServer(host) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  await host.invoke('lan_server_start', { port });
  const { token } = await host.invoke('lan_access_token_create', { userId: 1, name: 'tablet', daysValid: 1 });
  return (method, path, body = '') => new Promise((resolve, reject) => {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    const req = request({
      host: '127.0.0.1', port, method, path, rejectUnauthorized: false,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) },
    }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    req.end(text);
  });
}
