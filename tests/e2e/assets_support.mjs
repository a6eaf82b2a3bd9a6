// The assets page's test fixture, shared by its test files: the hosts, the page opened afresh, the tab,
// banner and row helpers.
import { before, after } from 'node:test';
import { launchBrowser, newUser, openEntry } from './ui_support.mjs';
import { ownerCompany, ownerHost, loggedInPage, expectBanner as bannerShown, clearBanner } from './page_support.mjs';

let browser;
// A browser for the test file that calls it.
export function useAssets() {
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
}
export const TITLE = 'REPARTI, ATTREZZATURE E CONSERVAZIONE';

// The owner, the operator "operatore" (Anna Bianchi) and the owner company.
export function userHost() {
  return ownerHost({
    users: [newUser('operatore', 'Operatore-1', 'operator', 'Anna', 'Bianchi')],
    company: ownerCompany({ legal_name: 'Trattoria Bassi', city: 'Modena' }),
  });
}

// Opens the page (again) and waits for its loading to end: the header title is set last.
export async function reopen(page) {
  await openEntry(page, 'assets');
  await page.waitForFunction((t) => document.getElementById('page_title')?.textContent === t, TITLE);
}

// The page logged in, in the browser of useAssets (or in `inBrowser`).
export function assetsPage(host, inBrowser = browser) {
  return loggedInPage(inBrowser, host, reopen);
}

export async function tab(page, section) {
  await page.click(`.tab .tablinks[data-divToShow="${section}"]`);
  await page.waitForFunction((s) => document.getElementById(s).style.display === 'block', section);
}

// Waits for the banner's text, then clears the banner.
export async function expectBanner(page, text) {
  await bannerShown(page, text);
  await clearBanner(page);
}

// The rows of a list (an empty list shows one row that says so, which holds no record).
export const rows = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (trs) =>
  trs.map((tr) => Array.from(tr.cells).slice(0, -2).map((c) => c.textContent)));

export const options = (page, id) => page.$$eval(`#${id} option`, (os) => os.map((o) => o.textContent));

export async function rowAction(page, body, text, action) {
  await page.click(`#${body} tr:has(td:text-is(${JSON.stringify(text)})) td[title="${action}"]`);
}

// Waits until the list body has `n` rows.
export async function rowCount(page, body, n) {
  await page.waitForFunction(([b, c]) => document.querySelectorAll(`#${b} tr:not(.empty-state-row)`).length === c, [body, n]);
}





// Two equipment items (the second switched off later) and two storage units.
export async function kitchen(host) {
  await host.invoke('create_equipment', { equipment: { code: 'F1', name: 'Forno', equipment_type: 'oven',
    department_id: null, brand: null, model: null, serial_number: null, location: null, purchase_date: null,
    maintenance_interval_days: null, notes: null } });
  await host.invoke('create_equipment', { equipment: { code: 'AF', name: 'Affettatrice', equipment_type: 'slicer',
    department_id: null, brand: null, model: null, serial_number: null, location: null, purchase_date: null,
    maintenance_interval_days: null, notes: null } });
  const type = await host.invoke('create_storage_type', { data: { name: 'Frigorifero' } });
  for (const [code, name] of [['FR1', 'Frigo uno'], ['FR2', 'Frigo due']]) {
    await host.invoke('save_storage_unit', { data: { id: 0, code, name, room_location: null, min_temperature: 0,
      max_temperature: 4, storage_types: [type.id], created_by: 1 } });
  }
  const equipment = await host.invoke('get_equipment');
  const units = await host.invoke('get_storage_units');
  const users = await host.invoke('get_users');
  return {
    forno: equipment.find((e) => e.code === 'F1').id,
    affettatrice: equipment.find((e) => e.code === 'AF').id,
    fr1: units.find((u) => u.code === 'FR1').id,
    fr2: units.find((u) => u.code === 'FR2').id,
    anna: users.find((u) => u.nick_name === 'operatore').id,
  };
}




// ------------------------------------------------------------------ sanitization


export async function issueTypeIds(host) {
  const category = await host.invoke('create_issue_category', { category: { code: 'IG', name: 'Igiene', description: null } });
  const ids = [];
  for (const name of ['Residui di sporco', 'Prodotto esaurito']) {
    const made = await host.invoke('create_issue_type', { issueType: { issue_category_id: category.id, code: name.slice(0, 3).toUpperCase(),
      name, description: null, severity_default: null } });
    ids.push(made.id);
  }
  return ids;
}

export async function addIssue(page, type, description, action, resolved) {
  await page.click('#logSanAddIssue');
  const row = page.locator('#logSanIssuesContainer .issue-row').last();
  if (type) await row.locator('.issue-type').selectOption({ label: type });
  if (description) await row.locator('.issue-description').fill(description);
  if (action) await row.locator('.issue-action').fill(action);
  if (resolved) await row.locator('.issue-resolved').check();
}
