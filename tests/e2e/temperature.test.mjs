// The temperature page in Chromium on a real temporary database: readings (warning, refusal,
// filter, edit, delete), the incident list with its detail and delete, and the two print windows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openPage, screenshot, checkDialog } from './ui_support.mjs';
import { banners, sql, waitBanner } from './page_support.mjs';
import { workingHost, placedLots, temperaturePage, reopen, rows, tab, popupOf } from './temperature_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function reading(page, d, unit, temperature, answer = true) {
  await page.evaluate(() => document.getElementById('message').replaceChildren());
  await page.fill('#checkDevice', unit);
  await page.fill('#checkTemperature', '');
  await page.type('#checkTemperature', temperature);
  if (answer !== null) d.answer(answer);
  await page.click('#checkSaveButton');
}

test('readings: warning only with both limits, unlisted unit refused, filter, edit keeps the recorder, delete', async () => {
  const host = await workingHost();
  try {
    placedLots(host);
    const { page, d } = await temperaturePage(browser, host);
    assert.equal(await page.isVisible('#newCheck'), true);
    assert.equal(await page.isVisible('#listChecks'), false);
    assert.equal(await page.inputValue('#checkOperator'), 'Mario Rossi');
    assert.equal(await page.inputValue('#anomalyOperator'), 'Mario Rossi');
    assert.match(await page.$eval('#checkDate', (f) => f.value), /^\d{4}-\d\d-\d\dT\d\d:\d\d$/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'checkDevice');
    // No key shows raw on the page.
    assert.equal(await page.evaluate(() => /temperature-/.test(document.getElementById('app').textContent)), false);

    // Choosing a unit fills its limits; "8.5" is typed as "8,5".
    await page.fill('#checkDevice', 'Frigo A');
    assert.deepEqual([await page.inputValue('#checkMin'), await page.inputValue('#checkMax')], ['0', '4']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'checkTemperature');
    await reading(page, d, 'Frigo A', '8.5');
    await waitBanner(page, 'Dati salvati correttamente');
    await page.waitForFunction(() => document.getElementById('checkDevice').value === '');
    await screenshot(page, 'temperature-reading-saved');
    assert.deepEqual(await banners(page), ['La temperatura rilevata è fuori range!', 'Dati salvati correttamente']);
    assert.deepEqual(d.seen.at(-1), { type: 'confirm', message: 'Vuoi salvare i dati?' });

    await reading(page, d, 'Dispensa', '8,5');
    await waitBanner(page, 'Dati salvati correttamente');
    assert.deepEqual(await banners(page), ['Dati salvati correttamente']);

    // A name differing only by case is not a listed unit: nothing is asked.
    const asked = d.seen.length;
    await reading(page, d, 'frigo a', '3', null);
    await waitBanner(page, 'Seleziona un dispositivo dall\'elenco.');
    assert.equal(d.seen.length, asked);
    assert.equal(await page.$eval('#checkDevice', (f) => f.classList.contains('input_red_bkground')), true);
    // An empty temperature is refused too.
    await page.fill('#checkDevice', 'Dispensa');
    await page.fill('#checkTemperature', '');
    await page.click('#checkSaveButton');
    await waitBanner(page, 'Inserisci la temperatura rilevata.');
    assert.equal(d.seen.length, asked);

    // A reading taken by another user.
    await host.invoke('insert_temperature', { data: {
      id: 0, recorded_by_user_id: 2, storage_unit_id: 3, recorded_at: '2025-03-04T07:15', temperature: 2, notes: 'porta chiusa',
    } });
    await reopen(page);
    await tab(page, 'listChecks');
    assert.equal(await page.textContent('#page_title'), 'ELENCO REGISTRAZIONI');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'checksSearch');
    await page.waitForFunction(() => document.querySelectorAll('#checksTableBody tr:not(.empty-state-row)').length === 3);
    const all = await rows(page, 'checksTableBody');
    const anna = all.find((r) => r[1] === 'Anna Bianchi');
    assert.deepEqual(anna.slice(0, 4), ['04/03/2025 07:15', 'Anna Bianchi', 'Frigo B [min: 0 °C - max: 4 °C]', '2 °C']);
    assert.deepEqual(all.map((r) => r[3]).sort(), ['2 °C', '8,5 °C', '8,5 °C']);
    assert.ok(all.some((r) => r[2] === 'Dispensa [min: — - max: —]'));

    await page.fill('#checksSearch', 'DISPENSA');
    await page.dispatchEvent('#checksSearch', 'input');
    assert.deepEqual((await rows(page, 'checksTableBody')).map((r) => r[2]), ['Dispensa [min: — - max: —]']);
    await screenshot(page, 'temperature-readings-filtered');
    await page.fill('#checksSearch', '');
    await page.dispatchEvent('#checksSearch', 'input');

    // Edit keeps the recorder.
    const annaIndex = all.indexOf(anna) + 1;
    await page.click(`#checksTableBody tr:not(.empty-state-row):nth-child(${annaIndex}) td[title="EDIT"]`);
    assert.equal(await page.isVisible('#newCheck'), true);
    assert.equal(await page.inputValue('#checkOperator'), 'Anna Bianchi');
    assert.equal(await page.$eval('#checkDate', (f) => f.value), '2025-03-04T07:15');
    assert.equal(await page.inputValue('#checkTemperature'), '2');
    assert.equal(await page.inputValue('#checkNotes'), 'porta chiusa');
    assert.equal(await page.isVisible('#checkCancelButton'), true);
    await page.fill('#checkTemperature', '3,5');
    d.answer(true);
    await page.click('#checkSaveButton');
    await waitBanner(page, 'Dati aggiornati correttamente');
    const stored = (await host.invoke('get_temperatures')).find((r) => r.recorded_at.startsWith('2025-03-04'));
    assert.equal(stored.recorded_by_user_id, 2);
    assert.equal(stored.temperature, 3.5);
    await page.waitForFunction(() => document.getElementById('checkOperator').value === 'Mario Rossi');
    assert.equal(await page.isVisible('#checkCancelButton'), false);

    // Delete after confirmation.
    await tab(page, 'listChecks');
    const before = await rows(page, 'checksTableBody');
    const i = before.findIndex((r) => r[1] === 'Anna Bianchi') + 1;
    d.answer(true);
    await page.click(`#checksTableBody tr:not(.empty-state-row):nth-child(${i}) td[title="DELETE"]`);
    await waitBanner(page, 'Controllo eliminato.');
    assert.equal(d.seen.at(-1).message, 'Vuoi eliminare il controllo del dispositivo Frigo B?');
    await page.waitForFunction(() => document.querySelectorAll('#checksTableBody tr:not(.empty-state-row)').length === 2);
    assert.equal((await host.invoke('get_temperatures')).length, 2);

    // No incident: printing the list is refused and no window opens.
    let popups = 0;
    page.on('popup', () => { popups += 1; });
    await tab(page, 'listAnomalies');
    await page.click('#anomaliesPrintButton');
    await waitBanner(page, 'Nessuna anomalia da stampare.');
    await page.waitForTimeout(300);
    assert.equal(popups, 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

// The date-time fields are the window's own date fields with a time: typed (with or without its
// separators), the day picked from the calendar keeping the time typed, a wrong text refused; the
// reading is stored with the date and time typed.
test('date-time fields: typed, picked from the calendar with the time kept, a wrong text refused', async () => {
  const host = await workingHost();
  try {
    placedLots(host);
    const { page, d } = await temperaturePage(browser, host);
    const text = (id) => page.$eval(id, (f) => Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').get.call(f));
    const fieldValue = (id) => page.$eval(id, (f) => f.value);
    for (const id of ['#checkDate', '#anomalyDate']) {
      assert.deepEqual(await page.$eval(id, (f) => [f.type, f.getAttribute('data-date'), f.placeholder]),
        ['text', 'datetime', 'gg/mm/aaaa hh:mm'], id);
      assert.match(await text(id), /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/, id);
    }
    const cases = [
      // typed, value, text shown
      ['18/03/2024 07:15', '2024-03-18T07:15', '18/03/2024 07:15'],
      ['180320240715', '2024-03-18T07:15', '18/03/2024 07:15'],
      ['31/02/2024 07:15', '', '31/02/2024 07:15'],
      ['18/03/2024', '', '18/03/2024'],
    ];
    for (const [typed, value, shown] of cases) {
      await page.fill('#checkDate', typed);
      assert.deepEqual([await fieldValue('#checkDate'), await text('#checkDate'),
        await page.$eval('#checkDate', (f) => f.getAttribute('aria-invalid'))], [value, shown, value ? null : 'true'], typed);
    }

    // The calendar opens at the field's month; a day picked keeps the time.
    await page.fill('#checkDate', '18/03/2024 07:15');
    await page.click('#checkDate');
    assert.equal(await page.textContent('.date-picker-title'), 'marzo 2024');
    await page.click('.date-picker-day[data-date="2024-03-24"]');
    assert.deepEqual([await fieldValue('#checkDate'), await page.evaluate(() => document.activeElement.id),
      await page.$$eval('.date-picker', (p) => p.length)], ['2024-03-24T07:15', 'checkDate', 0]);
    // With no time yet, the day is written and the time is typed after it.
    await page.fill('#checkDate', '');
    await page.click('#checkDate');
    await page.click('.date-picker-day[data-date]');
    const day = await text('#checkDate');
    assert.match(day, /^\d\d\/\d\d\/\d{4} $/);
    assert.equal(await fieldValue('#checkDate'), '');
    await page.keyboard.type('9.30');
    assert.equal(await fieldValue('#checkDate'), `${day.slice(6, 10)}-${day.slice(3, 5)}-${day.slice(0, 2)}T09:30`);
    await screenshot(page, 'temperature-date-time-typed');

    // A reading stored with the date and time typed.
    await page.fill('#checkDate', '18/03/2024 07:15');
    await page.fill('#checkDevice', 'Dispensa');
    await page.fill('#checkTemperature', '3');
    d.answer(true);
    await page.click('#checkSaveButton');
    await waitBanner(page, 'Dati salvati correttamente');
    const stored = await host.invoke('get_temperatures');
    assert.deepEqual(stored.map((r) => r.recorded_at.slice(0, 16).replace(' ', 'T')), ['2024-03-18T07:15']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

// An incident of Frigo A: L1 12.5 of 10? no: L1 (10) split 7.5 to Frigo B and 2.5 to Dispensa, L2 written off.
async function incidentWithLots(host, lots) {
  return host.invoke('save_temperature_incident', { data: {
    reporting_type: 2, date: '2025-05-06T10:20', operator_id: 1, origin_storage_id: 1, detected_temperature: 9.5,
    corrective_actions: 'transfer_food_action', note: 'Compressore guasto',
    transfers: [{ lot_storage_id: lots[0], quantity: 7.5, to_device: 3 }, { lot_storage_id: lots[0], quantity: 2.5, to_device: 2 }],
    wastes: [{ lot_storage_id: lots[1] }],
  } });
}

test('incidents: list, detail, both print windows and delete', async () => {
  const host = await workingHost();
  try {
    const { lots } = placedLots(host);
    await incidentWithLots(host, lots);
    await host.invoke('save_temperature_incident', { data: {
      reporting_type: 0, date: '2025-05-07T11:00', operator_id: 2, origin_storage_id: 2, detected_temperature: 12.5,
      corrective_actions: '', note: '', transfers: [], wastes: [],
    } });
    // The second incident is still open, without description or action.
    sql(host, "UPDATE temperature_incidents SET resolved_at = NULL, description = '' WHERE id = 2");
    const { page, d } = await temperaturePage(browser, host);
    await tab(page, 'listAnomalies');
    assert.equal(await page.textContent('#page_title'), 'ELENCO ANOMALIE');
    await page.waitForFunction(() => document.querySelectorAll('#anomaliesTableBody tr:not(.empty-state-row)').length === 2);
    const list = await rows(page, 'anomaliesTableBody');
    assert.deepEqual(list.map((r) => r.slice(0, 4)).sort(), [
      ['06/05/2025 10:20', 'Mario Rossi', 'Frigo A [FA]', '9,5 °C'],
      ['07/05/2025 11:00', 'Anna Bianchi', 'Dispensa [DI]', '12,5 °C'],
    ].sort());
    const row = (date) => list.findIndex((r) => r[0] === date) + 1;

    // Detail of the incident with lots.
    await page.click(`#anomaliesTableBody tr:not(.empty-state-row):nth-child(${row('06/05/2025 10:20')}) td[title="INFO"]`);
    assert.equal(await page.isVisible('#anomalyDetail'), true);
    const facts = await page.$$eval('#anomalyDetail dd', (dd) => dd.map((x) => x.textContent));
    assert.deepEqual(facts, ['06/05/2025 10:20', 'Mario Rossi', 'RISOLTA', 'Frigo A (FA)', '9,5 °C',
      'Trasferimento o eliminazione degli alimenti', 'Compressore guasto']);
    const lotRows = await rows(page, 'detailLotsBody');
    assert.deepEqual(lotRows.map((r) => r.join('|')).sort(), [
      'L1|Farina|trasferito|2,50 kg|Frigo A (FA)|Dispensa (DI)',
      'L1|Farina|trasferito|7,50 kg|Frigo A (FA)|Frigo B (FB)',
      'L2|Burro|eliminato|5,00 kg|Frigo A (FA)|-',
    ].sort());
    const colours = await page.$$eval('#detailLotsBody td:nth-child(3)', (tds) =>
      tds.map((td) => [td.textContent, getComputedStyle(td).color]));
    const waste = colours.find((c) => c[0] === 'eliminato')[1];
    const moved = colours.find((c) => c[0] !== 'eliminato')[1];
    assert.notEqual(waste, moved);
    await screenshot(page, 'temperature-incident-detail');

    // The single print window.
    const single = await popupOf(page, () => page.click('#detailPrintButton'));
    const text = (id) => single.textContent(`#${id}`);
    assert.equal(await single.title(), 'Stampa Anomalia Temperatura');
    assert.equal(await text('fStatus'), 'RISOLTA');
    assert.equal(await text('fDevice'), 'Frigo A (FA)');
    assert.equal(await text('fTemperature'), '9,5 °C');
    assert.notEqual(await text('fResolved'), '-');
    assert.equal(await text('fNotes'), 'Compressore guasto');
    const printedLots = await single.$$eval('#fLots tbody tr', (trs) => trs.map((r) => Array.from(r.cells).map((c) => c.textContent).join('|')));
    assert.deepEqual(printedLots.sort(), ['L1|Farina|trasferito|2,50 kg|Frigo A (FA)|Dispensa (DI)',
      'L1|Farina|trasferito|7,50 kg|Frigo A (FA)|Frigo B (FB)', 'L2|Burro|eliminato|5,00 kg|Frigo A (FA)|-'].sort());
    assert.match(await single.textContent('footer'), /^Mirelva - Documento generato il \d/);
    await screenshot(single, 'temperature-print-single');
    assert.deepEqual(single.errors, []);

    // The open incident without lots: "APERTA", "-", "Nessuna", 12.5 as received.
    await page.click('#detailCloseButton');
    assert.equal(await page.isVisible('#anomalyDetail'), false);
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#anomalyDetail', `#anomaliesTableBody tr:not(.empty-state-row):nth-child(${row('06/05/2025 10:20')}) td[title="INFO"]`);
    await page.click(`#anomaliesTableBody tr:not(.empty-state-row):nth-child(${row('07/05/2025 11:00')}) td[title="INFO"]`);
    assert.equal(await page.textContent('#detailStatus'), 'APERTA');
    assert.equal(await page.textContent('#detailNotes'), 'Nessuna');
    assert.equal(await page.textContent('#detailAction'), 'Nessuna');
    assert.equal(await page.isVisible('#detailLotsTable'), false);
    assert.equal(await page.textContent('#detailNoLots'), 'Nessun lotto coinvolto in questa anomalia.');
    // Printing again replaces the window of that kind.
    const second = await popupOf(page, () => page.click('#detailPrintButton'));
    assert.equal(single.isClosed(), true);
    assert.equal(await second.textContent('#fStatus'), 'APERTA');
    assert.equal(await second.textContent('#fResolved'), '-');
    assert.equal(await second.textContent('#fTemperature'), '12,5 °C');
    assert.equal(await second.textContent('#fAction'), 'Nessuna');
    assert.equal(await second.textContent('#fNotes'), 'Nessuna');
    assert.equal(await second.textContent('#fLots'), 'Nessun lotto coinvolto in questa anomalia.');
    await page.click('#detailCross');
    assert.equal(await page.isVisible('#anomalyDetail'), false);

    // The list print covers the rows the search hides.
    await page.fill('#anomaliesSearch', 'Dispensa [DI]');
    await page.dispatchEvent('#anomaliesSearch', 'input');
    assert.equal((await rows(page, 'anomaliesTableBody')).length, 1);
    const listed = await popupOf(page, () => page.click('#anomaliesPrintButton'));
    assert.equal(await listed.title(), 'Stampa Elenco Anomalie');
    assert.deepEqual(await Promise.all(['sTotal', 'sOpen', 'sResolved', 'sLots'].map((id) => listed.textContent(`#${id}`))),
      ['2', '1', '1', '3']);
    const cards = await listed.$$eval('.card', (cs) => cs.map((c) => ({
      title: c.querySelector('h3').textContent,
      badge: c.querySelector('.badge').textContent,
      facts: Array.from(c.querySelectorAll('.columns > div')).map((x) => x.textContent),
      note: c.querySelector('.note')?.textContent ?? null,
      qty: Array.from(c.querySelectorAll('tbody td:nth-child(4)')).map((x) => x.textContent),
    })));
    assert.equal(cards.length, 2);
    const open = cards.find((c) => c.badge === 'APERTA');
    const closed = cards.find((c) => c.badge === 'RISOLTA');
    assert.match(open.title, /^Anomalia #\d - 07\/05\/2025 11:00$/);
    assert.ok(open.facts.includes('Temp. rilevata:12,5 °C'));
    assert.ok(open.facts.includes('Risolto il:-'));
    assert.ok(open.facts.includes('Lotti coinvolti:0'));
    assert.equal(open.note, null);
    assert.deepEqual(closed.qty.sort(), ['2,50 kg', '5,00 kg', '7,50 kg']);
    assert.equal(closed.note, 'Note:Compressore guasto');
    await screenshot(listed, 'temperature-print-list');
    assert.deepEqual(listed.errors, []);

    // Delete the incident with lots: its placements and stock come back.
    await page.fill('#anomaliesSearch', '');
    await page.dispatchEvent('#anomaliesSearch', 'input');
    d.answer(true);
    await page.click(`#anomaliesTableBody tr:not(.empty-state-row):nth-child(${row('06/05/2025 10:20')}) td[title="DELETE"]`);
    await page.waitForFunction(() => document.querySelectorAll('#anomaliesTableBody tr:not(.empty-state-row)').length === 1);
    assert.deepEqual(d.seen.at(-1), { type: 'confirm',
      message: 'Vuoi eliminare l\'anomalia? I lotti spostati o eliminati torneranno com\'erano.' });
    assert.equal(sql(host, 'SELECT COUNT(*) FROM temperature_incidents'), '1');
    assert.equal(sql(host, 'SELECT group_concat(storage_unit_id || \':\' || quantity) FROM lot_storage WHERE end_date IS NULL'), '1:10.0,1:5.0');
    await screenshot(page, 'temperature-incident-deleted');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('a print page ignores an init without its key or with an empty list', async () => {
  const host = await startHost();
  try {
    for (const [file, payloads] of [
      ['temperature_anomalies_list_print.html', [{ anomaly: {} }, { anomalies: [] }]],
      ['temperature_anomaly_print.html', [{ anomalies: [{}] }, {}]],
    ]) {
      const page = await openPage(browser, host.url + 'pages/temperature/' + file);
      await page.evaluate(() => { window.print = () => { window.__printed = 1; }; });
      await page.waitForFunction(() => document.getElementById('nowTop').textContent !== '');
      const before = await page.evaluate(() => document.body.textContent);
      for (const p of payloads) await page.evaluate((x) => window.mirelva.event.emit('init', x), p);
      await page.waitForTimeout(800);
      assert.equal(await page.evaluate(() => window.__printed), undefined);
      assert.equal(await page.evaluate(() => document.body.textContent), before);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  } finally {
    await host.stop();
  }
});

test('ELENCO REGISTRAZIONI reads a page of readings at a time, newest first, and the next page when asked', async () => {
  const host = await workingHost();
  try {
    placedLots(host);
    // 102 readings in Frigo A, one an hour.
    sql(host, `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 102)
      INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature)
        SELECT 1, 1, strftime('%Y-%m-%dT%H:%M', '2025-03-01 00:00', '+' || i || ' hours'), i FROM n;`);
    const { page } = await temperaturePage(browser, host);
    await tab(page, 'listChecks');
    await page.waitForFunction(() => document.querySelectorAll('#checksTableBody tr:not(.empty-state-row)').length === 100);
    let shown = (await rows(page, 'checksTableBody')).map((r) => r[3]);
    assert.deepEqual([shown[0], shown[99]], ['102 °C', '3 °C']);
    assert.ok(await page.isVisible('#checksMore'));
    await page.click('#checksMore');
    await page.waitForFunction(() => document.querySelectorAll('#checksTableBody tr:not(.empty-state-row)').length === 102);
    shown = (await rows(page, 'checksTableBody')).map((r) => r[3]);
    assert.deepEqual(shown.slice(-2), ['2 °C', '1 °C']);
    assert.ok(await page.isHidden('#checksMore'));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
