// The configuration page in Chromium on a real temporary database: the first configuration of
// the business, users, backup and restore, registries, language, LAN access and the owner-only
// tabs. Every text from the database is shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { startHost, launchBrowser, openPage, screenshot, newUser, banner, loginReady, animationsDone,
} from './ui_support.mjs';
import { ownerHost, dialogs, waitBanner, clearBanner, tr } from './page_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function login(page, nick, password) {
  await loginReady(page);
  await page.fill('#login_user_name', nick);
  await page.fill('#login_user_password', password);
  await page.click('#login_button');
  await page.waitForFunction(() => document.querySelector('#configurations .active_menu, #home .active_menu') !== null);
}

async function openConfigurations(page) {
  await page.click('#configurations');
  await page.waitForSelector('#usersTable', { state: 'attached' });
  await page.waitForSelector('#lanTokenUser option', { state: 'attached' });
}

const visibleTabs = (page) => page.$$eval('.tab .tablinks', (bs) =>
  bs.filter((b) => getComputedStyle(b).display !== 'none').map((b) => b.getAttribute('data-divToShow')));

test('first configuration: the owner without company data sees only DATI AZIENDALI, then the whole page', async () => {
  const host = await startHost();
  try {
    await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
    const page = await openPage(browser, host.url);
    page.on('console', () => {});
    const d = dialogs(page);
    await page.evaluate(() => {
      window.played = [];
      const Original = window.Audio;
      window.Audio = function (src) { window.played.push(src); return new Original(src); };
    });
    await login(page, 'titolare', 'Password-1');
    await page.waitForSelector('#companyData', { state: 'visible' });
    await waitBanner(page, await tr(page, 'configurations-welcome'));
    assert.deepEqual(await visibleTabs(page), ['companyData']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('navbar')).display), 'none');
    assert.ok((await page.evaluate(() => window.played)).includes('../../assets/sounds/welcome.mp3'));
    assert.equal(await page.textContent('#page_title'), 'DATI AZIENDALI');
    await screenshot(page, 'configurations-first-start');

    // Refusals, in the order of the rules; nothing is stored.
    const cases = [
      [{ vat: '', name: 'Gelateria Rossi', gs1: '' }, 'configurations-vat-name-required'],
      [{ vat: '00743110157', name: 'Gelateria Rossi', gs1: '' }, 'configurations-vat-invalid'],
      [{ vat: 'IT00743110158', name: 'Gelateria Rossi', gs1: '' }, 'configurations-vat-invalid'],
      [{ vat: 'IT00743110157', name: 'Gelateria Rossi', gs1: '12345678' }, 'configurations-gs1-prefix-len'],
    ];
    for (const [f, key] of cases) {
      await page.fill('#companyVatNumber', f.vat);
      await page.fill('#companyLegalName', f.name);
      await page.fill('#companyGs1Prefix', f.gs1);
      await page.click('#companySaveButton');
      await waitBanner(page, await tr(page, key));
      assert.equal(await host.invoke('get_owner_company_data'), null, key);
    }
    await page.fill('#companyGs1Prefix', '8001234');
    await page.selectOption('#companyCategory', '3');
    await page.fill('#companyCity', '  Bologna ');
    await page.fill('#companyPostalCode', '40a12b1');
    assert.equal(await page.inputValue('#companyPostalCode'), '40121');
    d.answer(true);
    await page.click('#companySaveButton');
    await waitBanner(page, await tr(page, 'configurations-company-saved'));
    const owner = await host.invoke('get_owner_company_data');
    assert.equal(owner.legal_name, 'Gelateria Rossi');
    assert.equal(owner.city, 'Bologna');
    assert.equal(owner.gs1_prefix, '8001234');
    assert.equal(owner.company_category, '3');
    assert.equal(owner.company_type, 'internal');
    assert.equal(d.seen.at(-1).message, await tr(page, 'configurations-save-company-confirm'));

    // Working state: menu shown with the category's entries, every tab, still on DATI AZIENDALI.
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('navbar')).display), 'flex');
    assert.deepEqual(await visibleTabs(page),
      ['companyData', 'systemUsers', 'lanAccess', 'database', 'units', 'allergens', 'issues', 'help', 'update']);
    assert.equal(await page.isVisible('#companyData'), true);
    await page.waitForSelector('#usersTable tr', { state: 'attached' });
    await screenshot(page, 'configurations-company-saved');

    // A second save updates the same company (one confirmation per press).
    await page.fill('#companyLegalName', 'Gelateria Rossi srl');
    await clearBanner(page);
    d.answer(true);
    const asked = d.seen.length;
    await page.click('#companySaveButton');
    await waitBanner(page, await tr(page, 'configurations-company-saved'));
    assert.equal(d.seen.length, asked + 1);
    const again = await host.invoke('get_owner_company_data');
    assert.equal(again.id, owner.id);
    assert.equal(again.legal_name, 'Gelateria Rossi srl');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

// A host with an owner, the owner company and an operator; the page logged in as `nick`.
function workingHost() {
  return ownerHost({ users: [newUser('operatore', 'Operatore-1', 'operator', 'Anna', 'Bianchi')] });
}

async function pageAs(host, nick, password) {
  const page = await openPage(browser, host.url);
  const d = dialogs(page);
  await login(page, nick, password);
  await openConfigurations(page);
  return { page, d };
}

async function openTab(page, name) {
  await page.click(`.tab .tablinks[data-divToShow="${name}"]`);
  await page.waitForSelector(`#${name}`, { state: 'visible' });
}

test('other users see the tabs that are not the owner\'s, starting on DATABASE', async () => {
  const host = await workingHost();
  try {
    const { page } = await pageAs(host, 'operatore', 'Operatore-1');
    await page.waitForSelector('#database', { state: 'visible' });
    assert.deepEqual(await visibleTabs(page), ['database', 'units', 'allergens', 'issues', 'help']);
    assert.equal(await page.isVisible('#companyData'), false);
    assert.equal(await page.textContent('#page_title'), 'DATABASE');
    await screenshot(page, 'configurations-operator');
    await openTab(page, 'help');
    assert.equal(await page.getAttribute('#help a.ln-link', 'target'), '_blank');
    await screenshot(page, 'configurations-help');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('users: add with the form rules, edit, switch off', async () => {
  const host = await workingHost();
  try {
    const { page, d } = await pageAs(host, 'titolare', 'Password-1');
    await openTab(page, 'systemUsers');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'userNickName');
    const rows = () => page.$$eval('#usersTable tr', (trs) => trs.map((r) => Array.from(r.cells).slice(0, 8).map((c) => c.textContent)));
    assert.equal((await rows()).length, 2);

    const fill = async (v) => {
      for (const [id, value] of Object.entries(v)) await page.fill(`#${id}`, value);
    };
    const base = { userNickName: 'cuoco1', userName: 'Luca', userSurname: 'Verdi', userRole: 'cuoco', userEmail: '', userPhone: '',
      userPassword1: 'Cucina-123', userPassword2: 'Cucina-123' };
    const cases = [
      [{ userNickName: 'cuo' }, 'configurations-nick-invalid', 'userNickName'],
      [{ userNickName: '  ab  ' }, 'configurations-nick-invalid', 'userNickName'],
      [{ userNickName: 'OPERATORE' }, 'configurations-nick-used', 'userNickName'],
      [{ userName: 'Lu' }, 'configurations-name-invalid', 'userName'],
      [{ userSurname: 'Ve' }, 'configurations-surname-invalid', 'userSurname'],
      [{ userRole: 'ab' }, 'configurations-role-invalid', 'userRole'],
      [{ userRole: 'Owner' }, 'configurations-single-owner', 'userRole'],
      [{ userPassword1: '  abc   ', userPassword2: '  abc   ' }, 'configurations-password-min', 'userPassword1'],
      [{ userPassword2: 'Cucina-124' }, 'configurations-password-mismatch', 'userPassword1'],
    ];
    for (const [change, key, field] of cases) {
      await fill({ ...base, ...change });
      await page.click('#userAddButton');
      await waitBanner(page, await tr(page, key));
      assert.equal(await page.evaluate(() => document.activeElement.id), field, key);
    }
    assert.equal((await host.invoke('get_users')).length, 2);
    await screenshot(page, 'configurations-users-refused');

    await fill({ ...base, userEmail: 'luca@example.it' });
    d.answer(true);
    await page.click('#userAddButton');
    await page.waitForFunction(() => document.querySelectorAll('#usersTable tr').length === 3);
    const added = (await host.invoke('get_users')).find((u) => u.nick_name === 'cuoco1');
    assert.equal(added.email, 'luca@example.it');
    assert.equal(await page.inputValue('#userNickName'), '');
    await host.invoke('login', { nick: 'cuoco1', password: 'Cucina-123' });
    await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
    const rowOf = (nick) => page.$$eval('#usersTable tr', (trs, n) => trs.findIndex((r) => r.cells[3].textContent === n) + 1, nick);

    // Edit: nick locked, password kept when both fields stay empty.
    await page.click(`#usersTable tr:nth-child(${await rowOf('cuoco1')}) td[title="EDIT"]`);
    assert.equal(await page.isDisabled('#userNickName'), true);
    assert.equal(await page.isVisible('#userCancelButton'), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'userName');
    await page.fill('#userName', 'Lucas');
    d.answer(true);
    await page.click('#userAddButton');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#usersTable td')).some((c) => c.textContent === 'Lucas'));
    assert.equal(await page.isVisible('#userCancelButton'), false);
    await host.invoke('login', { nick: 'cuoco1', password: 'Cucina-123' });
    await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
    await screenshot(page, 'configurations-users-edited');

    // The owner cannot be switched off; another user is, after a confirmation, and says so.
    await page.click(`#usersTable tr:nth-child(${await rowOf('titolare')}) td[title="DELETE"]`);
    await waitBanner(page, await tr(page, 'configurations-cannot-remove-user'));
    d.answer(true);
    await page.click(`#usersTable tr:nth-child(${await rowOf('cuoco1')}) td[title="DELETE"]`);
    await waitBanner(page, await tr(page, 'configurations-user-removed', { name: 'Lucas' }));
    assert.equal(d.seen.at(-1).message, await tr(page, 'configurations-delete-user-confirm', { name: 'Lucas' }));
    await page.waitForFunction(() => document.querySelectorAll('#usersTable tr').length === 2);
    assert.deepEqual((await host.invoke('get_users')).map((u) => u.nick_name).sort(), ['operatore', 'titolare']);
    await assert.rejects(host.invoke('login', { nick: 'cuoco1', password: 'Cucina-123' }));
    await screenshot(page, 'configurations-users-switched-off');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

// Picks `file` for the restore as the user does and waits until the field shows it: the picker
// answers after the click has returned, and a restore clicked before would read the field's
// previous file.
async function pickRestoreFile(page, d, file) {
  d.answer(file);
  await page.click('#dbRestorePathButton');
  await page.waitForFunction((f) => document.getElementById('dbRestorePath').value === f, file);
}

test('database: backup, then a refused file changes nothing, then the restore brings the backup back', async () => {
  const host = await workingHost();
  const folder = mkdtempSync(join(tmpdir(), 'mirelva-backup-'));
  try {
    const { page, d } = await pageAs(host, 'titolare', 'Password-1');
    await openTab(page, 'database');
    assert.equal(await page.textContent('#last_db_backup_date_value'), 'ancora nessun backup');
    await page.click('#dbBackupButton');
    await waitBanner(page, await tr(page, 'configurations-backup-dir-hint'));

    d.answer(folder);
    await page.click('#dbBackupPathButton');
    await page.waitForFunction((f) => document.getElementById('dbBackupPath').value === f, folder);
    await page.click('#dbBackupButton');
    await page.waitForFunction(() => document.getElementById('last_db_backup_path_value').textContent !== 'ancora nessun backup');
    const files = readdirSync(folder);
    assert.equal(files.length, 1);
    assert.match(files[0], /^mirelva_backup_\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.db$/);
    const backup = join(folder, files[0]);
    assert.equal(await page.textContent('#last_db_backup_path_value'), backup);
    assert.match(await page.textContent('#last_db_backup_date_value'), /^\d{1,2}\/\d{1,2}\/\d{4}$/);
    assert.equal((await banner(page)).text, await tr(page, 'configurations-backup-done', { path: backup }));
    const stored = await host.invoke('get_configurations');
    assert.match(stored.find((r) => r.key === 'last_db_backup_date').value, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    await screenshot(page, 'configurations-backup-done');

    // Written after the backup: gone after the restore.
    await host.invoke('create_unit_of_measure', { unitOfMeasure: { code: '', name: 'Dopo il backup', symbol: 'db', unit_type: 'count' } });

    // A text file is refused before the confirmation; a corrupt database is refused by the core.
    writeFileSync(join(folder, 'testo.db'), 'non sono un database');
    const bytes = readFileSync(backup);
    for (let i = 4096; i < bytes.length; i++) bytes[i] = (i * 7) & 0xff;
    writeFileSync(join(folder, 'rotto.db'), bytes);
    await pickRestoreFile(page, d, join(folder, 'testo.db'));
    const confirmsBefore = d.seen.filter((x) => x.type === 'confirm').length;
    await page.click('#dbRestoreButton');
    await waitBanner(page, await tr(page, 'configurations-file-validate-error', { msg: 'Il file selezionato non è un database valido' }));
    assert.equal(d.seen.filter((x) => x.type === 'confirm').length, confirmsBefore);

    await pickRestoreFile(page, d, join(folder, 'rotto.db'));
    d.answer(false);
    await page.click('#dbRestoreButton');
    await waitBanner(page, await tr(page, 'configurations-restore-cancelled'));
    d.answer(true);
    await page.click('#dbRestoreButton');
    await waitBanner(page, await tr(page, 'configurations-restore-error',
      { msg: 'Il file selezionato è danneggiato (controllo di integrità non superato)' }));
    assert.ok((await host.invoke('get_units_of_measure')).some((u) => u.name === 'Dopo il backup'));
    assert.equal(await page.isVisible('#app'), true);
    await screenshot(page, 'configurations-restore-refused');

    await pickRestoreFile(page, d, backup);
    d.answer(true);
    const exited = host.exited();
    await page.click('#dbRestoreButton');
    await waitBanner(page, await tr(page, 'configurations-restore-done'));
    assert.equal(await page.isVisible('#app'), false);
    await screenshot(page, 'configurations-restore-done');
    // The core serves the restored file at once; then the page ends the application.
    assert.equal((await host.invoke('get_units_of_measure')).some((u) => u.name === 'Dopo il backup'), false);
    assert.equal((await host.invoke('get_owner_company_data')).legal_name, 'Gelateria Rossi');
    assert.ok(existsSync(join(host.dataDir, 'mirelva.db.bak')));
    assert.equal(await exited, 0);
    await page.context().close();

    // The next start opens the restored database.
    const next = await startHost({ dataDir: host.dataDir });
    try {
      assert.equal((await next.invoke('get_units_of_measure')).some((u) => u.name === 'Dopo il backup'), false);
      await next.invoke('login', { nick: 'titolare', password: 'Password-1' });
    } finally {
      await next.stop();
    }
  } finally {
    await host.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

const XSS = '<img src=x onerror=alert(1)>';

test('units, allergens, issue categories and types; names from the database stay text', async () => {
  const host = await workingHost();
  try {
    await host.invoke('create_unit_of_measure', { unitOfMeasure: { code: '', name: XSS, symbol: 'xs', unit_type: 'count' } });
    const { page, d } = await pageAs(host, 'operatore', 'Operatore-1');
    await openTab(page, 'units');
    await page.waitForFunction((n) => Array.from(document.querySelectorAll('#unitsTableBody td')).some((c) => c.textContent === n), XSS);
    assert.equal(await page.$$eval('#app img[src="x"], #unitsTableBody img', (els) => els.length), 0);

    const cases = [
      [{ umName: 'Kg', umSymbol: 'kg' }, 'configurations-um-name-symbol', 'umName'],
      [{ umName: 'Chilo', umSymbol: '  ' }, 'configurations-um-name-symbol', 'umName'],
      [{ umName: XSS.toUpperCase(), umSymbol: 'zz' }, 'configurations-um-exists-name', 'umName'],
      [{ umName: 'pezzo', umSymbol: 'zz' }, 'configurations-um-exists-name', 'umName'],
      [{ umName: 'Confezione', umSymbol: 'X' + 'S' }, 'configurations-um-exists-symbol', 'umSymbol'],
      [{ umName: 'Chilo', umSymbol: 'KG' }, 'configurations-um-exists-symbol', 'umSymbol'],
    ];
    for (const [v, key, field] of cases) {
      for (const [id, value] of Object.entries(v)) await page.fill(`#${id}`, value);
      await page.click('#umAddButton');
      await waitBanner(page, await tr(page, key));
      assert.equal(await page.evaluate(() => document.activeElement.id), field, key);
    }
    await page.fill('#umName', 'Vaschetta');
    await page.fill('#umSymbol', 'vas');
    await page.selectOption('#umType', 'volume');
    d.answer(true);
    await page.click('#umAddButton');
    await waitBanner(page, await tr(page, 'configurations-um-added'));
    const added = (await host.invoke('get_units_of_measure')).find((u) => u.name === 'Vaschetta');
    assert.equal(added.symbol, 'vas');
    assert.equal(added.unit_type, 'volume');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#unitsTableBody td')).some((c) => c.textContent === 'Vaschetta'));
    await screenshot(page, 'configurations-units');
    const rowOfUnit = await page.$$eval('#unitsTableBody tr:not(.empty-state-row)', (trs) => trs.findIndex((r) => r.cells[1].textContent === 'Vaschetta') + 1);
    d.answer(true);
    await page.click(`#unitsTableBody tr:not(.empty-state-row):nth-child(${rowOfUnit}) td[title="DELETE"]`);
    await waitBanner(page, await tr(page, 'configurations-um-removed'));
    assert.equal((await host.invoke('get_units_of_measure')).some((u) => u.name === 'Vaschetta'), false);

    await openTab(page, 'allergens');
    const allergens = await host.invoke('get_allergens');
    await page.waitForFunction((n) => document.querySelectorAll('#allergensTableBody tr').length === n, allergens.length);
    await screenshot(page, 'configurations-allergens');

    // Issue categories: rules, add, edit, delete (soft: the row stays listed).
    await openTab(page, 'issues');
    await page.fill('#issue-category-code', 'x');
    await page.click('#issue-category-add-button');
    await waitBanner(page, await tr(page, 'msg-code-min-2'));
    await page.fill('#issue-category-code', 'TEMP');
    await page.fill('#issue-category-name', 'T');
    await page.click('#issue-category-add-button');
    await waitBanner(page, await tr(page, 'msg-denominazione-min-2'));
    await page.fill('#issue-category-name', 'Temperatura');
    await page.fill('#issue-category-descrption', XSS);
    d.answer(true);
    await page.click('#issue-category-add-button');
    await waitBanner(page, await tr(page, 'configurations-issue-cat-saved'));
    const category = (await host.invoke('get_issue_categories')).find((c) => c.code === 'TEMP');
    assert.equal(category.description, XSS);
    await page.waitForFunction(() => document.querySelector('#issue-category-list option[value="Temperatura"]') !== null);

    const rowOfCat = () => page.$$eval('#issueCategoriesTableBody tr:not(.empty-state-row)', (trs) => trs.findIndex((r) => r.cells[0].textContent === 'TEMP') + 1);
    await page.click(`#issueCategoriesTableBody tr:not(.empty-state-row):nth-child(${await rowOfCat()}) td[title="EDIT"]`);
    assert.equal(await page.textContent('#issue-category-add-button'), 'AGGIORNA');
    await page.fill('#issue-category-name', 'Temperature');
    await clearBanner(page);
    d.answer(true);
    await page.click('#issue-category-add-button');
    await waitBanner(page, await tr(page, 'configurations-issue-cat-saved'));
    assert.equal((await host.invoke('get_issue_categories')).find((c) => c.code === 'TEMP').name, 'Temperature');
    assert.equal(await page.textContent('#issue-category-add-button'), 'AGGIUNGI');

    // Issue types: the category is picked from the list by its name.
    await page.fill('#issue-type-category', 'Nessuna');
    await page.fill('#issue-type-code', 'T01');
    await page.fill('#issue-type-name', 'Catena del freddo');
    await page.click('#issue-type-add-button');
    await waitBanner(page, await tr(page, 'configurations-issue-type-select-cat'));
    await page.fill('#issue-type-category', 'Temperature');
    d.answer(true);
    await page.click('#issue-type-add-button');
    await waitBanner(page, await tr(page, 'configurations-issue-type-saved'));
    const type = (await host.invoke('get_issue_types')).find((x) => x.code === 'T01');
    assert.equal(type.issue_category_id, category.id);
    assert.equal(type.severity_default, null);
    await page.waitForFunction(() => document.querySelector('#issueTypesTableBody tr:not(.empty-state-row)') !== null);
    await screenshot(page, 'configurations-issues');

    d.answer(true);
    await page.click(`#issueTypesTableBody tr:not(.empty-state-row):nth-child(1) td[title="DELETE"]`);
    await waitBanner(page, await tr(page, 'configurations-issue-type-deleted'));
    d.answer(true);
    await page.click(`#issueCategoriesTableBody tr:not(.empty-state-row):nth-child(${await rowOfCat()}) td[title="DELETE"]`);
    await waitBanner(page, await tr(page, 'configurations-issue-cat-deleted'));
    assert.equal((await host.invoke('get_issue_categories')).find((c) => c.code === 'TEMP').active, 0);

    assert.equal(await page.$$eval('#app img:not([src*="logo"])', (els) => els.length), 0);
    assert.equal(d.seen.filter((x) => x.type === 'alert').length, 0, 'no script ran');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('language: the selector switches the application language and reloads the page', async () => {
  const host = await workingHost();
  try {
    const { page } = await pageAs(host, 'titolare', 'Password-1');
    await page.waitForFunction(() => document.querySelectorAll('#languageSelector option').length >= 2);
    assert.equal(await page.inputValue('#languageSelector'), 'it');
    assert.deepEqual(await page.$$eval('#languageSelector option', (os) => os.map((o) => o.textContent)), ['English', 'Italiano']);
    // The old selector is marked, so that the waits below see the reloaded page, not the old one
    // (whose texts are translated again before the page is replaced).
    await page.$eval('#languageSelector', (s) => s.setAttribute('data-old', ''));
    await page.selectOption('#languageSelector', 'en');
    await page.waitForFunction(() => document.querySelector('.tablinks[data-divToShow="systemUsers"]').textContent === 'USERS');
    assert.equal(await host.invoke('get_locale'), 'en');
    await page.waitForSelector('#companyData', { state: 'visible' });
    await page.waitForSelector('#lanServerTab', { state: 'visible' });
    await page.waitForFunction(() => document.querySelectorAll('#languageSelector:not([data-old]) option').length >= 2);
    assert.equal(await page.inputValue('#languageSelector'), 'en');
    await animationsDone(page);  // the page's fade-in
    await screenshot(page, 'configurations-language-en');
    await page.selectOption('#languageSelector', 'it');
    await page.waitForFunction(() => document.querySelector('.tablinks[data-divToShow="systemUsers"]').textContent === 'UTENTI');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('language: a desktop language without a translation file shows Italian, and the selector says so', async () => {
  const host = await workingHost();
  try {
    // As a German desktop starts it: the language in force has no file.
    await host.invoke('set_locale', { locale: 'de' });
    const { page } = await pageAs(host, 'titolare', 'Password-1');
    await page.waitForFunction(() => document.querySelectorAll('#languageSelector option').length >= 2);
    assert.equal(await page.textContent('.tablinks[data-divToShow="systemUsers"]'), 'UTENTI');
    assert.equal(await page.inputValue('#languageSelector'), 'it');
    assert.equal(await page.$eval('#languageSelector', (s) => s.selectedOptions[0].textContent), 'Italiano');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

// The LAN server listens on the fixed port 8787: the lock that the LAN suites take keeps
// parallel test processes apart.
async function port8787() {
  const child = spawn('flock', ['/tmp/mirelva-test-port-8787.lock', 'sh', '-c', 'echo locked; cat >/dev/null'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
  return () => child.stdin.end();
}

test('LAN access: start, token with its QR shown once, revocation, stop', async () => {
  const release = await port8787();
  const host = await workingHost();
  try {
    const { page, d } = await pageAs(host, 'titolare', 'Password-1');
    await openTab(page, 'lanAccess');
    assert.equal(await page.textContent('#lanStatusBadge'), 'SPENTO');
    const users = await host.invoke('get_users');
    // The owner's role in words, a role typed by the owner as typed.
    const owner = await tr(page, 'code-role-owner');
    assert.deepEqual(await page.$$eval('#lanTokenUser option', (os) => os.map((o) => o.textContent)),
      users.map((u) => `${u.first_name} ${u.last_name} (${u.role === 'owner' ? owner : u.role})`));
    assert.ok(users.some((u) => u.role === 'owner'));

    // No token while the server is off.
    await page.click('#lanTokenCreateButton');
    await waitBanner(page, await tr(page, 'configurations-lan-need-server'));
    assert.deepEqual(await host.invoke('lan_access_tokens_list'), []);

    await page.click('#lanStartButton');
    await page.waitForFunction(() => document.getElementById('lanStatusBadge').textContent === 'ATTIVO');
    const url = await page.textContent('#lanUrl');
    assert.match(url, /^https:\/\/.+:8787$/);
    assert.equal(await page.isVisible('#lanStopButton'), true);
    assert.equal(await page.isVisible('#lanStartButton'), false);

    // The validity is at least one day, or no expiry chosen explicitly.
    for (const days of ['', '0', '-3', '1.5']) {
      await page.fill('#lanTokenDays', days);
      await page.click('#lanTokenCreateButton');
      await waitBanner(page, await tr(page, 'configurations-token-days-invalid'));
    }
    assert.deepEqual(await host.invoke('lan_access_tokens_list'), []);

    await page.selectOption('#lanTokenUser', { label: 'Anna Bianchi (operator)' });
    await page.fill('#lanTokenDays', '7');
    await page.fill('#lanTokenName', XSS);
    await page.click('#lanTokenCreateButton');
    await page.waitForSelector('#lanNewTokenBox', { state: 'visible' });
    await page.waitForSelector('#lanQr img');
    const link = await page.textContent('#lanNewTokenUrl');
    assert.ok(link.startsWith(url + '/#access_token='), link);
    const token = link.slice((url + '/#access_token=').length);
    const qr = await page.getAttribute('#lanQr img', 'src');
    assert.ok(qr.startsWith('data:image/svg+xml'), qr.slice(0, 40));
    assert.equal(decodeURIComponent(qr.slice(qr.indexOf(',') + 1)), await host.invoke('lan_qr', { url: link }));
    await page.waitForFunction((n) => Array.from(document.querySelectorAll('#lanTokensTable td')).some((c) => c.textContent === n), XSS);
    assert.equal(await page.$$eval('#lanTokensTable img', (els) => els.length), 0);
    let tokens = await host.invoke('lan_access_tokens_list');
    assert.equal(tokens.length, 1);
    assert.equal(tokens[0].user_name, 'operatore');
    assert.notEqual(tokens[0].expires_at, null);
    // The token opens the LAN API.
    const auth = await fetchLan(`https://127.0.0.1:8787/api/users`, token);
    assert.equal(auth, 200);
    await clearBanner(page);
    await page.locator('#lanNewTokenBox').scrollIntoViewIfNeeded();
    await screenshot(page, 'configurations-lan-token');
    // COPIA puts the link on the clipboard.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
    await page.click('#lanNewTokenCopy');
    await waitBanner(page, await tr(page, 'configurations-token-copied'));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);

    // No expiry, chosen explicitly.
    await page.check('#lanTokenNoExpiry');
    assert.equal(await page.isDisabled('#lanTokenDays'), true);
    await page.fill('#lanTokenName', 'Tablet cucina');
    await page.click('#lanTokenCreateButton');
    await page.waitForFunction(() => document.querySelectorAll('#lanTokensTable tr').length === 2);
    tokens = await host.invoke('lan_access_tokens_list');
    assert.equal(tokens.find((x) => x.name === 'Tablet cucina').expires_at, null);
    assert.ok(await page.$$eval('#lanTokensTable td', (cs) => cs.some((c) => c.textContent === 'Mai')));

    // Revocation: the row stays, as REVOCATO.
    const rowOfToken = await page.$$eval('#lanTokensTable tr', (trs, n) => trs.findIndex((r) => r.cells[1].textContent === n) + 1, XSS);
    d.answer(true);
    await page.click(`#lanTokensTable tr:nth-child(${rowOfToken}) td.action`);
    await page.waitForFunction((n) => Array.from(document.querySelectorAll('#lanTokensTable tr'))
      .some((r) => r.cells[1].textContent === n && r.cells[4].textContent === 'REVOCATO'), XSS);
    assert.equal(await fetchLan(`https://127.0.0.1:8787/api/users`, token), 401);
    await screenshot(page, 'configurations-lan-revoked');

    await page.click('#lanStopButton');
    await page.waitForFunction(() => document.getElementById('lanStatusBadge').textContent === 'SPENTO');
    assert.equal(await page.isVisible('#lanStartButton'), true);
    assert.equal(await page.textContent('#lanUrl'), '');
    assert.equal(d.seen.filter((x) => x.type === 'alert').length, 0, 'no script ran');
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'configurations-lan-stopped');

    // The automatic start is a stored choice only.
    await page.check('#lanAutostart');
    await waitForValue(host, 'lan_server_autostart', '1');
    assert.equal(await host.invoke('lan_server_status'), 'off');
    await page.context().close();
  } finally {
    try { await host.invoke('lan_server_stop'); } catch { /* already stopped */ }
    await host.stop();
    release();
  }
});

test('update: without the update service the tab shows the failure text', async () => {
  const host = await workingHost();
  try {
    const { page } = await pageAs(host, 'titolare', 'Password-1');
    await openTab(page, 'update');
    assert.equal(await page.isVisible('#updateStatus'), false);
    await page.click('#updateCheckButton');
    await page.waitForSelector('#updateStatus', { state: 'visible' });
    let failure;
    try { await host.invoke('check_for_updates'); } catch (e) { failure = e.value; }
    assert.match(typeof failure === 'string' ? failure : failure.message, /^Errore durante il controllo aggiornamenti: /);
    // One plain Italian sentence: no doubled prefix, no technical English.
    assert.equal(await page.textContent('#updateStatusText'), await tr(page, 'update-check-failed'));
    assert.equal(await page.isVisible('#updateProgressRow'), false);
    await screenshot(page, 'configurations-update');
    await page.context().close();
  } finally {
    await host.stop();
  }
});

// Status of a GET on the LAN API with a bearer token (the server's certificate is its own).
async function fetchLan(url, token) {
  const { request } = await import('node:https');
  return new Promise((resolve, reject) => {
    const req = request(url, { headers: { authorization: `Bearer ${token}` }, rejectUnauthorized: false }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end();
  });
}

async function waitForValue(host, key, value) {
  for (let i = 0; i < 100; i++) {
    const rows = await host.invoke('get_configurations');
    if (rows.some((r) => r.key === key && r.value === value)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`${key} never became ${value}`);
}
