// Shared pieces of the page tests: the browser test host on a fresh temporary data folder,
// headless Chromium, screenshots and direct command calls.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { mkdtempSync, rmSync, existsSync, readdirSync, statSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

// One request to the test host on a connection of its own: a kept-alive connection could be
// closed by the host's idle timer at the moment it is reused, which a loaded machine makes likely.
export function hostRequest(target, method = 'GET', body = null) {
  return new Promise((resolve, reject) => {
    const req = request(target, { method, agent: false,
      headers: body === null ? {} : { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) } },
    (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body ?? undefined);
  });
}

const buildDir = process.env.MIRELVA_BUILD_DIR || join(import.meta.dirname, '../../build');
export const screenshotDir = process.env.MIRELVA_SCREENSHOT_DIR || join(buildDir, 'screenshots');

function findHost() {
  const direct = [join(buildDir, 'mirelva_test_host'), join(buildDir, 'tests/support/mirelva_test_host')];
  for (const p of direct) if (existsSync(p)) return p;
  const stack = [buildDir];
  while (stack.length) {
    const dir = stack.pop();
    let names = [];
    try { names = readdirSync(dir); } catch { continue; }
    for (const name of names) {
      const p = join(dir, name);
      if (name === 'mirelva_test_host') return p;
      if (name !== 'node_modules' && !name.startsWith('.')) {
        try { if (statSync(p).isDirectory()) stack.push(p); } catch { /* vanished */ }
      }
    }
  }
  throw new Error(`mirelva_test_host not found under ${buildDir}`);
}

// Starts the test host on a fresh data folder (or on `dataDir`, which stays the caller's), with
// an Italian desktop unless `env` says otherwise; resolves with { url, invoke, stop, exited,
// dataDir, logDir }.
export async function startHost({ dataDir: givenDataDir, env = {} } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'mirelva-e2e-'));
  const dataDir = givenDataDir || join(root, 'data');
  const logDir = join(root, 'log');
  if (!givenDataDir) mkdirSync(dataDir);
  mkdirSync(logDir);
  const child = spawn(findHost(), [], {
    env: { ...process.env, MIRELVA_DATA_DIR: dataDir, MIRELVA_LOG_DIR: logDir, LANG: 'it_IT.UTF-8', ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('test host did not print its address')), 30000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line.trim()); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`test host exited with ${code}`)); });
  });
  lines.on('line', () => {});
  const exit = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  // Resolves with the exit code once the host has ended by itself.
  const exited = () => exit;
  const url = first.endsWith('/') ? first : first + '/';

  // The host's plain command call: 200 with the answer, 400 with the error value.
  async function invoke(command, args = {}) {
    const res = await hostRequest(new URL(`invoke/${command}`, url), 'POST', JSON.stringify(args));
    const text = res.body;
    const value = text ? JSON.parse(text) : null;
    if (res.status === 200) return value;
    const err = new Error(`${command}: ${text}`);
    err.value = value;
    throw err;
  }

  async function stop() {
    if (child.exitCode === null) {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    rmSync(root, { recursive: true, force: true });
  }

  return { url, invoke, stop, exited, dataDir, logDir };
}

// Headless Chromium. Every context it makes asks the test host for its files uncompressed
// ("Accept-Encoding: identity"): the host's HTTP library compresses each answer anew for a client
// that accepts brotli, at brotli's slowest setting (0.4 s of processor time for the chart module
// alone), and a fresh context fetches every file again. The desktop window reads the same files
// through its private scheme, uncompressed, so the pages get what they get there.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = (options = {}) => newContext({
    ...options, extraHTTPHeaders: { 'Accept-Encoding': 'identity', ...options.extraHTTPHeaders },
  });
  return browser;
}

// A page with its console errors and uncaught exceptions collected. Its browser asks for reduced
// motion (the pages then draw no fade-ins, transitions or chart animations: less work for the
// browser) unless `motion` is true, for tests of what moves.
export async function openPage(browser, url, { width = 1280, height = 800, motion = false } = {}) {
  const context = await browser.newContext({
    viewport: { width, height }, locale: 'it-IT', reducedMotion: motion ? 'no-preference' : 'reduce',
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(url);
  return page;
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  // A scroll the test asked for may still be running (smooth scrolling): wait until it rests.
  await page.evaluate(() => new Promise((resolve) => {
    let last = -1;
    let still = 0;
    const step = () => {
      if (window.scrollY === last) still += 1; else still = 0;
      last = window.scrollY;
      if (still >= 3) resolve(); else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }));
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

// The user record that insert_user expects for a new user.
export function newUser(nick, password, role, firstName = 'Mario', lastName = 'Rossi') {
  return {
    id: 0, nick_name: nick, password_hash: password, first_name: firstName, last_name: lastName,
    role, email: null, phone: null, active: 1, last_login_at: null, failed_login_attempts: 0,
    created_at: '',
  };
}

// Texts of the banner: the icon word (if any) and the message paragraph.
export async function banner(page) {
  return page.evaluate(() => {
    const area = document.getElementById('message');
    const p = area.querySelector('p');
    const icon = area.querySelector('.fontAwesome');
    return {
      text: p ? p.textContent : '',
      icon: icon ? icon.textContent : null,
      background: getComputedStyle(area).backgroundColor,
      opacity: area.style.opacity,
    };
  });
}

// The page modules' exports that the tests call from inside the page, under their own names on
// `window` of that test page (the application itself keeps them in their modules).
export async function exposeModules(page) {
  await page.evaluate(async () => {
    const [i18n, notify, fm, dom, loader] = await Promise.all([
      import('/scripts/i18n.js'), import('/scripts/notify.js'), import('/scripts/function-manager.js'),
      import('/scripts/dom.js'), import('/scripts/page-loader.js'),
    ]);
    Object.assign(window, {
      t: i18n.t,
      notify: notify.notify,
      FunctionManager: fm.FunctionManager,
      fillUserPanel: dom.fillUserPanel,
      fieldAlert: dom.fieldAlert,
      loadChart: dom.loadChart,
      openPage: loader.openPage,
    });
  });
}

// Waits until the login page can be used. Its container is in the page before its script has run;
// the script attaches the button's handler in the same step that focuses the name field, so a
// click before that focus would be lost (seen on a busy two-core machine).
export async function loginReady(page) {
  await page.waitForSelector('#login_container', { state: 'visible' });
  await page.waitForFunction(() => document.activeElement?.id === 'login_user_name');
}

// Logs in from the login page and waits until the login form has gone.
export async function login(page, nick = 'titolare', password = 'Password-1') {
  await loginReady(page);
  await page.fill('#login_user_name', nick);
  await page.fill('#login_user_password', password);
  await page.click('#login_button');
  await page.waitForFunction(() => document.querySelector('#login_container') === null
    || getComputedStyle(document.querySelector('#login_container')).display === 'none');
  // The page the login leads to (home, or the first configuration) has started.
  await page.waitForFunction(() => {
    const ready = document.documentElement.dataset.pageReady;
    return ready !== undefined && ready !== 'login';
  }, null, { timeout: 30000 });
  await quiet(page);
}

// Waits until no command call of the page is in flight (utils.invoke marks them on the document
// element) and the page has drawn twice since, and no call started meanwhile.
export async function quiet(page, { timeout = 30000 } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-busy'), null,
      { timeout: Math.max(1, until - Date.now()) });
    const still = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() =>
      requestAnimationFrame(() => resolve(!document.documentElement.hasAttribute('data-busy'))))));
    if (still) return;
  }
}

// Waits until the page loader has put `name` in place (any page when omitted), run its start and
// opened its tab, then until its calls have answered.
export async function pageReady(page, name, { timeout = 30000 } = {}) {
  await page.waitForFunction((n) => {
    const ready = document.documentElement.dataset.pageReady;
    return ready !== undefined && (!n || ready === n);
  }, name, { timeout });
  await quiet(page, { timeout });
}

// Opens a page as the user does (its menu entry, or `click` when given: a quick action, an alert)
// and waits for that page's own ready mark, never for a value the previous page left.
export async function openEntry(page, name, click) {
  await page.evaluate(() => { delete document.documentElement.dataset.pageReady; });
  if (click) await click(); else await page.click(`#navbar button[data-page="${name}"]`);
  await pageReady(page, name);
}

// Waits until every finite animation and transition of the page has ended (the page's fade-in,
// a theme switch), leaving aside the ones that never end (the turning logo).
export async function animationsDone(page, { timeout = 10000 } = {}) {
  await page.waitForFunction(() => document.getAnimations()
    .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
    .every((a) => a.playState !== 'running' && a.playState !== 'pending'), null, { timeout });
}

// A dialog as a keyboard user meets it: clicking `opener` shows `overlay`, whose dialog box is
// modal and named; the focus is inside it, Tab and Shift+Tab never leave it, Escape closes it and
// the focus is back on what opened it.
export async function checkDialog(page, overlay, opener) {
  await page.click(opener);
  await page.waitForFunction((s) => {
    const box = document.querySelector(s)?.querySelector('[role="dialog"]') || document.querySelector(s);
    return box && box.getClientRects().length > 0 && box.contains(document.activeElement);
  }, overlay);
  const about = await page.$eval(overlay, (o) => {
    const box = o.querySelector('[role="dialog"]') || o;
    const labelledBy = box.getAttribute('aria-labelledby');
    const name = (labelledBy ? document.getElementById(labelledBy)?.textContent : box.getAttribute('aria-label')) || '';
    const focusable = Array.from(box.querySelectorAll('a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'))
      .filter((e) => e.getClientRects().length > 0);
    return { role: box.getAttribute('role'), modal: box.getAttribute('aria-modal'), name: name.trim(), count: focusable.length };
  });
  assert.equal(about.role, 'dialog', overlay);
  assert.equal(about.modal, 'true', overlay);
  assert.notEqual(about.name, '', `${overlay} has no name`);
  const inside = () => page.$eval(overlay, (o) => o.contains(document.activeElement) && document.activeElement !== o);
  for (let i = 0; i <= about.count; i += 1) {
    await page.keyboard.press('Tab');
    assert.ok(await inside(), `${overlay}: Tab ${i + 1} left the dialog`);
  }
  for (let i = 0; i < 2; i += 1) {
    await page.keyboard.press('Shift+Tab');
    assert.ok(await inside(), `${overlay}: Shift+Tab left the dialog`);
  }
  await page.keyboard.press('Escape');
  await page.waitForFunction((s) => document.querySelector(s).getClientRects().length === 0
    || getComputedStyle(document.querySelector(s)).display === 'none', overlay);
  assert.ok(await page.$eval(opener, (e) => e === document.activeElement || e.contains(document.activeElement)),
    `${overlay}: the focus is not back on ${opener}`);
}
