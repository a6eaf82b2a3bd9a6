// The MAGAZZINO and STOCCAGGIO tabs of the goods-receiving page in headless Chromium with
// answers of the ten-year kitchen's size: the page's own part of the time to the table (from the
// tab click, with the command answered at once, to the first rows painted), and one search
// keystroke. The commands' own times on the kitchen are in bench/README.md (stock views).
//
//   node bench/pages/lots_in_tabs.mjs [build folder] [runs] [situation rows] [placement rows]
//
// The answers are made here with the fields of the commands' rows and handed to the page in place
// of the host's: 1,700 foods in the warehouse situation (the kitchen's count) and 200,000
// placement rows unless other sizes are given. The kitchen's 1,667,094 placement rows are about
// 800 MB of JSON: more than one string of the browser can hold.
import { startHost, launchBrowser, openPage, newUser } from '../../tests/e2e/ui_support.mjs';

if (process.argv[2]) process.env.MIRELVA_BUILD_DIR = process.argv[2];
const runs = Number(process.argv[3] || 5);
const SITUATION = Number(process.argv[4] || 1700);
const PLACEMENTS = Number(process.argv[5] || 200000);

const COMPANY = {
  id: 0, company_type: 'internal', legal_name: 'Gelateria Rossi', vat_number: 'IT00743110157', tax_code: 'IT00743110157',
  address: null, postal_code: null, city: 'Bologna', province: null, country: null, phone: null, email: null, pec: null,
  notes: '', created_by: 1, created_at: '', updated_at: '', gs1_prefix: '', company_category: '1',
};

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const host = await startHost();
const browser = await launchBrowser();
try {
  await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
  await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
  await host.invoke('insert_owner_company', { company: COMPANY });
  const page = await openPage(browser, host.url, { width: 1366, height: 768 });
  page.on('crash', () => console.log('page crashed'));
  await page.waitForSelector('#login_container', { state: 'visible' });
  await page.fill('#login_user_name', 'titolare');
  await page.fill('#login_user_password', 'Password-1');
  await page.click('#login_button');
  await page.waitForFunction(() => document.querySelector('#login_container') === null
    || getComputedStyle(document.querySelector('#login_container')).display === 'none');

  // The answers, made once here as the JSON text the host would send; the browser's requests
  // for the two views are answered with them (transfer and parsing included in the figures).
  const t0 = performance.now();
  const situation = [];
  for (let i = 0; i < SITUATION; i++) {
    situation.push({ food_id: i + 1, gtin: String(8000000000000 + i), food_name: 'Alimento ' + i, producer_id: 1 + (i % 40),
      producer_name: 'Produttore ' + (i % 40), quantity_in: 5000 + i, quantity_out: 4000 + i, quantity_available: 1000.25 });
  }
  const parts = [];
  for (let i = 0; i < PLACEMENTS; i++) {
    const food = i % SITUATION;
    parts.push(JSON.stringify({ lot_id: i + 1, lot_number: 'L' + Math.floor(i / 3), expiration_date: '2031-01-01', food_id: food + 1,
      supplier_id: 2, gtin: String(8000000000000 + food), food_name: 'Alimento ' + food, unit_of_measure_id: 1,
      received_quantity: 10, allocated_quantity: 10, quantity_to_allocate: 0, lot_storage_id: i + 1, stored_quantity: 10,
      start_date: '2025-01-01 08:00:00', end_date: null, storage_unit_id: 1 + (i % 9), code: 'U' + (i % 9),
      storage_name: 'Unità ' + (i % 9), storage_type: 'Refrigerato', min_temperature: 0, max_temperature: 4 }));
  }
  const answers = {
    get_warehouse_situation: Buffer.from(JSON.stringify(situation)),
    get_lot_storage: Buffer.concat([Buffer.from('['), Buffer.from(parts.join(',')), Buffer.from(']')]),
  };
  parts.length = 0;
  const made = performance.now() - t0;
  for (const [command, body] of Object.entries(answers)) {
    await page.route(`**/invoke/${command}`, (route) => route.fulfill({ status: 200, contentType: 'application/json', body }));
  }

  await page.click('#navbar button[data-page="lots-in"]');
  await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'NUOVO ACQUISTO');

  // MAGAZZINO is loaded when the page opens: from the menu click to its rows. STOCCAGGIO loads
  // when its tab opens: from the tab click to its rows.
  async function tabToRows(tab, body) {
    return page.evaluate(([name, bodyId]) => new Promise((resolve) => {
      const old = document.getElementById(bodyId);
      if (name === 'warehouse') old.dataset.stale = '1';
      old.replaceChildren();
      const t0 = performance.now();
      if (name === 'warehouse') document.querySelector('#navbar button[data-page="lots-in"]').click();
      else document.querySelector(`.tablinks[data-divToShow="${name}"]`).click();
      const check = () => {
        const b = document.getElementById(bodyId);
        if (b && !b.dataset.stale && b.rows.length > 0) {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
        } else {
          requestAnimationFrame(check);
        }
      };
      check();
    }), [tab, body]);
  }

  async function keystroke(inputId, text) {
    return page.evaluate(([id, value]) => new Promise((resolve) => {
      const input = document.getElementById(id);
      const t0 = performance.now();
      input.value = value;
      input.dispatchEvent(new Event('input'));
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    }), [inputId, text]);
  }

  const result = {};
  for (const [tab, body, search] of [['warehouse', 'warehouseTableBody', 'warehouseSearch'], ['storage', 'storageTableBody', 'storageSearch']]) {
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await tabToRows(tab, body));
    if (tab === 'warehouse') await page.click('.tablinks[data-divToShow="warehouse"]');
    const keys = [];
    for (const q of ['a', 'al', 'alimento 12', '']) keys.push(await keystroke(search, q));
    const shown = await page.evaluate((id) => document.getElementById(id).rows.length, body);
    result[tab] = { tab_to_rows_ms: Math.round(median(times)), runs: times.map(Math.round), keystroke_ms: keys.map(Math.round), rows_drawn: shown };
  }
  console.log(JSON.stringify({ situation_rows: SITUATION, placement_rows: PLACEMENTS, placement_json_mb: Math.round(answers.get_lot_storage.length / 1e6), answers_made_ms: Math.round(made), ...result,
    load: (await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ') }, null, 2));
  if (page.errors.length) console.log('page errors:', page.errors);
} finally {
  await browser.close();
  await host.stop();
}
