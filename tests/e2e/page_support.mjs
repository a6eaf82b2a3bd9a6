// Set-up shared by the page tests of the single pages: the owner's host with its company, the page
// logged in with its dialogs answered and recorded, statements straight on the host's database,
// requests to the LAN API over HTTPS, the markup that stored texts carry, and the banner.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { request } from 'node:https';
import { startHost, newUser, openPage, login } from './ui_support.mjs';

// Markup that opens an alert if it ever runs as markup.
export const MARKUP = '<img src=x onerror=alert(1)>';
// Markup that sets window.__xss if it ever runs as markup.
export const XSS = '<img src=x onerror="window.__xss=1">';

// The owner company record that insert_owner_company expects: an ice-cream shop in Bologna
// (business category 1) unless `fields` say otherwise.
export function ownerCompany(fields = {}) {
  return {
    id: 0, company_type: 'internal', legal_name: 'Gelateria Rossi', vat_number: 'IT00743110157', tax_code: 'IT00743110157',
    address: null, postal_code: null, city: 'Bologna', province: null, country: null, phone: null, email: null, pec: null,
    notes: '', created_by: 1, created_at: '', updated_at: '', gs1_prefix: '', company_category: '1',
    ...fields,
  };
}

// A test host with the owner "titolare" (password "Password-1", or the user record `owner`),
// logged in through the command unless `loggedIn` is false, then the users of `users` and the owner
// company `company` (none when null). A host whose set-up fails is stopped before the error is
// passed on.
export async function ownerHost({
  owner = newUser('titolare', 'Password-1', 'owner'), loggedIn = true, users = [], company = ownerCompany(),
} = {}) {
  const host = await startHost();
  try {
    await host.invoke('insert_user', { user: owner });
    if (loggedIn) await host.invoke('login', { nick: owner.nick_name, password: owner.password_hash });
    for (const user of users) await host.invoke('insert_user', { user });
    if (company) await host.invoke('insert_owner_company', { company });
  } catch (err) {
    await host.stop();
    throw err;
  }
  return host;
}

// Answers the page's dialogs in order and records them. An answer of undefined, false or null
// dismisses the dialog, a text is the prompt's answer, anything else accepts it; with
// `acceptAlerts` an alert is accepted without taking an answer. `seen` holds { type, message } of
// every browser dialog, `asked` the { text, title, kind } the page gave the shell's native
// message dialog, and `next(count)` waits for the dialog after `count` seen ones and resolves with
// its message.
export function dialogs(page, { acceptAlerts = false } = {}) {
  const answers = [];
  const seen = [];
  const asked = [];
  page.on('dialog', async (d) => {
    seen.push({ type: d.type(), message: d.message() });
    if (acceptAlerts && d.type() === 'alert') return d.accept();
    const a = answers.shift();
    if (a === undefined || a === false || a === null) await d.dismiss();
    else await d.accept(typeof a === 'string' ? a : undefined);
  });
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke/dialog.message')) {
      const body = JSON.parse(r.postData() || '{}');
      asked.push({ text: body.message, title: body.title, kind: body.kind });
    }
  });
  async function next(count) {
    for (let i = 0; i < 800 && seen.length <= count; i++) await new Promise((r) => setTimeout(r, 25));
    assert.ok(seen.length > count, 'no dialog');
    return seen[count].message;
  }
  return { answer: (...a) => answers.push(...a), seen, asked, next };
}

// A page of `browser` on the host, its console left unprinted, `before(page)` run (routes, init
// scripts), its dialogs recorded by `dialogs` (with `acceptAlerts`), logged in as `nick` (the owner
// by default), then `open(page)`: the page's own way of opening and waiting. Resolves with
// { page, d }, `d` being the dialog recorder.
export async function loggedInPage(browser, host, open, { before, acceptAlerts = false, nick, password } = {}) {
  const page = await openPage(browser, host.url);
  page.on('console', () => {});
  if (before) await before(page);
  const d = dialogs(page, { acceptAlerts });
  await login(page, nick, password);
  await open(page);
  return { page, d };
}

// Makes window.print of every page of the page's context count its calls in window.__printed
// instead of opening the print dialog.
export async function recordPrints(page) {
  await page.context().addInitScript(() => {
    window.print = () => { window.__printed = (window.__printed || 0) + 1; };
  });
}

// Records every text the banner shows, in order, in window.__banners of the page as it is now.
export async function recordBanners(page) {
  await page.evaluate(() => {
    window.__banners = [];
    new MutationObserver(() => {
      const p = document.querySelector('#message p');
      if (p && window.__banners.at(-1) !== p.textContent) window.__banners.push(p.textContent);
    }).observe(document.getElementById('message'), { childList: true, subtree: true, characterData: true });
  });
}

// The banner texts recorded since the last call.
export const banners = (page) => page.evaluate(() => window.__banners.splice(0));

// Statements run straight on the host's database (fixtures of other subjects, checks of stored
// rows); resolves with sqlite3's output, trimmed.
export function sql(host, text) {
  const r = spawnSync('sqlite3', ['-cmd', '.timeout 5000', join(host.dataDir, 'mirelva.db'), text], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}

// A value as SQL: a number as it is, null as NULL, { sql } as that expression, text quoted.
function sqlValue(v) {
  if (v === null) return 'NULL';
  if (typeof v === 'number') return String(v);
  if (typeof v === 'object' && 'sql' in v) return v.sql;
  return `'${String(v).replace(/'/g, "''")}'`;
}

// One INSERT of `fields` (column: value) into `table`; a column whose value is undefined is left
// to its default.
function insertRow(table, fields) {
  const cols = Object.entries(fields).filter(([, v]) => v !== undefined);
  return `INSERT INTO ${table} (${cols.map(([k]) => k).join(', ')}) VALUES (${cols.map(([, v]) => sqlValue(v)).join(', ')});`;
}

// A row of units_of_measure: kilograms again (the new database has its own, id 1).
export const KG = { code: 'kg', name: 'Chilogrammo', symbol: 'kg', unit_type: 'weight' };
// A unit of kilograms of the kitchen's own, told apart from the new database's by its code.
export const KGX = { code: 'kgx', name: 'Chilo', symbol: 'kg', unit_type: 'weight' };

// A kitchen written straight into the host's database, table by table so that the ids follow
// the order given: the `units` of measure, the `companies`, the `foods` (with the allergen ids
// of their `allergens`), the `lots`, one stock movement of each lot that has `stock`, and the
// placement of each lot that has `placed`. Every entry is a row (column: value; undefined leaves
// the column to its default; { sql } is an expression) with these shorthands: a food's
// `producer` and a lot's `supplier` name a company (by its name, or its id), a lot's `food`
// names a food (by its name, or its id); foods, lots and movements are in `unit` (an id, or the
// code of one of `units`; the new database's kilograms by default), lots are incoming and made by
// user 1 unless they say otherwise. A lot's `stock` is its movement's quantity, or the movement's
// row, over `movement` (an incoming movement on 2026-01-01 08:00, origin 1, by user 1); `placed`
// is the placement's row (storage_unit_id, start_date), its quantity the stock's.
export function seedKitchen(host, { units = [], unit = 1, companies = [], foods = [], lots = [], movement = {} } = {}) {
  const unitId = typeof unit === 'number' ? unit : { sql: `(SELECT MAX(id) FROM units_of_measure WHERE code = ${sqlValue(unit)})` };
  const company = (c) => (typeof c === 'number' ? c : { sql: `(SELECT id FROM companies WHERE legal_name = ${sqlValue(c)})` });
  const food = (f) => (typeof f === 'number' ? f : { sql: `(SELECT MAX(id) FROM foods WHERE name = ${sqlValue(f)})` });
  const lot = (l) => ({ sql: `(SELECT MAX(id) FROM lots WHERE number = ${sqlValue(l.number)})` });
  const out = units.map((u) => insertRow('units_of_measure', u));
  for (const c of companies) out.push(insertRow('companies', c));
  for (const { producer, allergens, ...f } of foods) {
    const made = producer === undefined ? {} : { producer_id: company(producer) };
    out.push(insertRow('foods', { default_unit_of_measure_id: unitId, ...made, ...f }));
  }
  for (const f of foods) {
    for (const a of f.allergens || []) out.push(insertRow('food_allergens', { food_id: food(f.name), allergen_id: a }));
  }
  for (const { supplier, food: name, stock, placed, ...l } of lots) {
    out.push(insertRow('lots', { lot_uuid: `u-${l.number}`, supplier_id: company(supplier), number: l.number,
      food_id: food(name), lot_type: 'incoming', unit_of_measure_id: unitId, created_by: 1, ...l }));
  }
  const stocked = lots.filter((l) => l.stock !== undefined).map((l) => ({ l,
    row: { lot_id: lot(l), movement_type: 'incoming', unit_of_measure_id: unitId, movement_date: '2026-01-01 08:00:00',
      origin_id: 1, created_by: 1, ...movement, ...(typeof l.stock === 'number' ? { quantity: l.stock } : l.stock) } }));
  for (const { row } of stocked) out.push(insertRow('inventory_movements', row));
  for (const { l, row } of stocked) {
    if (l.placed) out.push(insertRow('lot_storage', { lot_id: lot(l), quantity: row.quantity, ...l.placed }));
  }
  sql(host, out.join('\n'));
}

// The host's LAN server started on a random loopback port and a token for the owner (user 1)
// named `name`, as a tablet would hold it: { port, token }. The port is below the range the system
// hands out to outgoing connections; one that another process holds all the same ("Porta …
// non disponibile") is given up for another.
export async function lanAccess(host, { name = 'tablet' } = {}) {
  let port;
  for (let tries = 1; ; tries++) {
    port = 20000 + Math.floor(Math.random() * 12000);
    try {
      await host.invoke('lan_server_start', { port });
      break;
    } catch (err) {
      if (tries >= 10 || !err.message.includes(`Porta ${port} non disponibile`)) throw err;
    }
  }
  const { token } = await host.invoke('lan_access_token_create', { userId: 1, name, daysValid: 1 });
  return { port, token };
}

// One request to the LAN API on 127.0.0.1:`port` with the bearer `token` (the server's
// certificate is its own); resolves with { status, body } as text.
export function lanRequest(port, method, path, token, body = '', type = 'application/json') {
  return new Promise((resolve, reject) => {
    const req = request({
      host: '127.0.0.1', port, method, path, rejectUnauthorized: false,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// The date `offset` days from today as YYYY-MM-DD (local time).
export function isoDay(offset = 0) {
  const d = new Date(Date.now() + offset * 86400000);
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

// The Italian form of a YYYY-MM-DD date as the pages show it (07/03/2026).
export function dmy(ymd) {
  const [y, m, d] = ymd.split('-');
  return `${d}/${m}/${y}`;
}

// The banner's backgrounds of a failure and of a success.
export const RED = 'rgb(160, 0, 10)';
export const GREEN = 'rgba(0, 90, 0, 0.6)';

// The banner's message text ('' without one).
export const bannerText = (page) => page.evaluate(() => document.querySelector('#message p')?.textContent ?? '');

// Waits until the banner says `text`, failing with the text it says instead; with `background`,
// the banner must have that colour too.
export async function expectBanner(page, text, background) {
  await page.waitForFunction((t) => document.querySelector('#message p')?.textContent === t, text)
    .catch(async () => assert.fail(`banner ${JSON.stringify(await bannerText(page))}, expected ${JSON.stringify(text)}`));
  if (background) assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('message')).backgroundColor), background);
}

// Waits until the banner says `text`, failing with the text it says instead.
export async function waitBanner(page, text) {
  await expectBanner(page, text);
}

// Clears the banner, so that a wait for a text the last action also showed waits for the next one.
export async function clearBanner(page) {
  await page.evaluate(() => document.getElementById('message').replaceChildren());
}

// The page's own translation of `key` with `vars`.
export async function tr(page, key, vars) {
  return page.evaluate(async ([k, v]) => (await import('/scripts/i18n.js')).t(k, v), [key, vars]);
}
