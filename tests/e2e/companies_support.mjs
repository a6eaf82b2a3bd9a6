// Shared set-up of the supplier and customer page tests: the owner's host with one of the two
// pages open, its tabs, and the visible rows of its list and their buttons.
import assert from 'node:assert/strict';
import { openPage, loginReady, openEntry, pageReady } from './ui_support.mjs';
import { ownerCompany, ownerHost, dialogs } from './page_support.mjs';

// A host with the owner, the owner company and the page `name` open, logged in as the owner.
export async function pageHost(browser, name, { seed } = {}) {
  const host = await ownerHost({
    company: ownerCompany({ vat_number: 'IT11223344554', tax_code: 'IT11223344554', company_category: '4' }),
  });
  if (seed) await seed(host);
  const page = await openPage(browser, host.url, { width: 1366, height: 768 });
  page.on('console', () => {});
  const d = dialogs(page, { acceptAlerts: true });
  await loginReady(page);
  await page.fill('#login_user_name', 'titolare');
  await page.fill('#login_user_password', 'Password-1');
  await page.click('#login_button');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('navbar')).display === 'flex');
  await pageReady(page, 'home');
  await openEntry(page, name);
  await page.waitForSelector('#companyForm', { state: 'visible' });
  await page.waitForFunction(() => document.getElementById('companiesBody') && document.activeElement?.id === 'companyVatNumber');
  return { host, page, d };
}

export async function openTab(page, id) {
  await page.click(`.tablinks[data-divToShow="${id}"]`);
  await page.waitForSelector(`#${id}`, { state: 'visible' });
}

// The visible list rows as arrays of cell texts.
export async function visibleRows(page) {
  return page.$$eval('#companiesBody tr:not(.empty-state-row)', (rows) => rows.filter((r) => r.style.display !== 'none')
    .map((r) => Array.from(r.cells).map((c) => c.textContent)));
}

// Clicks the edit or delete button of the row whose legal name is `name`.
export async function rowAction(page, name, action) {
  const id = await page.evaluate((n) => {
    const row = Array.from(document.querySelectorAll('#companiesBody tr:not(.empty-state-row)'))
      .find((r) => Array.from(r.cells).some((c) => c.textContent === n));
    return row ? row.querySelector(`button[data-action]`).dataset.id : null;
  }, name);
  assert.ok(id, `row of ${name}`);
  await page.click(`#companiesBody button[data-action="${action}"][data-id="${id}"]`);
}
