// The home page after login on a kitchen file in headless Chromium through the browser test host:
// from the click on ACCEDI to the home page shown (the password checked), to the key-figure cards drawn, to the alert banner drawn, to every
// chart area drawn (a chart or its empty message), and to all of it in place and the next frame
// painted (the home page complete). Each run reloads the window (it opens on the login page)
// and logs in again.
//
//   node bench/pages/home_in_kitchen.mjs KITCHEN-COPY.db [build folder] [runs]
//
// The file is changed: its first user gets a password (the hash made by a throw-away host). Give
// it a copy of the kitchen, never the kitchen itself. Its first start on the host computes what a
// file from before the balances lacks (minutes on the full kitchen): start the host on the copy
// once before timing, or let the first run take it (it is left out of the figures).
import { join, dirname, basename } from 'node:path';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { spawnSync } from 'node:child_process';

const db = process.argv[2];
if (!db) throw new Error('usage: node bench/pages/home_in_kitchen.mjs KITCHEN-COPY.db [build folder] [runs]');
process.env.MIRELVA_BUILD_DIR = process.argv[3] || join(import.meta.dirname, '../../build');
// The support module reads the build folder when it is loaded: loaded after it is set.
const { startHost, launchBrowser, openPage, newUser, loginReady } = await import('../../tests/e2e/ui_support.mjs');
const runs = Number(process.argv[4] || 5);

function sql(text) {
  const r = spawnSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout.trim();
}
const load = () => spawnSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).stdout.trim();

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
const line = (name, values) => `${name}: median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, `
  + `max ${Math.max(...values).toFixed(0)}), ${values.length} runs`;

const scratch = await startHost();
await scratch.invoke('insert_user', { user: newUser('banco', 'Password-1', 'owner') });
const hash = spawnSync('sqlite3', [join(scratch.dataDir, 'mirelva.db'), "SELECT password_hash FROM users WHERE nick_name = 'banco'"],
  { encoding: 'utf8' }).stdout.trim();
await scratch.stop();
sql(`UPDATE users SET nick_name = 'banco', password_hash = '${hash.replace(/'/g, "''")}' WHERE id = 1`);
console.log(`${sql('SELECT COUNT(*) FROM lots')} lots, ${sql('SELECT MAX(id) FROM inventory_movements')} movements; `
  + `${process.env.MIRELVA_BUILD_DIR}; load ${load()}`);

// The host opens <data folder>/mirelva.db: a folder of its own with a link to the copy.
const root = mkdtempSync(join(tmpdir(), 'mirelva-home-bench-'));
const dataDir = join(root, 'data');
mkdirSync(dataDir);
symlinkSync(db, join(dataDir, 'mirelva.db'));
for (const ext of ['-wal', '-shm']) {
  try { symlinkSync(join(dirname(db), basename(db) + ext), join(dataDir, 'mirelva.db' + ext)); } catch { /* made on open */ }
}

let started = Date.now();
const host = await startHost({ dataDir });
console.log(`host started in ${Date.now() - started} ms`);
const browser = await launchBrowser();
const times = { shown: [], kpis: [], alerts: [], charts: [], complete: [], afterShown: [] };
try {
  const page = await openPage(browser, host.url, { width: 1366, height: 768 });
  page.on('console', () => {});
  for (let run = 0; run <= runs; run++) {
    await loginReady(page);
    await page.fill('#login_user_name', 'banco');
    await page.fill('#login_user_password', 'Password-1');
    // Clicked in the page, and watched there frame by frame: each part's first frame with it in
    // place, then the frame after the last part.
    const t = await page.evaluate(() => new Promise((resolve) => {
      const at = {};
      const t0 = performance.now();
      const charted = () => {
        const canvases = document.querySelectorAll('#dash_charts canvas');
        return canvases.length === 5 && Array.from(canvases).every((c) => (c.hidden
          ? c.parentElement.querySelector('.dash_empty') !== null : c.style.boxSizing === 'border-box'));
      };
      const step = () => {
        const now = performance.now();
        if (at.shown === undefined && document.getElementById('dash_kpis')) at.shown = now - t0;
        if (at.kpis === undefined && document.querySelectorAll('#dash_kpis .dash_kpi').length === 6) at.kpis = now - t0;
        if (at.alerts === undefined && document.querySelector('#dash_alerts')?.children.length > 0) at.alerts = now - t0;
        if (at.charts === undefined && charted()) at.charts = now - t0;
        if (at.kpis !== undefined && at.alerts !== undefined && at.charts !== undefined) {
          requestAnimationFrame(() => {
            const complete = performance.now() - t0;
            resolve({ ...at, complete, afterShown: complete - at.shown });
          });
        } else {
          requestAnimationFrame(step);
        }
      };
      document.getElementById('login_button').click();
      requestAnimationFrame(step);
    }));
    if (run === 0) {
      console.log(`first login after the host's start (left out): complete ${t.complete.toFixed(0)} ms`);
    } else {
      for (const k of Object.keys(times)) times[k].push(t[k]);
    }
    // The window opens on the login page again.
    await page.reload();
  }
  console.log(line('ACCEDI to the home page shown (the login checked, its markup in place)', times.shown));
  console.log(line('ACCEDI to the six key figures drawn', times.kpis));
  console.log(line('ACCEDI to the alert banner drawn', times.alerts));
  console.log(line('ACCEDI to the five chart areas drawn', times.charts));
  console.log(line('ACCEDI to the home page complete and painted', times.complete));
  console.log(line('home page shown to complete and painted', times.afterShown));
  console.log(`load ${load()}`);
} finally {
  await browser.close();
  await host.stop();
  rmSync(root, { recursive: true, force: true });
}
