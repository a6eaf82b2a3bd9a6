// Opening the supplier and customer pages on 5,000 companies in headless Chromium through the
// browser test host: the time from the menu click to the first rows of the list painted and to
// all rows in place, and the time of one search keystroke (filter and next frame).
//
//   node bench/pages/company_list.mjs [build folder] [runs]
import { join } from 'node:path';
import { startHost, launchBrowser, openPage, newUser } from '../../tests/e2e/ui_support.mjs';

const runs = Number(process.argv[3] || 9);
if (process.argv[2]) process.env.MIRELVA_BUILD_DIR = process.argv[2];
const COUNT = 5000;

function record(i, type) {
  const n = String(i).padStart(5, '0');
  return {
    id: 0, company_type: type, legal_name: `Azienda ${n} S.r.l.`, vat_number: `IT${String(10000000000 + i)}`,
    address: `Via Roma ${i}, scala B`, postal_code: '40121', city: 'Bologna', province: 'BO', country: 'Italia',
    email: `info${n}@azienda.it`, pec: `pec${n}@pec.azienda.it`, phone: '+39 051 000000', notes: null,
    created_by: 1, created_at: '', updated_at: '',
  };
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function measure(page, name) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const ms = await page.evaluate((pageName) => new Promise((resolve) => {
      const old = document.getElementById('companiesBody');
      if (old) old.dataset.stale = '1';
      const t0 = performance.now();
      let first = null;
      document.querySelector(`#navbar button[data-page="${pageName}"]`).click();
      const check = () => {
        const body = document.getElementById('companiesBody');
        const rows = body && !body.dataset.stale ? body.rows.length : 0;
        if (rows > 0 && first === null) first = performance.now() - t0;
        if (rows >= 5000) {
          requestAnimationFrame(() => setTimeout(() => resolve({ first, all: performance.now() - t0 }), 0));
        } else {
          requestAnimationFrame(check);
        }
      };
      check();
    }), name);
    times.push(ms);
  }
  await page.click('.tablinks[data-divToShow="companyList"]');
  const keys = [];
  for (const q of ['a', 'az', 'azi', '0412', '04123', '']) {
    keys.push(await page.evaluate((text) => new Promise((resolve) => {
      const input = document.getElementById('companySearch');
      const t0 = performance.now();
      input.value = text;
      input.dispatchEvent(new Event('input'));
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    }), q));
  }
  return { open: times, keys };
}

const host = await startHost();
const browser = await launchBrowser();
try {
  await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
  await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
  await host.invoke('insert_owner_company', { company: { ...record(99999, 'internal'), tax_code: null, gs1_prefix: '', company_category: '4' } });
  const types = ['supplier', 'manufacturer', 'carrier'];
  await host.invoke('import_companies', { companies: Array.from({ length: COUNT }, (_, i) => record(i, types[i % 3])) });
  await host.invoke('import_companies', { companies: Array.from({ length: COUNT }, (_, i) => record(COUNT + i, 'customer')) });
  const page = await openPage(browser, host.url, { width: 1366, height: 768 });
  await page.waitForSelector('#login_container', { state: 'visible' });
  await page.fill('#login_user_name', 'titolare');
  await page.fill('#login_user_password', 'Password-1');
  await page.click('#login_button');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('navbar')).display === 'flex');
  for (const name of ['producers', 'customers']) {
    const { open, keys } = await measure(page, name);
    const first = open.map((o) => o.first);
    const whole = open.map((o) => o.all);
    console.log(`${name}: ${COUNT} companies, open to first rows shown: median ${median(first).toFixed(0)} ms ` +
      `(max ${Math.max(...first).toFixed(0)}); to all rows in place: median ${median(whole).toFixed(0)} ms ` +
      `(max ${Math.max(...whole).toFixed(0)}), ${runs} runs; ` +
      `search keystroke to frame: median ${median(keys).toFixed(0)} ms (max ${Math.max(...keys).toFixed(0)})`);
  }
} finally {
  await browser.close();
  await host.stop();
}
