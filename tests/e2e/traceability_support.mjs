// Shared set-up of the traceability page tests: a kitchen of lots made into one another and sold,
// the page opened and waited for with the commands it calls recorded, the supplier picker, and the
// rows of the result tables.
import { openEntry } from './ui_support.mjs';
import { ownerHost, loggedInPage, sql, seedKitchen, KG } from './page_support.mjs';

// A kitchen: Farina lot F-1 from Mulino made into the semi-finished S-IMP, which went into
// L-PANE (sold twice) and, with F-1 again, into L-FOC (made by a company without a name);
// L-OLD, made from F-1 too, is quarantined. Caseificio supplied C-1, used nowhere.
export async function kitchenHost() {
  const host = await ownerHost({ loggedIn: false, company: null });
  const company = ([id, type, name]) => ({ id, company_type: type, legal_name: name });
  const food = ([id, gtin, name, producer]) => ({ id, gtin, name, producer, category_id: 1 });
  const lot = ([id, supplier, number, food, type, made, expiry, status]) => ({ id, lot_uuid: `u${id}`, supplier, number, food,
    lot_type: type, production_date: made, expiration_date: expiry, status_id: status });
  seedKitchen(host, {
    units: [KG],
    companies: [[1, 'internal', 'Cucina Srl'], [2, 'supplier', 'Mulino'], [3, 'supplier', 'Caseificio'], [4, 'customer', 'Bar Centrale'],
      [5, 'customer', 'Trattoria Due'], [6, 'internal', '']].map(company),
    foods: [[1, '8001', 'Farina', 2], [2, '8002', 'Impasto', 1], [3, '8003', 'Pane', 1], [4, '8004', 'Focaccia', 1],
      [5, '8005', 'Mozzarella', 3]].map(food),
    lots: [
      [1, 2, 'F-1', 1, 'incoming', '2026-01-02', '2026-06-01', 1],
      [2, 1, 'S-IMP', 2, 'internal', '2026-01-03', '2026-01-05', 1],
      [3, 1, 'L-PANE', 3, 'internal', '2026-01-04', '2026-01-08', 1],
      [4, 6, 'L-FOC', 4, 'internal', '2026-01-04', '', 1],
      [5, 1, 'L-OLD', 3, 'internal', '2026-01-03', '2026-01-06', 2],
      [6, 3, 'C-1', 5, 'incoming', '2026-01-01', '2026-01-20', 1],
      [7, 2, 'F-2', 1, 'incoming', '2026-01-01', '2026-06-01', 1]].map(lot),
  });
  sql(host, `INSERT OR REPLACE INTO configurations (key, value) VALUES ('company_id', '1'), ('company_category', '3');
    INSERT INTO production_batches (id, batch_code, output_lot_id, production_date) VALUES
      (1, 'P1', 2, '2026-01-03'), (2, 'P2', 3, '2026-01-04'), (3, 'P3', 4, '2026-01-04'), (4, 'P4', 5, '2026-01-03');
    INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES
      (1, 1, 5), (2, 2, 3), (3, 2, 1), (3, 1, 1), (4, 1, 1);
    INSERT INTO sales (id, customer_id, document_number, sale_date) VALUES (1, 4, 'FT 1', '2026-01-05'), (2, 5, NULL, '2026-01-06');
    INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, 3, 2), (2, 3, 1.5);`);
  return host;
}

// The commands the page calls, in order.
export function calls(page) {
  const list = [];
  page.on('request', (r) => {
    const m = /\/invoke\/([A-Za-z_.]+)$/.exec(new URL(r.url()).pathname);
    if (m && r.method() === 'POST') list.push(m[1]);
  });
  return list;
}

export async function tracePage(browser, host, { suppliers = 2, ownLots = 4 } = {}) {
  let called;
  const { page, d } = await loggedInPage(browser, host, async (p) => {
    await openEntry(p, 'traceability');
    await p.waitForFunction(([s, o]) => document.querySelectorAll('#listOfProducers option').length === s
      && document.querySelectorAll('#listOfYourFoodLots option').length === o, [suppliers, ownLots]);
  }, { before: (p) => { called = calls(p); } });
  return { page, d, called };
}

export async function chooseSupplier(page, name, lots) {
  await page.fill('#producers', name);
  await page.dispatchEvent('#producers', 'change');
  await page.waitForFunction((n) => document.querySelectorAll('#listOfFoodLots option').length === n, lots);
}

// The rows of a result table: each row's cells as text; a checkbox cell as 'on', 'off',
// 'disabled' or '' (none), a badge as its label and colour.
export const tableRows = (page, container) => page.$$eval(`#${container} tbody tr`, (rows) => rows.map((r) => {
  if (r.classList.contains('sales-row')) return { sales: r.cells[0].textContent, span: r.cells[0].colSpan };
  return {
    root: r.classList.contains('root-row'),
    cells: Array.from(r.cells).map((c) => {
      const box = c.querySelector('input[type=checkbox]');
      if (c.classList.contains('check-cell')) return box ? (box.disabled ? 'disabled' : (box.checked ? 'on' : 'off')) : '';
      const badge = c.querySelector('.status-badge');
      if (badge) return `${badge.textContent}|${getComputedStyle(badge).backgroundColor}`;
      return c.textContent;
    }),
  };
}));
