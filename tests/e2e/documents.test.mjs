// The documents page in Chromium on a real temporary database: categories, the document
// register with its file choice, references and the opening of files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, rmSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, screenshot, hostRequest } from './ui_support.mjs';
import { ownerHost, sql, seedKitchen, KG, waitBanner, clearBanner } from './page_support.mjs';
import { documentsPage, reopen, cells } from './documents_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function addCategory(page, d, code, name, order = '0') {
  await page.fill('#categoryCode', code);
  await page.fill('#categoryName', name);
  await page.fill('#categorySortOrder', order);
  d.answer(true);
  await page.click('#categoryAddButton');
}

test('categories: added, checked, edited, reactivated and deleted', async () => {
  const host = await ownerHost();
  try {
    const { page, d } = await documentsPage(browser, host);
    assert.equal(await page.textContent('#page_title_hidden'), 'DOCUMENTI');
    assert.equal(await page.isVisible('#categories'), true);
    assert.equal(await page.isVisible('#documents'), false);

    // A one-letter code is refused by the page: nothing is asked or sent.
    await page.fill('#categoryCode', ' C ');
    await page.fill('#categoryName', 'Certificati');
    await page.click('#categoryAddButton');
    await waitBanner(page, 'Il codice deve avere almeno 2 caratteri.');
    assert.equal(d.seen.length, 0);

    await addCategory(page, d, 'CE', 'Certificati', '1');
    await waitBanner(page, 'Categoria di documenti salvata.');
    assert.equal(d.seen.at(-1).message, 'Vuoi salvare la categoria di documenti?');
    await addCategory(page, d, 'AN', 'Analisi');
    await waitBanner(page, 'Categoria di documenti salvata.');
    await page.waitForFunction(() => document.querySelectorAll('#categoriesTableBody tr:not(.empty-state-row)').length === 2);
    assert.deepEqual(await cells(page, 'categoriesTableBody'), [
      ['AN', 'Analisi', '', '0', 'Sì'], ['CE', 'Certificati', '', '1', 'Sì']]);

    // A duplicate code is refused by the core with its message.
    await clearBanner(page);
    await addCategory(page, d, 'CE', 'Altro');
    await waitBanner(page, 'Errore: Codice categoria già in uso. Scegli un codice diverso.');

    // Edit: the button reads AGGIORNA; an inactive category comes back by saving.
    await host.invoke('delete_document_category', { categoryId: 2 });
    await reopen(page);
    await page.waitForFunction(() => document.querySelector('#categoriesTableBody tr:not(.empty-state-row) td:nth-child(5)')?.textContent === 'No');
    assert.deepEqual(await page.$$eval('#docCategory option', (os) => os.map((o) => o.textContent)), ['—', 'Certificati']);
    await page.click('#categoriesTableBody tr:not(.empty-state-row):first-child td[title="EDIT"]');
    assert.equal(await page.textContent('#categoryAddButton'), 'AGGIORNA');
    assert.equal(await page.inputValue('#categoryCode'), 'AN');
    await page.fill('#categoryDescription', 'Laboratorio');
    d.answer(true);
    await page.click('#categoryAddButton');
    await waitBanner(page, 'Categoria di documenti salvata.');
    await page.waitForFunction(() => document.querySelector('#categoriesTableBody tr:not(.empty-state-row) td:nth-child(5)')?.textContent === 'Sì');
    assert.deepEqual((await cells(page, 'categoriesTableBody'))[0], ['AN', 'Analisi', 'Laboratorio', '0', 'Sì']);
    assert.equal(await page.textContent('#categoryAddButton'), 'AGGIUNGI');

    // A category in use is kept, with the core's message.
    await host.invoke('create_document', { document: { category_id: 1, title: 'Uso', file_name: '', file_path: '/x.pdf' } });
    await clearBanner(page);
    d.answer(true);
    await page.click('#categoriesTableBody tr:not(.empty-state-row):nth-child(2) td[title="DELETE"]');
    await waitBanner(page, 'Errore: Impossibile eliminare: la categoria è associata a uno o più documenti.');
    assert.equal(d.seen.at(-1).message, 'Vuoi eliminare la categoria Certificati?');
    await screenshot(page, 'documents-categories');

    d.answer(true);
    await page.click('#categoriesTableBody tr:not(.empty-state-row):first-child td[title="DELETE"]');
    await waitBanner(page, 'Categoria di documenti eliminata.');
    await page.waitForFunction(() => document.querySelector('#categoriesTableBody tr:not(.empty-state-row) td:nth-child(5)')?.textContent === 'No');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('documents: a file chosen, a lot referenced, edited after the lot was blocked, opened and deleted', async () => {
  const host = await ownerHost();
  const files = join(host.dataDir, '..', 'files');
  mkdirSync(files);
  const pdf = join(files, 'Analisi acqua.pdf');
  writeFileSync(pdf, '%PDF-1.4');
  try {
    await host.invoke('create_document_category', { category: { code: 'AN', name: 'Analisi' } });
    seedKitchen(host, {
      units: [KG],
      companies: [{ company_type: 'supplier', legal_name: 'Caseificio' }],
      foods: [{ gtin: '8001', name: 'Mozzarella', category_id: 1, producer: 1, country: 'IT' }],
      lots: [{ lot_uuid: 'u1', supplier: 'Caseificio', number: 'L20250101120000', food: 1, status_id: 1 }],
    });
    const lotId = Number(sql(host, "SELECT id FROM lots WHERE number = 'L20250101120000'"));

    const { page, d } = await documentsPage(browser, host);
    await page.click('.tab .tablinks[data-divToShow="documents"]');
    await page.waitForSelector('#documents', { state: 'visible' });
    assert.equal(await page.textContent('#page_title'), 'DOCUMENTI');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'docTitle');

    // The page's own checks, in order.
    await page.fill('#docTitle', ' A ');
    await page.click('#docAddButton');
    await waitBanner(page, 'Il titolo deve avere almeno 2 caratteri.');
    await page.fill('#docTitle', 'Analisi acqua');
    await page.click('#docAddButton');
    await waitBanner(page, 'Scegli una categoria per il documento.');
    await page.selectOption('#docCategory', '1');
    await page.click('#docAddButton');
    await waitBanner(page, 'Scegli il file del documento.');
    assert.equal(d.seen.length, 0);

    // The file dialog (the test host's prompt) answers the prepared file.
    d.answer(pdf);
    await page.click('#docFileButton');
    await page.waitForFunction((p) => document.getElementById('docFileDisplay').value === p, pdf);
    assert.equal(d.seen.at(-1).message, 'Seleziona il documento');
    await page.check('#docIsReferenced');
    assert.equal(await page.isVisible('#docRefType'), true);
    await page.selectOption('#docRefType', 'lots');
    await page.selectOption('#docRefItem', String(lotId));
    await page.fill('#docIssuer', ' ARPA ');
    d.answer(true);
    await page.click('#docAddButton');
    await waitBanner(page, 'Documento salvato.');
    assert.equal(d.seen.at(-1).message, 'Vuoi salvare il documento?');
    assert.equal(await page.textContent('#docAddButton'), 'SALVA');
    assert.equal(await page.isVisible('#docRefType'), false);
    await page.waitForFunction(() => document.querySelectorAll('#documentsTableBody tr:not(.empty-state-row)').length === 1);
    assert.deepEqual(await cells(page, 'documentsTableBody'),
      [['Analisi acqua', 'Analisi', 'Analisi acqua.pdf', 'Lotto: Mozzarella - L20250101120000', 'OK']]);
    // The stored path is the cell's tooltip, not its text.
    assert.equal(await page.getAttribute('#documentsTableBody td.file-link', 'title'), 'Clicca per aprire: ' + pdf);
    const [saved] = await host.invoke('get_documents');
    assert.equal(saved.file_name, 'Analisi acqua.pdf');
    assert.equal(saved.issuer_name, 'ARPA');
    assert.equal(saved.mime_type, 'application/pdf');
    assert.equal(saved.file_size, 8);
    await screenshot(page, 'documents-register');

    // The FILE cell opens the stored path through the opener.
    // (A wait in the page cannot ask the host: waitForFunction takes the promise of an async check
    // for a true answer at once.)
    await page.click('#documentsTableBody tr:not(.empty-state-row) td.file-link');
    let opened = [];
    for (let i = 0; i < 400 && opened.length === 0; i++) {
      opened = JSON.parse((await hostRequest(new URL('__mirelva__/opened', host.url))).body);
      if (opened.length === 0) await new Promise((r) => setTimeout(r, 50));
    }
    assert.deepEqual(opened, ['file://' + pdf.split('/').map(encodeURIComponent).join('/')]);

    // The lot no longer active (recalled, then blocked): the register still names it by its number;
    // the edit keeps the reference, which the record choice no longer offers.
    for (const status of ['recalled', 'blocked']) {
      sql(host, `UPDATE lots SET status_id = (SELECT id FROM lot_status WHERE code = '${status}') WHERE id = ${lotId}`);
      await reopen(page);
      await page.click('.tab .tablinks[data-divToShow="documents"]');
      await page.waitForFunction(() => document.querySelectorAll('#documentsTableBody tr:not(.empty-state-row)').length === 1);
      assert.ok(!(await host.invoke('get_document_reference_options')).lots.some((l) => l.id === lotId), status);
      assert.equal((await cells(page, 'documentsTableBody'))[0][3], 'Lotto: Mozzarella - L20250101120000', status);
    }
    await page.click('#documentsTableBody tr:not(.empty-state-row) td[title="EDIT"]');
    assert.equal(await page.textContent('#docAddButton'), 'AGGIORNA');
    assert.equal(await page.isChecked('#docIsReferenced'), true);
    assert.equal(await page.inputValue('#docRefItem'), String(lotId));
    assert.equal(await page.$eval('#docRefItem', (s) => s.selectedOptions[0].textContent), `#${lotId}`);
    await page.fill('#docTitle', 'Analisi acqua 2025');
    d.answer(true);
    await page.click('#docAddButton');
    await waitBanner(page, 'Documento salvato.');
    const [edited] = await host.invoke('get_documents');
    assert.equal(edited.title, 'Analisi acqua 2025');
    assert.equal(edited.reference_table, 'lots');
    assert.equal(edited.reference_id, lotId);

    // ANNULLA sends nothing.
    await page.click('#documentsTableBody tr:not(.empty-state-row) td[title="EDIT"]');
    await page.fill('#docTitle', 'Non salvato');
    await page.click('#docCancelButton');
    assert.equal(await page.inputValue('#docTitle'), '');
    assert.equal(await page.textContent('#docAddButton'), 'SALVA');
    assert.equal((await host.invoke('get_documents'))[0].title, 'Analisi acqua 2025');

    // The file removed: MANCANTE. A path the opener refuses: the banner.
    rmSync(pdf);
    await host.invoke('create_document', { document: { category_id: 1, title: 'Relativo', file_name: '', file_path: 'archivio/nota.pdf' } });
    await reopen(page);
    await page.click('.tab .tablinks[data-divToShow="documents"]');
    await page.waitForFunction(() => document.querySelectorAll('#documentsTableBody tr:not(.empty-state-row)').length === 2);
    assert.deepEqual((await cells(page, 'documentsTableBody')).map((r) => r[4]), ['MANCANTE', 'MANCANTE']);
    const missingColour = await page.$eval('#documentsTableBody td.file-missing', (c) => getComputedStyle(c).color);
    assert.notEqual(missingColour, await page.evaluate(() => getComputedStyle(document.body).color));
    await clearBanner(page);
    const relative = await page.$$('#documentsTableBody tr:not(.empty-state-row) td.file-link');
    const texts = await Promise.all(relative.map((c) => c.textContent()));
    // The cell shows the file's name; the stored relative path is what the opener is given.
    await relative[texts.indexOf('nota.pdf')].click();
    await waitBanner(page, 'Impossibile aprire il file archivio/nota.pdf');

    // Delete after confirmation.
    d.answer(true);
    await page.click(`#documentsTableBody tr:not(.empty-state-row):nth-child(${texts.indexOf('nota.pdf') + 1}) td[title="DELETE"]`);
    await waitBanner(page, 'Documento eliminato.');
    assert.equal(d.seen.at(-1).message, 'Vuoi eliminare il documento Relativo?');
    await page.waitForFunction(() => document.querySelectorAll('#documentsTableBody tr:not(.empty-state-row)').length === 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
