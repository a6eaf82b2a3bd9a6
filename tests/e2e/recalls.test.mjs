// The recalls page in Chromium on a real temporary database: the control select built from the
// controls with a lot that was not accepted, the preview of a semi-finished root with two levels
// of lots made from it, the recall confirmed after the question, the list with the customers
// dialog and its mail links, deletion, and the reopening with the prompt; texts from the database
// shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot, openEntry, checkDialog, quiet } from './ui_support.mjs';
import { XSS, ownerHost, loggedInPage, sql, seedKitchen, KG, tr } from './page_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A semi-finished root S-ROOT (Ragù) rejected by control QC-A, L-1 made from it and L-2 from
// L-1; QC-A also holds an accepted lot, QC-B only accepted lots; two customers bought the root.
async function recallHost() {
  const host = await ownerHost({ loggedIn: false, company: null });
  const own = (uuid, number, food, stock) => ({ lot_uuid: uuid, supplier: 1, number, food, lot_type: 'internal', stock });
  seedKitchen(host, {
    units: [KG],
    companies: [{ company_type: 'internal', legal_name: 'Cucina Srl' },
      { company_type: 'customer', legal_name: `Bar ${XSS}`, email: `bar+${XSS}@example.it`, phone: '0101' },
      { company_type: 'customer', legal_name: 'Mensa', email: null, phone: null }],
    foods: [{ gtin: '8001', name: 'Ragù', producer: 1 }, { gtin: '8002', name: 'Lasagne', producer: 1 }],
    lots: [own('u1', 'S-ROOT', 1, 10), own('u2', 'L-1', 2, 4.5), own('u3', 'L-2', 2), own('u4', 'L-OK', 2)],
    movement: { movement_type: 'production_output', origin_id: undefined },
  });
  sql(host, `INSERT OR REPLACE INTO configurations (key, value) VALUES ('company_id', '1'), ('company_category', '3');
    INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P1', 2, '2026-01-02'), ('P2', 3, '2026-01-03');
    INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (1, 1, 1), (2, 2, 1);
    INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES
      ('QC-A ${XSS.replace(/'/g, "''")}', 1, '2026-01-05'), ('QC-B', 1, '2026-01-06');
    INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, outcome) VALUES
      (1, 1, 10, 0, 'rejected'), (1, 4, 1, 1, 'accepted'), (2, 2, 1, 1, 'accepted');
    INSERT INTO sales (customer_id, sale_date) VALUES (2, '2026-01-04'), (3, '2026-01-04');
    INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, 1, 1.5), (2, 2, 2);`);
  return host;
}

function recallsPage(host) {
  return loggedInPage(browser, host, async (page) => {
    await openEntry(page, 'recalls');
    await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'RICHIAMI E RITIRI'
      && document.querySelectorAll('#recQcSelect option').length > 1
      && document.getElementById('newRecall')?.style.display === 'block', null, { timeout: 10000 })
      .catch(async (e) => {
        const state = await page.evaluate(() => [document.getElementById('page_title')?.textContent,
          document.querySelectorAll('#recQcSelect option').length, document.getElementById('newRecall')?.style.display]);
        throw new Error(`page not ready: ${JSON.stringify(state)} ${JSON.stringify(page.errors)} ${e.message}`);
      });
  });
}

async function waitBanner(page, text) {
  await page.waitForFunction((t) => (t instanceof RegExp ? t : null) || document.querySelector('#message p')?.textContent === t, text);
}

const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const rows = (page, body) => page.$$eval(`#${body} tr:not(.empty-state-row)`, (trs) => trs.map((r) => Array.from(r.cells).map((c) => c.textContent)));

async function openTab(page, name) {
  await page.click(`.tablinks[data-divToShow="${name}"]`);
  await page.waitForFunction((n) => document.getElementById(n).style.display === 'block', name);
}

test('a recall previewed, confirmed, listed with its customers, deleted; lots reopened with the prompt', async () => {
  const host = await recallHost();
  const { page, d } = await recallsPage(host);
  try {
    // Only the control with a lot not accepted, and only that lot.
    assert.deepEqual(await texts(page, '#recQcSelect option'), ['Scegli un controllo…', `QC-A ${XSS} del 05/01/2026`]);
    assert.deepEqual(await texts(page, '#recLotSelect option'), ['Scegli il lotto…']);
    await page.click('#recPreviewButton');
    await waitBanner(page, await tr(page, 'recalls-select-qc-lot'));
    // The confirmation sits in the hidden preview part: pressed by script before any preview.
    await page.$eval('#recConfirmButton', (b) => b.click());
    await waitBanner(page, await tr(page, 'recalls-preview-first'));
    await page.selectOption('#recQcSelect', '1');
    assert.deepEqual(await texts(page, '#recLotSelect option'), ['Scegli il lotto…', 'S-ROOT · Ragù · Scartato']);
    await screenshot(page, 'recalls-new');

    await page.selectOption('#recLotSelect', '1');
    await page.click('#recPreviewButton');
    await page.waitForFunction(() => !document.getElementById('recPreview').hidden);
    assert.equal(await page.textContent('#recPreviewSummary'),
      'RADICE: S-ROOT · Ragù (SEMILAVORATO) · 3 lotti coinvolti · 2 clienti da notificare');
    assert.deepEqual(await rows(page, 'recPreviewTableBody'), [
      ['RADICE', 'S-ROOT', 'Ragù', '10,00', '1,50', '1'],
      ['· discendente (liv. 1)', 'L-1', 'Lasagne', '4,50', '2,00', '1'],
      ['· discendente (liv. 2)', 'L-2', 'Lasagne', '0,00', '0,00', '0'],
    ]);
    assert.equal(await page.getAttribute('#recPreviewTableBody tr:first-child', 'class'), 'root');
    await screenshot(page, 'recalls-preview');

    // A blank reason calls nothing; then the question, the recall, the form cleared.
    await page.fill('#recReason', '   ');
    await page.click('#recConfirmButton');
    await waitBanner(page, await tr(page, 'recalls-enter-reason'));
    assert.equal(d.seen.length, 0);
    await page.fill('#recReason', '  Listeria  ');
    await page.check('#recAuthority');
    d.answer(true);
    await page.click('#recConfirmButton');
    await page.waitForFunction(() => /^Richiamo RCL-\d{14} applicato: 3 lotti coinvolti\.$/.test(document.querySelector('#message p')?.textContent || ''));
    assert.equal(d.seen[0].message, await tr(page, 'recalls-ask-apply', { consequence: 'In quarantena', count: 3 }));
    assert.equal(sql(host, "SELECT reason || '|' || authority_notified || '|' || quote(notes) FROM recalls"), 'Listeria|1|NULL');
    assert.ok(await page.isHidden('#recPreview'));
    assert.equal(await page.inputValue('#recReason'), '');
    assert.equal(await page.isChecked('#recAuthority'), false);
    const code = sql(host, 'SELECT recall_code FROM recalls');

    // The list and the customers dialog.
    await openTab(page, 'recallsList');
    await page.waitForFunction(() => document.querySelectorAll('#recallsTableBody tr:not(.empty-state-row)').length === 1);
    const today = sql(host, "SELECT strftime('%d/%m/%Y', opened_at) FROM recalls");
    assert.deepEqual((await rows(page, 'recallsTableBody'))[0].slice(0, 6), [code, today, 'Controllo qualità', '3', 'Listeria', 'SÌ']);
    await page.click('#recallsTableBody td.customers');
    await page.waitForFunction(() => document.getElementById('customersOverlay').classList.contains('open'));
    assert.equal(await page.textContent('#customersTitle'), `Clienti da notificare — ${code} (lotto S-ROOT, L-1, L-2)`);
    assert.deepEqual(await rows(page, 'customersTableBody'), [
      [`Bar ${XSS}`, `bar+${XSS}@example.it`, '0101', '1,50'],
      ['Mensa', '', '', '2,00'],
    ]);
    const href = await page.getAttribute('#customersTableBody a', 'href');
    assert.equal(href, 'mailto:' + encodeURIComponent(`bar+${XSS}@example.it`).replace(/%40/g, '@')
      + '?subject=' + encodeURIComponent('Richiamo/ritiro lotto S-ROOT, L-1, L-2'));
    assert.equal(await page.$$eval('#customersTableBody a', (a) => a.length), 1, 'no link without an address');
    await screenshot(page, 'recalls-customers');
    await page.click('#customersClose');
    await page.waitForFunction(() => !document.getElementById('customersOverlay').classList.contains('open'));
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#customersOverlay', '#recallsTableBody td.customers');
    await page.click('#recallsTableBody td.customers');
    await page.waitForFunction(() => document.getElementById('customersOverlay').classList.contains('open'));
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => !document.getElementById('customersOverlay').classList.contains('open'));
    await screenshot(page, 'recalls-list');

    // Deleting after the question; a refused question calls nothing.
    d.answer(false);
    const askedDelete = d.seen.length;
    await page.click('#recallsTableBody td.delete');
    await d.next(askedDelete);
    await quiet(page);
    assert.equal(sql(host, 'SELECT COUNT(*) FROM recalls'), '1');
    const id = sql(host, 'SELECT id FROM recalls');
    d.answer(true);
    await page.click('#recallsTableBody td.delete');
    await waitBanner(page, `Richiamo ${id} eliminato.`);
    assert.equal(d.seen.at(-1).message, await tr(page, 'recalls-ask-delete', { code }));
    await page.waitForFunction(() => document.querySelectorAll('#recallsTableBody tr:not(.empty-state-row)').length === 0);
    assert.equal(sql(host, "SELECT group_concat(status_id) FROM lots"), '1,1,1,1');

    // Reopening: two lots blocked by a lot consequence, the root alone in a second one.
    await host.invoke('apply_lot_consequence', { data: { lot_ids: [2], consequence: 'blocked', reason: 'x', authority_notified: false, include_descendants: true } });
    await openTab(page, 'recallsReopen');
    await page.waitForFunction(() => document.querySelectorAll('#reopenTableBody tr:not(.empty-state-row)').length === 2);
    assert.deepEqual((await rows(page, 'reopenTableBody')).map((r) => r.slice(0, 3)),
      [['L-1', 'Lasagne', 'Bloccato'], ['L-2', 'Lasagne', 'Bloccato']]);
    await screenshot(page, 'recalls-reopen');
    const seen = d.seen.length;
    d.answer(false);
    await page.click('#reopenTableBody tr:not(.empty-state-row):first-child button');
    await d.next(seen);
    await quiet(page);
    assert.deepEqual(d.seen.slice(seen).map((s) => s.type), ['prompt']);
    assert.equal(d.seen.at(-1).message, await tr(page, 'recalls-reason-prompt', { lot: 'L-1' }));
    d.answer('', true);
    await page.click('#reopenTableBody tr:not(.empty-state-row):first-child button');
    await waitBanner(page, await tr(page, 'recalls-reopen-error', { msg: 'Indica il motivo della riattivazione.' }));
    d.answer('Analisi favorevoli', true);
    await page.click('#reopenTableBody tr:not(.empty-state-row):first-child button');
    await waitBanner(page, 'Lotto L-1 riattivato con successo (2 lotti, inclusi i collegati).');
    await page.waitForFunction(() => document.querySelectorAll('#reopenTableBody tr:not(.empty-state-row)').length === 0);
    assert.equal(sql(host, 'SELECT COUNT(*) FROM recalls'), '0', 'the emptied recall left the list');
    await openTab(page, 'recallsList');
    await page.waitForFunction(() => document.querySelectorAll('#recallsTableBody tr:not(.empty-state-row)').length === 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});

test('a recall without customers: NO for the authority and the single row of the dialog', async () => {
  const host = await recallHost();
  sql(host, `INSERT INTO recalls (recall_code, recall_type, opened_at, reason, authority_notified) VALUES ('RCL-X', 2, '2026-02-01 10:00:00', 'Fornitore', 0);
    INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, 3), (1, 4);`);
  const { page } = await recallsPage(host);
  try {
    await openTab(page, 'recallsList');
    await page.waitForFunction(() => document.querySelectorAll('#recallsTableBody tr:not(.empty-state-row)').length === 1);
    assert.deepEqual((await rows(page, 'recallsTableBody'))[0].slice(0, 6),
      ['RCL-X', '01/02/2026', 'Segnalazione fornitore', '2', 'Fornitore', 'NO']);
    await page.click('#recallsTableBody td.customers');
    await page.waitForFunction(() => document.getElementById('customersOverlay').classList.contains('open'));
    assert.equal(await page.textContent('#customersTitle'), 'Clienti da notificare — RCL-X (lotto L-2, L-OK)');
    assert.deepEqual(await rows(page, 'customersTableBody'), []);
    assert.equal(await page.textContent('#customersTableBody .empty-state-text'), 'Nessun cliente venduto.');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await host.stop();
  }
});
