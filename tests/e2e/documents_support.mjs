// Shared set-up of the documents page tests: the page opened and waited for, and the rows of its
// tables.
import { openEntry } from './ui_support.mjs';
import { loggedInPage } from './page_support.mjs';

export function documentsPage(browser, host) {
  return loggedInPage(browser, host, reopen);
}

export async function reopen(page) {
  await openEntry(page, 'documents');
  await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'DOCUMENTI E ALLEGATI');
}

export const cells = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (rows) =>
  rows.map((r) => Array.from(r.cells).slice(0, 5).map((c) => c.textContent)));
