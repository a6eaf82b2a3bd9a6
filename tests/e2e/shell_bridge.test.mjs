// The page bridge in Chromium through the browser test host: the global object is there before
// the page's own scripts, commands answer through it, refusals and events work as in the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openPage, screenshot } from './ui_support.mjs';

let host;
let browser;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
});

test('the start page finds the bridge and get_platform answers linux', async () => {
  const page = await openPage(browser, host.url);
  const seen = await page.evaluate(() => typeof window.mirelva);
  assert.equal(seen, 'object');
  assert.equal(await page.evaluate(() => window.mirelva.invoke('get_platform')), 'linux');
  assert.equal(await page.evaluate(() => window.mirelva.label), 'main');
  await screenshot(page, 'shell_bridge_start_page');
  await page.context().close();
});

test('failures reject with the error value', async () => {
  const page = await openPage(browser, host.url);
  const errors = await page.evaluate(async () => {
    const catchIt = (p) => p.then(() => 'no error', (e) => e);
    return {
      unknown: await catchIt(window.mirelva.invoke('no_such_command')),
      refused: await catchIt(window.mirelva.fs.size('/tmp')),
      titled: await catchIt(window.mirelva.window.getCurrent().setTitle('x')),
      forbidden: await catchIt(window.mirelva.fs.readTextFile('/etc/hostname')),
    };
  });
  assert.deepEqual(errors, {
    unknown: 'Command no_such_command not found',
    refused: 'Command fs.size not allowed by ACL',
    titled: 'Command window.set_title not allowed by ACL',
    forbidden: 'forbidden path: /etc/hostname',
  });
  await page.context().close();
});

test('events reach the pages and files inside the data folder are reachable', async () => {
  const page = await openPage(browser, host.url);
  const got = await page.evaluate(async () => {
    let take;
    const received = new Promise((resolve) => { take = resolve; });
    // The listener counts once the event stream is open: listen resolves then.
    await window.mirelva.event.listen('shell-test', (e) => take(e.payload));
    await window.mirelva.event.emit('shell-test', { n: 7 });
    const payload = await received;
    const dir = await window.mirelva.path.appDataDir();
    const file = await window.mirelva.path.join(dir, 'shell-test.txt');
    await window.mirelva.fs.writeTextFile(file, 'àèìòù');
    const text = await window.mirelva.fs.readTextFile('shell-test.txt', { baseDir: 'appData' });
    await window.mirelva.fs.remove(file);
    return { payload, text, exists: await window.mirelva.fs.exists(file), dir };
  });
  assert.deepEqual(got.payload, { n: 7 });
  assert.equal(got.text, 'àèìòù');
  assert.equal(got.exists, false);
  assert.equal(got.dir, host.dataDir);
  await page.context().close();
});

test('the plain command call answers 200 with the value or 400 with the error value', async () => {
  assert.equal(await host.invoke('get_platform'), 'linux');
  await assert.rejects(host.invoke('no_such_command'), (e) => e.value === 'Command no_such_command not found');
});
