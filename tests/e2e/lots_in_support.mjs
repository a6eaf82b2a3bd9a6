// The goods-receiving page's test fixture, shared by its test files: a logged-in owner with the
// companies, issue categories and storage units a delivery needs, the page opened afresh, and the
// form, tab and list helpers.
import { before, after } from 'node:test';
import { join } from 'node:path';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { launchBrowser, openEntry } from './ui_support.mjs';
import {
  ownerHost, loggedInPage, recordPrints, recordBanners, sql, isoDay, waitBanner,
} from './page_support.mjs';

let browser;
let files;
// A browser and a folder of files for the test file that calls it.
export function useLotsIn() {
  before(async () => {
    browser = await launchBrowser();
    files = mkdtempSync(join(tmpdir(), 'mirelva-lots-in-'));
  });
  after(async () => {
    await browser?.close();
    if (files) rmSync(files, { recursive: true, force: true });
  });
}
export const tmpFiles = () => files;

export const TODAY = isoDay();
export const YESTERDAY = isoDay(-1);

export const num = (host, text) => Number(sql(host, text));

// The owner logged in, the owner company (ice cream, so the temperature fields show), the
// shipped units of measure, companies of each kind, an issue category with two types and two storage units.
export async function workingHost() {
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

export function lotsInPage(host) {
  return loggedInPage(browser, host, async (page) => {
    await reopen(page);
    await recordBanners(page);
  }, { before: recordPrints, acceptAlerts: true });
}

// Loads the page afresh (its state starts from nothing).
export async function reopen(page) {
  await openEntry(page, 'lots-in');
  await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'NUOVO ACQUISTO'
    && document.getElementById('operatorName')?.value !== '');
}

// A tab shown, with its list read when it is the first opening (the section is busy meanwhile).
export async function openTab(page, name) {
  await page.click(`.tablinks[data-divToShow="${name}"]`);
  await page.waitForFunction((n) => document.getElementById(n).style.display === 'block'
    && !document.getElementById(n).hasAttribute('aria-busy'), name);
}

// A delivery saved: its banner, then the page reloads its lists and ends by focusing the carrier
// field; the next delivery is typed only then, so that nothing of the reload meets it.
export async function waitSaved(page) {
  await waitBanner(page, 'I dati sono stati salvati correttamente');
  await page.waitForFunction(() => document.activeElement?.id === 'carrierName');
}

export const rows = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (trs) =>
  trs.filter((r) => r.style.display !== 'none').map((r) => Array.from(r.cells).map((c) => c.textContent)));

export async function waitFor(predicate, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The document part of the form.
export async function fillDocument(page, { carrier = 'Trasporti Veloci', supplier = 'Mulino Bianco', ddtDate = YESTERDAY, ddtNumber = 'DDT-77' } = {}) {
  await page.fill('#carrierName', carrier);
  await page.fill('#supplierName', supplier);
  await page.fill('#ddtDate', ddtDate);
  await page.fill('#ddtNumber', ddtNumber);
}

// One lot line through the form; `barcode` is typed and ended with Enter as a scanner does.
export async function addLine(page, host, { barcode, name, quantity, lot, producer = 'Caseificio Verdi', origin = 'Italia', expiry = '2030-06-30', allergen }) {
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

export function block(page, gtin) {
  return page.locator(`#controlBlocks .control-block[data-gtin="${gtin}"]`);
}

export async function nonCompliant(page, gtin, text, { category, type, reason } = {}) {
  const b = block(page, gtin);
  await b.locator('input.nc').fill(text);
  await b.locator('input.nc').dispatchEvent('change');
  if (category !== undefined) await b.locator('select.issue-category').selectOption(String(category));
  if (type !== undefined) await b.locator('select.issue-type').selectOption(String(type));
  if (reason !== undefined) await b.locator('textarea.issue-reason').fill(reason);
}

// The stock of every received lot: the signed sum of its movements.
export function stocks(host) {
  return sql(host, `SELECT l.number || ':' || printf('%.2f', COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming','return','adjustment')
      THEN m.quantity ELSE -m.quantity END), 0)) FROM lots l LEFT JOIN inventory_movements m ON m.lot_id = l.id
      WHERE l.lot_type = 'incoming' GROUP BY l.id ORDER BY l.number`);
}


// Received lots written straight into the database: [number, food gtin, quantities of its
// incoming movements]. Each call is a new lot, so a number given twice is one group of two lots.
export function receivedLots(host, lots) {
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

export const storageLine = (page, lot) => page.locator('#storageTableBody tr:not(.empty-state-row)', { has: page.locator('td:first-child', { hasText: new RegExp(`^${lot}$`) }) });

export async function editGroup(page, lot) {
  await storageLine(page, lot).locator('td[title="EDIT"]').click();
  await page.waitForFunction((n) => !document.getElementById('placementEditor').hidden
    && document.getElementById('placementLotNumber').textContent === n, lot);
}

export async function place(page, unit, quantity) {
  await page.selectOption('#placementUnit', unit);
  await page.fill('#placementQuantity', quantity);
  await page.click('#placementAdd');
}

export const editorRows = (page) => page.$$eval('#placementTableBody tr', (trs) => trs.map((r) => [r.cells[1].textContent, r.cells[2].textContent]));







// A delivery received through the command, as the page would send it: one accepted line per
// [lot number, gtin, food name, quantity].
export async function receive(host, lines, ddtNumber = 'DDT-1') {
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


export const purchaseRow = (page, lot) => page.locator('#purchasesTableBody tr:not(.empty-state-row)', { has: page.locator('td', { hasText: new RegExp(`^${lot}$`) }) });
