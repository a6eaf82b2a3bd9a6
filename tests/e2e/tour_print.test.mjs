// The print windows reached from the pages (food label, incident, incident list), the customers
// of a recall, and every quick action and alert of the home page, on the seeded company.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, seededHost, loggedIn, problems, printWindow, printProblems,
} from './tour_support.mjs';
import { screenshot, openEntry, pageReady } from './ui_support.mjs';
import { XSS } from './page_support.mjs';

useBrowser();

test('tour: the print windows (food label, incident, incident list) and the home page\'s actions and alerts', async () => {
  const host = await seededHost('3');
  try {
    const page = await loggedIn(host);
    await pageReady(page, 'home');
    await page.context().addInitScript(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
    const found = [];

    // The food label of the produced lot, from the production history.
    await openEntry(page, 'own-foods');
    await page.click('#app .tab .tablinks[data-divToShow="productionHistory"]');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr:not(.empty-state-row)').length > 0);
    // ETICHETTA of the first row, clicked in the page: at this window width a pointer click did not
    // reach the cell of the overflowing table.
    const label = await printWindow(page, () => page.evaluate(() =>
      document.querySelector('#historyTableBody td[title="ETICHETTA"]').click()),
    () => document.querySelector('#labelArea .label') !== null);
    found.push(...await printProblems(label, 'food label'));
    await screenshot(label, 'tour-print-food-label');
    await label.close();

    // The two temperature prints.
    await openEntry(page, 'temperature');
    await page.click('#app .tab .tablinks[data-divToShow="listAnomalies"]');
    await page.waitForFunction(() => document.querySelectorAll('#anomaliesTableBody tr:not(.empty-state-row)').length > 0);
    const list = await printWindow(page, '#anomaliesPrintButton');
    found.push(...await printProblems(list, 'incident list print'));
    await screenshot(list, 'tour-print-incident-list');
    await list.close();
    await page.click('#anomaliesTableBody td[title="INFO"]');
    const single = await printWindow(page, '#detailPrintButton');
    found.push(...await printProblems(single, 'incident print'));
    await screenshot(single, 'tour-print-incident');
    await single.close();
    await page.click('#detailCloseButton');

    // The customers to notify of the recall, written through the LAN API with markup, as text.
    await openEntry(page, 'recalls');
    await page.click('#app .tab .tablinks[data-divToShow="recallsList"]');
    await page.waitForFunction(() => document.querySelectorAll('#recallsTableBody tr:not(.empty-state-row) td.customers').length > 0);
    await page.evaluate(() => document.querySelector('#recallsTableBody td.customers').click());
    await page.waitForFunction(() => document.querySelectorAll('#customersTableBody tr').length > 0);
    const customers = await page.$$eval('#customersTableBody tr', (trs) => trs.map((r) => r.textContent));
    assert.ok(customers.some((t) => t.includes(`Bar ${XSS}`) && t.includes(`bar+${XSS}@example.it`)), JSON.stringify(customers));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#customersTableBody img').length), 0);
    await screenshot(page, 'tour-recall-customers');
    found.push(...await problems(page, 'recall customers'));
    await page.click('#customersClose');

    // Every quick action and every alert of the home page lands on a page that exists, on its tab.
    const home = async () => {
      await openEntry(page, 'home');
      // The home page has finished its start: its six cards are drawn.
      await page.waitForFunction(() => document.querySelectorAll('#dash_kpis .dash_kpi').length === 6);
    };
    await home();
    const actions = await page.$$eval('#dash_actions button[data-page]', (bs) =>
      bs.map((b) => ({ page: b.dataset.page, tab: b.dataset.tab || '' })));
    assert.ok(actions.length >= 5, JSON.stringify(actions));
    for (const [i, a] of actions.entries()) {
      await home();
      await openEntry(page, a.page, () => page.evaluate((n) => {
        document.querySelectorAll('#dash_actions button[data-page]')[n].click();
      }, i));
      found.push(...await problems(page, `home action ${a.page}/${a.tab}`));
      if (a.tab) {
        const shown = await page.evaluate((tab) => {
          const section = document.getElementById(tab);
          return !!section && section.offsetParent !== null;
        }, a.tab);
        if (!shown) found.push(`home action ${a.page}/${a.tab}: tab not shown`);
      }
    }
    await home();
    const alerts = await page.$$eval('#dash_alerts .dash_alert', (as) => as.length);
    for (let i = 0; i < alerts; i += 1) {
      await home();
      await openEntry(page, undefined, () => page.evaluate((n) => {
        document.querySelectorAll('#dash_alerts .dash_alert')[n].click();
      }, i));
      const target = await page.evaluate(() => document.querySelector('#navbar .active_menu')?.parentElement?.dataset.page);
      found.push(...await problems(page, `home alert ${i} (${target})`));
    }
    assert.deepEqual(found, []);
  } finally {
    await host.stop();
  }
});

