// The assets page in Chromium on a real temporary database, its maintenance and sanitization tabs:
// plans and logs (adding, checks, editing, deleting through the confirmation dialog), records whose
// equipment or user has been switched off, the fields an edit keeps without showing them, a deep
// link, problem rows and the detail window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, checkDialog } from './ui_support.mjs';
import { sql, lanAccess, lanRequest } from './page_support.mjs';
import {
  userHost, reopen, assetsPage, tab, expectBanner, rows, options, rowAction, rowCount, kitchen, issueTypeIds, addIssue,
  useAssets,
} from './assets_support.mjs';

useAssets();

test('maintenance plans: checks, target sync, add, edit, delete; both targets kept; switched-off equipment and user kept', async () => {
  const host = await userHost();
  try {
    const k = await kitchen(host);
    const { page, d } = await assetsPage(host);
    await tab(page, 'maintenance');
    assert.equal(await page.isVisible('#maintEquipment'), true);
    assert.equal(await page.isVisible('#maintStorage'), false);
    assert.deepEqual(await options(page, 'maintEquipment'), ['—', 'Affettatrice', 'Forno']);
    await page.selectOption('#maintEquipment', { label: 'Forno' });
    await page.selectOption('#maintTargetType', 'storage');
    assert.equal(await page.isVisible('#maintEquipment'), false);
    assert.equal(await page.isVisible('#maintStorage'), true);
    assert.deepEqual(await options(page, 'maintStorage'), ['—', 'Frigo due', 'Frigo uno']);
    await page.selectOption('#maintTargetType', 'equipment');
    assert.equal(await page.inputValue('#maintEquipment'), '', 'a sync resets the choice');

    await page.fill('#maintIntervalDays', '30');
    await page.click('#maintAddButton');
    await expectBanner(page, "Scegli un'attrezzatura o un'unità di conservazione.");
    await page.selectOption('#maintEquipment', { label: 'Forno' });
    for (const interval of ['0', '', '-3']) {
      await page.fill('#maintIntervalDays', interval);
      await page.click('#maintAddButton');
      await expectBanner(page, "L'intervallo in giorni deve essere un numero maggiore di zero.");
    }
    assert.equal(d.asked.length, 0);
    await page.fill('#maintIntervalDays', '30');
    await page.selectOption('#maintType', 'calibration');
    await page.selectOption('#maintResponsible', { label: 'Anna Bianchi' });
    await page.fill('#maintNotes', 'Sonda');
    d.answer(true);
    await page.click('#maintAddButton');
    await expectBanner(page, 'Piano di manutenzione salvato.');
    await rowCount(page, 'maintenanceTableBody', 1);
    assert.deepEqual(await rows(page, 'maintenanceTableBody'), [['Attrezz.: Forno', 'Taratura', '30', 'Anna Bianchi', 'Sonda', 'Sì']]);
    let [plan] = await host.invoke('get_maintenance_plans');
    assert.equal(plan.storage_unit_id, null);
    assert.equal(plan.description, null);

    await rowAction(page, 'maintenanceTableBody', 'Attrezz.: Forno', 'EDIT');
    assert.equal(await page.textContent('#maintAddButton'), 'AGGIORNA');
    assert.equal(await page.inputValue('#maintEquipment'), String(k.forno));
    await page.selectOption('#maintTargetType', 'storage');
    await page.selectOption('#maintStorage', { label: 'Frigo due' });
    d.answer(true);
    await page.click('#maintAddButton');
    await expectBanner(page, 'Piano di manutenzione salvato.');
    [plan] = await host.invoke('get_maintenance_plans');
    assert.equal(plan.equipment_id, null, 'a new target replaces the old one');
    assert.equal(plan.storage_unit_id, k.fr2);
    assert.equal(await page.textContent('#maintAddButton'), 'AGGIUNGI');
    await screenshot(page, 'assets-maintenance');

    // A plan holding both targets and a description the form does not show keeps them.
    await host.invoke('create_maintenance_plan', { plan: { equipment_id: k.affettatrice, storage_unit_id: k.fr1,
      maintenance_type: 'preventive', interval_days: 7, description: 'Lame e piatto', responsible_user_id: k.anna, notes: null } });
    // The equipment and the responsible user are switched off since.
    await host.invoke('delete_equipment', { equipmentId: k.affettatrice });
    sql(host, `UPDATE users SET active = 0 WHERE id = ${k.anna}`);
    await reopen(page);
    await tab(page, 'maintenance');
    assert.deepEqual(await options(page, 'maintEquipment'), ['—', 'Forno']);
    await rowAction(page, 'maintenanceTableBody', 'Attrezz.: Affettatrice', 'EDIT');
    assert.equal(await page.inputValue('#maintTargetType'), 'equipment');
    assert.deepEqual(await options(page, 'maintEquipment'), ['—', 'Forno', 'Affettatrice (disattivato)']);
    assert.equal(await page.inputValue('#maintEquipment'), String(k.affettatrice));
    assert.equal(await page.inputValue('#maintResponsible'), String(k.anna));
    await page.fill('#maintIntervalDays', '14');
    d.answer(true);
    await page.click('#maintAddButton');
    await expectBanner(page, 'Piano di manutenzione salvato.');
    const both = (await host.invoke('get_maintenance_plans')).find((p) => p.equipment_id === k.affettatrice);
    assert.equal(both.storage_unit_id, k.fr1);
    assert.equal(both.interval_days, 14);
    assert.equal(both.description, 'Lame e piatto');
    assert.equal(both.responsible_user_id, k.anna);

    d.answer(true);
    await rowAction(page, 'maintenanceTableBody', 'Conserv.: Frigo due', 'DELETE');
    await expectBanner(page, 'Piano eliminato.');
    assert.deepEqual(d.asked.at(-1), { text: 'Vuoi eliminare il piano di manutenzione?', title: 'Mirelva | Manutenzioni', kind: 'warning' });
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#maintenanceTableBody tr:not(.empty-state-row)'))
      .some((tr) => tr.cells[0].textContent === 'Conserv.: Frigo due' && tr.cells[5].textContent === 'No'));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('maintenance logs: checks, add, edit keeping the dates set through the LAN API, delete, deep link', async () => {
  const host = await userHost();
  try {
    const k = await kitchen(host);
    const { page, d } = await assetsPage(host);
    await page.evaluate(() => import('./scripts/page-loader.js').then((m) => m.openPage('assets', 'maintenance-log')));
    await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'LOG MANUTENZIONI');
    assert.equal(await page.isVisible('#maintenance-log'), true);
    assert.equal(await page.isVisible('#departments'), false);

    await page.click('#logAddButton');
    await expectBanner(page, "Scegli un'attrezzatura o un'unità di conservazione.");
    await page.selectOption('#logTargetType', 'storage');
    await page.selectOption('#logStorage', { label: 'Frigo uno' });
    await page.fill('#logDescription', ' X ');
    await page.click('#logAddButton');
    await expectBanner(page, 'La descrizione deve avere almeno 2 caratteri.');
    await page.fill('#logDescription', 'Guarnizione sostituita');
    await page.click('#logAddButton');
    await expectBanner(page, 'Inserisci la data di esecuzione.');
    await page.fill('#logPerformedAt', '2026-11-03');
    await page.fill('#logCost', '45.5');
    await page.selectOption('#logPerformedBy', { label: 'Mario Rossi' });
    await page.fill('#logPartsReplaced', 'Guarnizione');
    d.answer(true);
    await page.click('#logAddButton');
    await expectBanner(page, 'Manutenzione registrata.');
    await rowCount(page, 'maintenanceLogTableBody', 1);
    assert.deepEqual(await rows(page, 'maintenanceLogTableBody'),
      [['Conserv.: Frigo uno', 'Preventiva', 'Guarnizione sostituita', 'Mario Rossi', '03/11/2026', '45,50 €']]);
    assert.equal(await page.textContent('#logAddButton'), 'SALVA');

    // A log written through the LAN API with its dates and both targets.
    const { port, token } = await lanAccess(host);
    const post = await lanRequest(port, 'POST', '/api/maintenance-logs', token, JSON.stringify({
      equipment_id: k.forno, storage_unit_id: k.fr2, maintenance_type: 'verification', description: 'Verifica annuale',
      performed_by: k.anna, performed_at: '2026-10-01', scheduled_date: '2026-09-30', next_due_date: '2027-10-01',
      cost: null, parts_replaced: null, notes: null }));
    assert.equal(post.status, 200, post.body);
    await host.invoke('delete_equipment', { equipmentId: k.forno });
    sql(host, `UPDATE users SET active = 0 WHERE id = ${k.anna}`);
    await reopen(page);
    await tab(page, 'maintenance-log');
    await rowAction(page, 'maintenanceLogTableBody', 'Verifica annuale', 'EDIT');
    assert.equal(await page.textContent('#logAddButton'), 'AGGIORNA');
    assert.equal(await page.inputValue('#logEquipment'), String(k.forno));
    assert.deepEqual(await options(page, 'logPerformedBy'), ['—', 'Mario Rossi', 'Anna Bianchi (disattivato)']);
    assert.equal(await page.inputValue('#logPerformedBy'), String(k.anna));
    await page.fill('#logNotes', 'Tutto regolare');
    d.answer(true);
    await page.click('#logAddButton');
    await expectBanner(page, 'Manutenzione registrata.');
    const edited = (await host.invoke('get_maintenance_logs')).find((l) => l.description === 'Verifica annuale');
    assert.equal(edited.next_due_date, '2027-10-01');
    assert.equal(edited.scheduled_date, '2026-09-30');
    assert.equal(edited.equipment_id, k.forno);
    assert.equal(edited.storage_unit_id, k.fr2);
    assert.equal(edited.performed_by, k.anna);
    assert.equal(edited.notes, 'Tutto regolare');
    assert.equal(await page.textContent('#logAddButton'), 'SALVA');
    await screenshot(page, 'assets-maintenance-log');

    d.answer(true);
    await rowAction(page, 'maintenanceLogTableBody', 'Guarnizione sostituita', 'DELETE');
    await expectBanner(page, 'Registrazione eliminata.');
    assert.deepEqual(d.asked.at(-1), {
      text: 'Vuoi eliminare la registrazione della manutenzione?', title: 'Mirelva | Log manutenzioni', kind: 'warning' });
    await rowCount(page, 'maintenanceLogTableBody', 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('sanitization plans: checks, add on each target, edit, delete; the log form\'s plan select follows', async () => {
  const host = await userHost();
  try {
    const k = await kitchen(host);
    const { page, d } = await assetsPage(host);
    await tab(page, 'sanitization');
    assert.equal(await page.isVisible('#sanArea'), false);
    await page.fill('#sanName', 'Pulizia banco');
    await page.fill('#sanIntervalDays', '1');
    await page.click('#sanAddButton');
    await expectBanner(page, "Scegli un'attrezzatura, un'unità di conservazione o indica un'area.");
    await page.selectOption('#sanTargetType', 'area');
    assert.equal(await page.isVisible('#sanArea'), true);
    assert.equal(await page.isVisible('#sanEquipment'), false);
    await page.fill('#sanArea', '   ');
    await page.click('#sanAddButton');
    await expectBanner(page, "Scegli un'attrezzatura, un'unità di conservazione o indica un'area.");
    await page.fill('#sanArea', 'Banco pasticceria');
    await page.fill('#sanName', ' P ');
    await page.click('#sanAddButton');
    await expectBanner(page, 'Il nome deve avere almeno 2 caratteri.');
    await page.fill('#sanName', 'Pulizia banco');
    for (const interval of ['0', '']) {
      await page.fill('#sanIntervalDays', interval);
      await page.click('#sanAddButton');
      await expectBanner(page, "L'intervallo in giorni deve essere un numero maggiore di zero.");
    }
    assert.equal(d.asked.length, 0);
    await page.fill('#sanIntervalDays', '1');
    await page.selectOption('#sanResponsible', { label: 'Anna Bianchi' });
    d.answer(true);
    await page.click('#sanAddButton');
    await expectBanner(page, 'Piano di sanificazione salvato.');
    assert.deepEqual(d.asked.at(-1), { text: 'Vuoi salvare il piano di sanificazione?', title: 'Mirelva', kind: 'warning' });
    await rowCount(page, 'sanitizationTableBody', 1);
    assert.deepEqual(await rows(page, 'sanitizationTableBody'),
      [['Area: Banco pasticceria', 'Pulizia banco', 'Giornaliera', '1', 'Anna Bianchi', '', 'Sì']]);

    await page.fill('#sanName', 'Forno settimanale');
    await page.selectOption('#sanTargetType', 'equipment');
    await page.selectOption('#sanEquipment', { label: 'Forno' });
    await page.selectOption('#sanType', 'weekly');
    await page.fill('#sanIntervalDays', '7');
    d.answer(true);
    await page.click('#sanAddButton');
    await expectBanner(page, 'Piano di sanificazione salvato.');
    await rowCount(page, 'sanitizationTableBody', 2);
    let plans = await host.invoke('get_sanitization_plans');
    const forno = plans.find((p) => p.name === 'Forno settimanale');
    assert.equal(forno.equipment_id, k.forno);
    assert.equal(forno.area, null);
    assert.equal(forno.storage_unit_id, null);

    await rowAction(page, 'sanitizationTableBody', 'Forno settimanale', 'EDIT');
    assert.equal(await page.textContent('#sanAddButton'), 'AGGIORNA');
    assert.equal(await page.inputValue('#sanEquipment'), String(k.forno));
    await page.selectOption('#sanTargetType', 'storage');
    await page.selectOption('#sanStorage', { label: 'Frigo uno' });
    d.answer(true);
    await page.click('#sanAddButton');
    await expectBanner(page, 'Piano di sanificazione salvato.');
    plans = await host.invoke('get_sanitization_plans');
    const moved = plans.find((p) => p.name === 'Forno settimanale');
    assert.equal(moved.equipment_id, null);
    assert.equal(moved.storage_unit_id, k.fr1);
    assert.equal(await page.textContent('#sanAddButton'), 'AGGIUNGI');
    assert.deepEqual(await options(page, 'logSanPlan'), ['—', 'Pulizia banco', 'Forno settimanale']);
    await screenshot(page, 'assets-sanitization');

    d.answer(true);
    await rowAction(page, 'sanitizationTableBody', 'Pulizia banco', 'DELETE');
    await expectBanner(page, 'Piano eliminato.');
    assert.deepEqual(d.asked.at(-1), {
      text: 'Vuoi eliminare il piano di sanificazione Pulizia banco?', title: 'Mirelva | Sanificazioni', kind: 'warning' });
    await page.waitForFunction(() => document.querySelectorAll('#logSanPlan option').length === 2);
    assert.deepEqual(await options(page, 'logSanPlan'), ['—', 'Forno settimanale']);
    assert.ok((await rows(page, 'sanitizationTableBody')).some((r) => r[1] === 'Pulizia banco' && r[6] === 'No'));

    // A plan of switched-off equipment and user keeps both while edited and saves.
    const equipmentPlan = await host.invoke('create_sanitization_plan', { plan: { id: 0, name: 'Affettatrice giornaliera',
      equipment_id: k.affettatrice, storage_unit_id: null, area: null, sanitization_type: 'daily', interval_days: 1,
      responsible_user_id: k.anna, notes: null, active: 1 } });
    await host.invoke('delete_equipment', { equipmentId: k.affettatrice });
    sql(host, `UPDATE users SET active = 0 WHERE id = ${k.anna}`);
    await reopen(page);
    await tab(page, 'sanitization');
    await rowAction(page, 'sanitizationTableBody', 'Affettatrice giornaliera', 'EDIT');
    assert.deepEqual(await options(page, 'sanEquipment'), ['—', 'Forno', 'Affettatrice (disattivato)']);
    assert.equal(await page.inputValue('#sanResponsible'), String(k.anna));
    await page.fill('#sanNotes', 'Lame smontate');
    d.answer(true);
    await page.click('#sanAddButton');
    await expectBanner(page, 'Piano di sanificazione salvato.');
    const kept = (await host.invoke('get_sanitization_plans')).find((p) => p.id === equipmentPlan.id);
    assert.equal(kept.equipment_id, k.affettatrice);
    assert.equal(kept.responsible_user_id, k.anna);
    assert.equal(kept.notes, 'Lame smontate');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('sanitization logs: checks, problem rows with resolution stamps, badges, counts, the detail window, deep link', async () => {
  const host = await userHost();
  try {
    const k = await kitchen(host);
    const [dirt, empty] = await issueTypeIds(host);
    await host.invoke('create_sanitization_plan', { plan: { id: 0, name: 'Frigo giornaliero', equipment_id: null,
      storage_unit_id: k.fr1, area: null, sanitization_type: 'daily', interval_days: 1, responsible_user_id: null, notes: null, active: 1 } });
    const oldPlan = await host.invoke('create_sanitization_plan', { plan: { id: 0, name: 'Piano vecchio', equipment_id: null,
      storage_unit_id: null, area: 'Sala', sanitization_type: 'weekly', interval_days: 7, responsible_user_id: null, notes: null, active: 1 } });
    const { page, d } = await assetsPage(host);
    await page.evaluate(() => import('./scripts/page-loader.js').then((m) => m.openPage('assets', 'sanitization-log')));
    await page.waitForFunction(() => document.getElementById('page_title')?.textContent === 'LOG SANIFICAZIONI');
    assert.equal(await page.isVisible('#sanitization-log'), true);
    assert.deepEqual(await options(page, 'logSanOutcome'), ['—', 'Conforme', 'Non conforme']);

    await page.click('#logSanAddButton');
    await expectBanner(page, "Scegli un'attrezzatura, un'unità di conservazione o indica un'area.");
    await page.selectOption('#logSanTargetType', 'storage');
    await page.selectOption('#logSanStorage', { label: 'Frigo uno' });
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Indica chi ha eseguito la sanificazione.');
    await page.selectOption('#logSanPerformedBy', { label: 'Anna Bianchi' });
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Inserisci la data di esecuzione.');
    await page.fill('#logSanPerformedAt', '2026-12-10');
    await page.selectOption('#logSanOutcome', 'conforme');
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Per registrare un esito di verifica indica anche la data della verifica.');
    await page.selectOption('#logSanOutcome', '');

    // Half-filled problem rows stop the save with the core's own texts; a wholly empty row is dropped.
    await addIssue(page, 'Residui di sporco', null, null, false);
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Ogni problema deve avere una descrizione');
    assert.equal(await page.evaluate(() => document.querySelector('.issue-row .issue-description').classList.contains('input_red_bkground')), true);
    await page.locator('.issue-row .issue-type').selectOption('');
    await page.locator('.issue-row .issue-description').fill('Ripiano sporco');
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Indica il tipo di problema');
    assert.equal(d.asked.length, 0);
    await page.locator('.issue-row .issue-type').selectOption({ label: 'Residui di sporco' });
    await page.locator('.issue-row .issue-action').fill('Ripassato');
    await page.locator('.issue-row .issue-resolved').check();
    await addIssue(page, 'Prodotto esaurito', 'Detergente finito', null, false);
    await addIssue(page, null, null, null, false);
    assert.equal(await page.getAttribute('.issue-row .issue-remove', 'title'), 'Rimuovi problema');
    const typeOptions = await page.$$eval('.issue-row:first-child .issue-type option', (os) => os.map((o) => o.textContent));
    assert.equal(typeOptions[0], 'Tipo*');
    assert.deepEqual(typeOptions.slice(1).sort(), ['Prodotto esaurito', 'Residui di sporco']);
    await page.selectOption('#logSanPlan', { label: 'Frigo giornaliero' });
    await page.fill('#logSanProductsUsed', 'Sgrassatore');
    await screenshot(page, 'assets-sanitization-log-form');
    // A verification date without an outcome passes the page; the core's refusal is shown as text
    // and the form keeps its values and problem rows.
    await page.fill('#logSanVerifiedAt', '2026-12-11');
    d.answer(true);
    await page.click('#logSanAddButton');
    await expectBanner(page, "Errore: Se la sanificazione è stata verificata indica anche l'esito (conforme/non conforme).");
    assert.equal(await page.$$eval('.issue-row', (r) => r.length), 3);
    assert.equal(await page.inputValue('#logSanProductsUsed'), 'Sgrassatore');
    await page.fill('#logSanVerifiedAt', '');
    const before = new Date(Date.now() - 2000).toISOString().slice(0, 19).replace('T', ' ');
    d.answer(true);
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Sanificazione registrata.');
    const after = new Date(Date.now() + 2000).toISOString().slice(0, 19).replace('T', ' ');
    assert.deepEqual(d.asked.at(-1), { text: 'Vuoi salvare la sanificazione?', title: 'Mirelva', kind: 'warning' });
    assert.equal(await page.$$eval('.issue-row', (r) => r.length), 0);
    assert.equal(await page.textContent('#logSanAddButton'), 'SALVA');
    let [log] = await host.invoke('get_sanitization_logs');
    assert.equal(log.issues.length, 2);
    const [ticked, open] = log.issues;
    assert.equal(ticked.resolved, 1);
    assert.equal(ticked.resolved_by, 1);
    assert.match(ticked.resolved_at, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    assert.ok(ticked.resolved_at >= before && ticked.resolved_at <= after, ticked.resolved_at);
    assert.equal(ticked.corrective_action, 'Ripassato');
    assert.equal(open.resolved, 0);
    assert.equal(open.resolved_by, null);
    assert.equal(open.issue_type_id, empty);
    assert.equal(log.products_used, 'Sgrassatore');

    await rowCount(page, 'sanitizationLogTableBody', 1);
    assert.deepEqual(await rows(page, 'sanitizationLogTableBody'),
      [['Conserv.: Frigo uno', 'Giornaliera', 'Anna Bianchi', '10/12/2026', 'Da verificare', '2 (1 aperti)']]);
    assert.equal(await page.getAttribute('#sanitizationLogTableBody .open-issues', 'title'), 'Vedi problemi');
    assert.equal(await page.$eval('#sanitizationLogTableBody .open-issues', (s) => getComputedStyle(s).color), 'rgb(127, 179, 216)');
    assert.equal(await page.$eval('#sanitizationLogTableBody .badge', (b) => b.className), 'badge pending');

    // Edited: the ticked problem keeps its stamp when it stays ticked; unticking clears it.
    sql(host, "UPDATE sanitization_issues SET resolved_at = '2026-12-10 09:00:00' WHERE resolved = 1");
    await reopen(page);
    await tab(page, 'sanitization-log');
    await rowAction(page, 'sanitizationLogTableBody', 'Conserv.: Frigo uno', 'EDIT');
    assert.equal(await page.textContent('#logSanAddButton'), 'AGGIORNA');
    assert.equal(await page.$$eval('.issue-row', (r) => r.length), 2);
    assert.equal(await page.inputValue('.issue-row:first-child .issue-description'), 'Ripiano sporco');
    assert.equal(await page.isChecked('.issue-row:first-child .issue-resolved'), true);
    await page.fill('#logSanVerifiedAt', '2026-12-11');
    await page.selectOption('#logSanVerifiedBy', { label: 'Mario Rossi' });
    await page.selectOption('#logSanOutcome', 'non_conforme');
    d.answer(true);
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Sanificazione registrata.');
    [log] = await host.invoke('get_sanitization_logs');
    assert.equal(log.issues[0].resolved_at, '2026-12-10 09:00:00');
    assert.equal(log.issues[0].resolved_by, 1);
    assert.equal(log.outcome, 'non_conforme');
    await page.waitForFunction(() => document.querySelector('#sanitizationLogTableBody .badge')?.textContent === 'Non conforme');
    assert.equal(await page.$eval('#sanitizationLogTableBody .badge', (b) => [b.className, getComputedStyle(b).backgroundColor,
      getComputedStyle(b).color].join(' ')), 'badge non_conforme rgb(198, 40, 40) rgb(255, 255, 255)');

    await rowAction(page, 'sanitizationLogTableBody', 'Conserv.: Frigo uno', 'EDIT');
    await page.locator('.issue-row:first-child .issue-resolved').uncheck();
    await page.locator('.issue-row:nth-child(2) .issue-remove').click();
    d.answer(true);
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Sanificazione registrata.');
    [log] = await host.invoke('get_sanitization_logs');
    assert.equal(log.issues.length, 1);
    assert.equal(log.issues[0].resolved, 0);
    assert.equal(log.issues[0].resolved_by, null);
    assert.equal(log.issues[0].resolved_at, null);

    // A second log, verified and without problems; a log on a plan switched off since keeps it.
    await host.invoke('create_sanitization_log', { log: { id: 0, sanitization_plan_id: oldPlan.id, equipment_id: null,
      storage_unit_id: null, area: 'Sala', sanitization_type: 'weekly', performed_by: k.anna, performed_at: '2026-12-12',
      verified_by: 1, verified_at: '2026-12-12', outcome: 'conforme', products_used: null, notes: null, next_due_date: null, issues: [] } });
    await host.invoke('delete_sanitization_plan', { planId: oldPlan.id });
    await reopen(page);
    await tab(page, 'sanitization-log');
    assert.deepEqual(await options(page, 'logSanPlan'), ['—', 'Frigo giornaliero']);
    assert.deepEqual(await rows(page, 'sanitizationLogTableBody'), [
      ['Area: Sala', 'Settimanale', 'Anna Bianchi', '12/12/2026', 'Conforme', '—'],
      ['Conserv.: Frigo uno', 'Giornaliera', 'Anna Bianchi', '10/12/2026', 'Non conforme', '1 (1 aperti)']]);
    await rowAction(page, 'sanitizationLogTableBody', 'Area: Sala', 'EDIT');
    assert.deepEqual(await options(page, 'logSanPlan'), ['—', 'Frigo giornaliero', 'Piano vecchio (disattivato)']);
    assert.equal(await page.inputValue('#logSanPlan'), String(oldPlan.id));
    assert.equal(await page.inputValue('#logSanArea'), 'Sala');
    d.answer(true);
    await page.click('#logSanAddButton');
    await expectBanner(page, 'Sanificazione registrata.');
    const sala = (await host.invoke('get_sanitization_logs')).find((l) => l.area === 'Sala');
    assert.equal(sala.sanitization_plan_id, oldPlan.id);

    // The detail window, with and without problems.
    await page.click('#sanitizationLogTableBody tr:not(.empty-state-row):has(td:text-is("Area: Sala")) td.problems');
    await page.waitForSelector('#sanLogDetailModal.open');
    assert.equal(await page.textContent('#sanLogDetailModal h3'), 'Dettaglio sanificazione');
    const facts = await page.$$eval('#sanLogDetailBody .detail-facts tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]));
    assert.deepEqual(facts, [['Riferimento', 'Area: Sala'], ['Piano', 'Piano vecchio'], ['Tipo', 'Settimanale'],
      ['Operatore', 'Anna Bianchi'], ['Data esecuzione', '12/12/2026'], ['Verificata da', 'Mario Rossi'],
      ['Data verifica', '12/12/2026'], ['Esito', 'Conforme'], ['Prodotti usati', '—'], ['Note', '—'], ['Prossima scadenza', '—']]);
    assert.equal(await page.textContent('#sanLogDetailBody .no-issues'), 'Nessun problema segnalato');
    await page.click('#sanLogDetailClose');
    assert.equal(await page.isVisible('#sanLogDetailModal'), false);
    await page.click('#sanitizationLogTableBody tr:not(.empty-state-row):has(td:text-is("Conserv.: Frigo uno")) td.problems');
    await page.waitForSelector('#sanLogDetailModal.open');
    assert.deepEqual(await page.$$eval('#sanLogDetailBody .detail-issues tbody tr', (trs) => trs.map((tr) =>
      Array.from(tr.cells).map((c) => c.textContent))), [['Residui di sporco', 'Ripiano sporco', 'Ripassato', 'Aperto']]);
    await screenshot(page, 'assets-sanitization-detail');
    await page.click('#sanLogDetailClose');
    // By keyboard: focus inside, Tab kept in, Escape closes, focus back on the opener.
    await checkDialog(page, '#sanLogDetailModal', '#sanitizationLogTableBody tr:has(td:text-is("Conserv.: Frigo uno")) td.problems');

    d.answer(true);
    await rowAction(page, 'sanitizationLogTableBody', 'Area: Sala', 'DELETE');
    await expectBanner(page, 'Registrazione eliminata.');
    assert.deepEqual(d.asked.at(-1), {
      text: 'Vuoi eliminare la registrazione della sanificazione?', title: 'Mirelva | Log sanificazioni', kind: 'warning' });
    await rowCount(page, 'sanitizationLogTableBody', 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
