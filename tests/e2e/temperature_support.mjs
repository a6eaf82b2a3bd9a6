// Shared set-up of the temperature page tests: the owner with an operator, storage units with
// placed lots, the page opened with its prints and banners recorded, its tabs, the rows of its
// tables and the print windows it opens.
import { newUser, openEntry } from './ui_support.mjs';
import { ownerHost, loggedInPage, recordPrints, recordBanners, sql, seedKitchen, KGX } from './page_support.mjs';

// The owner, the operator "anna" and the owner company.
export function workingHost() {
  return ownerHost({ users: [newUser('anna', 'Password-2', 'operator', 'Anna', 'Bianchi')] });
}

// Units: 1 "Frigo A" (0..4), 2 "Dispensa" (no limits), 3 "Frigo B" (0..4). Lots of supplier
// "Mulino Bianco" placed in Frigo A: L1 10 kg, L2 5 kg.
export function placedLots(host) {
  sql(host, `
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FA', 'Frigo A', 0, 4);
    INSERT INTO storage_units (code, name) VALUES ('DI', 'Dispensa');
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FB', 'Frigo B', 0, 4);`);
  const lot = (number, food, stock) => ({ number, food, supplier: 'Mulino Bianco', expiration_date: '2030-01-01', stock,
    placed: { storage_unit_id: 1, start_date: '2025-01-02 09:00:00' } });
  seedKitchen(host, {
    units: [KGX], unit: 'kgx',
    companies: [{ company_type: 'supplier', legal_name: 'Mulino Bianco' }],
    foods: [{ gtin: '800', name: 'Farina' }, { gtin: '801', name: 'Burro' }],
    lots: [lot('L1', 'Farina', 10), lot('L2', 'Burro', 5)],
    movement: { movement_date: '2025-01-01', origin_id: undefined },
  });
  const supplier = Number(sql(host, "SELECT id FROM companies WHERE legal_name = 'Mulino Bianco'"));
  // The placements of L1 and L2, written last and in that order.
  const last = Number(sql(host, 'SELECT MAX(id) FROM lot_storage'));
  return { supplier, lots: [last - 1, last] };
}

// The page logged in as `nick`, its print dialog recorded, not run, and every banner text recorded.
export function temperaturePage(browser, host, nick = 'titolare', password = 'Password-1') {
  return loggedInPage(browser, host, async (page) => {
    await reopen(page);
    await recordBanners(page);
  }, { before: recordPrints, nick, password });
}

export async function reopen(page) {
  // The entry is shown by the owner company's business category.
  await page.evaluate(async () => {
    const { FunctionManager } = await import('/scripts/function-manager.js');
    await FunctionManager.init();
    FunctionManager.loadMenu();
  });
  await openEntry(page, 'temperature');
  await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'NUOVA REGISTRAZIONE'
    && document.getElementById('checkOperator').value !== '');
}

export const rows = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (trs) =>
  trs.filter((r) => r.style.display !== 'none').map((r) => Array.from(r.cells).map((c) => c.textContent)));

export async function tab(page, name) {
  await page.click(`.tab .tablinks[data-divToShow="${name}"]`);
}

export async function popupOf(page, click) {
  const [popup] = await Promise.all([page.waitForEvent('popup'), click()]);
  popup.errors = [];
  popup.on('pageerror', (e) => popup.errors.push(e.message));
  await popup.waitForFunction(() => window.__printed === 1, null, { timeout: 20000 });
  return popup;
}
