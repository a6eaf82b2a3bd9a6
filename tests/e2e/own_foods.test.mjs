// The own-foods page in Chromium on a real temporary database: the start without an owner
// company, the recipe form with its refusals, allergen chips, zeros and process groups, the
// recipe list with editing, deletion, filter and print, and tabs opened from other pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, screenshot, login, openEntry } from './ui_support.mjs';
import { ownerHost, sql, isoDay, bannerText, expectBanner, clearBanner } from './page_support.mjs';
import { pantry, pick, ownFoodsPage, reopen } from './own_foods_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function addComponent(page, name, qty) {
  await pick(page, name);
  await page.fill('#selectedIngredientQt', qty);
  await page.click('#addIngredientBtn');
}

const chipTexts = (page) => page.$$eval('#recipe_added_allergens .allergen-chip', (cs) =>
  cs.map((c) => c.firstElementChild.textContent));

test('without an owner company the page shows only the notice and no tab works', async () => {
  const host = await ownerHost({ company: null });
  try {
    const page = await openPage(browser, host.url);
    page.on('console', () => {});
    await login(page);
    // An owner without a company is sent to the first configuration (login() waits for it).
    assert.equal(await page.evaluate(() => document.documentElement.dataset.pageReady), 'configurations');
    await openEntry(page, 'own-foods', () => page.evaluate(() =>
      import('./scripts/page-loader.js').then((m) => { m.openPage('own-foods'); })));
    await expectBanner(page, "Per usare la produzione interna inserire prima i dati dell'azienda in CONFIGURAZIONI.");
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('message')).backgroundColor), 'rgba(255, 115, 0, 0.5)');
    await page.click('.tab .tablinks[data-divToShow="recipesList"]');
    assert.equal(await page.isVisible('#recipesList'), false);
    assert.equal(await page.isVisible('#newRecipeForm'), false);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#recipeUm option').length), 0);
    await screenshot(page, 'own-foods-no-company');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('a recipe is composed, refused in order, saved with its chips and zeros, edited and listed', async () => {
  const host = await ownerHost();
  try {
    pantry(host);
    const { page, d } = await ownFoodsPage(browser, host);
    assert.equal(await page.title(), 'MIRELVA | Tracciabilità Alimentare | PRODUZIONE INTERNA');
    assert.match(await page.inputValue('#recipeGtin'), /^R\d{14}$/);
    const gtin = await page.inputValue('#recipeGtin');
    assert.deepEqual(await page.$$eval('#ingredientsTableBody tr:not(.empty-state-row) td:nth-child(4)', (c) => c.map((x) => x.textContent)),
      [isoDay(30).split('-').reverse().join('/'), isoDay(30).split('-').reverse().join('/'), 'SCADUTO']);

    // Refusals of adding, in order.
    await page.click('#addIngredientBtn');
    await expectBanner(page, 'Selezionare un ingrediente dalla tabella.');
    await pick(page, 'Panna');
    await expectBanner(page, "L'alimento Panna è scaduto e non può essere usato.");
    await page.click('#ingredientsBox');
    assert.equal(await page.isVisible('#ingredientsTableBody tr:not(.empty-state-row):has(td:text-is("Panna"))'), false);
    await page.click('#ingredientsBox');
    await pick(page, 'Farina');
    assert.equal(await page.textContent('#selectedIngredientAvail'), 'Disponibile in magazzino: 10,00 kg');
    assert.equal(await page.inputValue('#selectedIngredientName'), 'Farina [kg]');
    for (const [qty, text] of [['', 'Inserire una quantità valida, maggiore di zero.'],
      ['0', 'Inserire una quantità valida, maggiore di zero.'],
      ['12', 'Quantità richiesta 12,00 kg superiore alla disponibilità di 10,00 kg.']]) {
      await clearBanner(page);
      await page.fill('#selectedIngredientQt', qty);
      await page.click('#addIngredientBtn');
      await expectBanner(page, text);
    }
    await page.fill('#selectedIngredientQt', '');
    await page.type('#selectedIngredientQt', '2.5');
    assert.equal(await page.inputValue('#selectedIngredientQt'), '2,5');
    await page.press('#selectedIngredientQt', 'Enter');
    await clearBanner(page);
    await addComponent(page, 'Farina', '1');
    await expectBanner(page, 'Ingrediente già presente nella ricetta.');
    assert.deepEqual(await chipTexts(page), ['Glutineda: Farina']);

    // A chip added by hand survives a change of the composition.
    await page.fill('#foodAllergens', 'Uova');
    await page.waitForFunction(() => document.querySelectorAll('#recipe_added_allergens .allergen-chip').length === 2);
    await page.fill('#foodAllergens', 'Uova');
    await expectBanner(page, 'Allergene già presente.');
    await addComponent(page, 'Latte', '1');
    assert.deepEqual(await chipTexts(page), ['Glutineda: Farina', 'Latteda: Latte', 'Uova']);
    assert.equal(await page.textContent('#recipeAllergensInfo'), 'Allergeni auto-rilevati dagli ingredienti: Glutine, Latte');
    await screenshot(page, 'own-foods-new-recipe');

    // Refusals of saving, in order.
    await page.click('#saveRecipeBtn');
    await expectBanner(page, 'Inserire il nome della ricetta.');
    await page.fill('#recipeName', 'Gelato fiordilatte');
    await page.click('#saveRecipeBtn');
    await expectBanner(page, "Scegliere l'unità di misura della ricetta.");
    await page.selectOption('#recipeUm', { label: 'Chilogrammo (kg)' });
    await page.fill('#recipeShelfLife', '0');
    await page.fill('#recipeStorageMinTemp', '0');
    await page.fill('#recipeStorageMaxTemp', '4.5');
    await page.fill('#ppMaturazioneOre', '0');
    await page.fill('#ppPastorizzazioneCelsius', '85');
    const asked = d.seen.length;
    await page.click('#saveRecipeBtn');
    assert.equal(await d.next(asked), 'Salvare la ricetta?');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#recipesTableBody tr:not(.empty-state-row)').length), 0);
    d.answer(true);
    await page.click('#saveRecipeBtn');
    await expectBanner(page, 'Ricetta creata.');
    let [saved] = await host.invoke('get_recipes');
    assert.equal(saved.gtin, gtin);
    assert.equal(saved.shelf_life_days, 0);
    assert.equal(saved.storage_min_temp, 0);
    assert.equal(saved.storage_max_temp, 4.5);
    assert.equal(saved.process_params.maturazione_ore, 0);
    assert.equal(saved.process_params.pastorizzazione_celsius, 85);
    assert.deepEqual(saved.allergens.map((a) => a.name).sort(), ['Glutine', 'Latte', 'Uova']);
    // The emptied form offers a fresh identifier for the next recipe.
    assert.match(await page.inputValue('#recipeGtin'), /^R\d{14}$/);
    assert.notEqual(await page.inputValue('#recipeGtin'), gtin);
    assert.equal(await page.isVisible('#cancelRecipeEdit'), false);

    // An empty composition is refused after name and unit.
    await page.fill('#recipeName', 'Vuota');
    await page.selectOption('#recipeUm', { label: 'Chilogrammo (kg)' });
    await page.click('#saveRecipeBtn');
    await expectBanner(page, 'Aggiungere almeno un ingrediente.');

    // The list and its editing: zeros come back as "0", the hand-added chip stays.
    await page.click('.tab .tablinks[data-divToShow="recipesList"]');
    assert.equal(await page.textContent('#page_title'), 'ELENCO RICETTE');
    const row = await page.$$eval('#recipesTableBody tr:not(.empty-state-row) td', (c) => c.slice(0, 5).map((x) => x.innerText));
    assert.deepEqual(row, ['Gelato fiordilatte', gtin, 'kg', 'Farina [2,50 kg]\nLatte [1,00 kg]', 'Glutine, Latte, Uova']);
    await screenshot(page, 'own-foods-recipe-list');
    await page.click('#recipesTableBody tr:not(.empty-state-row) td[title="EDIT"]');
    await expectBanner(page, 'Modifica della ricetta Gelato fiordilatte.');
    assert.equal(await page.textContent('#page_title'), 'NUOVA RICETTA');
    assert.deepEqual(await Promise.all(['#recipeShelfLife', '#recipeStorageMinTemp', '#recipeStorageMaxTemp',
      '#ppMaturazioneOre', '#ppPastorizzazioneCelsius'].map((s) => page.inputValue(s))), ['0', '0', '4,5', '0', '85']);
    assert.deepEqual(await chipTexts(page), ['Glutineda: Farina', 'Latteda: Latte', 'Uova']);
    assert.equal(await page.isVisible('#cancelRecipeEdit'), true);
    await page.click('#compositionTableBody tr:has(td:text-is("Latte")) td[title="DELETE"]');
    assert.deepEqual(await chipTexts(page), ['Glutineda: Farina', 'Uova']);
    await page.fill('#recipeName', 'Gelato bianco');
    d.answer(true);
    await page.click('#saveRecipeBtn');
    await expectBanner(page, 'Ricetta aggiornata.');
    [saved] = await host.invoke('get_recipes');
    assert.equal(saved.name, 'Gelato bianco');
    assert.deepEqual(saved.allergens.map((a) => a.name).sort(), ['Glutine', 'Uova']);
    assert.equal(saved.storage_min_temp, 0);

    // Filter and print view.
    await page.click('.tab .tablinks[data-divToShow="recipesList"]');
    await page.fill('#recipesSearch', 'zzz');
    assert.equal(await page.isVisible('#recipesTableBody tr:not(.empty-state-row)'), false);
    await page.fill('#recipesSearch', 'BIANCO');
    assert.equal(await page.isVisible('#recipesTableBody tr:not(.empty-state-row)'), true);
    await page.evaluate(() => { window.print = () => {}; if (window.mirelva) window.mirelva.print = () => {}; });
    await page.click('#recipesPrintBtn');
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.textContent('#ownFoodsPrintFooter'), 'RICETTE PRODUZIONE INTERNA');
    assert.equal(await page.isVisible('.print-header'), true);
    assert.equal(await page.isVisible('#recipesTableBody td[title="EDIT"]'), false);
    await screenshot(page, 'own-foods-recipe-print');
    await page.emulateMedia({ media: 'screen' });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('every new recipe saved in one visit gets its own identifier', async () => {
  const host = await ownerHost();
  try {
    pantry(host);
    const { page, d } = await ownFoodsPage(browser, host);
    // Three recipes saved one after the other without leaving the page (within the same second
    // at times): each keeps the identifier the form offered, and no two are the same.
    const offered = [];
    for (const name of ['Pane', 'Focaccia', 'Grissini']) {
      offered.push(await page.inputValue('#recipeGtin'));
      await page.fill('#recipeName', name);
      await page.selectOption('#recipeUm', { label: 'Chilogrammo (kg)' });
      await addComponent(page, 'Farina', '1');
      d.answer(true);
      await page.click('#saveRecipeBtn');
      await expectBanner(page, 'Ricetta creata.');
      await clearBanner(page);
    }
    for (const gtin of offered) assert.match(gtin, /^R\d{14}$/);
    assert.equal(new Set(offered).size, 3, JSON.stringify(offered));
    const stored = await host.invoke('get_recipes');
    assert.deepEqual(stored.map((r) => [r.name, r.gtin]).sort(),
      [['Focaccia', offered[1]], ['Grissini', offered[2]], ['Pane', offered[0]]]);
    assert.ok(!offered.includes(await page.inputValue('#recipeGtin')));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('the process groups follow the company category and editing fills them', async () => {
  const host = await ownerHost();
  try {
    pantry(host);
    const lookups = await host.invoke('get_recipe_process_lookups');
    const recipe = (name, params) => ({
      id: 0, name, gtin: '', default_unit_of_measure_id: 1, description: null, shelf_life_days: null,
      storage_min_temp: null, storage_max_temp: null, components: [{ food_id: 1, quantity: 1, unit_of_measure_id: 1 }],
      allergen_ids: [], process_params: params,
    });
    await host.invoke('create_recipe', { recipe: recipe('Pane', { idratazione_percentuale: 70, tipo_cottura_id: lookups.cooking_types[0].id }) });
    await host.invoke('create_recipe', { recipe: recipe('Lasagna', { porzioni: 6, categoria_menu_id: lookups.menu_categories[0].id, tecnica_cottura_id: lookups.cooking_techniques[0].id }) });
    const { page } = await ownFoodsPage(browser, host);
    for (const category of ['1', '2', '3', '9']) {
      sql(host, `UPDATE configurations SET value = '${category}' WHERE key = 'company_category'`);
      await reopen(page);
      const shown = await page.$$eval('.process-group', (gs) => gs.map((g) => getComputedStyle(g).display !== 'none'));
      assert.deepEqual(shown, ['1', '2', '3'].map((c) => c === category), `category ${category}`);
      if (category === '1') continue;
      await page.click('.tab .tablinks[data-divToShow="recipesList"]');
      await page.click(`#recipesTableBody tr:not(.empty-state-row):has(td:text-is("${category === '2' ? 'Pane' : 'Lasagna'}")) td[title="EDIT"]`);
      await screenshot(page, `own-foods-process-${category}`);
    }
    await page.click('.tab .tablinks[data-divToShow="recipesList"]');
    await page.click('#recipesTableBody tr:not(.empty-state-row):has(td:text-is("Pane")) td[title="EDIT"]');
    assert.equal(await page.inputValue('#ppIdratazione'), '70');
    assert.equal(await page.inputValue('#ppTipoCottura'), String(lookups.cooking_types[0].id));
    await page.click('.tab .tablinks[data-divToShow="recipesList"]');
    await page.click('#recipesTableBody tr:not(.empty-state-row):has(td:text-is("Lasagna")) td[title="EDIT"]');
    assert.equal(await page.inputValue('#ppIdratazione'), '');
    assert.equal(await page.inputValue('#ppTipoCottura'), '');
    assert.equal(await page.inputValue('#ppPorzioni'), '6');
    assert.equal(await page.inputValue('#ppCategoriaMenu'), String(lookups.menu_categories[0].id));
    assert.equal(await page.inputValue('#ppTecnicaCottura'), String(lookups.cooking_techniques[0].id));
    // ANNULLA returns to a new recipe and to the list.
    await page.click('#cancelRecipeEdit');
    assert.equal(await page.textContent('#page_title'), 'ELENCO RICETTE');
    assert.equal(await page.inputValue('#ppPorzioni'), '');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('a recipe used by a production is not deleted until the production is gone', async () => {
  const host = await ownerHost();
  try {
    pantry(host);
    sql(host, "INSERT INTO storage_units (code, name) VALUES ('C1', 'Cella 1')");
    await host.invoke('create_recipe', { recipe: {
      id: 0, name: 'Crema', gtin: '', default_unit_of_measure_id: 1, description: null, shelf_life_days: null,
      storage_min_temp: null, storage_max_temp: null, components: [{ food_id: 2, quantity: 1, unit_of_measure_id: 1 }],
      allergen_ids: [], process_params: null } });
    const result = await host.invoke('execute_production', { request: {
      recipe_id: 1, food_type: 'alimento', food_name: 'Crema', quantity: 1, unit_of_measure_id: 1,
      production_date: isoDay(), expiration_date: isoDay(5), status_id: 1,
      storage_unit_id: Number(sql(host, 'SELECT MIN(id) FROM storage_units')), manual_lot_selection: false,
      selected_lots: [{ food_id: 2, quantity: 1, lot_id: 0 }] } });
    const { page, d } = await ownFoodsPage(browser, host);
    await page.click('.tab .tablinks[data-divToShow="recipesList"]');
    d.answer(true);
    await page.click('#recipesTableBody tr:not(.empty-state-row) td[title="DELETE"]');
    assert.equal(await d.next(0), 'Eliminare la ricetta Crema?');
    await page.waitForFunction(() => document.querySelector('#message p')?.textContent.startsWith("Errore nell'eliminazione della ricetta: "));
    const refusal = await bannerText(page);
    assert.ok(refusal.length > "Errore nell'eliminazione della ricetta: ".length, refusal);
    await screenshot(page, 'own-foods-delete-refused');
    await host.invoke('delete_production', { productionId: result.batch_id });
    d.answer(true);
    await page.click('#recipesTableBody tr:not(.empty-state-row) td[title="DELETE"]');
    await page.waitForFunction(() => document.querySelectorAll('#recipesTableBody tr:not(.empty-state-row)').length === 0);
    assert.notEqual(await bannerText(page), refusal);
    assert.deepEqual(await host.invoke('get_recipes'), []);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('openPage opens each of the three tabs other pages ask for', async () => {
  const host = await ownerHost();
  try {
    const { page } = await ownFoodsPage(browser, host);
    for (const [tab, title] of [['newRecipeForm', 'NUOVA RICETTA'], ['productionExecution', 'PRODUZIONE'],
      ['productionQualityControl', 'CONTROLLO QUALITÀ']]) {
      await openEntry(page, 'documents');
      await openEntry(page, 'own-foods', () => page.evaluate((t) =>
        import('./scripts/page-loader.js').then((m) => { m.openPage('own-foods', t); }), tab));
      assert.equal(await page.evaluate(() => document.getElementById('page_title')?.textContent), title);
      assert.equal(await page.isVisible(`#${tab}`), true);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
