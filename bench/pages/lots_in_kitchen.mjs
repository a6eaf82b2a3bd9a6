// The goods-receiving page on a full kitchen file in headless Chromium through the browser test
// host: from the menu click to the page open (its start loads the warehouse situation, so the
// MAGAZZINO table is drawn by then) and to the MAGAZZINO tab shown; from the STOCCAGGIO tab click
// to its first page of lot groups painted; "MOSTRA ALTRE RIGHE" to the next page painted; a
// search typed to its lines painted (a common text and one that no lot holds); ELENCO ACQUISTI to
// its first page of deliveries, the next page, CONTROLLI with the same deliveries as cards, and
// LOTTI RIFIUTATI.
//
//   node bench/pages/lots_in_kitchen.mjs KITCHEN-COPY.db [build folder] [runs] [open]
//
// With `open` only the first step runs (the menu click to the page open with MAGAZZINO drawn), and
// the commands the page called for it are listed with their start and end from the click.
//
// The file is changed: its first user gets a password (the hash made by a throw-away host) and,
// when the file was made before the lists were read a page at a time, the two indexes that a
// database made today has from its schema (received lots by expiry, deliveries by date received).
// Give it a copy of /tmp/kitchen.db.
import { join, dirname, basename } from 'node:path';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { spawnSync } from 'node:child_process';

const db = process.argv[2];
if (!db) throw new Error('usage: node bench/pages/lots_in_kitchen.mjs KITCHEN-COPY.db [build folder] [runs]');
process.env.MIRELVA_BUILD_DIR = process.argv[3] || join(import.meta.dirname, '../../build');
// The support module reads the build folder when it is loaded: loaded after it is set.
const { startHost, launchBrowser, openPage, newUser, login } = await import('../../tests/e2e/ui_support.mjs');
const runs = Number(process.argv[4] || 5);
const openOnly = process.argv[5] === 'open';

function sql(text) {
  const r = spawnSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout.trim();
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
const line = (name, values) => `${name}: median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, `
  + `max ${Math.max(...values).toFixed(0)}), ${values.length} runs`;

sql("CREATE INDEX IF NOT EXISTS idx_lots_incoming_expiration ON lots(expiration_date) WHERE lot_type = 'incoming'");
sql('CREATE INDEX IF NOT EXISTS idx_delivery_documents_received ON delivery_documents(received_date)');
const scratch = await startHost();
await scratch.invoke('insert_user', { user: newUser('banco', 'Password-1', 'owner') });
const hash = spawnSync('sqlite3', [join(scratch.dataDir, 'mirelva.db'), "SELECT password_hash FROM users WHERE nick_name = 'banco'"],
  { encoding: 'utf8' }).stdout.trim();
await scratch.stop();
sql(`UPDATE users SET nick_name = 'banco', password_hash = '${hash.replace(/'/g, "''")}' WHERE id = 1`);
const lots = sql("SELECT COUNT(*) FROM lots WHERE lot_type = 'incoming'");
console.log(`${lots} received lots; ${process.env.MIRELVA_BUILD_DIR}; load ${spawnSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).stdout.trim()}`);

// The host opens <data folder>/mirelva.db: a folder of its own with a link to the copy.
const root = mkdtempSync(join(tmpdir(), 'mirelva-lots-in-bench-'));
const dataDir = join(root, 'data');
mkdirSync(dataDir);
symlinkSync(db, join(dataDir, 'mirelva.db'));
for (const ext of ['-wal', '-shm']) {
  try { symlinkSync(join(dirname(db), basename(db) + ext), join(dataDir, 'mirelva.db' + ext)); } catch { /* made on open */ }
}

const host = await startHost({ dataDir });
const browser = await launchBrowser();
const times = { open: [], storage: [], more: [], common: [], none: [], purchases: [], purchasesMore: [], checks: [], rejected: [] };
try {
  const page = await openPage(browser, host.url, { width: 1366, height: 768 });
  page.on('console', () => {});
  await login(page, 'banco', 'Password-1');
  await page.waitForLoadState('networkidle');
  // Time from a click to the rows in place and the next frame painted.
  const painted = (check, arg) => page.evaluate(([c, a]) => new Promise((resolve) => {
    const test = new Function('a', `return (${c})(a)`);
    const step = () => (test(a) ? requestAnimationFrame(() => resolve(performance.now())) : requestAnimationFrame(step));
    step();
  }), [check.toString(), arg]);
  for (let run = 0; run < runs; run++) {
    await page.evaluate(() => { document.getElementById('page_title').textContent = ''; });
    const calls = [];
    const clicked = Date.now();
    const started = (r) => { r.startedAt = Date.now(); };
    const ended = (r) => calls.push(`${r.url().replace(host.url, '')} ${r.startedAt - clicked}-${Date.now() - clicked} ms`);
    if (openOnly) { page.on('request', started); page.on('requestfinished', ended); }
    let t = await page.evaluate(() => performance.now());
    await page.click('#navbar button[data-page="lots-in"]');
    await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'NUOVO ACQUISTO', null, { timeout: 120000 });
    await page.click('.tablinks[data-divToShow="warehouse"]');
    let done = await painted((n) => document.querySelectorAll(`#${n} tr`).length > 0, 'warehouseTableBody');
    times.open.push(done - t);
    if (openOnly) {
      page.off('request', started);
      page.off('requestfinished', ended);
      console.log(`run ${run}: ${(done - t).toFixed(0)} ms; ${calls.join('; ')}`);
      continue;
    }

    t = await page.evaluate(() => performance.now());
    await page.click('.tablinks[data-divToShow="storage"]');
    done = await painted(() => document.querySelectorAll('#storageTableBody tr').length === 200);
    times.storage.push(done - t);

    t = await page.evaluate(() => performance.now());
    await page.click('#storageMore');
    done = await painted(() => document.querySelectorAll('#storageTableBody tr').length === 400);
    times.more.push(done - t);

    // A search: from the keystrokes to its lines in place (the list held 400 other lines before).
    for (const [key, text] of [['common', 'basilico'], ['none', 'nessun lotto ha questo testo']]) {
      t = await page.evaluate(() => performance.now());
      await page.fill('#storageSearch', text);
      done = await painted((k) => {
        const rows = Array.from(document.querySelectorAll('#storageTableBody tr'));
        return k === 'none' ? rows.length === 0
          : rows.length > 0 && rows.every((r) => r.cells[3].textContent.toLowerCase().includes('basilico'));
      }, key);
      times[key].push(done - t);
    }
    await page.fill('#storageSearch', '');
    // ELENCO ACQUISTI: the first page of deliveries read and drawn, then the next; CONTROLLI draws the
    // same deliveries as cards.
    t = await page.evaluate(() => performance.now());
    await page.click('.tablinks[data-divToShow="listLotIN"]');
    done = await painted(() => document.querySelectorAll('#purchasesTableBody tr').length > 0
      && !document.getElementById('listLotIN').hasAttribute('aria-busy'));
    times.purchases.push(done - t);
    const rows = await page.evaluate(() => document.querySelectorAll('#purchasesTableBody tr').length);
    t = await page.evaluate(() => performance.now());
    await page.click('#purchasesMore');
    done = await painted((n) => document.querySelectorAll('#purchasesTableBody tr').length > n
      && !document.getElementById('listLotIN').hasAttribute('aria-busy'), rows);
    times.purchasesMore.push(done - t);
    t = await page.evaluate(() => performance.now());
    await page.click('.tablinks[data-divToShow="listChecks"]');
    done = await painted(() => document.querySelectorAll('#checksCards .check-card').length > 0);
    times.checks.push(done - t);
    t = await page.evaluate(() => performance.now());
    await page.click('.tablinks[data-divToShow="rejectedLots"]');
    done = await painted(() => document.querySelectorAll('#rejectedTableBody tr').length > 0
      && !document.getElementById('rejectedLots').hasAttribute('aria-busy'));
    times.rejected.push(done - t);
  }
  console.log(line('menu click to the page open and MAGAZZINO drawn', times.open));
  if (!openOnly) {
    console.log(line('STOCCAGGIO click to 200 groups painted', times.storage));
    console.log(line('MOSTRA ALTRE RIGHE to 400 groups painted', times.more));
    console.log(line('search "basilico" typed to its groups painted (300 ms pause included)', times.common));
    console.log(line('search no lot holds typed to the empty list painted (300 ms pause included)', times.none));
    console.log(line('ELENCO ACQUISTI click to its first 100 deliveries painted', times.purchases));
    console.log(line('MOSTRA ALTRE RIGHE to 200 deliveries painted', times.purchasesMore));
    console.log(line('CONTROLLI click to its 200 cards painted', times.checks));
    console.log(line('LOTTI RIFIUTATI click to the register painted', times.rejected));
  }
} finally {
  await browser.close();
  await host.stop();
  rmSync(root, { recursive: true, force: true });
}
