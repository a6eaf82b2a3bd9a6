// The shell as a new user meets it, at 1366x768, 1024x550 and the minimum 900x500, in both
// themes: the first-start form, one background for the login page, the header and the menu,
// the banner without the menu, the contrast of a marked field, the user panel by keyboard, the
// languages without a translation file and the name of a page that cannot be loaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startHost, launchBrowser, screenshot, screenshotDir, newUser, loginReady, animationsDone,
} from './ui_support.mjs';
import { ownerCompany, ownerHost } from './page_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const SIZES = [[1366, 768], [1024, 550], [900, 500]];
const THEMES = ['dark', 'light'];

async function open(host, width, height) {
  const context = await browser.newContext({ viewport: { width, height }, locale: 'it-IT' });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', () => {});
  await page.goto(host.url);
  return page;
}

// Relative luminance and contrast ratio of two CSS rgb() colours.
function luminance(css) {
  const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map(Number).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// Waits until the window has stopped scrolling.
async function still(page) {
  await page.evaluate(() => new Promise((resolve) => {
    let last = -1;
    let same = 0;
    const step = () => {
      if (window.scrollY === last) same += 1; else same = 0;
      last = window.scrollY;
      if (same >= 5) resolve(); else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }));
}

const inView = (page, selector) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
}, selector);

test('first start: the owner form, one background, a refused field in view and readable, in both themes', async () => {
  const host = await startHost();
  try {
    for (const theme of THEMES) {
      await host.invoke('set_configuration', { key: 'theme', value: theme });
      for (const [width, height] of SIZES) {
        const name = `${width}x${height}-${theme}`;
        const page = await open(host, width, height);
        await page.waitForSelector('#first_owner_container', { state: 'visible' });
        await page.waitForFunction((t) => document.body.getAttribute('data-theme') === t, theme);
        await animationsDone(page);  // the page's fade-in
        if (width === 1366 && theme === 'dark') {
          // The logo turns on its own layer, and stops while the window is hidden.
          const turn = () => page.evaluate(() => {
            const s = getComputedStyle(document.querySelector('#logo_container .image'));
            return [s.animationName, s.animationDuration, s.animationIterationCount, s.willChange, s.animationPlayState];
          });
          // (On a busy machine the page may have rested already: a pointer move wakes it.)
          await page.mouse.move(20, 20);
          await page.waitForFunction(
            () => getComputedStyle(document.querySelector('#logo_container .image')).animationPlayState === 'running');
          assert.deepEqual(await turn(), ['login-logo-spin', '20s', 'infinite', 'transform', 'running']);
          await page.evaluate(() => {
            Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
            document.dispatchEvent(new Event('visibilitychange'));
          });
          assert.equal((await turn())[4], 'paused');
          await page.evaluate(() => {
            Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
            document.dispatchEvent(new Event('visibilitychange'));
          });
          assert.equal((await turn())[4], 'running');
        }
        if (width === 1366) {
          // The whole form, its button included, fits the window.
          assert.ok(await inView(page, '#first_owner_container'), `form visible at ${name}`);
          assert.ok(await inView(page, '#owner_create_button'), `button visible at ${name}`);
        }
        // One background for the whole page: it covers the page's full height and never repeats.
        const bg = await page.evaluate(() => ({
          repeat: getComputedStyle(document.body).backgroundRepeat,
          body: document.body.getBoundingClientRect().height,
          page: document.documentElement.scrollHeight,
        }));
        assert.equal(bg.repeat.split(',').every((r) => r.trim() === 'no-repeat'), true, `${name}: ${bg.repeat}`);
        assert.ok(bg.body >= bg.page - 1, `${name}: body ${bg.body} < page ${bg.page}`);
        await screenshot(page, `new-user-first-start-${name}`);
        await page.screenshot({ path: join(screenshotDir, `new-user-first-start-${name}-full.png`), fullPage: true });

        // A refusal marks the last field; with the banner shown the field stays in view, and its
        // text keeps a contrast of at least 4.5:1 on the red.
        await page.fill('#owner_nick', 'mario');
        await page.fill('#owner_first_name', 'Mario');
        await page.fill('#owner_last_name', 'Rossi');
        await page.fill('#owner_password', 'segreto123');
        await page.fill('#owner_password_repeat', 'segreto124');
        await page.click('#owner_create_button');
        await page.waitForFunction(() => document.getElementById('owner_password_repeat').classList.contains('input_red_bkground'));
        await still(page);
        assert.ok(await inView(page, '#owner_password_repeat'), `marked field in view at ${name}`);
        const colours = await page.evaluate(() => {
          const s = getComputedStyle(document.getElementById('owner_password_repeat'));
          return { fg: s.color, bg: s.backgroundColor };
        });
        const ratio = contrast(colours.fg, colours.bg);
        assert.ok(ratio >= 4.5, `${name}: ${colours.fg} on ${colours.bg} is ${ratio.toFixed(2)}:1`);
        await screenshot(page, `new-user-first-start-refused-${name}`);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
    }
  } finally {
    await host.stop();
  }
});

// A host with the owner, the owner company (category 3: every menu entry shown) and an operator.
function workingHost() {
  return ownerHost({
    users: [newUser('operatore', 'Operatore-1', 'operator', 'Anna', 'Bianchi')],
    company: ownerCompany({ vat_number: 'IT11223344554', tax_code: 'IT11223344554', company_category: '3' }),
  });
}

async function loginAs(page, nick, password) {
  await loginReady(page);
  await page.fill('#login_user_name', nick);
  await page.fill('#login_user_password', password);
  await page.click('#login_button');
}

// The first-start page on a clock of the test's own: the page's clock stands still once the form
// is shown, so that only runFor moves it.
async function openFirstStartOnClock(host) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'it-IT' });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.clock.install();
  await page.goto(host.url);
  await page.waitForSelector('#first_owner_container', { state: 'visible' });
  await page.clock.pauseAt(new Date(Date.now() + 2000));
  return { context, page };
}

test('at rest the focused field gives up the focus, and the next key or pointer move gives it back with its caret', async () => {
  const host = await startHost();
  try {
    const { context, page } = await openFirstStartOnClock(host);
    const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
    const rest = async () => {
      await page.clock.runFor(21000);
      assert.equal(await focused(), 'BODY', 'the field gives up the focus at rest');
    };
    await page.click('#owner_nick');
    await page.keyboard.type('mrio');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
    await rest();
    // A key typed at rest lands in the field, where its caret was.
    await page.keyboard.type('a');
    assert.equal(await focused(), 'owner_nick');
    assert.equal(await page.inputValue('#owner_nick'), 'mario');
    // Tab at rest moves on from the field that had the focus.
    await rest();
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'owner_first_name');
    // A pointer move gives the focus back too; a click chooses its own target.
    await rest();
    await page.mouse.move(400, 300);
    await page.waitForFunction(() => document.activeElement?.id === 'owner_first_name');
    await rest();
    await page.click('#owner_last_name');
    assert.equal(await focused(), 'owner_last_name');
    assert.deepEqual(page.errors, []);
    await context.close();
  } finally {
    await host.stop();
  }
});

test('the logo rests after a turn without input and turns again at the next key or pointer input', async () => {
  const host = await startHost();
  try {
    const { context, page } = await openFirstStartOnClock(host);
    const state = () => page.evaluate(() => getComputedStyle(document.querySelector('#logo_container .image')).animationPlayState);
    const hide = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    // A pointer move starts the turn at a known time.
    // (An input reaches the page a little after the call that sends it returns.)
    const settled = async (want) => {
      for (let i = 0; i < 100 && (await state()) !== want; i++) await new Promise((r) => setTimeout(r, 50));
      return state();
    };
    await page.mouse.move(200, 200);
    assert.equal(await settled('running'), 'running');
    await page.clock.runFor(19000);
    assert.equal(await state(), 'running', 'still turning before a whole turn');
    await page.clock.runFor(2000);
    assert.equal(await state(), 'paused', 'at rest after a turn without input');
    // Each kind of input sets it turning again, for another whole turn.
    const inputs = [
      ['a key', () => page.keyboard.press('a')],
      ['a click', () => page.mouse.click(5, 5)],
      ['a pointer move', () => page.mouse.move(300, 300)],
      ['a wheel turn', () => page.mouse.wheel(0, 10)],
    ];
    for (const [name, input] of inputs) {
      await input();
      assert.equal(await settled('running'), 'running', `turning after ${name}`);
      await page.clock.runFor(21000);
      assert.equal(await state(), 'paused', `at rest again a turn after ${name}`);
    }
    // Hidden, an input does not set it turning; shown again, it turns.
    await hide(true);
    await page.keyboard.press('b');
    assert.equal(await state(), 'paused');
    await hide(false);
    assert.equal(await settled('running'), 'running');
    assert.deepEqual(page.errors, []);
    await context.close();
  } finally {
    await host.stop();
  }
});

test('working shell: header intact, the whole menu down to the window bottom, pages named by their menu entry', async () => {
  const host = await workingHost();
  try {
    for (const theme of THEMES) {
      await host.invoke('set_configuration', { key: 'theme', value: theme });
      for (const [width, height] of SIZES) {
        const name = `${width}x${height}-${theme}`;
        const page = await open(host, width, height);
        await loginAs(page, 'operatore', 'Operatore-1');
        await page.waitForFunction(() => document.querySelector('#home .active_menu') !== null);
        await page.evaluate(async () => {
          const { FunctionManager } = await import('/scripts/function-manager.js');
          await FunctionManager.init();
          FunctionManager.loadMenu();
        });
        // A page with a menu entry whose files cannot be had (the file server answers a missing
        // page with the start page itself): the banner names the entry.
        await page.route('**/pages/sales/sales.html', (route) => route.fulfill({
          status: 200, contentType: 'text/html', body: '<!doctype html><html><body></body></html>' }));
        await page.click('#navbar button[data-page="sales"]');
        await page.waitForFunction(() => document.querySelector('#message p')?.textContent === 'Impossibile caricare la pagina: VENDITE');
        await page.evaluate(() => window.scrollTo(0, 0));
        await still(page);
        const layout = await page.evaluate(() => {
          const rect = (e) => e.getBoundingClientRect();
          const header = rect(document.getElementById('app_header'));
          const toggle = rect(document.getElementById('themeToggle'));
          const icon = rect(document.getElementById('user_icon'));
          const entries = Array.from(document.querySelectorAll('#navbar .menu_voice'))
            .filter((e) => getComputedStyle(e).display !== 'none').map(rect);
          return {
            header: [header.top, header.bottom], toggle: [toggle.left, toggle.right, toggle.top, toggle.bottom],
            icon: [icon.left, icon.right, icon.top, icon.bottom],
            navbarBottom: rect(document.getElementById('navbar')).bottom,
            lastEntryBottom: entries.at(-1).bottom, entries: entries.length,
            bannerIconLeft: rect(document.querySelector('#message .fontAwesome')).left,
            height: window.innerHeight,
          };
        });
        // The toggle sits left of the user icon on the same line, both inside the header.
        assert.ok(layout.toggle[1] <= layout.icon[0], `${name}: toggle ${layout.toggle} overlaps icon ${layout.icon}`);
        assert.ok(Math.abs((layout.toggle[2] + layout.toggle[3]) / 2 - (layout.icon[2] + layout.icon[3]) / 2) < 6, `${name}: not on one line`);
        assert.ok(layout.icon[2] >= layout.header[0] && layout.icon[3] <= layout.header[1], `${name}: icon ${layout.icon} cut by header ${layout.header}`);
        // The menu reaches the window's bottom and all its entries are on screen.
        assert.equal(layout.entries, 13, name);
        assert.ok(layout.navbarBottom >= layout.height - 1, `${name}: menu stops at ${layout.navbarBottom} of ${layout.height}`);
        assert.ok(layout.lastEntryBottom <= layout.height, `${name}: last entry at ${layout.lastEntryBottom} of ${layout.height}`);
        assert.ok(layout.bannerIconLeft >= 0, `${name}: banner icon at ${layout.bannerIconLeft}`);
        await screenshot(page, `new-user-working-${name}`);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
    }
  } finally {
    await host.stop();
  }
});

test('first configuration without the menu: the banner icon is whole', async () => {
  const host = await startHost();
  try {
    await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
    for (const [width, height] of [[1366, 768], [900, 500]]) {
      const page = await open(host, width, height);
      await loginAs(page, 'titolare', 'Password-1');
      await page.waitForSelector('#companyData', { state: 'visible' });
      await page.waitForSelector('#message .fontAwesome');
      // Any later banner (here a refusal) drops the area's inline style: still no cut icon.
      await page.click('#companySaveButton');
      await page.waitForFunction(() => document.querySelector('#message .fontAwesome')?.textContent === 'CIRCLE-EXCLAMATION');
      const left = await page.evaluate(() => document.querySelector('#message .fontAwesome').getBoundingClientRect().left);
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('navbar')).display), 'none');
      assert.ok(left >= 0, `banner icon at ${left}`);
      await screenshot(page, `new-user-first-configuration-banner-${width}x${height}`);
      await page.context().close();
    }
  } finally {
    await host.stop();
  }
});

test('user panel by keyboard: the icon takes the focus, Enter and Space open, Escape closes, ESCI is reached', async () => {
  const host = await workingHost();
  try {
    const page = await open(host, 1366, 768);
    await loginAs(page, 'operatore', 'Operatore-1');
    await page.waitForFunction(() => document.querySelector('#home .active_menu') !== null);
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    // From the top of the page, Tab reaches the user icon.
    let reached = false;
    for (let i = 0; i < 40 && !reached; i++) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate(() => document.activeElement?.id === 'user_icon');
    }
    assert.ok(reached, 'the user icon takes the focus');
    const panelShown = () => page.evaluate(() => getComputedStyle(document.getElementById('user_data')).display !== 'none');
    await page.keyboard.press('Enter');
    assert.equal(await panelShown(), true);
    assert.equal(await page.getAttribute('#user_icon', 'aria-expanded'), 'true');
    await page.keyboard.press('Escape');
    assert.equal(await panelShown(), false);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'user_icon');
    await page.keyboard.press('Space');
    assert.equal(await panelShown(), true);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ud_edit');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ud_exit');
    assert.equal(await page.textContent('#ud_exit'), 'ESCI');
    await screenshot(page, 'new-user-user-panel-keyboard');
    const asked = new Promise((resolve) => page.once('dialog', async (d) => { resolve(d.message()); await d.dismiss(); }));
    await page.keyboard.press('Enter');
    assert.equal(await asked, "Vuoi uscire dall'applicazione?");
    assert.equal(await panelShown(), true, 'answered no: nothing changes');
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('languages without a translation file: a German desktop and a switch to "fr" show the Italian texts', async () => {
  const host = await startHost({ env: { LANG: 'de_DE.UTF-8' } });
  try {
    assert.equal(await host.invoke('get_locale'), 'de');
    let page = await open(host, 1366, 768);
    await page.waitForSelector('#first_owner_container', { state: 'visible' });
    await page.waitForFunction(() => document.getElementById('first_owner_title').textContent === 'PRIMO AVVIO');
    assert.equal(await page.textContent('#owner_create_button'), 'CREA TITOLARE');
    assert.equal(await page.textContent('#login_button'), 'ACCEDI');
    assert.equal(await page.evaluate(async () => (await import('/scripts/i18n.js')).t('login-owner-nick-too-short')),
      'Il nome utente deve avere almeno 4 caratteri.');
    await screenshot(page, 'new-user-german-desktop');
    await page.context().close();

    await host.invoke('insert_user', { user: newUser('titolare', 'Password-1', 'owner') });
    await host.invoke('set_locale', { locale: 'fr' });
    page = await open(host, 1366, 768);
    await loginReady(page);
    await page.waitForFunction(() => document.getElementById('login_button')?.textContent === 'ACCEDI');
    // A key with a text of its own in the chosen language keeps it; English stays English.
    await host.invoke('set_locale', { locale: 'en' });
    await page.reload();
    await page.waitForFunction(() => document.getElementById('login_button')?.textContent === 'LOGIN');
    await screenshot(page, 'new-user-english');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
