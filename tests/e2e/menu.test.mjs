// The gastronomy page in Chromium on a real temporary database whose owner company is a
// restaurant (category 3, the only one whose menu shows the entry): menus with their dishes, the
// list and the detail window, purchase prices with the dish costs, production plans run whole or
// not at all.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot, checkDialog } from './ui_support.mjs';
import { sql, bannerText, expectBanner, clearBanner } from './page_support.mjs';
import { restaurant, reopen, menuPage, rows, firstRowCell, tab } from './menu_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function addItem(page, recipe, category, order, price) {
  await page.selectOption('#gastItemRecipe', { label: recipe });
  await page.selectOption('#gastItemCategory', { label: category });
  await page.fill('#gastItemOrder', order);
  await page.fill('#gastItemPrice', price);
  await page.click('#addMenuItem');
}

async function save(page, d) {
  const asked = d.seen.length;
  d.answer(true);
  await page.click('#gastMenuAddButton');
  return d.next(asked);
}

test('a menu is created, edited with its dishes, listed, shown, reactivated and deleted', async () => {
  const host = await restaurant();
  try {
    const { page, d } = await menuPage(browser, host);
    assert.equal(await page.textContent('#page_title'), 'GASTRONOMIA');
    assert.equal(await page.isVisible('#gastDishesSection'), false);
    assert.equal(await page.isVisible('#gastProductionSection'), false);
    assert.equal(await page.isVisible('#gastMenuItemsSection'), false);
    assert.equal(await page.textContent('#gastMenuAddButton'), 'AGGIUNGI');
    assert.deepEqual(await page.$$eval('#gastMenuType option', (o) => o.map((x) => [x.value, x.textContent])),
      [['carta', 'Carta'], ['fisso', 'Fisso'], ['degustazione', 'Degustazione'], ['stagionale', 'Stagionale'], ['evento', 'Evento']]);
    assert.equal(await page.getAttribute('#gastMenuName', 'maxlength'), '80');

    // Too short, trimmed: nothing is asked or sent.
    for (const name of ['P', '  P ']) {
      await clearBanner(page);
      await page.fill('#gastMenuName', name);
      await page.click('#gastMenuAddButton');
      await expectBanner(page, 'Inserisci un nome di almeno 2 caratteri');
    }
    assert.equal(d.seen.length, 0);

    // A new menu: the question, then saved without dishes; it stays open for its dishes.
    await page.fill('#gastMenuName', '  Pranzo ');
    await page.selectOption('#gastMenuType', 'fisso');
    await page.fill('#gastMenuValidFrom', '2026-03-01');
    await page.fill('#gastMenuDescription', 'Dal lunedì al venerdì');
    let asked = d.seen.length;
    d.answer(false);
    await page.click('#gastMenuAddButton');
    assert.equal(await d.next(asked), 'Vuoi salvare il menù?');
    assert.deepEqual(await host.invoke('get_menus'), []);
    assert.equal(await save(page, d), 'Vuoi salvare il menù?');
    await expectBanner(page, 'Menù salvato.');
    // The new menu stays open with its dishes part, usable at once: a dish added and saved.
    await page.waitForFunction(() => !document.getElementById('gastMenuItemsSection').hidden);
    assert.equal(await page.inputValue('#gastMenuName'), 'Pranzo');
    assert.equal(await page.inputValue('#gastMenuType'), 'fisso');
    assert.equal(await page.textContent('#gastMenuAddButton'), 'AGGIORNA');
    await addItem(page, 'Pizza', 'Pizze e focacce', '2', '4,5');
    await save(page, d);
    // The update empties the form (the banner says the same as before).
    await page.waitForFunction(() => document.getElementById('gastMenuName').value === '');
    await expectBanner(page, 'Menù salvato.');
    assert.equal(await page.inputValue('#gastMenuType'), 'carta');
    assert.equal(await page.isVisible('#gastMenuItemsSection'), false);
    const stored = await host.invoke('get_menus');
    assert.equal(stored.length, 1);
    assert.deepEqual(stored[0].items.map((i) => [i.recipe_name, i.menu_category_id, i.sort_order, i.portion_price]),
      [['Pizza', 5, 2, 4.5]]);
    // Emptied again, as the rest of this test expects it.
    await page.click('#gastMenusBody tr:not(.empty-state-row) td[title="EDIT"]');
    await page.click('#gastMenuItemsBody tr:last-child td:last-child');
    await save(page, d);
    await page.waitForFunction(() => document.getElementById('gastMenuName').value === '');
    await page.waitForFunction(() => document.querySelector('#gastMenusBody tr:not(.empty-state-row) td:nth-child(3)')?.textContent === '0');
    assert.deepEqual(await rows(page, 'gastMenusBody'),
      [['Pranzo', 'Fisso', '0', '01/03/2026 → —', 'Sì', 'Vedi', '', '']]);
    let [menu] = await host.invoke('get_menus');
    assert.equal(menu.name, 'Pranzo');
    assert.equal(menu.description, 'Dal lunedì al venerdì');
    assert.equal(menu.notes, null);
    assert.equal(menu.valid_to, null);

    // The detail of a menu without dishes.
    await page.click('#gastMenusBody tr:not(.empty-state-row) td:text-is("Vedi")');
    assert.equal(await page.isVisible('#gastMenuDetail'), true);
    assert.equal(await page.textContent('#gastMenuDetailBody .gast-detail-head'), 'Pranzo — Fisso');
    assert.equal(await page.textContent('#gastMenuDetailBody .gast-detail-validity'),
      'Validità: 01/03/2026 → —\nDal lunedì al venerdì');
    assert.equal(await page.textContent('#gastMenuDetailBody > p:last-child'), 'Nessuna portata nel menù');
    await page.click('#gastMenuDetailClose');
    assert.equal(await page.isVisible('#gastMenuDetail'), false);
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#gastMenuDetail', '#gastMenusBody tr td:text-is("Vedi")');

    // Edited: the dishes section opens; prices read the Italian way, an empty order is 0.
    await page.click('#gastMenusBody tr:not(.empty-state-row) td[title="EDIT"]');
    assert.equal(await page.isVisible('#gastMenuItemsSection'), true);
    assert.equal(await page.textContent('#gastMenuAddButton'), 'AGGIORNA');
    assert.equal(await page.inputValue('#gastMenuName'), 'Pranzo');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'gastMenuName');
    await page.click('#addMenuItem');
    await expectBanner(page, 'Seleziona una portata e una categoria');
    await addItem(page, 'Pizza', 'Pizze e focacce', '2', '4,5');
    assert.equal(await page.inputValue('#gastItemPrice'), '');
    await addItem(page, 'Focaccia', 'Antipasti', '', 'abc');
    await addItem(page, 'Sugo', 'Antipasti', '1', '0');
    await addItem(page, 'Sugo', 'Dolci', '3', '1');
    assert.deepEqual(await rows(page, 'gastMenuItemsBody'), [
      ['Pizze e focacce', 'Pizza', '2', '4,50 €', '✕'], ['Antipasti', 'Focaccia', '0', '—', '✕'],
      ['Antipasti', 'Sugo', '1', '—', '✕'], ['Dolci', 'Sugo', '3', '1,00 €', '✕'],
    ]);
    await page.click('#gastMenuItemsBody tr:last-child td:last-child');
    assert.equal((await rows(page, 'gastMenuItemsBody')).length, 3);
    await screenshot(page, 'menu-edit');
    await save(page, d);
    await expectBanner(page, 'Menù salvato.');
    assert.equal(await page.isVisible('#gastMenuItemsSection'), false);
    [menu] = await host.invoke('get_menus');
    assert.deepEqual(menu.items.map((i) => [i.recipe_name, i.menu_category_id, i.sort_order, i.portion_price, i.notes]),
      [['Focaccia', 1, 0, null, null], ['Sugo', 1, 1, null, null], ['Pizza', 5, 2, 4.5, null]]);
    await firstRowCell(page, 'gastMenusBody', 3, '3');
    assert.deepEqual((await rows(page, 'gastMenusBody'))[0].slice(0, 5), ['Pranzo', 'Fisso', '3', '01/03/2026 → —', 'Sì']);
    await page.click('#gastMenusBody tr:not(.empty-state-row) td:text-is("Vedi")');
    assert.deepEqual(await rows(page, 'gastMenuDetailBody tbody'), [
      ['Antipasti', 'Focaccia', '0', '—'], ['Antipasti', 'Sugo', '1', '—'], ['Pizze e focacce', 'Pizza', '2', '4,50 €'],
    ]);
    await screenshot(page, 'menu-detail');
    await page.click('#gastMenuDetailClose');

    // A refusal of the service is shown with its text; the form keeps its content.
    await page.click('#gastMenusBody tr:not(.empty-state-row) td[title="EDIT"]');
    await page.evaluate(() => {
      const s = document.getElementById('gastMenuType');
      s.append(new Option('Carta!', 'Carta'));
      s.value = 'Carta';
    });
    await save(page, d);
    await expectBanner(page, 'ERRORE: Tipo di menù non valido');
    assert.equal(await page.textContent('#gastMenuAddButton'), 'AGGIORNA');
    assert.equal((await rows(page, 'gastMenuItemsBody')).length, 3);

    // An inactive menu is made active again by saving it.
    await host.invoke('delete_menu', { menuId: menu.id });
    await reopen(page);
    await firstRowCell(page, 'gastMenusBody', 5, 'No');
    await page.click('#gastMenusBody tr:not(.empty-state-row) td[title="EDIT"]');
    await save(page, d);
    await expectBanner(page, 'Menù salvato.');
    await firstRowCell(page, 'gastMenusBody', 5, 'Sì');
    await screenshot(page, 'menu-list');

    // Deleted after its question.
    asked = d.seen.length;
    d.answer(false);
    await page.click('#gastMenusBody tr:not(.empty-state-row) td[title="DELETE"]');
    assert.equal(await d.next(asked), 'Vuoi eliminare il menù "Pranzo"?');
    assert.equal((await host.invoke('get_menus'))[0].active, 1);
    d.answer(true);
    await page.click('#gastMenusBody tr:not(.empty-state-row) td[title="DELETE"]');
    await expectBanner(page, 'Menù eliminato.');
    await firstRowCell(page, 'gastMenusBody', 5, 'No');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('purchase prices change the dish costs and margins, and a new dish opens the recipe form', async () => {
  const host = await restaurant();
  try {
    sql(host, "UPDATE recipe SET porzioni = 1, sale_price = 3 WHERE name = 'Focaccia'");
    const { page } = await menuPage(browser, host);
    await tab(page, 'gastDishesSection');
    assert.equal(await page.textContent('#page_title'), 'PORTATE');
    await page.waitForFunction(() => document.querySelectorAll('#gastDishesBody tr:not(.empty-state-row)').length === 3);
    assert.deepEqual(await rows(page, 'gastDishesBody'), [
      ['Focaccia', '—', '—', '1', '0,00 €', '0,00 €', '3,00 €', '3,00 €'],
      ['Pizza', 'Pizze e focacce', 'Al forno', '4', '0,00 €', '0,00 €', '9,00 €', '9,00 €'],
      ['Sugo', '—', '—', '1', '0,00 €', '0,00 €', '3,00 €', '3,00 €'],
    ]);
    const farina = '#gastFoodPricesBody tr:not(.empty-state-row):has(td:text-is("Farina"))';
    await page.fill(`${farina} input`, '14,5');
    await page.click(`${farina} button`);
    await expectBanner(page, 'Prezzo aggiornato.');
    await page.waitForFunction(() => document.querySelector('#gastDishesBody tr:not(.empty-state-row) td:nth-child(5)')?.textContent === '7,25 €');
    assert.equal((await host.invoke('get_foods')).find((f) => f.name === 'Farina').purchase_price, 14.5);
    const margins = () => page.$$eval('#gastDishesBody td.margin', (c) => c.map((x) => [x.textContent, getComputedStyle(x).color]));
    assert.deepEqual(await margins(), [
      ['-4,25 €', 'rgb(225, 87, 89)'], ['5,38 €', 'rgb(169, 182, 171)'], ['3,00 €', 'rgb(169, 182, 171)'],
    ]);
    await screenshot(page, 'menu-dishes');

    // Cleared by an empty, zero or unreadable entry.
    for (const typed of ['abc', '0', '']) {
      await page.fill(`${farina} input`, '2');
      await page.click(`${farina} button`);
      await page.waitForFunction(() => document.querySelector('#gastDishesBody tr:not(.empty-state-row) td:nth-child(5)')?.textContent === '1,00 €');
      await clearBanner(page);
      await page.fill(`${farina} input`, typed);
      await page.click(`${farina} button`);
      await expectBanner(page, 'Prezzo aggiornato.');
      await page.waitForFunction(() => document.querySelector('#gastDishesBody tr:not(.empty-state-row) td:nth-child(5)')?.textContent === '0,00 €');
      assert.equal((await host.invoke('get_foods')).find((f) => f.name === 'Farina').purchase_price, null, typed);
    }

    await page.click('#newDishButton');
    await page.waitForFunction(() => document.getElementById('newRecipeForm')?.style.display === 'block');
    assert.equal(await page.textContent('#page_title'), 'NUOVA RICETTA');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('a plan of dishes is produced whole, and a plan whose second dish fails produces nothing and stays', async () => {
  const host = await restaurant();
  try {
    const { page, d } = await menuPage(browser, host);
    await tab(page, 'gastProductionSection');
    assert.equal(await page.textContent('#page_title'), 'PRODUZIONE');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'gastProdRecipe');
    assert.equal(await page.textContent('.gast-tips'),
      'TIPS: Definisci un piano di produzione (più portate) e poi esegui "PRODUCI TUTTE". Ogni portata genera il proprio lotto con quantità scelta.');
    await page.click('#executePlan');
    await expectBanner(page, 'Aggiungi almeno una portata al piano');
    await page.click('#addPlanItem');
    await expectBanner(page, 'Seleziona una portata');
    await page.selectOption('#gastProdRecipe', { label: 'Pizza' });
    for (const qty of ['', '0', '-1']) {
      await clearBanner(page);
      await page.fill('#gastProdQty', qty);
      await page.click('#addPlanItem');
      await expectBanner(page, 'Inserisci una quantità valida');
    }
    await page.fill('#gastProdQty', '2');
    await page.fill('#gastProdExpiry', '2031-12-31');
    await page.click('#addPlanItem');
    assert.equal(await page.inputValue('#gastProdQty'), '');
    await page.selectOption('#gastProdRecipe', { label: 'Focaccia' });
    await page.selectOption('#gastProdType', 'semilavorato');
    await page.fill('#gastProdQty', '1.5');
    await page.click('#addPlanItem');
    assert.deepEqual(await rows(page, 'gastPlanBody'),
      [['Pizza', 'Alimento', '2,00', '31/12/2031', ''], ['Focaccia', 'Semilavorato', '1,50', '—', '']]);
    await screenshot(page, 'menu-plan');

    let asked = d.seen.length;
    d.answer(true);
    await page.click('#executePlan');
    assert.equal(await d.next(asked), 'Eseguire la produzione di 2 portata/e?');
    await expectBanner(page, 'Prodotte 2 portate.');
    assert.deepEqual(await rows(page, 'gastPlanBody'), []);
    await page.waitForFunction(() => document.querySelectorAll('#gastHistoryBody tr:not(.empty-state-row)').length === 2);
    const history = await rows(page, 'gastHistoryBody');
    assert.deepEqual(history.map((r) => [r[2], r[4], r[5]]).sort(),
      [['Focaccia', '1,50 kg', '—'], ['Pizza', '2,00 kg', '31/12/2031']]);
    assert.deepEqual((await rows(page, 'gastStockBody')).map((r) => [r[0], r[1], r[2], r[3], r[4]]), [
      ['Focaccia', 'Semilavorato', '1,50 kg', '1', '—'], ['Pizza', 'Alimento', '2,00 kg', '1', '31/12/2031'],
    ]);
    await screenshot(page, 'menu-production');

    // Sugo needs 2 kg of Pomodoro per unit and there is 1: the plan fails at its second dish.
    await page.selectOption('#gastProdType', 'alimento');
    await page.selectOption('#gastProdRecipe', { label: 'Pizza' });
    await page.fill('#gastProdQty', '1');
    await page.click('#addPlanItem');
    await page.selectOption('#gastProdRecipe', { label: 'Sugo' });
    await page.fill('#gastProdQty', '1');
    await page.click('#addPlanItem');
    asked = d.seen.length;
    d.answer(true);
    await page.click('#executePlan');
    assert.equal(await d.next(asked), 'Eseguire la produzione di 2 portata/e?');
    await page.waitForFunction(() => document.querySelector('#message p')?.textContent.startsWith('ERRORE: '));
    assert.match(await bannerText(page), /^ERRORE: Fabbisogno non coperto per 'Pomodoro'/);
    assert.equal((await rows(page, 'gastPlanBody')).length, 2);
    assert.equal(sql(host, 'SELECT COUNT(*) FROM production_batches'), '2');
    assert.equal((await rows(page, 'gastHistoryBody')).length, 2);
    assert.equal(sql(host, "SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'production_input'"), '2');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
