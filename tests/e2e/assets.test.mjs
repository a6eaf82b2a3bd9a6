// The assets page in Chromium on a real temporary database: the frame and its tabs, departments,
// equipment, storage types and storage units (adding, checks, editing, deleting through the
// confirmation dialog), and records whose department has been switched off. Maintenance and
// sanitization: assets_care.test.mjs; texts written through the LAN API: markup_as_text.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot } from './ui_support.mjs';
import { sql } from './page_support.mjs';
import {
  userHost, reopen, assetsPage, tab, expectBanner, rows, options, rowAction, rowCount, useAssets,
} from './assets_support.mjs';

useAssets();

test('the frame: eight tabs in order, the first open, titles and focus per tab, empty lists and selects', async () => {
  const host = await userHost();
  try {
    const { page } = await assetsPage(host);
    const tabs = await page.$$eval('.tab .tablinks', (bs) => bs.map((b) => [b.getAttribute('data-divToShow'),
      b.textContent, b.classList.contains('inactive')]));
    assert.deepEqual(tabs, [
      ['departments', 'REPARTI', false], ['equipment', 'ATTREZZATURE', true],
      ['storage-types', 'TIPOLOGIE DI CONSERVAZIONE', true], ['storage', 'CONSERVAZIONE', true],
      ['maintenance', 'MANUTENZIONE', true], ['maintenance-log', 'LOG MANUTENZIONI', true],
      ['sanitization', 'SANIFICAZIONI', true], ['sanitization-log', 'LOG SANIFICAZIONI', true]]);
    assert.equal(await page.textContent('#page_title_hidden'), 'ASSETS');
    assert.equal(await page.isVisible('#departments'), true);
    assert.equal(await page.isVisible('#equipment'), false);
    const focus = {
      departments: 'departmentCode', equipment: 'equipmentCode', 'storage-types': 'storageTypeName',
      storage: 'deviceIdentifier', maintenance: 'maintTargetType', 'maintenance-log': 'logPerformedAt',
      sanitization: 'sanName', 'sanitization-log': 'logSanPerformedAt',
    };
    for (const [section, text] of tabs) {
      await tab(page, section);
      assert.equal(await page.textContent('#page_title'), text);
      assert.equal(await page.evaluate(() => document.activeElement.id), focus[section]);
      const shown = await page.$$eval('.tabcontent', (ss) => ss.filter((s) => s.style.display === 'block').map((s) => s.id));
      assert.deepEqual(shown, [section]);
      const active = await page.$$eval('.tab .tablinks:not(.inactive)', (bs) => bs.map((b) => b.getAttribute('data-divToShow')));
      assert.deepEqual(active, [section]);
    }
    for (const body of ['departmentsTableBody', 'equipmentTableBody', 'storageTypesTableBody', 'devicesTableBody',
      'maintenanceTableBody', 'maintenanceLogTableBody', 'sanitizationTableBody', 'sanitizationLogTableBody']) {
      assert.equal(await page.$$eval(`#${body} tr:not(.empty-state-row)`, (r) => r.length), 0, body);
      assert.equal(await page.$$eval(`#${body} tr.empty-state-row`, (r) => r.length), 1, `${body} says it is empty`);
    }
    for (const id of ['equipmentDepartment', 'maintEquipment', 'maintStorage', 'logEquipment', 'logStorage',
      'sanEquipment', 'sanStorage', 'logSanEquipment', 'logSanStorage', 'logSanPlan']) {
      assert.deepEqual(await options(page, id), ['—'], id);
    }
    assert.deepEqual(await options(page, 'maintResponsible'), ['—', 'Anna Bianchi', 'Mario Rossi']);
    assert.deepEqual(await options(page, 'equipmentType'), ['Forno', 'Impastatrice', 'Affettatrice', 'Macinatore',
      'Cottore', 'Friggitrice', 'Confezionatrice', 'Bilancia', 'Altro']);
    assert.deepEqual(await options(page, 'logType'), ['Preventiva', 'Correttiva', 'Taratura', 'Verifica', 'Straordinaria']);
    assert.deepEqual(await options(page, 'sanTargetType'), ['Attrezzatura', 'Conservazione', 'Area']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('departments: checks, add, edit, delete through the dialog, and a refused save with the core\'s text', async () => {
  const host = await userHost();
  try {
    const { page, d } = await assetsPage(host);
    await page.fill('#departmentCode', ' K ');
    await page.fill('#departmentName', 'Cucina');
    await page.click('#departmentAddButton');
    await expectBanner(page, 'Il codice deve avere almeno 2 caratteri.');
    assert.equal(await page.evaluate(() => document.getElementById('departmentCode').classList.contains('input_red_bkground')), true);
    await page.fill('#departmentCode', 'K1');
    await page.fill('#departmentName', ' C ');
    await page.click('#departmentAddButton');
    await expectBanner(page, 'La denominazione deve avere almeno 2 caratteri.');
    assert.equal(d.asked.length, 0);

    // A no to the question keeps the form as it is and sends nothing.
    await page.fill('#departmentName', 'Cucina');
    d.answer(false);
    const asked = d.seen.length;
    await page.click('#departmentAddButton');
    await d.next(asked);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await page.inputValue('#departmentCode'), 'K1');
    assert.equal(sql(host, 'SELECT COUNT(*) FROM departments'), '0');

    d.answer(true);
    await page.click('#departmentAddButton');
    await expectBanner(page, 'Reparto salvato.');
    assert.deepEqual(d.asked.at(-1), { text: 'Vuoi salvare il reparto?', title: 'Mirelva', kind: 'warning' });
    await rowCount(page, 'departmentsTableBody', 1);
    assert.deepEqual(await rows(page, 'departmentsTableBody'), [['K1', 'Cucina', '', 'Sì']]);
    assert.equal(await page.inputValue('#departmentCode'), '');
    assert.deepEqual(await options(page, 'equipmentDepartment'), ['—', 'Cucina']);

    await rowAction(page, 'departmentsTableBody', 'K1', 'EDIT');
    assert.equal(await page.textContent('#departmentAddButton'), 'AGGIORNA');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'departmentCode');
    await page.fill('#departmentDescription', 'Linea calda');
    d.answer(true);
    await page.click('#departmentAddButton');
    await expectBanner(page, 'Reparto salvato.');
    await page.waitForFunction(() => document.querySelector('#departmentsTableBody td:nth-child(3)')?.textContent === 'Linea calda');
    assert.equal(await page.textContent('#departmentAddButton'), 'AGGIUNGI');
    await screenshot(page, 'assets-departments');

    // A second department with the same code: the core refuses, its Italian text is shown.
    await page.fill('#departmentCode', 'K1');
    await page.fill('#departmentName', 'Pasticceria');
    d.answer(true);
    await page.click('#departmentAddButton');
    await expectBanner(page, 'Errore: Codice reparto già in uso. Scegli un codice diverso.');
    assert.equal(await page.inputValue('#departmentName'), 'Pasticceria');

    d.answer(true);
    await rowAction(page, 'departmentsTableBody', 'K1', 'DELETE');
    await expectBanner(page, 'Reparto eliminato.');
    assert.deepEqual(d.asked.at(-1), { text: 'Vuoi eliminare il reparto Cucina?', title: 'Mirelva | Reparti', kind: 'warning' });
    await page.waitForFunction(() => document.querySelector('#departmentsTableBody td:nth-child(4)')?.textContent === 'No');
    assert.deepEqual(await options(page, 'equipmentDepartment'), ['—']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('equipment: checks, add with every field, edit, delete; a switched-off department stays on its equipment', async () => {
  const host = await userHost();
  try {
    await host.invoke('create_department', { department: { code: 'CU', name: 'Cucina', description: null } });
    await host.invoke('create_department', { department: { code: 'PA', name: 'Pasticceria', description: null } });
    const { page, d } = await assetsPage(host);
    await tab(page, 'equipment');
    await page.fill('#equipmentCode', 'F');
    await page.click('#equipmentAddButton');
    await expectBanner(page, 'Il codice deve avere almeno 2 caratteri.');
    await page.fill('#equipmentCode', 'F1');
    await page.fill('#equipmentName', 'F');
    await page.click('#equipmentAddButton');
    await expectBanner(page, 'La denominazione deve avere almeno 2 caratteri.');

    await page.fill('#equipmentName', 'Forno a convezione');
    await page.selectOption('#equipmentType', 'oven');
    await page.selectOption('#equipmentDepartment', { label: 'Pasticceria' });
    await page.fill('#equipmentBrand', 'Rational');
    await page.fill('#equipmentModel', 'iCombi');
    await page.fill('#equipmentSerial', 'S-77');
    await page.fill('#equipmentLocation', 'Laboratorio');
    await page.fill('#equipmentPurchaseDate', '2024-05-02');
    await page.fill('#equipmentMaintenance', '90');
    await page.fill('#equipmentNotes', 'Filtro da cambiare');
    d.answer(true);
    await page.click('#equipmentAddButton');
    await expectBanner(page, 'Attrezzatura salvata.');
    await rowCount(page, 'equipmentTableBody', 1);
    assert.deepEqual(await rows(page, 'equipmentTableBody'),
      [['F1', 'Forno a convezione', 'Forno', 'Pasticceria', 'Rational', 'iCombi', 'S-77', 'Laboratorio', 'Sì']]);
    const [stored] = await host.invoke('get_equipment');
    assert.equal(stored.purchase_date, '2024-05-02');
    assert.equal(stored.maintenance_interval_days, 90);
    assert.equal(stored.notes, 'Filtro da cambiare');

    // An unknown type code shows as written.
    sql(host, "UPDATE equipment SET equipment_type = 'blast_chiller'");
    await reopen(page);
    await tab(page, 'equipment');
    assert.equal(await page.textContent('#equipmentTableBody td:nth-child(3)'), 'blast_chiller');
    sql(host, "UPDATE equipment SET equipment_type = 'oven'");

    // The department is switched off: the equipment keeps it through an edit.
    await host.invoke('delete_department', { departmentId: stored.department_id });
    await reopen(page);
    await tab(page, 'equipment');
    assert.deepEqual(await options(page, 'equipmentDepartment'), ['—', 'Cucina']);
    await rowAction(page, 'equipmentTableBody', 'F1', 'EDIT');
    assert.equal(await page.textContent('#equipmentAddButton'), 'AGGIORNA');
    assert.deepEqual(await options(page, 'equipmentDepartment'), ['—', 'Cucina', 'Pasticceria (disattivato)']);
    assert.equal(await page.$eval('#equipmentPurchaseDate', (e) => e.value), '2024-05-02');
    assert.equal(await page.inputValue('#equipmentMaintenance'), '90');
    await page.fill('#equipmentBrand', 'Unox');
    d.answer(true);
    await page.click('#equipmentAddButton');
    await expectBanner(page, 'Attrezzatura salvata.');
    const [edited] = await host.invoke('get_equipment');
    assert.equal(edited.department_id, stored.department_id);
    assert.equal(edited.brand, 'Unox');
    assert.equal(edited.active, 1);
    await screenshot(page, 'assets-equipment');

    d.answer(true);
    await rowAction(page, 'equipmentTableBody', 'F1', 'DELETE');
    await expectBanner(page, 'Attrezzatura eliminata.');
    assert.deepEqual(d.asked.at(-1), {
      text: "Vuoi eliminare l'attrezzatura Forno a convezione?", title: 'Mirelva | Attrezzature', kind: 'warning' });
    await page.waitForFunction(() => document.querySelector('#equipmentTableBody td:nth-child(9)')?.textContent === 'No');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});

test('storage types and storage units: created, edited, refused when in use, empty limits kept empty', async () => {
  const host = await userHost();
  try {
    const { page, d } = await assetsPage(host);
    await tab(page, 'storage-types');
    await page.fill('#storageTypeName', 'F');
    await page.click('#storageTypeAddButton');
    await expectBanner(page, 'La denominazione deve avere almeno 2 caratteri.');
    for (const name of ['Frigorifero', 'Congelatore']) {
      await page.fill('#storageTypeName', name);
      d.answer(true);
      await page.click('#storageTypeAddButton');
      await expectBanner(page, 'Tipologia salvata.');
    }
    await rowCount(page, 'storageTypesTableBody', 2);
    assert.deepEqual(await rows(page, 'storageTypesTableBody'), [['Congelatore'], ['Frigorifero']]);
    await rowAction(page, 'storageTypesTableBody', 'Congelatore', 'EDIT');
    assert.equal(await page.textContent('#storageTypeAddButton'), 'AGGIORNA');
    await page.fill('#storageTypeName', 'Abbattitore');
    d.answer(true);
    await page.click('#storageTypeAddButton');
    await expectBanner(page, 'Tipologia salvata.');
    await page.waitForFunction(() => document.querySelector('#storageTypesTableBody td')?.textContent === 'Abbattitore');
    assert.equal(await page.textContent('#storageTypeAddButton'), 'AGGIUNGI');
    await screenshot(page, 'assets-storage-types');

    await tab(page, 'storage');
    assert.deepEqual(await page.$$eval('#deviceTypes label', (ls) => ls.map((l) => l.textContent)), ['Abbattitore', 'Frigorifero']);
    await page.fill('#deviceIdentifier', ' F1 ');
    await page.fill('#deviceName', 'Frigo uno');
    await page.click('#deviceAddButton');
    await expectBanner(page, "L'identificatore deve avere almeno 3 caratteri.");
    await page.fill('#deviceIdentifier', 'FR1');
    await page.fill('#deviceName', 'Fr');
    await page.click('#deviceAddButton');
    await expectBanner(page, 'La denominazione deve avere almeno 3 caratteri.');
    await page.fill('#deviceName', 'Frigo uno');
    await page.click('#deviceAddButton');
    await expectBanner(page, 'Seleziona almeno una tipologia.');
    await page.check('#deviceTypes label:has-text("Frigorifero") input');
    await page.fill('#deviceRoom', 'Cucina');
    await page.type('#deviceMinTemp', '-2.5');
    assert.equal(await page.inputValue('#deviceMinTemp'), '-2,5');
    await page.type('#deviceMaxTemp', '4');
    d.answer(true);
    await page.click('#deviceAddButton');
    await expectBanner(page, 'Dispositivo inserito correttamente');
    assert.deepEqual(d.asked.at(-1), { text: "Vuoi salvare l'unità di conservazione?", title: 'Mirelva', kind: 'warning' });
    await rowCount(page, 'devicesTableBody', 1);
    assert.deepEqual(await rows(page, 'devicesTableBody'), [['FR1', 'Frigo uno', 'Frigorifero', 'Cucina', '-2,50', '4,00']]);

    // Empty limits are stored as none, a stored 0 shows as 0.
    await page.fill('#deviceIdentifier', 'CEL');
    await page.fill('#deviceName', 'Cella');
    await page.check('#deviceTypes label:has-text("Abbattitore") input');
    await page.check('#deviceTypes label:has-text("Frigorifero") input');
    d.answer(true);
    await page.click('#deviceAddButton');
    await expectBanner(page, 'Dispositivo inserito correttamente');
    await rowCount(page, 'devicesTableBody', 2);
    assert.equal(sql(host, "SELECT quote(min_temperature) || ' ' || quote(max_temperature) FROM storage_units WHERE code = 'CEL'"), 'NULL NULL');
    assert.deepEqual((await rows(page, 'devicesTableBody'))[0], ['CEL', 'Cella', 'Abbattitore, Frigorifero', '', '', '']);
    sql(host, "UPDATE storage_units SET min_temperature = 0 WHERE code = 'CEL'");
    await reopen(page);
    await tab(page, 'storage');
    await rowAction(page, 'devicesTableBody', 'CEL', 'EDIT');
    assert.equal(await page.inputValue('#deviceMinTemp'), '0');
    assert.equal(await page.inputValue('#deviceMaxTemp'), '');
    assert.equal(await page.textContent('#deviceAddButton'), 'AGGIORNA');
    assert.deepEqual(await page.$$eval('#deviceTypes input', (is) => is.map((i) => i.checked)), [true, true]);
    await page.uncheck('#deviceTypes label:has-text("Abbattitore") input');
    await page.fill('#deviceName', 'Cella frigo');
    d.answer(true);
    await page.click('#deviceAddButton');
    await expectBanner(page, 'Dispositivo aggiornato correttamente');
    await page.waitForFunction(() => document.querySelector('#devicesTableBody tr:not(.empty-state-row) td:nth-child(2)')?.textContent === 'Cella frigo');
    assert.deepEqual((await rows(page, 'devicesTableBody'))[0], ['CEL', 'Cella frigo', 'Frigorifero', '', '0,00', '']);
    await screenshot(page, 'assets-storage');

    // A type that a unit uses cannot be deleted; a unit with temperature readings cannot either.
    await tab(page, 'storage-types');
    d.answer(true);
    await rowAction(page, 'storageTypesTableBody', 'Frigorifero', 'DELETE');
    await expectBanner(page, 'Errore: Impossibile eliminare: la tipologia è associata a uno o più dispositivi di conservazione.');
    assert.deepEqual(d.asked.at(-1), { text: 'Vuoi eliminare la tipologia Frigorifero?', title: 'Mirelva | Storage Types', kind: 'warning' });
    d.answer(true);
    await rowAction(page, 'storageTypesTableBody', 'Abbattitore', 'DELETE');
    await expectBanner(page, 'Tipologia eliminata.');
    await rowCount(page, 'storageTypesTableBody', 1);

    const units = await host.invoke('get_storage_units');
    const fr1 = units.find((u) => u.code === 'FR1');
    sql(host, `INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature)
      VALUES (${fr1.id}, 1, '2026-12-01 08:00:00', 3.5)`);
    await tab(page, 'storage');
    d.answer(true);
    await rowAction(page, 'devicesTableBody', 'FR1', 'DELETE');
    await expectBanner(page, 'Errore: Unità di conservazione in uso: impossibile eliminarla');
    assert.deepEqual(d.asked.at(-1), {
      text: "Vuoi eliminare l'unità di conservazione Frigo uno?", title: 'Mirelva | Conservazione', kind: 'warning' });
    d.answer(true);
    await rowAction(page, 'devicesTableBody', 'CEL', 'DELETE');
    await expectBanner(page, 'Unità di conservazione eliminata.');
    await rowCount(page, 'devicesTableBody', 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await host.stop();
  }
});
