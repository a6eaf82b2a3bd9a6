// Shared set-up of the sales page tests: a kitchen with own lots and customers, the page opened and
// waited for, a sale's lines added, and the rows of the new sale and of ELENCO VENDITE.
import { openEntry } from './ui_support.mjs';
import { ownerHost, loggedInPage, sql, seedKitchen, KG, isoDay } from './page_support.mjs';

// A kitchen: kilograms, the owner company, two customers, Lasagne with the own lots L-LAS-1
// (12.5 kg) and L-LAS-2 (4 kg), Tiramisù with L-TIR-1 (6 kg).
export async function kitchenHost() {
  const host = await ownerHost({ loggedIn: false, company: null });
  const own = (uuid, number, food, days, stock) => ({ lot_uuid: uuid, supplier: 1, number, food, lot_type: 'internal',
    expiration_date: isoDay(days), status_id: 1, stock });
  seedKitchen(host, {
    units: [KG],
    companies: [{ company_type: 'internal', legal_name: 'Cucina Srl' }, { company_type: 'customer', legal_name: 'Bar Centrale' },
      { company_type: 'customer', legal_name: 'Trattoria Due' }],
    foods: [{ gtin: '8001', name: 'Lasagne', category_id: 1, producer: 1 }, { gtin: '8002', name: 'Tiramisù', category_id: 1, producer: 1 }],
    lots: [own('u1', 'L-LAS-1', 1, 20, 12.5), own('u2', 'L-LAS-2', 1, 30, 4), own('u3', 'L-TIR-1', 2, 10, 6)],
    movement: { movement_type: 'production_output' },
  });
  sql(host, "INSERT OR REPLACE INTO configurations (key, value) VALUES ('company_id', '1'), ('company_category', '3');");
  return host;
}

// Opens the page from the menu and waits until its choices are loaded.
export function salesPage(browser, host) {
  return loggedInPage(browser, host, async (page) => {
    await openEntry(page, 'sales');
    await page.waitForFunction(() => document.querySelectorAll('#saleChannels option').length > 1
      && document.querySelectorAll('#listOfCustomers option').length > 0
      && document.querySelectorAll('#listOfFoods option').length > 0
      && document.getElementById('newSale')?.style.display === 'block');
  });
}

export async function chooseFood(page, name, lots) {
  await page.fill('#foods', name);
  await page.waitForFunction((n) => document.querySelectorAll('#listOfFoodLots option').length === n, lots);
}

export async function addItem(page, food, lot, qty, lots = 1) {
  if (food !== null) await chooseFood(page, food, lots);
  await page.fill('#foodLots', lot);
  await page.fill('#foodQT', qty);
  await page.click('#addFoodToSale');
}

export const itemRows = (page) => page.$$eval('#saleFoodsTableBody tr', (rows) => rows.map((r) => ({
  cells: Array.from(r.cells).slice(0, 5).map((c) => c.textContent),
  data: { ...r.dataset },
})));

export const listRows = (page) => page.$$eval('#listOfSalesTableBody tr:not(.empty-state-row)', (rows) => rows.filter((r) => r.style.display !== 'none')
  .map((r) => Array.from(r.cells).slice(0, 5).map((c) => Array.from(c.childNodes).map((n) => n.textContent).join('\n'))));

// Opens ELENCO VENDITE and waits for the list drawn again with `count` rows.
export async function openList(page, count) {
  await page.evaluate(() => { for (const r of document.querySelectorAll('#listOfSalesTableBody tr:not(.empty-state-row)')) r.dataset.stale = '1'; });
  await page.click('.tab .tablinks[data-divToShow="listOfSales"]');
  await page.waitForFunction((n) => {
    const rows = document.querySelectorAll('#listOfSalesTableBody tr:not(.empty-state-row)');
    return rows.length === n && Array.from(rows).every((r) => !r.dataset.stale);
  }, count);
}
