// The window at its first-start size: every column of every list can be reached, on the seeded
// database and on an empty one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, ENTRIES, seededHost, sideways } from './tour_support.mjs';
import { openPage, login, pageReady, openEntry, quiet } from './ui_support.mjs';
import { ownerHost, ownerCompany } from './page_support.mjs';

const browser = useBrowser();

// The columns of the lists shown that the user cannot reach, as texts: a heading cut off by a box
// that hides what overflows it, or lying past the window's right edge outside any box that
// scrolls sideways; and the page itself scrolling sideways. Run in the page.
function unreachableColumns() {
  const out = [];
  const page = document.documentElement;
  if (page.scrollWidth > page.clientWidth) out.push(`the page scrolls sideways: ${page.scrollWidth} px in ${page.clientWidth} px`);
  for (const th of document.querySelectorAll('table th')) {
    if (th.getClientRects().length === 0 || getComputedStyle(th).visibility === 'hidden') continue;
    const label = th.textContent.trim() || `column ${th.cellIndex + 1}`;
    const table = th.closest('table');
    const where = table.id || table.closest('[id]')?.id || '?';
    let { left, right } = th.getBoundingClientRect();
    let cut = false;
    for (let a = th.parentElement; a && a !== document.body && a !== page; a = a.parentElement) {
      const overflow = getComputedStyle(a).overflowX;
      if (overflow === 'visible') continue;
      const box = a.getBoundingClientRect();
      // Inside a box that scrolls sideways the column is reached by scrolling that box.
      if (overflow === 'auto' || overflow === 'scroll') ({ left, right } = box);
      else if (right > box.right + 1 || left < box.left - 1) cut = true;
    }
    if (cut || right > page.clientWidth + 1) out.push(`column cut off: ${label} of ${where}`);
  }
  return out;
}

// The window's size at the first start (1024 x 550, before the user enlarges it): no page scrolls
// sideways and every column of every list, empty or full, can be reached.
test('tour: at the first-start size 1024x550 every column of every list can be reached', async () => {
  for (const seeded of [true, false]) {
    const host = seeded ? await seededHost('3') : await ownerHost({ company: ownerCompany({ company_category: '3' }) });
    try {
      const page = await openPage(browser(), host.url, { width: 1024, height: 550 });
      await login(page);
      await pageReady(page, 'home');
      const found = [];
      for (const entry of ENTRIES) {
        await openEntry(page, entry);
        found.push(...(await page.evaluate(unreachableColumns)).map((f) => `${entry}: ${f}`),
          ...(await sideways(page, true)).map((f) => `${entry}: ${f}`));
        const tabs = await page.$$eval('#app .tab .tablinks[data-divToShow]', (bs) =>
          bs.filter((b) => b.offsetParent !== null).map((b) => b.getAttribute('data-divToShow')));
        for (const tab of tabs) {
          await page.click(`#app .tab .tablinks[data-divToShow="${tab}"]`);
          await quiet(page);
          found.push(...(await page.evaluate(unreachableColumns)).map((f) => `${entry} / ${tab}: ${f}`),
            ...(await sideways(page, true)).map((f) => `${entry} / ${tab}: ${f}`));
        }
      }
      assert.deepEqual(found, [], seeded ? 'seeded' : 'empty');
      await page.context().close();
    } finally {
      await host.stop();
    }
  }
});
