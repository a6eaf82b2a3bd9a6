// The start page in Chromium on a real temporary database: theme, translations, menu, user
// panel, banners, fonts and the shared styles.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openPage, screenshot, newUser, banner, exposeModules, loginReady,
  openEntry, pageReady,
} from './ui_support.mjs';

let browser;
let host;
before(async () => {
  browser = await launchBrowser();
  host = await startHost();
  await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
  await host.invoke('login', { nick: 'titolare', password: 'Password-1' });
  await host.invoke('insert_user', { user: newUser('operatore', 'Operatore-1', 'operator', 'Anna', 'Bianchi') });
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

async function loginPage(options) {
  const page = await openPage(browser, host.url, options);
  await loginReady(page);
  await exposeModules(page);
  return page;
}

// Logs in as the operator: the Working state, with the menu and the header shown. `atLogin(page)`
// runs on the login page first.
async function workingPage(options, atLogin) {
  const page = await loginPage(options);
  if (atLogin) await atLogin(page);
  await page.fill('#login_user_name', 'operatore');
  await page.fill('#login_user_password', 'Operatore-1');
  await page.click('#login_button');
  await page.waitForFunction(() => document.querySelector('#home .active_menu') !== null);
  await pageReady(page, 'home');
  return page;
}

// A page whose calls of one command fail with the given error value.
async function pageWithFailingCommand(command, error) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.route(`**/invoke/${command}`, (route) =>
    route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(error) }));
  await page.goto(host.url);
  return page;
}

async function storedTheme() {
  const rows = await host.invoke('get_configurations');
  const row = rows.find((r) => r.key === 'theme');
  return row ? row.value : undefined;
}

function themeOf(page) {
  return page.evaluate(() => ({
    attr: document.body.getAttribute('data-theme'),
    icon: document.getElementById('themeToggleIcon').textContent,
    appBg: getComputedStyle(document.body).getPropertyValue('--app-bg').trim(),
    inputBgDisabled: getComputedStyle(document.body).getPropertyValue('--input-bg-disabled').trim(),
    bodyColor: getComputedStyle(document.body).color,
  }));
}

test('theme: dark by default, the toggle switches and stores it, a restart keeps it', async () => {
  assert.equal(await storedTheme(), undefined);
  let page = await loginPage();
  let theme = await themeOf(page);
  assert.equal(theme.attr, 'dark');
  assert.equal(theme.icon, '🌙');
  assert.equal(theme.appBg, '#10140f');
  await page.context().close();

  page = await workingPage();
  await page.evaluate(() => {
    window.themeEvents = 0;
    window.addEventListener('app:theme', () => { window.themeEvents += 1; });
  });
  await page.click('#themeToggle');
  await page.waitForFunction(() => document.body.getAttribute('data-theme') === 'light');
  theme = await themeOf(page);
  assert.equal(theme.icon, '☀️');
  assert.equal(theme.appBg, '#edf3e8');
  assert.equal(theme.inputBgDisabled.toLowerCase(), '#dce4d5');
  assert.equal(theme.bodyColor, 'rgb(29, 39, 31)');
  await waitFor(async () => (await storedTheme()) === 'light');
  await screenshot(page, 'theme-light-working');

  await page.click('#themeToggle');
  await waitFor(async () => (await storedTheme()) === 'dark');
  assert.equal((await themeOf(page)).attr, 'dark');
  assert.equal(await page.evaluate(() => window.themeEvents), 2);
  await screenshot(page, 'theme-dark-working');
  await page.context().close();

  // A stored "light" is applied at start-up, before the login page; any other value is dark.
  await host.invoke('set_configuration', { key: 'theme', value: 'light' });
  page = await loginPage();
  assert.equal((await themeOf(page)).attr, 'light');
  await screenshot(page, 'theme-light-login');
  await page.context().close();

  await host.invoke('set_configuration', { key: 'theme', value: 'blue' });
  page = await loginPage();
  theme = await themeOf(page);
  assert.equal(theme.attr, 'dark');
  assert.equal(theme.icon, '🌙');
  await page.context().close();
  await host.invoke('set_configuration', { key: 'theme', value: 'dark' });
});

test('language: the pages follow a change of locale, also for elements added later', async () => {
  const page = await loginPage();
  await page.waitForFunction(() => document.getElementById('login_button').textContent === 'ACCEDI');
  assert.equal(await page.evaluate(() => t('login-button-text')), 'ACCEDI');
  await screenshot(page, 'language-it');

  // The core announces the change: the bound elements follow the event alone.
  await page.evaluate(async () => {
    const { I18n } = await import('/scripts/i18n.js');
    await I18n.setLocale('en');
  });
  await page.waitForFunction(() => document.getElementById('login_button').textContent === 'LOGIN');
  // What the language selector does next: load the translations again.
  await page.evaluate(async () => {
    const { I18n } = await import('/scripts/i18n.js');
    await I18n.getInstance().load();
  });
  assert.equal(await page.textContent('#login_button'), 'LOGIN');
  assert.equal(await page.evaluate(() => document.getElementById('ud_exit').textContent), 'EXIT');
  assert.equal(await page.evaluate(() => document.getElementById('ud_edit').textContent), 'EDIT');
  const added = await page.evaluate(async () => {
    const el = document.createElement('span');
    el.setAttribute('data-i18n', 'exit');
    el.textContent = 'x';
    const box = document.createElement('div');
    box.appendChild(el);
    document.getElementById('app').appendChild(box);
    await new Promise((r) => setTimeout(r, 50));
    const text = el.textContent;
    box.remove();
    return text;
  });
  assert.equal(added, 'EXIT');
  assert.equal(await host.invoke('get_locale'), 'en');
  await screenshot(page, 'language-en');
  await page.context().close();

  // A new start page comes up in the chosen language.
  const again = await loginPage();
  await again.waitForFunction(() => document.getElementById('login_button').textContent === 'LOGIN');
  await again.evaluate(async () => {
    const { I18n } = await import('/scripts/i18n.js');
    await I18n.setLocale('it');
    await I18n.getInstance().load();
  });
  await again.waitForFunction(() => document.getElementById('login_button').textContent === 'ACCEDI');
  await again.context().close();
});

test('start-up failures: no configurations keeps the loading text; no translations keeps the Italian texts', async () => {
  let page = await pageWithFailingCommand('get_configurations', 'Si è verificato un errore di lettura nella base di dati');
  await page.waitForFunction(() => document.querySelector('#message p') !== null);
  assert.equal((await banner(page)).text, 'Errore caricamento configurazioni: Si è verificato un errore di lettura nella base di dati');
  assert.equal(await page.textContent('#loading'), 'Caricamento in corso...');
  assert.equal(await page.$('#login_container'), null);
  assert.notEqual(await page.evaluate(() => document.body.getAttribute('data-theme')), 'light');
  await screenshot(page, 'startup-no-configurations');
  await page.context().close();

  page = await pageWithFailingCommand('load_translations', 'No such file or directory');
  await loginReady(page);
  await page.waitForTimeout(300);
  assert.equal(await page.textContent('#login_button'), 'LOGIN');
  assert.equal(await page.textContent('#ud_exit'), 'EXIT');
  assert.equal((await banner(page)).text, '');
  await page.context().close();
});

test('t: placeholders filled from the variables, keys as the fallback', async () => {
  const page = await loginPage();
  await page.waitForFunction(() => t('exit') === 'ESCI');
  const results = await page.evaluate(() => [
    t('msg-unexpected-error', { msg: 'x' }),
    t('msg-unexpected-error', {}),
    t('msg-unexpected-error'),
    t('chiave-mancante-{n}-{m}', { n: 5 }),
    t('chiave {constructor}', {}),
  ]);
  assert.deepEqual(results, [
    'Si è verificato un errore imprevisto: x',
    'Si è verificato un errore imprevisto: {msg}',
    'Si è verificato un errore imprevisto: {msg}',
    'chiave-mancante-5-{m}',
    'chiave {constructor}',
  ]);
  await page.context().close();
});

test('menu: each entry highlights its icon only, business categories show their entries, user panel', async () => {
  const page = await workingPage();
  await page.hover('#home');
  await screenshot(page, 'menu-working');

  const pages = await page.$$eval('#navbar button[data-page]', (bs) => bs.map((b) => b.dataset.page));
  assert.deepEqual(pages, ['home', 'producers', 'customers', 'assets', 'lots-in', 'temperature', 'own-foods',
    'menu', 'sales', 'recalls', 'traceability', 'documents', 'configurations']);
  for (const name of ['producers', 'sales', 'documents', 'configurations', 'home']) {
    await openEntry(page, name);
    const active = await page.$$eval('#navbar .active_menu', (els) => els.map((e) => e.closest('button').dataset.page));
    assert.deepEqual(active, [name]);
  }

  const visible = () => page.evaluate(() => [
    getComputedStyle(document.getElementById('menu_temperature')).display !== 'none',
    getComputedStyle(document.querySelector('#navbar .catering-menu:not(#menu_temperature)')).display !== 'none',
  ]);
  // The home page applies the owner company's category to the menu: none recorded, none shown.
  assert.deepEqual(await visible(), [false, false], 'after the home page, without an owner company');
  for (const [company, expected] of [
    [{ company_category: '3' }, [true, true]],
    [{ company_category: '1' }, [true, false]],
    [{ company_category: '2' }, [true, false]],
    [{ company_category: '4' }, [false, false]],
    [null, [false, false]],
  ]) {
    await page.evaluate((c) => { FunctionManager.company = c; FunctionManager.loadMenu(); }, company);
    assert.deepEqual(await visible(), expected, JSON.stringify(company));
  }

  // The user panel opens and closes on the user icon and shows the logged-in user as text.
  await page.evaluate(() => fillUserPanel());
  await page.click('#user_icon');
  assert.equal(await page.isVisible('#user_data'), true);
  assert.equal(await page.innerText('#ud_complete_name'), 'NICK: operatore\nNAME: Anna Bianchi');
  assert.equal(await page.textContent('#ud_role'), 'ROLE: operator');
  assert.match(await page.textContent('#ud_last_login'), /^LAST LOGIN: /);
  await screenshot(page, 'menu-user-panel');

  // EXIT asks first; answering no keeps everything as it was.
  const asked = new Promise((resolve) => page.once('dialog', async (dialog) => {
    resolve(dialog.message());
    await dialog.dismiss();
  }));
  await page.click('#ud_exit');
  assert.equal(await asked, "Vuoi uscire dall'applicazione?");
  await page.waitForTimeout(200);
  assert.equal(await page.isVisible('#user_data'), true);
  assert.equal((await host.invoke('get_logged_user')).nick_name, 'operatore');

  await page.click('#user_icon');
  assert.equal(await page.isVisible('#user_data'), false);

  // A page that does not exist: red banner, empty app area, no nested start page.
  await page.evaluate(() => openPage('pagina-inesistente'));
  assert.equal((await banner(page)).text, 'Impossibile caricare la pagina: pagina-inesistente');
  assert.equal(await page.$$eval('#app #navbar, #app #app_header', (els) => els.length), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// A banner that arrives while the user types moves nothing: not the caret, not a field, not the
// scroll position, neither when it shows nor when it fades; it covers no field and is announced.
test('banners: one shown while typing leaves the caret, the layout and the scroll where they were', async () => {
  const page = await loginPage({ width: 900, height: 420 });
  const layout = () => page.evaluate(() => ({
    scroll: window.scrollY,
    fields: Array.from(document.querySelectorAll('input, select, textarea, button'))
      .filter((e) => e.getClientRects().length > 0)
      .map((e) => { const r = e.getBoundingClientRect(); return `${e.id || e.tagName} ${r.left},${r.top},${r.width},${r.height}`; }),
  }));
  await page.click('#login_user_password');
  await page.keyboard.type('segr');
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const before = await layout();
  await page.evaluate(() => notify.error('Utente o password errati', { sound: false, wait: 300 }));
  await page.keyboard.type('eto');
  assert.equal(await page.inputValue('#login_user_password'), 'segreto');
  assert.deepEqual(await page.$eval('#login_user_password', (e) => [e.selectionStart, e === document.activeElement]), [7, true]);
  assert.deepEqual(await layout(), before);
  const area = await page.$eval('#message', (m) => {
    const r = m.getBoundingClientRect();
    const covered = Array.from(document.querySelectorAll('input, select, textarea'))
      .filter((e) => e.getClientRects().length > 0)
      .filter((e) => { const f = e.getBoundingClientRect(); return f.left < r.right && r.left < f.right && f.top < r.bottom && r.top < f.bottom; })
      .map((e) => e.id);
    return { position: getComputedStyle(m).position, role: m.getAttribute('role'), covered };
  });
  assert.deepEqual(area, { position: 'fixed', role: 'alert', covered: [] });
  // Gone after its wait and fade: still nothing moved.
  await page.waitForFunction(() => document.querySelector('#message p') === null);
  assert.deepEqual(await layout(), before);
  await page.keyboard.type('!');
  assert.equal(await page.inputValue('#login_user_password'), 'segreto!');
  await page.context().close();
});

test('banners: colours and icons, text never markup, timers, sound flag', async () => {
  const page = await workingPage();
  await page.evaluate(() => {
    window.played = [];
    const Original = window.Audio;
    window.Audio = function (src) { window.played.push(src); return new Original(src); };
  });

  // The kind gives the colours (the theme's variables), the icon and the screen-reader role.
  const kinds = [
    ['success', 'SQUARE-CHECK', 'Dati salvati correttamente', 'rgb(255, 255, 255)', 'rgba(0, 90, 0, 0.6)', 'status'],
    ['warning', 'TRIANGLE-EXCLAMATION', 'Attenzione: controlla i campi', 'rgb(255, 255, 255)', 'rgba(255, 115, 0, 0.5)', 'status'],
    ['error', 'CIRCLE-EXCLAMATION', 'Errore durante il salvataggio', 'rgb(255, 195, 195)', 'rgb(160, 0, 10)', 'alert'],
    ['note', null, 'Messaggio semplice', 'rgb(255, 255, 255)', 'rgba(255, 255, 255, 0)', 'status'],
  ];
  for (const [kind, icon, text, textColour, background, role] of kinds) {
    await page.evaluate(([k, t]) => notify[k](t), [kind, text]);
    const b = await banner(page);
    assert.equal(b.text, text);
    assert.equal(b.icon, icon);
    assert.equal(b.background, background);
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.getElementById('message')).color,
      document.getElementById('message').getAttribute('role')]), [textColour, role]);
    await page.waitForFunction(() => getComputedStyle(document.getElementById('message')).opacity === '1');
    // The icon sits just before the words.
    if (icon) {
      const [iconRight, wordsLeft] = await page.evaluate(() => [
        document.querySelector('#message .fontAwesome').getBoundingClientRect().right,
        document.querySelector('#message p').getBoundingClientRect().left]);
      assert.ok(wordsLeft - iconRight >= 0 && wordsLeft - iconRight <= 12, `${kind}: icon ends at ${iconRight}, words at ${wordsLeft}`);
    }
    await screenshot(page, `banner-${kind}`);
  }
  assert.equal(await page.evaluate(() => window.played.filter((s) => s === '../assets/sounds/notification.mp3').length), 4);

  // The icon word is drawn by the icon font as one glyph (a ligature), not as letters.
  const widths = await page.evaluate(async () => {
    await document.fonts.ready;
    const probe = (text) => {
      const s = document.createElement('span');
      s.className = 'fontAwesome';
      s.style.fontSize = '32px';
      s.textContent = text;
      document.body.appendChild(s);
      const w = s.getBoundingClientRect().width;
      s.remove();
      return w;
    };
    return { word: probe('PRINT'), lower: probe('print'), one: probe('\uf02f') };
  });
  assert.ok(Math.abs(widths.word - widths.one) < 1, `PRINT is the print icon (${widths.word} vs ${widths.one})`);
  assert.ok(widths.lower > widths.one * 2, 'print in lower case stays letters');

  // Markup in the text is shown as text.
  await page.evaluate(() => notify.error('<img src=x onerror="window.hacked=1"><b>grassetto</b>', { sound: false }));
  assert.equal((await banner(page)).text, '<img src=x onerror="window.hacked=1"><b>grassetto</b>');
  assert.equal(await page.$$eval('#message img, #message b', (els) => els.length), 0);
  await screenshot(page, 'banner-markup-as-text');

  // The empty text clears at once, without sound.
  const before = await page.evaluate(() => window.played.length);
  await page.evaluate(() => notify.clear());
  assert.deepEqual(await page.evaluate(() => [document.getElementById('message').childNodes.length,
    document.getElementById('message').style.cssText]), [0, '']);
  assert.equal(await page.evaluate(() => window.played.length), before);

  // A newer banner cancels the older one's timers; a banner is gone after wait + 1 s.
  // (The older one would have faded at 200 ms and gone at 1.2 s; the newer one stays far longer
  // than the 1.5 s looked at, whatever the machine's load.)
  await page.evaluate(() => notify.success('primo', { sound: false, wait: 200 }));
  await page.evaluate(() => notify.success('secondo', { sound: false, wait: 10000 }));
  await page.waitForTimeout(1500);
  let b = await banner(page);
  assert.equal(b.text, 'secondo');
  assert.equal(b.opacity, '1');
  await page.evaluate(() => notify.warning('breve', { sound: false, wait: 200 }));
  await page.waitForFunction(() => document.getElementById('message').style.opacity === '0');
  assert.equal((await banner(page)).text, 'breve');
  await page.waitForFunction(() => document.getElementById('message').childNodes.length === 0);
  b = await banner(page);
  assert.equal(b.text, '');
  assert.equal(await page.evaluate(() => document.getElementById('message').style.cssText), '');
  assert.equal(await page.evaluate(() => window.played.length), before);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('styles: fonts, platform class, narrow window, printing', async () => {
  // The start page does not load the chart library (looked at on the login page: the home page the
  // login leads to loads it for its charts, at a moment of its own).
  let chartAtStart;
  const page = await workingPage({ width: 1024, height: 700 }, async (p) => {
    chartAtStart = await p.evaluate(() => (typeof Chart === 'function' ? Chart.version : null));
  });
  assert.equal(chartAtStart, null);
  const facts = await page.evaluate(async () => {
    await document.fonts.ready;
    return {
      exo: document.fonts.check('16px Exo2'),
      icons: document.fonts.check('900 16px FontAwesome'),
      bodyFont: getComputedStyle(document.body).fontFamily,
      platform: ['windows', 'linux', 'macos'].filter((c) => document.body.classList.contains(c)),
      navbar: getComputedStyle(document.getElementById('navbar')).width,
      button: getComputedStyle(document.querySelector('#navbar .menu_voice button')).fontSize,
    };
  });
  // A page that draws charts loads it.
  facts.chart = await page.evaluate(async () => (await loadChart()).version);
  assert.equal(await page.evaluate(() => Chart.version), '4.5.0');
  assert.equal(facts.exo, true);
  assert.equal(facts.icons, true);
  assert.match(facts.bodyFont, /^Exo2, sans-serif$/);
  assert.equal(facts.platform.length, 1);
  assert.equal(facts.platform[0], await host.invoke('get_platform'));
  assert.equal(facts.navbar, '62px');
  assert.equal(facts.button, '32px');
  assert.equal(facts.chart, '4.5.0');
  await screenshot(page, 'styles-1024');

  await page.evaluate(() => notify.success('non stampare', { sound: false }));
  await page.emulateMedia({ media: 'print' });
  const printed = await page.evaluate(() => ({
    navbar: getComputedStyle(document.getElementById('navbar')).display,
    message: getComputedStyle(document.getElementById('message')).display,
    toggle: getComputedStyle(document.getElementById('themeToggle')).display,
    notification: getComputedStyle(document.getElementById('notification_container')).display,
  }));
  assert.deepEqual(printed, { navbar: 'none', message: 'none', toggle: 'none', notification: 'none' });
  await page.emulateMedia({ media: 'screen' });

  // A field marked with an error turns red even over its own background.
  const red = await page.evaluate(() => {
    const f = document.createElement('input');
    f.type = 'text';
    f.style.background = 'blue';
    document.getElementById('app').appendChild(f);
    fieldAlert(f, 100000);
    return getComputedStyle(f).backgroundColor;
  });
  assert.equal(red, 'rgb(255, 180, 180)');
  await page.context().close();
});

async function waitFor(check, timeout = 5000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail('condition not reached in time');
}

test('el: the element builder of the pages puts text in as text and sets attributes, properties and listeners', async () => {
  const page = await loginPage();
  const facts = await page.evaluate(async () => {
    const { el } = await import('/scripts/dom.js');
    let clicks = 0;
    const cell = el('td', { class: 'right not-print', title: 'DELETE', dataset: { id: '7' }, style: { color: 'red' },
      hidden: false, disabled: null, onclick: () => { clicks += 1; } },
    '<img src=x onerror="window.hacked=1">', 42, null, false, undefined, ['<b>a</b>', [el('span', {}, 'b')]]);
    document.body.appendChild(cell);
    cell.click();
    const input = el('input', { type: 'checkbox', checked: true, value: 'v', readonly: true });
    const facts = {
      text: cell.textContent,
      children: Array.from(cell.childNodes).map((n) => n.nodeName + (n.className ? `.${n.className}` : '')),
      className: cell.className,
      title: cell.getAttribute('title'),
      id: cell.dataset.id,
      color: cell.style.color,
      hiddenAttr: cell.hasAttribute('hidden'),
      disabledAttr: cell.hasAttribute('disabled'),
      clicks,
      checked: input.checked,
      value: input.value,
      readonly: input.getAttribute('readonly'),
      images: document.querySelectorAll('img[src="x"]').length,
    };
    cell.remove();
    return facts;
  });
  assert.deepEqual(facts, {
    text: '<img src=x onerror="window.hacked=1">42<b>a</b>b',
    // The word longer than a column may break anywhere, in a span of its own, still as text.
    children: ['#text', 'SPAN.long-word', '#text', '#text', 'SPAN'],
    className: 'right not-print',
    title: 'DELETE',
    id: '7',
    color: 'red',
    hiddenAttr: false,
    disabledAttr: false,
    clicks: 1,
    checked: true,
    value: 'v',
    readonly: '',
    images: 0,
  });
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  await page.context().close();
});
