// A tour of every page in Chromium through the browser test host, logged in as the owner of a
// company whose business category shows every menu entry (and of one that shows fewer): each entry
// opened from the menu, each tab of its page clicked, and at every stop what tour_support.mjs checks.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, ENTRIES, ROOT, seededHost, loggedIn, tour,
} from './tour_support.mjs';
import { pageReady } from './ui_support.mjs';

useBrowser();

test('every menu entry has its page', () => {
  assert.deepEqual(ENTRIES.filter((e) => !existsSync(join(ROOT, 'ui/pages', e, `${e}.html`))), []);
});


test('tour: every menu entry and every tab, business category 3', async () => {
  const host = await seededHost('3');
  try {
    const page = await loggedIn(host);
    await pageReady(page, 'home');
    page.errors.splice(0);
    page.consoleErrors.splice(0);
    const shown = await page.$$eval('#navbar button[data-page]', (bs) =>
      bs.filter((b) => b.offsetParent !== null).map((b) => b.getAttribute('data-page')));
    assert.deepEqual(shown, ENTRIES, 'category 3 shows every entry');
    const found = await tour(page, ENTRIES, 'tour');
    assert.deepEqual(found, []);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
  } finally {
    await host.stop();
  }
});


test('tour: business category 1 shows the entries of that category only', async () => {
  const host = await seededHost('1');
  try {
    const page = await loggedIn(host);
    await pageReady(page, 'home');
    const shown = await page.$$eval('#navbar button[data-page]', (bs) =>
      bs.filter((b) => b.offsetParent !== null).map((b) => b.getAttribute('data-page')));
    assert.deepEqual(shown, ENTRIES.filter((e) => e !== 'menu'));
    page.errors.splice(0);
    page.consoleErrors.splice(0);
    const found = await tour(page, shown, 'tour-cat1');
    assert.deepEqual(found, []);
  } finally {
    await host.stop();
  }
});
