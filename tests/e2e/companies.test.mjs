// The supplier and customer pages in Chromium on a real temporary database: add, edit, search,
// delete, the print view, export to JSON and CSV, import from CSV and JSON with the field
// mapping, and the VAT and duplicate refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { launchBrowser, screenshot } from './ui_support.mjs';
import { clearBanner, tr } from './page_support.mjs';
import { pageHost, openTab, visibleRows, rowAction } from './companies_support.mjs';

let browser;
let files;
before(async () => {
  browser = await launchBrowser();
  files = mkdtempSync(join(tmpdir(), 'mirelva-companies-'));
});
after(async () => {
  await browser?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

// A company row as insert_company takes it.
function company(type, name, vat, extra = {}) {
  return {
    id: 0, company_type: type, legal_name: name, vat_number: vat, tax_code: vat, address: null, postal_code: null,
    city: null, province: null, country: null, phone: null, email: null, pec: null, notes: null, created_by: 1,
    created_at: '', updated_at: '', ...extra,
  };
}

async function waitBanner(page, text) {
  try {
    await page.waitForFunction((t) => document.querySelector('#message p')?.textContent === t, text, { timeout: 20000 });
  } catch (e) {
    throw new Error(`banner "${text}" never shown; shown: "${await page.evaluate(() => document.querySelector('#message p')?.textContent)}"`);
  }
}

// Presses SALVA, says yes to the confirmation and waits for the banner of `key`.
async function saveConfirmed(page, d, key) {
  await clearBanner(page);
  d.answer(true);
  await page.click('#companySaveButton');
  await waitBanner(page, await tr(page, key));
}

async function fillForm(page, values) {
  for (const [id, value] of Object.entries(values)) {
    if (id === 'companyType') await page.selectOption('#companyType', value);
    else await page.fill(`#${id}`, value);
  }
}

async function rowCount(page) {
  return page.$$eval('#companiesBody tr:not(.empty-state-row)', (rows) => rows.length);
}

// A statement on the host's database file, beside the running host (for rows that no page of
// this suite writes).
function sql(host, statement) {
  execFileSync('sqlite3', [join(host.dataDir, 'mirelva.db'), `PRAGMA foreign_keys=ON; ${statement}`]);
}

async function all(host, ...types) {
  const out = [];
  for (const companyType of types) out.push(...await host.invoke('get_companies_by_type', { companyType }));
  return out;
}

test('supplier page: add, the VAT and duplicate refusals, edit, search, delete, print view', async () => {
  const { host, page, d } = await pageHost(browser, 'producers', {
    seed: (h) => h.invoke('insert_company', { company: company('carrier', 'Trasporti Veloci', 'IT02345678904') }),
  });
  try {
    assert.equal(await page.title(), 'MIRELVA | Tracciabilità Alimentare | FORNITORI');
    assert.equal(await page.textContent('#page_title'), await tr(page, 'companies-page-title'));
    await page.waitForFunction(() => document.getElementById('companiesCount').textContent === '1 aziende registrate');
    await screenshot(page, 'producers-form');

    // Refusals in the order of the checks; nothing is stored and nothing is asked.
    const refusals = [
      [{ companyVatNumber: '  ', companyLegalName: 'Caseificio' }, 'producers-vat-name-required', ['companyVatNumber', 'companyLegalName']],
      [{ companyVatNumber: 'IT00743110157', companyLegalName: '   ' }, 'producers-vat-name-required', ['companyVatNumber', 'companyLegalName']],
      [{ companyVatNumber: 'IT00743110158', companyLegalName: 'Caseificio' }, 'customers-vat-not-correct', ['companyVatNumber']],
      // Eleven valid Italian digits without the country code.
      [{ companyVatNumber: '00743110157', companyLegalName: 'Caseificio' }, 'customers-vat-not-correct', ['companyVatNumber']],
      // The carrier's number written with blanks and without IT: the same digits.
      [{ companyVatNumber: 'it-023456789 04', companyLegalName: 'Caseificio' }, 'producers-vat-already', ['companyVatNumber']],
    ];
    for (const [values, key, flagged] of refusals) {
      await clearBanner(page);
      await fillForm(page, values);
      await page.click('#companySaveButton');
      await waitBanner(page, await tr(page, key));
      for (const id of flagged) {
        assert.equal(await page.evaluate((i) => document.getElementById(i).classList.contains('input_red_bkground'), id), true, `${key}: ${id}`);
      }
      assert.equal(await page.evaluate(() => document.activeElement.id), 'companyVatNumber');
    }
    assert.equal(d.seen.length, 0, 'no confirmation before the checks pass');
    assert.equal((await all(host, 'supplier', 'manufacturer', 'carrier')).length, 1);
    await screenshot(page, 'producers-refused');

    // Declining the confirmation stores nothing.
    await fillForm(page, { companyVatNumber: 'IT00743110157', companyLegalName: 'x' });
    d.answer(false);
    await page.click('#companySaveButton');
    await waitFor(() => d.seen.length === 1);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(d.seen.at(-1).message, await tr(page, 'msg-save-confirm'));
    assert.equal((await all(host, 'supplier', 'manufacturer', 'carrier')).length, 1);

    // A manufacturer: names raised word by word, e-mails lower-cased, the VAT number as tax code.
    await fillForm(page, {
      companyType: 'manufacturer', companyVatNumber: ' it00743110157 ', companyLegalName: 'caseificio del monte',
      companyAddress: ' Via Roma, 1 ', companyPostalCode: '40a12b1', companyCity: 'san lazzaro', companyProvince: 'bo',
      companyCountry: 'italia', companyEmail: ' Info@Caseificio.IT ', companyPec: 'PEC@Caseificio.IT',
      companyPhone: '+39 051 123', companyNotes: 'consegna il martedì',
    });
    assert.equal(await page.inputValue('#companyPostalCode'), '40121');
    await saveConfirmed(page, d, 'producers-data-saved');
    const [made] = await all(host, 'manufacturer');
    const user = await host.invoke('get_logged_user');
    assert.deepEqual(
      { ...made, id: 0, created_at: '', updated_at: '' },
      {
        id: 0, company_type: 'manufacturer', legal_name: 'Caseificio Del Monte', vat_number: 'it00743110157',
        tax_code: 'it00743110157', address: 'Via Roma, 1', postal_code: '40121', city: 'San Lazzaro', province: 'Bo',
        country: 'Italia', phone: '+39 051 123', email: 'info@caseificio.it', pec: 'pec@caseificio.it',
        notes: 'consegna il martedì', created_by: user.id, created_at: '', updated_at: '',
      });
    assert.equal(await page.inputValue('#companyLegalName'), '', 'the form is emptied');
    await page.waitForFunction(() => document.getElementById('companiesCount').textContent === '2 aziende registrate');

    // A personal tax code of 16 characters skips the VAT check.
    await fillForm(page, { companyType: 'supplier', companyVatNumber: 'RSSMRA80A01H501U', companyLegalName: 'mario rossi' });
    await saveConfirmed(page, d, 'producers-data-saved');
    assert.equal((await all(host, 'supplier'))[0].legal_name, 'Mario Rossi');

    // The list: suppliers, then manufacturers, then carriers; the type as its label, mail links.
    await openTab(page, 'companyList');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'companySearch');
    const rows = await visibleRows(page);
    assert.deepEqual(rows.map((r) => [r[1], r[3]]),
      [['Fornitore', 'Mario Rossi'], ['Produttore', 'Caseificio Del Monte'], ['Corriere', 'Trasporti Veloci']]);
    assert.deepEqual(await page.$$eval('#companiesBody a.mail', (as) => as.map((a) => a.getAttribute('href'))),
      ['mailto:info@caseificio.it', 'mailto:pec@caseificio.it']);
    await screenshot(page, 'producers-list');

    // Search as one types: lower-cased, over the whole row.
    await page.fill('#companySearch', 'CASEIF');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#companiesBody tr:not(.empty-state-row)')).filter((r) => r.style.display !== 'none').length === 1);
    assert.equal((await visibleRows(page))[0][3], 'Caseificio Del Monte');
    await page.fill('#companySearch', '40121');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#companiesBody tr:not(.empty-state-row)')).filter((r) => r.style.display !== 'none').length === 1);
    await page.fill('#companySearch', 'nessuno');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#companiesBody tr:not(.empty-state-row)')).every((r) => r.style.display === 'none'));
    await screenshot(page, 'producers-search-empty');
    await page.fill('#companySearch', '');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#companiesBody tr:not(.empty-state-row)')).every((r) => r.style.display === ''));

    // Edit: the form takes the company with its type; the import buttons give way to ANNULLA.
    await rowAction(page, 'Trasporti Veloci', 'edit');
    await page.waitForSelector('#companyForm', { state: 'visible' });
    assert.equal(await page.inputValue('#companyType'), 'carrier');
    assert.equal(await page.inputValue('#companyVatNumber'), 'IT02345678904');
    assert.equal(await page.isVisible('#importJsonButton'), false);
    assert.equal(await page.isVisible('#importCsvButton'), false);
    assert.equal(await page.isVisible('#companyCancelButton'), true);
    await screenshot(page, 'producers-edit');
    // Editing skips the duplicate test (the company's own number is in the list).
    await fillForm(page, { companyLegalName: 'trasporti veloci srl', companyEmail: 'Ufficio@TV.it' });
    await saveConfirmed(page, d, 'producers-data-saved');
    const carriers = await all(host, 'carrier');
    assert.equal(carriers.length, 1);
    assert.equal(carriers[0].legal_name, 'Trasporti Veloci Srl');
    assert.equal(carriers[0].email, 'ufficio@tv.it');
    assert.equal(await page.isVisible('#companyCancelButton'), false);
    assert.equal(await page.isVisible('#importJsonButton'), true);

    // After a cancelled edit the next save inserts a new company.
    await openTab(page, 'companyList');
    await rowAction(page, 'Mario Rossi', 'edit');
    await page.click('#companyCancelButton');
    assert.equal(await page.inputValue('#companyVatNumber'), '');
    await fillForm(page, { companyVatNumber: 'DE136695976', companyLegalName: 'Berliner Käse' });
    await saveConfirmed(page, d, 'producers-data-saved');
    assert.equal((await all(host, 'supplier')).length, 2);

    // Delete: asked with the company's name; declined keeps it.
    await openTab(page, 'companyList');
    await page.waitForFunction(() => document.querySelectorAll('#companiesBody tr:not(.empty-state-row)').length === 4);
    const asked = d.seen.length;
    d.answer(false);
    await rowAction(page, 'Berliner Käse', 'delete');
    await waitFor(() => d.seen.length === asked + 1);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(d.seen.at(-1).message, await tr(page, 'producers-ask-delete', { name: 'Berliner Käse' }));
    assert.equal((await all(host, 'supplier')).length, 2);
    await clearBanner(page);
    d.answer(true);
    await rowAction(page, 'Berliner Käse', 'delete');
    await waitBanner(page, await tr(page, 'customers-king-dead'));
    await page.waitForFunction(() => document.querySelectorAll('#companiesBody tr:not(.empty-state-row)').length === 3);
    assert.equal((await all(host, 'supplier')).length, 1);

    // A company that a food names as its producer cannot be deleted: the page says so and
    // keeps the row.
    const [maker] = await all(host, 'manufacturer');
    sql(host, `INSERT INTO foods (gtin, name, producer_id) VALUES ('8001234000011', 'Ricotta', ${maker.id})`);
    await clearBanner(page);
    d.answer(true);
    await rowAction(page, 'Caseificio Del Monte', 'delete');
    await page.waitForFunction(() => (document.querySelector('#message p')?.textContent || '') !== '');
    assert.equal(await page.textContent('#message p'), await tr(page, 'customers-unexpected-accaduto'));
    assert.equal((await all(host, 'manufacturer')).length, 1);
    assert.equal(await rowCount(page), 3);

    // Print view: the list alone, without ids and buttons, whichever tab is open.
    await openTab(page, 'companyForm');
    await clearBanner(page);
    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() => {
      const shown = (e) => e && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;
      const row = document.querySelector('#companiesBody tr:not(.empty-state-row)');
      return {
        list: shown(document.getElementById('companyList')),
        form: shown(document.getElementById('companyForm')),
        tabs: shown(document.querySelector('.tab')),
        search: shown(document.getElementById('companySearch')),
        menu: shown(document.getElementById('navbar')),
        cells: Array.from(row.cells).filter(shown).length,
        heads: Array.from(document.querySelectorAll('#companiesTable th')).filter(shown).map((h) => h.textContent),
      };
    });
    assert.deepEqual(printed, {
      list: true, form: false, tabs: false, search: false, menu: false, cells: 11,
      heads: ['TIPO', 'P.IVA', 'DENOMINAZIONE', 'INDIRIZZO', 'CAP', 'CITTÀ', 'PROV.', 'NAZIONE', 'EMAIL', 'PEC', 'TELEFONO'],
    });
    await screenshot(page, 'producers-print');
    await page.emulateMedia({ media: 'screen' });
    // The print button hands the page to the printer.
    await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; });
    await openTab(page, 'companyList');
    await page.click('#companyPrintButton');
    assert.equal(await page.evaluate(() => window.printed), 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('customer page: checks of its own, "00000000000", fields as typed, duplicates among customers, mail links', async () => {
  const { host, page, d } = await pageHost(browser, 'customers', {
    seed: (h) => h.invoke('insert_company', { company: company('supplier', 'Fornitore Uno', 'IT00743110157') }),
  });
  try {
    assert.equal(await page.title(), 'MIRELVA | Tracciabilità Alimentare | CLIENTI');
    assert.equal(await page.textContent('#page_title'), await tr(page, 'customer-page-title'));
    const refusals = [
      [{ companyVatNumber: 'IT0074311', companyLegalName: 'Bar Sport' }, 'customers-vat-name-required'],
      [{ companyVatNumber: 'IT00743110157', companyLegalName: 'AB' }, 'customers-vat-name-required'],
      [{ companyVatNumber: 'IT00743110158', companyLegalName: 'Bar Sport' }, 'customers-vat-not-correct'],
    ];
    for (const [values, key] of refusals) {
      await clearBanner(page);
      await fillForm(page, values);
      await page.click('#companySaveButton');
      await waitBanner(page, await tr(page, key));
    }
    assert.equal(d.seen.length, 0);

    // "00000000000" needs no check; the fields are stored as typed, trimmed.
    await fillForm(page, {
      companyVatNumber: ' 00000000000 ', companyLegalName: ' bar sport ', companyEmail: ' Bar@Sport.IT ',
      companyCountry: 'italia', companyPostalCode: '0012',
    });
    await saveConfirmed(page, d, 'customers-saved');
    assert.equal(d.seen.at(-1).message, await tr(page, 'msg-save-confirm'));
    let [bar] = await all(host, 'customer');
    assert.equal(bar.legal_name, 'bar sport');
    assert.equal(bar.email, 'Bar@Sport.IT');
    assert.equal(bar.vat_number, '00000000000');
    assert.equal(bar.postal_code, '0012');

    // The duplicate test of a new customer sees only the customers' list.
    await fillForm(page, { companyVatNumber: 'IT00743110157', companyLegalName: 'Cliente Uno' });
    await saveConfirmed(page, d, 'customers-saved');
    await clearBanner(page);
    await fillForm(page, { companyVatNumber: 'it 007.431.10157', companyLegalName: 'Cliente Due' });
    await page.click('#companySaveButton');
    await waitBanner(page, await tr(page, 'customers-vat-already'));
    assert.equal((await all(host, 'customer')).length, 2);

    // The list: PEC as text, e-mail as an encoded mail link; clicking it stays on the page.
    await openTab(page, 'companyList');
    assert.deepEqual((await visibleRows(page)).map((r) => r[2]), ['Cliente Uno', 'bar sport']);
    assert.deepEqual(await page.$$eval('#companiesBody a.mail', (as) => as.map((a) => a.getAttribute('href'))),
      ['mailto:Bar@Sport.IT']);
    await page.click('#companiesBody a.mail');
    assert.equal(new URL(page.url()).pathname, '/');
    await screenshot(page, 'customers-list');

    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('export: JSON and CSV files written through the save picker, formulas and quotes made safe', async () => {
  const { host, page, d } = await pageHost(browser, 'producers', {
    seed: async (h) => {
      await h.invoke('insert_company', { company: company('supplier', 'Rossi, Bianchi & C.', 'IT00743110157', { phone: '+39 051 1', city: 'Bologna' }) });
      await h.invoke('insert_company', { company: company('carrier', '=HYPERLINK("http://x")', 'IT02345678904', { notes: 'riga uno\nriga "due"' }) });
      await h.invoke('insert_company', { company: company('manufacturer', '@Caseificio', null, { email: 'a@b.it' }) });
    },
  });
  try {
    await openTab(page, 'companyList');
    const expected = await all(host, 'supplier', 'manufacturer', 'carrier');

    // A cancelled picker writes nothing and says nothing.
    d.answer(false);
    const asked = d.seen.length;
    await page.click('#json_export_btn');
    await d.next(asked);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(d.seen.at(-1).type, 'prompt');
    assert.equal(d.seen.at(-1).message, 'Salva file JSON');

    const jsonPath = join(files, 'fornitori.json');
    d.answer(jsonPath);
    await page.click('#json_export_btn');
    await page.waitForFunction(() => true);
    await waitFor(() => d.seen.some((x) => x.type === 'alert' && x.message === 'Esportato JSON con successo!'));
    const json = readFileSync(jsonPath, 'utf8');
    assert.equal(json, JSON.stringify(expected, null, 2));

    const csvPath = join(files, 'fornitori.csv');
    d.answer(csvPath);
    await page.click('#csv_export_btn');
    await waitFor(() => d.seen.some((x) => x.type === 'alert' && x.message === 'Esportato CSV con successo!'));
    const csv = readFileSync(csvPath, 'utf8');
    const ids = expected.map((c) => c.id);
    assert.equal(csv, [
      'id,vat_number,legal_name,address,postal_code,city,province,country,email,pec,phone,notes',
      `${ids[0]},IT00743110157,"Rossi, Bianchi & C.",,,Bologna,,,,,'+39 051 1,`,
      `${ids[1]},,'@Caseificio,,,,,,a@b.it,,,`,
      `${ids[2]},IT02345678904,"'=HYPERLINK(""http://x"")",,,,,,,,,"riga uno\nriga ""due"""`,
      '',
    ].join('\n'));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

async function waitFor(check, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail('condition never held');
}

// Maps each target field of the mapping table to a file column ('' = not mapped).
async function mapFields(page, mapping) {
  for (const [field, column] of Object.entries(mapping)) {
    await page.selectOption(`#importArea select[data-field="${field}"]`, column);
  }
}

test('import: a CSV with quoted commas and line breaks, a malformed CSV refused whole, the summary', async () => {
  const { host, page, d } = await pageHost(browser, 'producers', {
    seed: (h) => h.invoke('insert_company', { company: company('customer', 'Cliente Esistente', 'IT09876543217') }),
  });
  try {
    const good = join(files, 'fornitori-import.csv');
    writeFileSync(good, [
      'Tipo,"Partita IVA",Ragione sociale,Indirizzo,Note',
      'supplier,IT00743110157,"Rossi, Bianchi & C.","Via Roma, 1","prima riga',
      'seconda riga con ""virgolette"""',
      'manufacturer,IT0123,Troppo Corta,,',
      'carrier,IT09876543217,Stesso VAT di un cliente,,',
      '',
    ].join('\r\n'));

    // The required fields start on the file's first column; the optional ones on no mapping.
    d.answer(good);
    await page.click('#importCsvButton');
    await page.waitForSelector('#importArea table');
    assert.equal(d.seen.at(-1).message, 'Seleziona file CSV');
    assert.deepEqual(await page.$$eval('#importArea th', (hs) => hs.map((h) => h.textContent)), ['Campo Mirelva', 'Campo File CSV']);
    assert.deepEqual(await page.$$eval('#importArea td:first-child', (cs) => cs.map((c) => c.textContent)),
      ['company_type*', 'vat_number*', 'legal_name*', 'address', 'postal_code', 'city', 'province', 'country', 'email', 'pec', 'phone', 'notes']);
    assert.deepEqual(await page.$$eval('#importArea select', (ss) => ss.map((s) => s.value)),
      ['Tipo', 'Tipo', 'Tipo', '', '', '', '', '', '', '', '', '']);
    assert.deepEqual(await page.$$eval('#importArea select[data-field="address"] option', (os) => os.map((o) => o.textContent)),
      ['-- Non mappare --', 'Tipo', 'Partita IVA', 'Ragione sociale', 'Indirizzo', 'Note']);
    await mapFields(page, { vat_number: 'Partita IVA', legal_name: 'Ragione sociale', address: 'Indirizzo', notes: 'Note' });
    await page.locator('#importConfirmButton').scrollIntoViewIfNeeded();
    await screenshot(page, 'producers-import-mapping');

    // ANNULLA removes the table; declining the confirmation imports nothing.
    d.answer(false);
    await page.click('#importConfirmButton');
    await waitFor(() => d.seen.at(-1).type === 'confirm');
    assert.equal(d.seen.at(-1).message, await tr(page, 'customers-ask-import'));
    assert.equal((await all(host, 'supplier', 'manufacturer', 'carrier')).length, 0);

    d.answer(true);
    await page.click('#importConfirmButton');
    await page.waitForSelector('#importResult');
    await waitBanner(page, await tr(page, 'customers-operation-completed'));
    assert.equal(await page.inputValue('#importResult'), [
      'Importati 1 RECORD con successo.',
      'Errori su alcuni RECORD (saltati):',
      "VAT non valido per 'Troppo Corta': deve essere di almeno 11 caratteri alfanumerici.",
      "VAT duplicato per 'Stesso VAT di un cliente': IT09876543217.",
    ].join('\n'));
    const [rossi] = await all(host, 'supplier');
    const user = await host.invoke('get_logged_user');
    assert.equal(rossi.legal_name, 'Rossi, Bianchi & C.');
    assert.equal(rossi.address, 'Via Roma, 1');
    assert.equal(rossi.notes, 'prima riga\r\nseconda riga con "virgolette"');
    assert.equal(rossi.city, null);
    assert.equal(rossi.tax_code, null);
    assert.equal(rossi.created_by, user.id);
    await page.waitForFunction(() => document.getElementById('companiesCount').textContent === '1 aziende registrate');
    await page.locator('#importResult').scrollIntoViewIfNeeded();
    await screenshot(page, 'producers-import-result');
    await page.click('#importArea button');
    assert.equal(await page.$$eval('#importArea *', (e) => e.length), 0);

    // A malformed record: its line is named and nothing of the file is imported.
    const bad = join(files, 'fornitori-rotto.csv');
    writeFileSync(bad, 'Tipo,Partita IVA,Ragione sociale\nsupplier,IT02345678904,Buona\nsupplier,IT02345678902,"non chiusa\n');
    d.answer(bad);
    await page.click('#importCsvButton');
    await waitFor(() => d.seen.at(-1).type === 'alert');
    assert.equal(d.seen.at(-1).message, await tr(page, 'customers-alert-csv-read-error', { msg: 'Riga 3: virgolette non chiuse' }));
    assert.equal(await page.$$eval('#importArea *', (e) => e.length), 0);

    // A header without data rows.
    const empty = join(files, 'solo-intestazione.csv');
    writeFileSync(empty, 'Tipo,Partita IVA,Ragione sociale\n\n');
    d.answer(empty);
    await page.click('#importCsvButton');
    await waitFor(() => d.seen.at(-1).type === 'alert' && d.seen.at(-1).message === 'File CSV vuoto o senza dati');

    // An empty cell in a required column fails the whole call: nothing is imported.
    const hole = join(files, 'senza-nome.csv');
    writeFileSync(hole, 'Tipo,Partita IVA,Ragione sociale\nsupplier,IT02345678904,Buona\nsupplier,IT02345678902,\n');
    d.answer(hole, true);
    await page.click('#importCsvButton');
    await page.waitForSelector('#importArea table');
    await mapFields(page, { vat_number: 'Partita IVA', legal_name: 'Ragione sociale' });
    await clearBanner(page);
    await page.click('#importConfirmButton');
    await page.waitForFunction(() => document.querySelector('#message p')?.textContent.length > 0);
    let failure;
    try { await host.invoke('import_companies', { companies: [{ id: 0, company_type: 'supplier', legal_name: null, vat_number: 'IT02345678902', created_by: 1, created_at: '' }] }); } catch (e) { failure = e.value; }
    assert.equal(await page.textContent('#message p'), await tr(page, 'customers-import-error', { msg: typeof failure === 'string' ? failure.replace('[0]', '[1]') : failure }));
    assert.equal((await all(host, 'supplier', 'manufacturer', 'carrier')).length, 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('import: a JSON file with the mapping on the customer page', async () => {
  const { host, page, d } = await pageHost(browser, 'customers');
  try {
    const path = join(files, 'clienti.json');
    writeFileSync(path, JSON.stringify([
      { piva: 'IT00743110157', nome: 'Bar Centrale', via: 'Piazza Maggiore 1', mail: 'bar@centrale.it', tipo: 'supplier' },
      { piva: 'IT02345678904', nome: 'Trattoria <b>Da Mario</b>', via: null, mail: null },
    ]));
    d.answer(path);
    await page.click('#importJsonButton');
    await page.waitForSelector('#importArea table');
    assert.equal(d.seen.at(-1).message, 'Seleziona file JSON');
    assert.deepEqual(await page.$$eval('#importArea th', (hs) => hs.map((h) => h.textContent)), ['Campo Mirelva', 'Campo File JSON']);
    assert.deepEqual(await page.$$eval('#importArea td:first-child', (cs) => cs.map((c) => c.textContent)),
      ['vat_number*', 'legal_name*', 'address', 'postal_code', 'city', 'province', 'country', 'email', 'pec', 'phone', 'notes']);
    await mapFields(page, { vat_number: 'piva', legal_name: 'nome', address: 'via', email: 'mail' });
    await page.locator('#importConfirmButton').scrollIntoViewIfNeeded();
    await screenshot(page, 'customers-import-mapping');
    d.answer(true);
    await page.click('#importConfirmButton');
    await page.waitForSelector('#importResult');
    assert.equal(await page.inputValue('#importResult'), 'Importati 2 RECORD con successo.');
    const customers = await all(host, 'customer');
    assert.deepEqual(customers.map((c) => [c.company_type, c.legal_name, c.vat_number, c.address, c.email]), [
      ['customer', 'Bar Centrale', 'IT00743110157', 'Piazza Maggiore 1', 'bar@centrale.it'],
      ['customer', 'Trattoria <b>Da Mario</b>', 'IT02345678904', null, null],
    ]);
    await page.waitForFunction(() => document.querySelectorAll('#companiesBody tr:not(.empty-state-row)').length === 2);
    assert.equal(await page.$$eval('#companiesBody b', (bs) => bs.length), 0);

    // Files that hold no list of companies.
    for (const [text, kind] of [['{"piva": 1}', 'invalid'], ['[]', 'invalid'], ['[{"piva": ', 'read']]) {
      writeFileSync(path, text);
      d.answer(path);
      const before = d.seen.length;
      await page.click('#importJsonButton');
      await waitFor(() => d.seen.length > before + 1 && d.seen.at(-1).type === 'alert');
      const message = d.seen.at(-1).message;
      if (kind === 'invalid') assert.equal(message, await tr(page, 'customers-alert-json-invalid'));
      else assert.ok(message.startsWith((await tr(page, 'customers-alert-json-read-error', { msg: '' }))), message);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
