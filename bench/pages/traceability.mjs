// The traceability page on a generated kitchen in headless Chromium through the browser test
// host: the time from the menu click to the page open with both pickers filled, from choosing a
// supplier to its lot list filled, and from TRACCIA to the forward table drawn (the next frame
// painted) for the received lot with the largest forward walk among the 30 lots most used as
// ingredients, beside the bridge call of that trace alone.
//
//   node bench/pages/traceability.mjs [build folder] [kitchen scale] [runs]
import { join } from 'node:path';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { spawnSync } from 'node:child_process';
import { startHost, launchBrowser, openPage, newUser } from '../../tests/e2e/ui_support.mjs';

const build = process.argv[2] || join(import.meta.dirname, '../../build');
process.env.MIRELVA_BUILD_DIR = build;
const scale = process.argv[3] || '0.1';
const runs = Number(process.argv[4] || 7);

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function sql(db, text) {
  const r = spawnSync('sqlite3', ['-readonly', db, text], { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout.trim();
}

const line = (name, values) => `${name}: median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, `
  + `max ${Math.max(...values).toFixed(0)}), ${values.length} runs`;

const root = mkdtempSync(join(tmpdir(), 'mirelva-trace-bench-'));
const dataDir = join(root, 'data');
mkdirSync(dataDir);
const db = join(dataDir, 'mirelva.db');
const t0 = Date.now();
const gen = spawnSync(join(build, 'mirelva_kitchen'), [join(build, 'src/db/mirelva-empty-db.sqlite3'), db, '--scale', scale],
  { encoding: 'utf8' });
if (gen.status !== 0) throw new Error(gen.stderr);
console.log(`kitchen scale ${scale} generated in ${((Date.now() - t0) / 1000).toFixed(0)} s`);

const suppliers = Number(sql(db, "SELECT COUNT(DISTINCT supplier_id) FROM lots WHERE lot_type = 'incoming'"));
const ownLots = Number(sql(db, 'SELECT COUNT(DISTINCT output_lot_id) FROM production_batches'));
const candidates = sql(db, `SELECT source_lot_id FROM production_batch_ingredients GROUP BY source_lot_id
  ORDER BY COUNT(*) DESC LIMIT 30`).split('\n').map(Number);

// The kitchen's users have no password: the first one takes the hash of a password set through a
// throw-away host, so that the bench logs in through the login page.
const scratch = await startHost();
await scratch.invoke('insert_user', { user: newUser('banco', 'Password-1', 'owner') });
const hash = sql(join(scratch.dataDir, 'mirelva.db'), "SELECT password_hash FROM users WHERE nick_name = 'banco'");
await scratch.stop();
const set = spawnSync('sqlite3', [db, `UPDATE users SET nick_name = 'banco', password_hash = '${hash.replace(/'/g, "''")}' WHERE id = 1`]);
if (set.status !== 0) throw new Error(String(set.stderr));

const host = await startHost({ dataDir });
const browser = await launchBrowser();
try {
  let target = null;
  for (const lotId of candidates) {
    const trace = await host.invoke('trace_forward', { lotId });
    const rows = trace.length + trace.filter((e) => e.sales.length > 0).length;
    if (!target || trace.length > target.lots) target = { lotId, lots: trace.length, rows };
  }
  const [number, supplier, supplierLots] = sql(db, `SELECT l.number, c.legal_name,
    (SELECT COUNT(*) FROM lots x WHERE x.supplier_id = l.supplier_id AND x.lot_type = 'incoming')
    FROM lots l JOIN companies c ON c.id = l.supplier_id WHERE l.id = ${target.lotId}`).split('|');
  console.log(`${suppliers} suppliers, ${ownLots} own lots in the picker; traced lot ${number} of ${supplier} `
    + `(${supplierLots} lots of that supplier): ${target.lots} lots, ${target.rows} table rows`);

  const page = await openPage(browser, host.url, { width: 1366, height: 768 });
  page.on('console', () => {});
  await page.waitForSelector('#login_container', { state: 'visible' });
  await page.fill('#login_user_name', 'banco');
  await page.fill('#login_user_password', 'Password-1');
  await page.click('#login_button');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('navbar')).display === 'flex');
  await page.waitForLoadState('networkidle');

  const open = [];
  const pick = [];
  const draw = [];
  const call = [];
  for (let i = 0; i < runs; i++) {
    open.push(await page.evaluate(([s, o]) => new Promise((resolve) => {
      const old = document.getElementById('listOfProducers');
      if (old) old.dataset.stale = '1';
      const t = performance.now();
      document.querySelector('#navbar button[data-page="traceability"]').click();
      const check = () => {
        const a = document.getElementById('listOfProducers');
        const b = document.getElementById('listOfYourFoodLots');
        if (a && !a.dataset.stale && a.options.length === s && b.options.length === o) {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t), 0));
        } else {
          requestAnimationFrame(check);
        }
      };
      check();
    }), [suppliers, ownLots]));

    pick.push(await page.evaluate(([name, n]) => new Promise((resolve) => {
      const input = document.getElementById('producers');
      const t = performance.now();
      input.value = name;
      input.dispatchEvent(new Event('change'));
      const check = () => {
        if (document.getElementById('listOfFoodLots').options.length === n) {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t), 0));
        } else {
          requestAnimationFrame(check);
        }
      };
      check();
    }), [supplier, Number(supplierLots)]));

    await page.fill('#foodLots', number);
    draw.push(await page.evaluate((rows) => new Promise((resolve) => {
      const old = document.querySelector('#traceResultsContainer tbody');
      if (old) old.dataset.stale = '1';
      const t = performance.now();
      document.getElementById('traceButton').click();
      const check = () => {
        const body = document.querySelector('#traceResultsContainer tbody');
        if (body && !body.dataset.stale && body.rows.length === rows) {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t), 0));
        } else {
          requestAnimationFrame(check);
        }
      };
      check();
    }), target.rows));
    call.push(await page.evaluate((lotId) => {
      const t = performance.now();
      return window.mirelva.invoke('trace_forward', { lotId }).then(() => performance.now() - t);
    }, target.lotId));
  }
  console.log(line('open with both pickers filled', open));
  console.log(line(`supplier chosen to its ${supplierLots} lots listed`, pick));
  console.log(line(`TRACCIA to the table of ${target.lots} lots drawn`, draw));
  console.log(line(`the trace_forward call alone, answered in the page`, call));
} finally {
  await browser.close();
  await host.stop();
  rmSync(root, { recursive: true, force: true });
}
