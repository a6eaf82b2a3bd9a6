// The food label in Chromium through the browser test host: printLabel from the start page
// (failures, the window, its "init" event), then the label window fed "init" events directly —
// storage line, missing lines, formats, copies, the preselected format, and every value shown as
// text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openPage, screenshot, newUser } from './ui_support.mjs';
import { sql } from './page_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const WINDOW = 'print-food-label';

// A lot "T-7" of "<b>x</b>" (0 ÷ 4.5 °C, eggs and milk) produced on 2026-03-01, without expiry.
function kitchen(host) {
  sql(host, `
    INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Forno <i>Rossi</i>');
    INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kgx', 'Chilo', 'kg', 'weight');
    INSERT INTO foods (gtin, name, default_unit_of_measure_id, storage_min_temp, storage_max_temp)
      VALUES ('', '<b>x</b>', (SELECT MAX(id) FROM units_of_measure), 0, 4.5);
    INSERT INTO food_allergens (food_id, allergen_id) SELECT (SELECT MAX(id) FROM foods), id FROM allergens
      WHERE name IN ('Uova', 'Latte');
    INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date,
      unit_of_measure_id, created_by) VALUES ('u', (SELECT MAX(id) FROM companies), 'T-7', (SELECT MAX(id) FROM foods),
      'internal', '2026-03-01', '', (SELECT MAX(id) FROM units_of_measure), 1);`);
  return Number(sql(host, 'SELECT MAX(id) FROM lots'));
}

async function startPage(host) {
  const page = await openPage(browser, host.url);
  page.consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') page.consoleErrors.push(m.text()); });
  await page.context().addInitScript(() => {
    // The print dialog is recorded, not run.
    window.print = () => { window.__printed = (window.__printed || 0) + 1; };
  });
  await page.waitForFunction(() => window.mirelva && document.getElementById('message'));
  // The start page has its translations (the red banner's text comes from them).
  await page.evaluate(async () => {
    const { t } = await import('/scripts/i18n.js');
    for (let i = 0; i < 800 && t('msg-error') === 'msg-error'; i += 1) await new Promise((r) => setTimeout(r, 25));
  });
  // The start page in place (the first-start form: nobody is registered yet): loading it clears the
  // banner, so a banner is looked for only after that.
  await page.waitForFunction(() => document.getElementById('first_owner_container')?.style.display === 'block');
  return page;
}

function printLabel(page, lotId, foodName) {
  return page.evaluate(async ([id, name]) => {
    const m = await import('/scripts/label-print.js');
    await m.printLabel(id, name);
  }, [lotId, foodName]);
}

// The label window's state: the choice, the labels with their lines and sizes.
function labelWindow(popup) {
  return popup.evaluate(() => {
    const select = document.getElementById('templateSelect');
    return {
      options: Array.from(select.options).map((o) => [o.value, o.textContent]),
      selected: select.value,
      area: document.getElementById('labelArea').textContent,
      labels: Array.from(document.querySelectorAll('#labelArea .label')).map((l) => ({
        format: l.dataset.format,
        size: [l.style.width, l.style.height],
        lines: Array.from(l.children).filter((c) => getComputedStyle(c).display !== 'none')
          .map((c) => [c.className, c.textContent]),
        markup: l.querySelectorAll('i, img, script').length + l.querySelectorAll('.label-food b').length,
      })),
    };
  });
}

async function feed(page, popup, payload) {
  await popup.evaluate(() => {
    const area = document.getElementById('labelArea');
    window.__drawn = false;
    new MutationObserver(() => { window.__drawn = true; }).observe(area, { childList: true });
  });
  await page.evaluate(([w, p]) => window.mirelva.event.emitTo(w, 'init', p), [WINDOW, payload]);
  await popup.waitForFunction(() => window.__drawn === true);
}

const DATA = {
  company_name: 'Forno Rossi', food_name: 'Torta', allergens: ['Latte', 'Uova'], storage_min_temp: 0,
  storage_max_temp: 4.5, lot_number: 'T-7', production_date: '2026-03-01', expiration_date: '2026-03-09',
};
const T60 = { id: 11, name: 'Etichetta alimento 60x40', code: 'A', paper_width_mm: 60, paper_height_mm: 40,
  orientation: 'portrait', available_fields: '' };
const T100 = { id: 12, name: 'Banco 100x150', code: 'B', paper_width_mm: 100, paper_height_mm: 150,
  orientation: 'portrait', available_fields: '' };
const T50 = { id: 13, name: '<img src=x onerror="window.__xss=1">', code: 'C', paper_width_mm: 50,
  paper_height_mm: 30, orientation: 'portrait', available_fields: '' };

test('printLabel: refusals open no window; the window gets the lot and the formats', async () => {
  const host = await startHost();
  try {
    await host.invoke('get_locale');  // answered once the start-up has made the database
    const lot = kitchen(host);
    const page = await startPage(host);
    let popups = 0;
    page.on('popup', () => { popups += 1; });

    // Nobody logged in: the formats are refused, no window opens.
    await printLabel(page, lot, 'Torta');
    await page.waitForFunction(() => document.querySelector('#message p'));
    const refused = await page.evaluate(() => ({
      text: document.querySelector('#message p').textContent,
      background: getComputedStyle(document.getElementById('message')).backgroundColor,
    }));
    assert.equal(refused.text, 'Errore: Nessun utente autenticato');
    assert.equal(refused.background, 'rgb(160, 0, 10)');
    assert.ok(page.consoleErrors.some((l) => l.startsWith('printLabel error:')), page.consoleErrors.join('\n'));

    await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
    await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
    // A lot that does not exist.
    await printLabel(page, 999, 'Nessuno');
    await page.waitForFunction(() => document.querySelector('#message p')?.textContent
      === 'Errore: Si è verificato un errore di lettura nella base di dati');
    await page.waitForTimeout(300);
    assert.equal(popups, 0);

    // The lot: the window opens on the label page and receives both answers.
    const [popup] = await Promise.all([page.waitForEvent('popup'), printLabel(page, lot, '<b>x</b>')]);
    popup.errors = [];
    popup.on('pageerror', (e) => popup.errors.push(e.message));
    await popup.waitForFunction(() => document.querySelectorAll('#labelArea .label').length === 1);
    assert.match(popup.url(), /\/pages\/label\/label\.html$/);
    assert.equal(await popup.title(), 'Etichetta alimento');
    assert.equal(await popup.evaluate(() => window.mirelva.label), WINDOW);
    const w = await labelWindow(popup);
    assert.deepEqual(w.options, [[w.selected, 'Etichetta alimento 60x40 (60×40 mm)']]);
    assert.deepEqual(w.labels.map((l) => [l.format, l.size]), [['60x40', ['60mm', '40mm']]]);
    assert.deepEqual(w.labels[0].lines, [
      ['label-company', 'Forno <i>Rossi</i>'],
      ['label-food', '<b>x</b>'],
      ['label-allergens', 'ALLERGENI: Latte, Uova'],
      ['label-storage', 'Conservare 0 ÷ 4,5 °C'],
      ['label-lot', 'LOTTO T-7PREP 01/03/2026'],
    ]);
    assert.equal(w.labels[0].markup, 0);
    assert.equal(sql(host, 'SELECT COUNT(*) FROM label_templates'), '1');
    await screenshot(popup, 'label-window-printlabel');

    // A second call replaces the window.
    const [again] = await Promise.all([page.waitForEvent('popup'), printLabel(page, lot, 'Torta')]);
    await again.waitForFunction(() => document.querySelectorAll('#labelArea .label').length === 1);
    assert.equal(popup.isClosed(), true);
    assert.equal(popups, 2);
    assert.deepEqual(popup.errors, []);

    // A window whose page starts well after the fixed wait (a busy machine) still gets its data:
    // the data wait for the page to say it listens.
    await page.context().route('**/pages/label/label.js', async (route) => {
      await new Promise((r) => setTimeout(r, 3000));
      await route.continue();
    });
    const [late] = await Promise.all([page.waitForEvent('popup'), printLabel(page, lot, 'Crostata')]);
    await late.waitForFunction(() => document.querySelectorAll('#labelArea .label').length === 1);
    assert.equal((await labelWindow(late)).labels[0].lines[1][1], '<b>x</b>');
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('label window: lines, formats, copies and the preselected format, every value as text', async () => {
  const host = await startHost();
  try {
    const page = await startPage(host);
    // The label page says when it listens for its data.
    await page.evaluate(async () => {
      window.__ready = [];
      await window.mirelva.event.listen('print-window-ready', (e) => window.__ready.push(e.payload.label));
    });
    const [popup] = await Promise.all([
      page.waitForEvent('popup'),
      page.evaluate((w) => window.mirelva.window.create(w, { url: '/pages/label/label.html', width: 460, height: 620 }),
        WINDOW),
    ]);
    popup.errors = [];
    popup.on('pageerror', (e) => popup.errors.push(e.message));
    await popup.waitForLoadState();
    await popup.waitForFunction(() => window.mirelva);

    // The fixed texts; nothing until the data come, and ANTEPRIMA then waits for them.
    const toolbar = await popup.evaluate(() => Array.from(document.querySelectorAll('#toolbar label, #toolbar button'))
      .map((e) => e.textContent));
    assert.deepEqual(toolbar, ['Formato:', 'Copie:', 'ANTEPRIMA', 'STAMPA']);
    assert.deepEqual(await popup.evaluate(() => {
      const c = document.getElementById('copies');
      return [c.value, c.min, c.max, document.documentElement.lang];
    }), ['1', '1', '50', 'it']);
    assert.equal((await labelWindow(popup)).area, '');
    await popup.click('#previewButton');
    assert.equal((await labelWindow(popup)).area, 'In attesa dei dati…');
    await page.waitForFunction((w) => window.__ready.includes(w), WINDOW);

    // Two formats, the one sorting first being 100x150: 60x40 is preselected.
    await feed(page, popup, { data: DATA, templates: [T100, T60] });
    let w = await labelWindow(popup);
    assert.deepEqual(w.options, [['12', 'Banco 100x150 (100×150 mm)'], ['11', 'Etichetta alimento 60x40 (60×40 mm)']]);
    assert.equal(w.selected, '11');
    assert.deepEqual(w.labels[0].size, ['60mm', '40mm']);
    assert.deepEqual(w.labels[0].lines.map((l) => l[1]), [
      'Forno Rossi', 'Torta', 'ALLERGENI: Latte, Uova', 'Conservare 0 ÷ 4,5 °C', 'LOTTO T-7PREP 01/03/2026SCAD 09/03/2026',
    ]);
    await screenshot(popup, 'label-window-60x40');

    // 100x150: the bigger food line.
    await popup.selectOption('#templateSelect', '12');
    w = await labelWindow(popup);
    assert.equal(w.labels[0].format, '100x150');
    const food = await popup.evaluate(() => {
      const s = getComputedStyle(document.querySelector('.label-food'));
      const mm = (px) => Math.round(parseFloat(px) * 25.4 / 96 * 10) / 10;
      return [mm(s.fontSize), mm(s.marginTop), mm(s.marginBottom)];
    });
    assert.deepEqual(food, [5, 5, 5]);
    await screenshot(popup, 'label-window-100x150');

    // Copies: empty, 0 and negative draw one; 3 draw three alike.
    for (const [typed, count] of [['', 1], ['0', 1], ['-2', 1], ['3', 3]]) {
      await popup.fill('#copies', typed);
      await popup.dispatchEvent('#copies', 'change');
      w = await labelWindow(popup);
      assert.equal(w.labels.length, count, `copies "${typed}"`);
      assert.equal(new Set(w.labels.map((l) => JSON.stringify(l))).size, 1);
    }

    // Storage line: one bound missing, or both; no allergens, no company, markup as text.
    const cases = [
      [{ storage_min_temp: null, storage_max_temp: 4 }, 'Conservare  ÷ 4 °C'],
      [{ storage_min_temp: -18.5, storage_max_temp: null }, 'Conservare -18,5 ÷  °C'],
      [{ storage_min_temp: null, storage_max_temp: null }, 'Conservare refrigerato'],
    ];
    for (const [temps, text] of cases) {
      await feed(page, popup, { data: { ...DATA, ...temps, allergens: [], company_name: null }, templates: [T60] });
      w = await labelWindow(popup);
      assert.deepEqual(w.labels[0].lines.map((l) => l[0]), ['label-food', 'label-storage', 'label-lot']);
      assert.equal(w.labels[0].lines[1][1], text);
    }
    await feed(page, popup, { data: { ...DATA, company_name: '', food_name: '<b>x</b>', production_date: null,
      expiration_date: null, lot_number: '<script>window.__xss=1</script>' }, templates: [T60] });
    w = await labelWindow(popup);
    assert.deepEqual(w.labels[0].lines, [['label-food', '<b>x</b>'], ['label-allergens', 'ALLERGENI: Latte, Uova'],
      ['label-storage', 'Conservare 0 ÷ 4,5 °C'], ['label-lot', 'LOTTO <script>window.__xss=1</script>']]);
    assert.equal(w.labels[0].markup, 0);
    await screenshot(popup, 'label-window-markup-as-text');

    // 50x30 hides the company line; the format's name is shown as text.
    await feed(page, popup, { data: DATA, templates: [T50] });
    w = await labelWindow(popup);
    assert.deepEqual(w.options, [['13', '<img src=x onerror="window.__xss=1"> (50×30 mm)']]);
    assert.equal(w.labels[0].format, '50x30');
    assert.deepEqual(w.labels[0].lines.map((l) => l[0]), ['label-food', 'label-allergens', 'label-storage', 'label-lot']);
    assert.equal(await popup.evaluate(() => getComputedStyle(document.querySelector('.label-lot')).rowGap), '0px');
    await screenshot(popup, 'label-window-50x30');

    // No format: the default entry, 60 mm x 40 mm; a single `template` is taken as a list of one.
    await feed(page, popup, { data: DATA, templates: [] });
    w = await labelWindow(popup);
    assert.deepEqual(w.options, [['', '60x40 (default)']]);
    assert.deepEqual(w.labels[0].size, ['60mm', '40mm']);
    await feed(page, popup, { data: DATA, template: T100 });
    assert.deepEqual((await labelWindow(popup)).options, [['12', 'Banco 100x150 (100×150 mm)']]);

    // STAMPA prints; printing hides the toolbar and sets no paper size.
    await popup.click('#printButton');
    assert.equal(await popup.evaluate(() => window.__printed), 1);
    await popup.emulateMedia({ media: 'print' });
    assert.equal(await popup.isVisible('#toolbar'), false);
    assert.equal(await popup.evaluate(() => Array.from(document.styleSheets)
      .flatMap((s) => Array.from(s.cssRules)).some((r) => r.constructor.name === 'CSSPageRule')), false);
    await popup.emulateMedia({ media: 'screen' });

    assert.equal(await popup.evaluate(() => window.__xss), undefined);
    assert.deepEqual(popup.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
