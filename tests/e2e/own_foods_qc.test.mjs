// The own-foods quality-control tabs in Chromium on a real temporary database: entry rows and
// their outcomes, the refusals of adding and saving in order, a control created, listed, shown,
// edited and deleted; recorded issues kept through an edit; a deletion refused for a sold lot; a
// control without lots; the hand-over from the production history; LAN texts shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot, checkDialog } from './ui_support.mjs';
import {
  MARKUP, sql, today, dmy, userHost, kitchen, recipe, produce, ownFoodsPage, openTab, expectBanner, clearBanner,
  bannerColour, GREEN, RED, cellTexts, commandLog, lanServer,
} from './own_foods_support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Two issue types; answers their ids by name.
function issueTypes(host) {
  sql(host, `INSERT INTO issue_categories (code, name) VALUES ('QX', 'Qualità interna');
    INSERT INTO issue_types (issue_category_id, code, name) VALUES
      ((SELECT id FROM issue_categories WHERE code = 'QX'), 'QX1', 'Muffa'),
      ((SELECT id FROM issue_categories WHERE code = 'QX'), 'QX2', 'Consistenza');`);
  return { muffa: Number(sql(host, "SELECT id FROM issue_types WHERE code = 'QX1'")),
    consistenza: Number(sql(host, "SELECT id FROM issue_types WHERE code = 'QX2'")) };
}

const rowState = (page, n) => page.$eval(`#qcLotsTableBody tr:nth-child(${n})`, (r) => ({
  controlled: r.querySelector('.qc-controlled').value,
  accepted: r.querySelector('.qc-accepted').value,
  waste: r.querySelector('.qc-waste').textContent,
  badge: r.querySelector('.qc-outcome').textContent,
  cls: r.querySelector('.qc-outcome').className,
  disabled: r.querySelector('.qc-issue').disabled,
  issue: r.querySelector('.qc-issue').value,
}));

async function chooseFood(page, name, lots) {
  await page.fill('#qcFoods', name);
  await page.waitForFunction((n) => document.querySelectorAll('#qcListOfFoodLots option').length === n, lots);
}

async function save(page, d, answer = true) {
  const seen = d.seen.length;
  d.answer(answer);
  await page.click('#qcSaveBtn');
  return d.next(seen);
}

test('CONTROLLO QUALITÀ: rows and outcomes, refusals in order, a control created, listed, shown, edited and deleted', async () => {
  const host = await userHost();
  try {
    const crema = await kitchen(host);
    const a = await produce(host, crema, 4);
    const b = await produce(host, crema, 2);
    const types = issueTypes(host);
    const { page, d } = await ownFoodsPage(browser, host);
    const calls = commandLog(page);
    const sent = (name) => calls.filter(([c]) => c === name);
    await openTab(page, 'productionQualityControl');
    assert.equal(await page.textContent('#page_title'), 'CONTROLLO QUALITÀ');
    assert.match(await page.inputValue('#qcProtocol'), /^QC-\d{14}$/);
    assert.equal(await page.isDisabled('#qcProtocol'), true);
    assert.equal(await page.inputValue('#qcOperator'), 'Anna Bianchi');
    assert.equal(await page.$eval('#qcDate', (e) => e.value), today());
    assert.deepEqual(await page.$$eval('#qcListOfFoods option', (os) => os.map((o) => o.value)), ['Crema']);

    // Saving an empty form: the date first, then a lot.
    await page.fill('#qcDate', '');
    await page.click('#qcSaveBtn');
    await expectBanner(page, 'Inserire la data del controllo.');
    await page.fill('#qcDate', today());
    await page.click('#qcSaveBtn');
    await expectBanner(page, 'Aggiungere almeno un lotto al controllo.');

    // Adding: both choices needed, the produced quantity proposed, a lot once.
    await page.click('#qcAddLotBtn');
    await expectBanner(page, 'Scegliere un alimento e un suo lotto dagli elenchi.');
    await chooseFood(page, 'Crema', 2);
    await page.fill('#qcLots', a.output_lot_number);
    assert.equal(await page.inputValue('#qcAcceptedQT'), '4');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'qcAcceptedQT');
    await page.press('#qcAcceptedQT', 'Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'qcLots');
    assert.deepEqual([await page.inputValue('#qcLots'), await page.inputValue('#qcAcceptedQT')], ['', '']);
    assert.deepEqual(await rowState(page, 1), { controlled: '4', accepted: '', waste: '4,00', badge: 'RESPINTO',
      cls: 'qc-outcome qc-outcome-rejected', disabled: false, issue: '' });
    assert.deepEqual(await page.$$eval('#qcLotsTableBody tr:nth-child(1) .qc-issue option', (os) => os.map((o) => o.textContent)),
      ['— nessun problema —', 'Consistenza', 'Muffa']);
    await page.fill('#qcLots', ` ${a.output_lot_number} `);
    await page.click('#qcAddLotBtn');
    await expectBanner(page, 'Lotto già presente nel controllo.');
    assert.equal(await page.$$eval('#qcLotsTableBody tr', (rs) => rs.length), 1);

    // The row follows its quantities.
    for (const [controlled, accepted, badge, cls, waste, disabled] of [
      ['10', '10', 'ACCETTATO', 'qc-outcome-accepted', '0,00', true],
      ['10', '0', 'RESPINTO', 'qc-outcome-rejected', '10,00', false],
      ['10', '4', 'PARZIALE', 'qc-outcome-partial', '6,00', false],
    ]) {
      await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-controlled', controlled);
      await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-accepted', accepted);
      const s = await rowState(page, 1);
      assert.deepEqual([s.badge, s.cls, s.waste, s.disabled], [badge, `qc-outcome ${cls}`, waste, disabled], `${controlled}/${accepted}`);
    }
    await screenshot(page, 'own-foods-qc-rows');

    // Saving refuses each row in order, before any command.
    for (const [controlled, accepted, text] of [
      ['0', '0', 'La quantità controllata deve essere maggiore di zero.'],
      ['4', '5', 'La quantità accettata non può essere negativa né superiore a quella controllata.'],
      ['4', '-1', 'La quantità accettata non può essere negativa né superiore a quella controllata.'],
      ['5', '5', 'La quantità controllata supera quella prodotta (4,00).'],
      ['4', '2', 'Per un lotto respinto o accettato in parte scegliere il problema riscontrato.'],
    ]) {
      await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-controlled', controlled);
      await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-accepted', accepted);
      await clearBanner(page);
      await page.click('#qcSaveBtn');
      await expectBanner(page, text);
      assert.equal(await bannerColour(page), RED);
    }
    assert.deepEqual(sent('create_qc'), []);
    assert.equal(d.seen.length, 0);

    // A second lot accepted whole; the first partly, with its problem.
    await page.fill('#qcLots', b.output_lot_number);
    await page.click('#qcAddLotBtn');
    await page.fill('#qcLotsTableBody tr:nth-child(2) .qc-accepted', '2');
    await page.selectOption('#qcLotsTableBody tr:nth-child(1) .qc-issue', String(types.muffa));
    await page.fill('#qcNotes', '  Controllo mensile ');
    const protocol = await page.inputValue('#qcProtocol');
    assert.equal(await save(page, d, false), 'Salvare il controllo qualità?');
    assert.deepEqual([d.asked.at(-1).title, d.asked.at(-1).kind], ['Mirelva | Controllo Qualità', 'warning']);
    assert.deepEqual(sent('create_qc'), []);
    await save(page, d);
    await expectBanner(page, `Controllo qualità ${protocol} registrato con successo.`);
    assert.equal(await bannerColour(page), GREEN);
    assert.deepEqual(sent('create_qc')[0][1], { data: {
      id: 0, protocol_number: protocol, inspector_user_id: 1, inspection_date: today(), notes: 'Controllo mensile',
      lots: [
        { id: 0, lot_id: a.output_lot_id, controlled_quantity: 4, accepted_quantity: 2, outcome: 'partially_accepted',
          issues: [{ id: 0, issue_type_id: types.muffa, description: '', affected_quantity: 2, corrective_action: null }] },
        { id: 0, lot_id: b.output_lot_id, controlled_quantity: 2, accepted_quantity: 2, outcome: 'accepted', issues: [] },
      ] } });
    // The form is reset with a fresh protocol; the list is reloaded.
    assert.equal(await page.$$eval('#qcLotsTableBody tr', (rs) => rs.length), 0);
    assert.deepEqual(await Promise.all(['#qcNotes', '#qcFoods', '#qcLots'].map((s) => page.inputValue(s))), ['', '', '']);
    assert.match(await page.inputValue('#qcProtocol'), /^QC-\d{14}$/);
    assert.equal(await page.inputValue('#qcOperator'), 'Anna Bianchi');
    assert.ok(sent('get_qcs').length >= 1);

    // The list, its filter, print and detail.
    await openTab(page, 'productionQualityControlsList');
    await page.waitForSelector('#qcListTableBody tr:not(.empty-state-row)');
    assert.deepEqual((await cellTexts(page, '#qcListTableBody tr:not(.empty-state-row)')).map((r) => r.slice(0, 5)),
      [[protocol, dmy(today()), 'Anna Bianchi', '2', 'PARZIALE']]);
    await page.fill('#qcListSearch', 'nessuno');
    assert.equal(await page.isVisible('#qcListTableBody tr:not(.empty-state-row)'), false);
    await page.fill('#qcListSearch', 'anna');
    assert.equal(await page.isVisible('#qcListTableBody tr:not(.empty-state-row)'), true);
    await page.evaluate(() => { window.print = () => {}; if (window.mirelva) window.mirelva.print = () => {}; });
    await page.click('#qcListPrintBtn');
    assert.equal(await page.textContent('#ownFoodsPrintFooter'), 'CONTROLLI QUALITÀ');
    await screenshot(page, 'own-foods-qc-list');
    await page.click('#qcListTableBody tr:not(.empty-state-row) td[title="Dettaglio lotti"]');
    await page.waitForSelector('#qcDetailModal.open');
    assert.equal(await page.textContent('#qcDetailModalTitle'), `CONTROLLO ${protocol} del ${dmy(today())} — Anna Bianchi`);
    assert.deepEqual(await cellTexts(page, '#qcDetailTableBody tr'), [
      [a.output_lot_number, 'Crema', '4,00', '2,00', '2,00', 'PARZIALE'],
      [b.output_lot_number, 'Crema', '2,00', '2,00', '0,00', 'ACCETTATO']]);
    await screenshot(page, 'own-foods-qc-detail');
    await page.click('#qcDetailModalClose');
    assert.equal(await page.isVisible('#qcDetailModal'), false);
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#qcDetailModal', '#qcListTableBody tr:not(.empty-state-row) td[title="Dettaglio lotti"]');
    await page.click('#qcListTableBody tr:not(.empty-state-row) td[title="Dettaglio lotti"]');
    await page.mouse.click(5, 5);
    assert.equal(await page.isVisible('#qcDetailModal'), false);

    // Editing: rows without produced quantity; the core's refusal shown inside the page's text.
    await page.click('#qcListTableBody tr:not(.empty-state-row) td[title="EDIT"]');
    await page.waitForFunction(() => document.getElementById('productionQualityControl').style.display === 'block');
    assert.equal(await page.inputValue('#qcProtocol'), protocol);
    assert.equal(await page.inputValue('#qcNotes'), 'Controllo mensile');
    assert.deepEqual(await rowState(page, 1), { controlled: '4', accepted: '2', waste: '2,00', badge: 'PARZIALE',
      cls: 'qc-outcome qc-outcome-partial', disabled: false, issue: String(types.muffa) });
    assert.equal((await rowState(page, 2)).disabled, true);
    await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-controlled', '5');
    await save(page, d);
    await expectBanner(page, `Errore nel salvataggio del controllo: Quantità controllata (5) superiore alla disponibilità del lotto ${a.output_lot_number} (disponibili: 4).`);
    assert.equal(await bannerColour(page), RED);
    await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-controlled', '4');
    await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-accepted', '3');
    await page.selectOption('#qcLotsTableBody tr:nth-child(1) .qc-issue', String(types.consistenza));
    assert.equal(await save(page, d), 'Salvare le modifiche al controllo qualità?');
    await expectBanner(page, `Controllo qualità ${protocol} aggiornato con successo.`);
    const stored = await host.invoke('get_qc_by_id', { qcId: sent('update_qc').at(-1)[1].data.id });
    assert.deepEqual(stored.lots.map((l) => [l.accepted_quantity, l.outcome, l.issues.map((i) => [i.issue_type_id, i.affected_quantity])]),
      [[3, 'partially_accepted', [[types.consistenza, 1]]], [2, 'accepted', []]]);
    assert.equal(await page.$$eval('#qcLotsTableBody tr', (rs) => rs.length), 0);

    // Deleting.
    await openTab(page, 'productionQualityControlsList');
    await page.waitForSelector('#qcListTableBody tr:not(.empty-state-row)');
    const seen = d.seen.length;
    d.answer(true);
    await page.click('#qcListTableBody tr:not(.empty-state-row) td[title="DELETE"]');
    assert.equal(await d.next(seen), `Eliminare il controllo qualità ${protocol}?`);
    await expectBanner(page, `Controllo qualità ${protocol} eliminato con successo.`);
    await page.waitForFunction(() => document.querySelectorAll('#qcListTableBody tr:not(.empty-state-row)').length === 0);
    assert.deepEqual(sent('delete_qc').at(-1)[1], { qcId: stored.id });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('a LAN control with two issues keeps both through an edit; a sold lot stops the deletion; no lots is accepted; markup stays text', async () => {
  const host = await userHost();
  try {
    const crema = await kitchen(host);
    const a = await produce(host, crema, 4);
    const types = issueTypes(host);
    const lan = await lanServer(host);
    const post = await lan('POST', '/api/own-foods/qcs', {
      id: 0, protocol_number: MARKUP, inspector_user_id: 0, inspection_date: today(), notes: MARKUP,
      lots: [{ id: 0, lot_id: a.output_lot_id, controlled_quantity: 4, accepted_quantity: 1, outcome: 'partially_accepted', issues: [
        { id: 0, issue_type_id: types.muffa, description: 'muffa sul bordo', affected_quantity: 2, corrective_action: 'scartato' },
        { id: 0, issue_type_id: types.consistenza, description: 'troppo liquida', affected_quantity: 1, corrective_action: null }] }] });
    assert.equal(post.status, 200, post.body);
    sql(host, `INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('QC-VUOTO', 1, '${today()}')`);
    const { page, d } = await ownFoodsPage(browser, host);
    let alerted = false;
    page.on('dialog', (x) => { if (x.type() === 'alert') alerted = true; });
    const calls = commandLog(page);
    await openTab(page, 'productionQualityControlsList');
    await page.waitForFunction(() => document.querySelectorAll('#qcListTableBody tr:not(.empty-state-row)').length === 2);
    const rows = Object.fromEntries((await cellTexts(page, '#qcListTableBody tr:not(.empty-state-row)')).map((r) => [r[0], r.slice(1, 5)]));
    assert.deepEqual(rows, { [MARKUP]: [dmy(today()), 'Anna Bianchi', '1', 'PARZIALE'], 'QC-VUOTO': [dmy(today()), 'Anna Bianchi', '0', 'ACCETTATO'] });
    const markupRow = `#qcListTableBody tr:not(.empty-state-row):has(td:text-is("${MARKUP}"))`;
    await page.click(`${markupRow} td[title="Dettaglio lotti"]`);
    await page.waitForSelector('#qcDetailModal.open');
    assert.equal(await page.textContent('#qcDetailModalTitle'), `CONTROLLO ${MARKUP} del ${dmy(today())} — Anna Bianchi`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length), 0);
    await screenshot(page, 'own-foods-qc-xss');
    await page.click('#qcDetailModalClose');

    // The edit resends both recorded issues; the chosen type goes to the first.
    await page.click(`${markupRow} td[title="EDIT"]`);
    await page.waitForFunction(() => document.getElementById('productionQualityControl').style.display === 'block');
    assert.deepEqual([await page.inputValue('#qcProtocol'), await page.inputValue('#qcNotes')], [MARKUP, MARKUP]);
    assert.equal((await rowState(page, 1)).issue, String(types.muffa));
    await page.fill('#qcLotsTableBody tr:nth-child(1) .qc-accepted', '2');
    await page.selectOption('#qcLotsTableBody tr:nth-child(1) .qc-issue', String(types.consistenza));
    await save(page, d);
    await expectBanner(page, `Controllo qualità ${MARKUP} aggiornato con successo.`);
    const qcId = calls.find(([c]) => c === 'update_qc')[1].data.id;
    const stored = await host.invoke('get_qc_by_id', { qcId });
    assert.deepEqual(stored.lots[0].issues.map((i) => [i.issue_type_id, i.description, i.affected_quantity, i.corrective_action]), [
      [types.consistenza, 'muffa sul bordo', 2, 'scartato'], [types.consistenza, 'troppo liquida', 1, null]]);
    assert.equal(stored.lots[0].accepted_quantity, 2);
    assert.equal(stored.notes, MARKUP);

    // A lot that was sold keeps its control.
    sql(host, `INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, origin_id, created_by)
      VALUES (${a.output_lot_id}, 'sale', 1, 1, '2026-03-02 10:00:00', NULL, 1)`);
    await openTab(page, 'productionQualityControlsList');
    await page.waitForFunction(() => document.querySelectorAll('#qcListTableBody tr:not(.empty-state-row)').length === 2);
    const seen = d.seen.length;
    d.answer(true);
    await page.click(`${markupRow} td[title="DELETE"]`);
    assert.equal(await d.next(seen), `Eliminare il controllo qualità ${MARKUP}?`);
    await expectBanner(page, "Errore nell'eliminazione del controllo: Impossibile eliminare il controllo: almeno uno dei lotti controllati è stato venduto (in tutto o in parte).");
    assert.equal(await bannerColour(page), RED);
    assert.equal(await page.$$eval('#qcListTableBody tr:not(.empty-state-row)', (rs) => rs.length), 2);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length), 0);
    assert.equal(alerted, false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('CONTROLLO QUALITÀ of a history row: the form takes the lot over and focuses its accepted quantity', async () => {
  const host = await userHost();
  try {
    const crema = await kitchen(host);
    const base = await recipe(host, 'Base', [['Farina', 0.1]]);
    const a = await produce(host, crema, 4);
    const gone = await produce(host, crema, 1);
    const { page, d } = await ownFoodsPage(browser, host);
    // A food the warehouse list did not know at the page's start.
    const late = await produce(host, base, 3, { name: 'Base', type: 'semilavorato' });
    await openTab(page, 'productionHistory');
    d.answer(true);
    await page.click(`#historyTableBody tr:not(.empty-state-row)[data-batch-id="${gone.batch_id}"] td[title="DELETE"]`);
    await page.waitForSelector(`#historyTableBody tr:not(.empty-state-row)[data-batch-id="${late.batch_id}"]`);
    assert.deepEqual(await page.$$eval('#qcListOfFoods option', (os) => os.map((o) => o.value)), ['Crema']);

    await page.click(`#historyTableBody tr:not(.empty-state-row)[data-batch-id="${a.batch_id}"] td[title="CONTROLLO QUALITÀ"]`);
    await page.waitForSelector('#qcLotsTableBody tr');
    assert.equal(await page.textContent('#page_title'), 'CONTROLLO QUALITÀ');
    assert.equal(await page.inputValue('#qcFoods'), 'Crema');
    assert.deepEqual((await cellTexts(page, '#qcLotsTableBody tr')).map((r) => r.slice(0, 2)), [['Crema', a.output_lot_number]]);
    assert.equal((await rowState(page, 1)).controlled, '4');
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#qcLotsTableBody tr:last-child .qc-accepted')), true);

    await openTab(page, 'productionHistory');
    await page.click(`#historyTableBody tr:not(.empty-state-row)[data-batch-id="${late.batch_id}"] td[title="CONTROLLO QUALITÀ"]`);
    await page.waitForFunction(() => document.querySelectorAll('#qcLotsTableBody tr').length === 2);
    assert.deepEqual(await page.$$eval('#qcListOfFoods option', (os) => os.map((o) => o.value)), ['Crema', 'Base']);
    assert.deepEqual((await cellTexts(page, '#qcLotsTableBody tr:last-child'))[0].slice(0, 2), ['Base', late.output_lot_number]);
    assert.equal((await rowState(page, 2)).controlled, '3');
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#qcLotsTableBody tr:last-child .qc-accepted')), true);
    await screenshot(page, 'own-foods-qc-from-history');

    // The same lot again is refused as by the button.
    await openTab(page, 'productionHistory');
    await page.click(`#historyTableBody tr:not(.empty-state-row)[data-batch-id="${a.batch_id}"] td[title="CONTROLLO QUALITÀ"]`);
    await expectBanner(page, 'Lotto già presente nel controllo.');
    assert.equal(await page.$$eval('#qcLotsTableBody tr', (rs) => rs.length), 2);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('ELENCO CONTR. QLTÀ reads a page of controls at a time, newest first, and the next page when asked', async () => {
  const host = await userHost();
  try {
    sql(host, `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 101)
      INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date)
        SELECT 'QC-' || i, 1, date('2025-01-01', '+' || i || ' days') FROM n;`);
    const { page } = await ownFoodsPage(browser, host);
    const protocols = async () => (await cellTexts(page, '#qcListTableBody tr:not(.empty-state-row)')).map((r) => r[0]);
    await openTab(page, 'productionQualityControlsList');
    await page.waitForFunction(() => document.querySelectorAll('#qcListTableBody tr:not(.empty-state-row)').length === 100);
    let shown = await protocols();
    assert.deepEqual([shown[0], shown[99]], ['QC-101', 'QC-2']);
    assert.ok(await page.isVisible('#qcListMore'));
    await page.click('#qcListMore');
    await page.waitForFunction(() => document.querySelectorAll('#qcListTableBody tr:not(.empty-state-row)').length === 101);
    shown = await protocols();
    assert.equal(shown.at(-1), 'QC-1');
    assert.ok(await page.isHidden('#qcListMore'));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
