// Shared set-up of the menu page tests: a restaurant with stock and recipes, the page opened and
// waited for, its tabs and the rows of its tables.
import { openEntry } from './ui_support.mjs';
import { ownerCompany, ownerHost, loggedInPage, sql, seedKitchen, KG } from './page_support.mjs';

// A restaurant: kilograms, a supplier, Farina (10 kg) and Pomodoro (1 kg) in stock, and three
// recipes: Pizza (1 of Farina, 4 servings, sold at 9), Focaccia (0.5 of Farina) and Sugo
// (2 of Pomodoro: one unit is all the stock allows).
export async function restaurant() {
  const host = await ownerHost({ company: ownerCompany({ legal_name: 'Trattoria Rossi', company_category: '3' }) });
  const lot = (n, name, stock) => ({ lot_uuid: `u-${n}`, number: `LF${n}`, food: name, supplier: 'Mulino',
    expiration_date: '2099-01-01', status_id: 1, stock });
  seedKitchen(host, {
    units: [KG],
    companies: [{ company_type: 'supplier', legal_name: 'Mulino' }],
    foods: [{ gtin: '8001', name: 'Farina', category_id: 1, producer: 'Mulino' },
      { gtin: '8002', name: 'Pomodoro', category_id: 1, producer: 'Mulino' }],
    lots: [lot(1, 'Farina', 10), lot(2, 'Pomodoro', 1)],
  });
  sql(host, `INSERT INTO recipe (identifier, name, gtin, default_unit_of_measure_id, porzioni, sale_price, categoria_menu_id, tecnica_cottura_id)
      VALUES ('R1', 'Pizza', '', 1, 4, 9, 5, 1), ('R2', 'Focaccia', '', 1, NULL, NULL, NULL, NULL), ('R3', 'Sugo', '', 1, 1, 3, 99, NULL);
    INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES
      ((SELECT id FROM recipe WHERE name = 'Pizza'), (SELECT id FROM foods WHERE name = 'Farina'), 1),
      ((SELECT id FROM recipe WHERE name = 'Focaccia'), (SELECT id FROM foods WHERE name = 'Farina'), 0.5),
      ((SELECT id FROM recipe WHERE name = 'Sugo'), (SELECT id FROM foods WHERE name = 'Pomodoro'), 2);`);
  return host;
}

// Opens the page from its menu entry and waits until its start has loaded everything.
export async function reopen(page) {
  await openEntry(page, 'menu');
  await page.waitForFunction(() => document.getElementById('gastMenusSection')?.style.display === 'block'
    && document.querySelectorAll('#gastProdRecipe option').length > 1);
}

export function menuPage(browser, host) {
  return loggedInPage(browser, host, async (page) => {
    await page.waitForSelector('#navbar button[data-page="menu"]', { state: 'visible' });
    await reopen(page);
  });
}

export const rows = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (trs) => trs.map((tr) =>
  Array.from(tr.querySelectorAll('td')).map((td) => td.textContent)));

// Waits until a cell of the first row of a table body holds `text`.
export async function firstRowCell(page, body, column, text) {
  await page.waitForFunction(([b, c, t]) => document.querySelector(`#${b} tr td:nth-child(${c})`)?.textContent === t,
    [body, column, text]);
}

export async function tab(page, section) {
  await page.click(`.tab .tablinks[data-divToShow="${section}"]`);
}
