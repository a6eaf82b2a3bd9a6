// The login page in Chromium on a real temporary database: first start (owner creation),
// wrong and right passwords, and the shell states a login leads to.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, launchBrowser, openPage, screenshot, newUser, banner, loginReady } from './ui_support.mjs';

const IT = JSON.parse(readFileSync(join(import.meta.dirname, '../../resources/locales/it.json'), 'utf8'));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function shellState(page) {
  return page.evaluate(() => ({
    navbar: getComputedStyle(document.getElementById('navbar')).display,
    notification: getComputedStyle(document.getElementById('notification_container')).display,
    active: Array.from(document.querySelectorAll('#navbar .active_menu')).map((el) => el.closest('button').dataset.page),
    focus: document.activeElement ? document.activeElement.id : null,
  }));
}

test('first start: the owner is created on the login page and enters the first configuration', async () => {
  const host = await startHost();
  try {
    const page = await openPage(browser, host.url);
    await page.waitForSelector('#first_owner_container', { state: 'visible' });
    assert.equal(await page.isVisible('#login_container'), false);
    assert.equal(await page.textContent('#first_owner_title'), 'PRIMO AVVIO');
    assert.equal((await shellState(page)).navbar, 'none');
    await screenshot(page, 'login-first-start');

    const fill = async (nick, first, last, pw, pw2) => {
      await page.fill('#owner_nick', nick);
      await page.fill('#owner_first_name', first);
      await page.fill('#owner_last_name', last);
      await page.fill('#owner_password', pw);
      await page.fill('#owner_password_repeat', pw2);
      await page.click('#owner_create_button');
    };
    const refusals = [
      [['abc', 'Mario', 'Rossi', 'segreto123', 'segreto123'], 'Il nome utente deve avere almeno 4 caratteri.', 'owner_nick'],
      [['mario', '  ', 'Rossi', 'segreto123', 'segreto123'], 'Inserisci nome e cognome del titolare.', 'owner_first_name'],
      [['mario', 'Mario', 'Rossi', 'corta12', 'corta12'], 'La password deve avere almeno 8 caratteri.', 'owner_password'],
      [['mario', 'Mario', 'Rossi', 'segreto123', 'segreto124'], 'Le due password non coincidono.', 'owner_password_repeat'],
    ];
    for (const [values, text, field] of refusals) {
      await fill(...values);
      assert.equal((await banner(page)).text, text);
      assert.equal(await page.evaluate((id) => document.getElementById(id).classList.contains('input_red_bkground'), field), true, field);
      assert.deepEqual(await host.invoke('get_users'), [], 'nothing stored after a refusal');
    }
    await screenshot(page, 'login-first-start-refused');

    // Blanks around the password are dropped, as the login drops them.
    await fill('  mario  ', 'Mario', 'Rossi', ' segreto123 ', 'segreto123');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('notification_container')).display === 'block');
    await page.waitForFunction(() => document.querySelector('#configurations .active_menu') !== null);
    const state = await shellState(page);
    assert.equal(state.navbar, 'none', 'first configuration keeps the menu hidden');
    assert.equal(state.notification, 'block');
    assert.deepEqual(state.active, ['configurations']);

    const users = await host.invoke('get_users');
    assert.equal(users.length, 1);
    assert.equal(users[0].nick_name, 'mario');
    assert.equal(users[0].role, 'owner');
    assert.equal((await host.invoke('get_logged_user')).nick_name, 'mario');
    assert.equal((await host.invoke('login', { nick: 'mario', password: 'segreto123' })).nick_name, 'mario');
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'login-first-owner-created');
  } finally {
    await host.stop();
  }
});

test('login: short nick, wrong and right password, Enter keys and the states after login', async () => {
  const host = await startHost();
  try {
    await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
    await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
    await host.invoke('insert_user', { user: newUser('operatore', 'Operatore-1', 'operator', 'Anna', 'Bianchi') });

    const page = await openPage(browser, host.url);
    await loginReady(page);
    assert.equal(await page.isVisible('#first_owner_container'), false);
    // The login page shows its container before its start-up has hidden the header's parts.
    await page.waitForFunction(
      () => getComputedStyle(document.getElementById('notification_container')).display === 'none',
      null, { timeout: 10000 });
    let state = await shellState(page);
    assert.equal(state.navbar, 'none');
    assert.equal(state.notification, 'none');
    assert.equal(state.focus, 'login_user_name');
    assert.equal(await page.textContent('#page_title'), '');
    assert.equal(await page.getAttribute('#login_user_name', 'autocomplete'), 'off');
    await screenshot(page, 'login-page');

    // Three characters after trimming: nothing is sent, the page says why.
    await page.fill('#login_user_name', '  ope ');
    await page.fill('#login_user_password', 'whatever');
    await page.click('#login_button');
    await page.waitForFunction((want) => document.querySelector('#message p')?.textContent === want,
      IT['login-nick-too-short'], { timeout: 10000 });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'login_user_name');
    assert.ok(await page.evaluate(() => document.getElementById('login_user_name').classList.contains('input_red_bkground')));

    // The core's English refusals are shown in Italian.
    const cases = [
      ['operatore', 'sbagliata', IT['core-invalid-credentials']],
      ['nessuno', 'Operatore-1', IT['core-user-not-found']],
    ];
    assert.ok(cases.every(([, , text]) => typeof text === 'string' && !/Invalid|not found/.test(text)));
    for (const [nick, password, text] of cases) {
      await page.fill('#login_user_name', nick);
      await page.fill('#login_user_password', password);
      await page.click('#login_button');
      // The banner of the previous case is still shown until this answer replaces it.
      await page.waitForFunction((want) => {
        const p = document.querySelector('#message p');
        return p !== null && p.textContent === want;
      }, text).catch(async () => assert.fail(`${nick}: banner ${JSON.stringify((await banner(page)).text)}, expected ${JSON.stringify(text)}`));
      const b = await banner(page);
      assert.equal(b.text, text);
      assert.equal(b.icon, 'CIRCLE-EXCLAMATION');
      state = await shellState(page);
      assert.equal(state.navbar, 'none');
      assert.equal(state.notification, 'none');
      assert.equal(state.focus, 'login_user_name');
      assert.equal(await page.inputValue('#login_user_password'), password, 'fields keep what was typed');
      if (text === IT['core-invalid-credentials']) await screenshot(page, 'login-wrong-password');
    }

    // Enter in the nick moves to the password; Enter in the password logs in. Blanks are trimmed.
    await page.fill('#login_user_name', '  operatore ');
    await page.fill('#login_user_password', ' Operatore-1  ');
    await page.focus('#login_user_name');
    await page.keyboard.press('Enter');
    assert.equal((await shellState(page)).focus, 'login_user_password');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('navbar')).display === 'flex');
    await page.waitForFunction(() => document.querySelector('#home .active_menu') !== null);
    state = await shellState(page);
    assert.equal(state.notification, 'block');
    assert.deepEqual(state.active, ['home']);
    assert.equal((await host.invoke('get_logged_user')).nick_name, 'operatore');
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'login-working-state');
  } finally {
    await host.stop();
  }
});

test('login: a failure after a successful login leaves the user logged in with the menu hidden', async () => {
  const host = await startHost();
  try {
    await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.route('**/invoke/get_owner_company_data', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Errore di prova') }));
    await page.goto(host.url);
    await loginReady(page);
    await page.fill('#login_user_name', 'titolare');
    await page.fill('#login_user_password', 'Password-1');
    await page.click('#login_button');
    await page.waitForFunction(() => document.querySelector('#message p') !== null);
    assert.equal((await banner(page)).text, 'Errore di prova');
    const state = await shellState(page);
    assert.equal(state.navbar, 'none');
    assert.equal(state.notification, 'block');
    assert.equal(state.focus, 'login_user_name');
    assert.equal((await host.invoke('get_logged_user')).nick_name, 'titolare');
    await context.close();
  } finally {
    await host.stop();
  }
});

test('login: an owner without company data gets the first configuration; "Owner" is not the owner', async () => {
  const host = await startHost();
  try {
    await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
    await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
    await host.invoke('insert_user', { user: newUser('grande', 'Grande-123', 'Owner', 'Luca', 'Verdi') });

    for (const [nick, password, navbar, active] of [
      ['titolare', 'Password-1', 'none', 'configurations'],
      ['grande', 'Grande-123', 'flex', 'home'],
    ]) {
      const page = await openPage(browser, host.url);
      await loginReady(page);
      await page.fill('#login_user_name', nick);
      await page.fill('#login_user_password', password);
      await page.click('#login_button');
      await page.waitForFunction((id) => document.querySelector(`#${id} .active_menu`) !== null, active);
      const state = await shellState(page);
      assert.equal(state.navbar, navbar, nick);
      assert.equal(state.notification, 'block', nick);
      await page.context().close();
    }
  } finally {
    await host.stop();
  }
});

// The desktop window's start-up mark: the page tells the window once, when the form in force (the
// owner's form on a first start, the login form after it) is on the screen, never before. The
// window's message channel is stood in for by a recorder that notes which form showed then.
test('start-up mark: posted once per start, after the form in force is visible', async () => {
  const host = await startHost();
  try {
    for (const [name, form, other] of [
      ['first start', '#first_owner_container', '#login_container'],
      ['with a user', '#login_container', '#first_owner_container'],
    ]) {
      if (name === 'with a user') await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'it-IT' });
      await context.addInitScript(() => {
        const shown = (id) => {
          const el = document.getElementById(id);
          return Boolean(el && el.offsetParent !== null && getComputedStyle(el).display !== 'none');
        };
        window.__marks = [];
        window.webkit = { messageHandlers: { painted: { postMessage: (what) => {
          window.__marks.push({ what, owner: shown('first_owner_container'), login: shown('login_container'),
            ready: document.documentElement.dataset.pageReady || '' });
        } } } };
      });
      const page = await context.newPage();
      await page.goto(host.url);
      await page.waitForSelector(form, { state: 'visible' });
      await page.waitForFunction(() => window.__marks.length > 0);
      // A moment for a second mark that must not come: a user's input and a few frames.
      await page.mouse.move(30, 30);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 200)))));
      const marks = await page.evaluate(() => window.__marks);
      assert.equal(marks.length, 1, name);
      assert.equal(marks[0].what, 'login', name);
      assert.deepEqual([marks[0].owner, marks[0].login], form === '#first_owner_container' ? [true, false] : [false, true], name);
      assert.equal(await page.isVisible(other), false, name);
      await context.close();
    }
  } finally {
    await host.stop();
  }
});
