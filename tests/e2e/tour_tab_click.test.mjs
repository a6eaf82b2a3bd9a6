// A tab clicked at once after each menu click, while the new page is still starting, is the tab
// shown once the page has started.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, ENTRIES, seededHost, loggedIn,
} from './tour_support.mjs';
import { pageReady } from './ui_support.mjs';

useBrowser();

// A tab clicked as soon as the new page's tabs are on screen, while the page is still starting, is
// the tab shown once it has started: the click is never lost nor undone by the page's own start.
test('tour: a tab clicked during each page\'s start is the tab shown', async () => {
  const host = await seededHost('3');
  try {
    const page = await loggedIn(host);
    await pageReady(page, 'home');
    const wrong = [];
    for (const entry of ENTRIES) {
      await page.evaluate(() => {
        delete document.documentElement.dataset.pageReady;
        for (const b of document.querySelectorAll('#app .tablinks')) b.dataset.stale = '';
      });
      await page.click(`#navbar button[data-page="${entry}"]`);
      // The new page's tabs are in place: the last one that this business category can show ('-'
      // for a page without tabs, once it has started).
      const handle = await page.waitForFunction((name) => {
        const fresh = Array.from(document.querySelectorAll('#app .tab .tablinks[data-divToShow]:not([data-stale])'))
          .filter((b) => !b.classList.contains('ice') && !b.classList.contains('oven'));
        if (fresh.length > 0) return fresh.at(-1).getAttribute('data-divToShow');
        return document.documentElement.dataset.pageReady === name ? '-' : null;
      }, entry, { timeout: 30000 });
      const tab = await handle.jsonValue();
      if (tab === '-') continue;
      await page.click(`#app .tab .tablinks[data-divToShow="${tab}"]`);
      const early = await page.evaluate(() => document.documentElement.dataset.pageReady === undefined);
      await pageReady(page, entry);
      const state = await page.evaluate((name) => {
        const buttons = Array.from(document.querySelectorAll('#app .tab .tablinks[data-divToShow]'));
        const shown = buttons.map((b) => b.getAttribute('data-divToShow'))
          .filter((id) => document.getElementById(id)?.offsetParent !== null);
        const button = buttons.find((b) => b.getAttribute('data-divToShow') === name);
        return { shown, inactive: button.classList.contains('inactive') };
      }, tab);
      if (state.shown.length !== 1 || state.shown[0] !== tab || state.inactive) {
        wrong.push(`${entry}: chose ${tab}${early ? ' during the start' : ''}, shown ${JSON.stringify(state)}`);
      }
    }
    assert.deepEqual(wrong, []);
  } finally {
    await host.stop();
  }
});

