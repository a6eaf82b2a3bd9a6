// What the tour files share: a company seeded through the commands and the LAN API (every free
// text carrying markup that would set a global marker if it ran), the login, and the walk of every
// menu entry and tab with what must hold at each stop: no uncaught error, no console error, no page
// that failed to load, no red banner, no translation key or stored form left on screen, a page title
// set, nothing to scroll sideways; axe-core's findings where asked.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  launchBrowser, openPage, screenshot, newUser, login, loginReady, openEntry, pageReady, quiet,
} from './ui_support.mjs';
import { XSS, ownerCompany, ownerHost, sql, lanAccess, lanRequest } from './page_support.mjs';

const AXE = join(import.meta.dirname, 'node_modules/axe-core/axe.min.js');

export const ROOT = join(import.meta.dirname, '../..');
const IT = JSON.parse(readFileSync(join(ROOT, 'resources/locales/it.json'), 'utf8'));

// The menu entries, in menu order.
export const ENTRIES = ['home', 'producers', 'customers', 'assets', 'lots-in', 'temperature', 'own-foods', 'menu', 'sales',
  'recalls', 'traceability', 'documents', 'configurations'];

const partner = (type, name) => ({
  id: 0, company_type: type, legal_name: name, vat_number: null, tax_code: null, address: null, postal_code: null,
  city: 'Modena', province: null, country: null, phone: null, email: null, pec: null, notes: XSS, created_by: 1,
  created_at: '', updated_at: '', gs1_prefix: '', company_category: null,
});

let browser;
// The browser of the calling test file: started before its first test, closed after its last.
// Returns a getter of that browser.
export function useBrowser() {
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
  return () => browser;
}

// Records of most subjects written the way a tablet writes them, through the LAN API, every free
// text carrying the markup; the token's device name too.
async function seedThroughLan(host) {
  const { port, token } = await lanAccess(host, { name: `tablet ${XSS}` });
  const send = async (method, path, body) => {
    const r = await lanRequest(port, method, path, token, JSON.stringify(body));
    assert.equal(r.status, 200, `${method} ${path}: ${r.body}`);
    return r.body.startsWith('{') || r.body.startsWith('[') ? JSON.parse(r.body) : r.body;
  };
  // Reference rows the registries' own pages make.
  sql(host, `
    INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kgx', 'Chilo', 'kg', 'weight');
    INSERT INTO issue_categories (code, name) VALUES ('IMB', 'Imballaggio ${XSS}');
    INSERT INTO issue_types (issue_category_id, code, name) VALUES ((SELECT MAX(id) FROM issue_categories), 'DAN', 'Danno ${XSS}');`);
  const kg = Number(sql(host, "SELECT id FROM units_of_measure WHERE code = 'kgx'"));
  const damaged = Number(sql(host, "SELECT MAX(id) FROM issue_types"));
  const supplier = Number(sql(host, "SELECT id FROM companies WHERE company_type = 'supplier'"));

  const department = await send('POST', '/api/departments', { code: 'CU', name: `Cucina ${XSS}` });
  const equipment = await send('POST', '/api/equipment', { code: 'F1', name: `Forno ${XSS}`, equipment_type: 'oven',
    department_id: department.id, brand: XSS, maintenance_interval_days: 30 });
  await send('POST', '/api/maintenance-plans', { equipment_id: equipment.id, maintenance_type: 'preventive',
    interval_days: 30, description: XSS });
  await send('POST', '/api/maintenance-logs', { equipment_id: equipment.id, maintenance_type: 'corrective',
    description: `Pulizia ${XSS}`, performed_at: '2026-05-01', cost: 12 });
  await send('POST', '/api/sanitization-plans', { id: 0, name: `Sala ${XSS}`, area: XSS, sanitization_type: 'weekly',
    interval_days: 7, active: 1 });
  await send('POST', '/api/sanitization-logs', { id: 0, area: `Cucina ${XSS}`, sanitization_type: 'daily',
    performed_by: 1, performed_at: '2026-05-01', issues: [{ issue_type_id: damaged, description: XSS, resolved: 0 }] });
  const type = await send('POST', '/api/storage-types', { name: `Frigorifero ${XSS}` });
  await send('POST', '/api/storage-units', { code: 'FR1', name: `Frigo ${XSS}`, min_temperature: 0, max_temperature: 4,
    storage_types: [type.id] });
  const unit = Number(sql(host, "SELECT id FROM storage_units WHERE code = 'FR1'"));
  await send('POST', '/api/temperatures', { id: 0, storage_unit_id: unit, recorded_by_user_id: 1,
    recorded_at: '2026-06-01T08:00', temperature: 3, notes: XSS });
  await send('POST', '/api/temperature-incidents', { reporting_type: 0, date: '2026-06-01T09:00', operator_id: 1,
    origin_storage_id: unit, detected_temperature: 7, corrective_actions: 'other_action', note: XSS, transfers: [],
    wastes: [] });
  await send('POST', '/api/document-categories', { code: 'CE', name: `Certificati ${XSS}` });
  const food = (gtin, name) => ({ id: 0, gtin, name, default_unit_of_measure_id: kg, category_id: 1, producer_id: supplier,
    country: 'IT', description: XSS, shelf_life_days: null, storage_min_temp: null, storage_max_temp: null, allergens: [] });
  const line = (number, f, received, accepted, issues = []) => ({
    lot_id: 0, food: f, supplier_id: supplier, lot_number: number, production_date: null, expiration_date: '2030-01-31',
    received_quantity: received, controlled_quantity: received, accepted_quantity: accepted, unit_of_measure_id: kg,
    temp_detected: null, temp_expected_min: null, temp_expected_max: null,
    outcome: accepted === received ? 'accepted' : accepted === 0 ? 'rejected' : 'partially_accepted', notes: XSS,
    issues: issues.map((d) => ({ id: 0, issue_type_id: damaged, description: d, affected_quantity: null,
      corrective_action: null })),
  });
  await send('POST', '/api/deliveries', {
    document: { id: 0, document_number: `DDT ${XSS}`, document_date: '2026-03-01', sender_id: supplier, carrier_id: null,
      received_date: '2026-03-02', notes: XSS },
    control: { id: 0, protocol_number: 'P20260302101500', inspector_user_id: 1, inspection_date: '2026-03-02', notes: XSS },
    items: [line('L1', food('8001', `Farina ${XSS}`), 10, 10), line('L2', food('8002', `Burro ${XSS}`), 8, 6, [XSS]),
      line('L3', food('8003', `Latte ${XSS}`), 4, 0, [XSS])],
  });
  const lot = (number) => Number(sql(host, `SELECT id FROM lots WHERE number = '${number}'`));
  const foodId = (gtin) => Number(sql(host, `SELECT id FROM foods WHERE gtin = '${gtin}'`));
  await send('POST', '/api/companies', { company_type: 'customer', legal_name: `Bar ${XSS}`, city: 'Modena',
    email: `bar+${XSS}@example.it`, phone: XSS, notes: XSS });
  const customer = Number(sql(host, "SELECT id FROM companies WHERE company_type = 'customer'"));

  // The accepted flour placed in the fridge, part of it still to place.
  await send('POST', '/api/lot-storage', [{ id: 0, lot_id: lot('L1'), storage_unit_id: unit, quantity: 4, start_date: '' }]);

  // A recipe from the received foods, produced into the fridge, its output lot controlled and sold.
  const recipe = await send('POST', '/api/own-foods/recipes', { id: 0, name: `Torta ${XSS}`, gtin: '', default_unit_of_measure_id: kg,
    description: XSS, shelf_life_days: 3, storage_min_temp: 0, storage_max_temp: 4, sale_price: 9,
    components: [{ food_id: foodId('8001'), quantity: 1, unit_of_measure_id: kg },
      { food_id: foodId('8002'), quantity: 0.5, unit_of_measure_id: kg }],
    allergen_ids: [1], process_params: { porzioni: 4, categoria_menu_id: 6, temperatura_forno_celsius: 180 } });
  const made = await send('POST', '/api/own-foods/productions', { recipe_id: recipe.id, food_type: 'alimento', food_name: '',
    quantity: 4, unit_of_measure_id: kg, production_date: '2026-03-05', expiration_date: '2030-03-08', status_id: 1,
    storage_unit_id: unit, manual_lot_selection: false, selected_lots: [] });
  await send('POST', '/api/own-foods/qcs', { id: 0, protocol_number: `QC ${XSS}`, inspector_user_id: 1,
    inspection_date: '2026-03-06', notes: XSS, lots: [{ id: 0, lot_id: made.output_lot_id, controlled_quantity: 2,
      accepted_quantity: 1.5, outcome: 'partially_accepted', issues: [{ id: 0, issue_type_id: damaged, description: XSS,
        affected_quantity: 0.5, corrective_action: XSS }] }] });
  await send('POST', '/api/sales', { customer_id: customer, document_number: `FT ${XSS}`, sale_date: '2026-03-07', notes: XSS,
    pos_receipt_number: XSS, service_point: XSS, sale_channel_id: null,
    items: [{ lot_id: made.output_lot_id, quantity: 1, unit_of_measure_id: kg }] });

  // The controlled lot, sold already, recalled from the customer.
  await send('POST', '/api/recalls', { qc_lot_id: Number(sql(host, 'SELECT MAX(id) FROM quality_control_lots')),
    lot_id: made.output_lot_id, consequence: 'recalled', reason: `Muffa ${XSS}`, notes: XSS, authority_notified: true });

  // A menu with the recipe as its dish.
  await send('POST', '/api/gastronomy/menus', { id: 0, name: `Pranzo ${XSS}`, menu_type: 'carta', description: XSS, notes: XSS,
    valid_from: '2026-03-01', valid_to: null, active: 1,
    items: [{ id: 0, recipe_id: recipe.id, menu_category_id: 6, sort_order: 1, portion_price: 8, notes: XSS }] });

  // A document: the file uploaded, then registered in the category.
  const boundary = 'tourBoundary7d';
  const upload = await lanRequest(port, 'POST', '/api/documents/upload', token,
    `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="analisi.pdf"\r\n`
    + `Content-Type: application/pdf\r\n\r\n%PDF-1.4\r\n--${boundary}--\r\n`, `multipart/form-data; boundary=${boundary}`);
  assert.equal(upload.status, 200, upload.body);
  const category = Number(sql(host, "SELECT MAX(id) FROM document_categories"));
  await send('POST', '/api/documents', { category_id: category, title: `Analisi ${XSS}`, description: XSS, file_name: '',
    file_path: JSON.parse(upload.body).file_path, issue_date: '2026-03-01', expiry_date: '2027-03-01', issuer_name: XSS });
  return { port, token };
}

export async function seededHost(category) {
  const host = await ownerHost({
    users: [newUser('anna', 'Password-2', 'operator', `Anna ${XSS}`, 'Bianchi')],
    company: ownerCompany({ legal_name: `Trattoria ${XSS}`, company_category: category }),
  });
  await host.invoke('insert_company', { company: partner('supplier', `Mulino ${XSS}`) });
  await seedThroughLan(host);
  return host;
}

// With `found`, axe-core's serious findings on the login page are added to it before the login.
export async function loggedIn(host, found = null) {
  const page = await openPage(browser, host.url);
  page.consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') page.consoleErrors.push(m.text()); });
  if (found) {
    await loginReady(page);
    found.push(...await accessibility(page, 'login'));
  }
  await login(page);
  return page;
}

// What the pages must never show to the user: stored forms of dates and numbers, and stored
// codes in place of their words. Each pattern is tried on every visible text of the page.
const SHOWN_WRONG = [
  ['an ISO date', /\b\d{4}-\d{2}-\d{2}\b/],
  ['a dot decimal in a quantity, price or temperature', /\b\d+\.\d+\s?(?:kg|g|l|ml|pz|€|°C)(?![\w])/],
  ['a raw code', /\b(?:other_action|transfer_food_action|partially_accepted|production_output|production_input|quarantined|semi-food)\b/],
  ['a raw code', /^(?:food|accepted|rejected|blocked|recalled|weight|volume|owner)$/],
  ['a stored month', /^\d{4}-\d{2}$/],
];

// The visible texts of a document that match a pattern of SHOWN_WRONG.
export async function formatProblems(target) {
  const texts = await target.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.getElementById('app') || document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const t = n.textContent.trim();
      const e = n.parentElement;
      if (!t || !e || e.closest('select, option, script, style')) continue;
      if (e.offsetParent === null || getComputedStyle(e).visibility === 'hidden') continue;
      out.push(t);
    }
    // Chart.js draws its axes and legends on the canvas: their texts are read from each chart's data.
    for (const canvas of document.querySelectorAll('canvas')) {
      const chart = window.Chart?.getChart(canvas);
      if (!chart) continue;
      for (const label of chart.data.labels || []) out.push(String(label));
      for (const set of chart.data.datasets || []) if (set.label) out.push(String(set.label));
    }
    return out;
  });
  const found = [];
  for (const text of texts) {
    for (const [what, pattern] of SHOWN_WRONG) if (pattern.test(text)) found.push(`${what} on screen: ${text}`);
  }
  return found;
}

// What scrolls or spills sideways on `page` as shown, as texts (sideways.js, run in the page).
const SIDEWAYS = readFileSync(join(import.meta.dirname, 'sideways.js'), 'utf8');
export function sideways(page, listsMayScroll = false) {
  return page.evaluate(`(${SIDEWAYS})(${listsMayScroll ? "true" : "false"})`);
}

// What is wrong on screen now: problems found, as texts.
export async function problems(page, where) {
  const found = await page.evaluate((keys) => {
    const out = [];
    const bannerText = document.querySelector('#message p')?.textContent || '';
    if (bannerText.includes('Impossibile caricare la pagina')) out.push(`page not loaded: ${bannerText}`);
    const area = document.getElementById('message');
    if (bannerText && area?.dataset.kind === 'error') out.push(`red banner: ${bannerText}`);
    if (!(document.getElementById('page_title')?.textContent || '').trim()) out.push('no page title');
    if (window.__xss) out.push('markup from the database ran');
    // A translation key shown instead of its text.
    const walker = document.createTreeWalker(document.getElementById('app') || document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const t = n.textContent.trim();
      if (!t || !keys[t] || keys[t] === t) continue;
      const e = n.parentElement;
      if (e && e.offsetParent !== null && getComputedStyle(e).visibility !== 'hidden') out.push(`raw key on screen: ${t}`);
    }
    return out;
  }, IT);
  const errors = [...page.errors.splice(0).map((e) => `uncaught: ${e}`),
    ...page.consoleErrors.splice(0).map((e) => `console: ${e}`)];
  return [...found, ...await sideways(page), ...await formatProblems(page), ...errors].map((p) => `${where}: ${p}`);
}

// axe-core's findings of impact "serious" or "critical" on the page as shown now, as texts (rule,
// impact, the first elements hit and what axe says of them).
export async function accessibility(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    // Colours are judged once the page's fade-ins and colour transitions have ended (endless
    // animations, such as the login logo's turn, are left running).
    await Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => {})));
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) =>
      `${v.id} (${v.impact}) ${v.nodes.length}x: ` + v.nodes.slice(0, 3).map((n) => `${n.target.join(' ')} `
        + JSON.stringify((n.any[0] || n.all[0] || n.none[0] || {}).data || '')).join(' | '));
  });
  return found.map((f) => `${where}: ${f}`);
}

// Every control the keyboard reaches on the page as shown, focused in turn as the keyboard
// focuses it: the ring it shows (its outline, else the ring its box-shadow draws) stands out from
// the background around it by at least 3:1. As texts, one per kind of control. Run in the page.
function focusRings() {
  const rgba = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text || '');
    if (!m) return null;
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3]));
  // The colour around an element: its ancestors' backgrounds laid over one another.
  const around = (e) => {
    const layers = [];
    for (let a = e.parentElement; a; a = a.parentElement) layers.unshift(rgba(getComputedStyle(a).backgroundColor));
    return layers.filter(Boolean).reduce((below, top) => over(top, below), [255, 255, 255]);
  };
  const lum = (c) => {
    const [r, g, b] = c.map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
  const name = (e) => e.tagName.toLowerCase() + (e.id ? `#${e.id}` : '')
    + (typeof e.className === 'string' && e.className.trim() ? `.${e.className.trim().split(/\s+/).join('.')}` : '');
  const before = document.activeElement;
  const scroll = [window.scrollX, window.scrollY];
  const out = new Map();
  const controls = document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])');
  for (const e of controls) {
    if (e.disabled || e.getClientRects().length === 0 || getComputedStyle(e).visibility === 'hidden') continue;
    if (e.type === 'hidden' || e.closest('[inert], [aria-hidden="true"]')) continue;
    e.focus({ focusVisible: true, preventScroll: true });
    if (document.activeElement !== e) continue;
    const s = getComputedStyle(e);
    const bg = around(e);
    let ring = null;
    if (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1) ring = rgba(s.outlineColor);
    else if (s.boxShadow && s.boxShadow !== 'none') ring = rgba(s.boxShadow);
    const key = `${e.tagName.toLowerCase()}${e.type ? `[${e.type}]` : ''}`;
    if (!ring || ring[3] === 0) out.set(`${key} no ring`, `no focus ring: ${name(e)}`);
    else {
      const r = ratio(over(ring, bg), bg);
      if (r < 3) out.set(`${key} ${Math.round(r * 100)}`, `focus ring ${r.toFixed(2)}:1: ${name(e)}`);
    }
  }
  if (before && before !== document.body) before.focus({ preventScroll: true }); else document.activeElement?.blur();
  window.scrollTo(...scroll);
  return [...out.values()];
}

// Every entry and tab: the problems found at each stop. With `axe`, axe-core's serious and
// critical findings and the focus rings too. With `shotPrefix`, a screenshot of every stop.
// A page opens one of its tabs as it starts, and the walk then clicks that tab again: axe-core,
// the focus rings and the screenshot take each tab as its click leaves it, and the page as it
// starts only when it has no tabs (the same picture twice would cost a second run and tell
// nothing new).
export async function tour(page, entries, shotPrefix, { axe = false } = {}) {
  const all = [];
  const judge = async (where) => {
    all.push(...await accessibility(page, where), ...(await page.evaluate(focusRings)).map((f) => `${where}: ${f}`));
  };
  for (const entry of entries) {
    await openEntry(page, entry);
    // The home page's charts are drawn once the chart library has loaded: their texts are checked too.
    if (entry === 'home') await page.waitForFunction(() => window.Chart?.getChart(document.getElementById('chartSales')));
    all.push(...await problems(page, entry));
    const tabs = await page.$$eval('#app .tab .tablinks[data-divToShow]', (bs) =>
      bs.filter((b) => b.offsetParent !== null).map((b) => b.getAttribute('data-divToShow')));
    if (axe && tabs.length === 0) await judge(entry);
    if (shotPrefix && tabs.length === 0) await screenshot(page, `${shotPrefix}-${entry}`);
    for (const tab of tabs) {
      await page.click(`#app .tab .tablinks[data-divToShow="${tab}"]`);
      await quiet(page);
      all.push(...await problems(page, `${entry} / ${tab}`));
      if (axe) await judge(`${entry} / ${tab}`);
      if (shotPrefix) await screenshot(page, `${shotPrefix}-${entry}-${tab}`);
    }
  }
  return all;
}
// Opens a print window by clicking the selector `open` (or by calling it); resolves with the
// window once `drawn` holds in it (by default: it has asked to print, which it does once filled).
export async function printWindow(page, open, drawn = () => window.__printed > 0) {
  const [popup] = await Promise.all([
    page.waitForEvent('popup', { timeout: 15000 }).catch(async (e) => {
      const banner = await page.evaluate(() => document.querySelector('#message p')?.textContent || '');
      throw new Error(`no print window: banner "${banner}", console ${JSON.stringify(page.consoleErrors)}, ${e.message}`);
    }),
    typeof open === 'string' ? page.click(open) : open()]);
  popup.errors = [];
  popup.consoleErrors = [];
  popup.on('pageerror', (e) => popup.errors.push(e.message));
  popup.on('console', (m) => { if (m.type() === 'error') popup.consoleErrors.push(m.text()); });
  await popup.waitForLoadState('load');
  await popup.waitForFunction(drawn, null, { timeout: 15000 });
  return popup;
}

export async function printProblems(popup, where) {
  const ran = await popup.evaluate(() => window.__xss);
  return [...(ran ? ['markup from the database ran'] : []), ...await formatProblems(popup), ...popup.errors.map((e) => `uncaught: ${e}`),
    ...popup.consoleErrors.map((e) => `console: ${e}`)].map((p) => `${where}: ${p}`);
}


// Every page and tab in the given themes (both unless told), on the seeded database (`seeded`) or on an empty one (the owner
// and the company only): axe-core's findings of impact serious or critical (contrast, names, aria,
// focus), and every control whose focus ring does not stand out 3:1 from the colour around it
// (`focusRings`), as texts.
export async function axeFindings(seeded, themes = ['dark', 'light']) {
  const found = [];
  const host = seeded ? await seededHost('3') : await ownerHost({ company: ownerCompany({ company_category: '3' }) });
  try {
    for (const theme of themes) {
      await host.invoke('set_configuration', { key: 'theme', value: theme });
      const where = `${seeded ? 'seeded' : 'empty'} ${theme}`;
      const atLogin = [];
      const page = await loggedIn(host, atLogin);
      found.push(...atLogin.map((f) => `${where} ${f}`));
      await pageReady(page, 'home');
      await page.waitForFunction((t) => document.body.getAttribute('data-theme') === t, theme);
      page.errors.splice(0);
      page.consoleErrors.splice(0);
      // No screenshots: the tour keeps the pictures of every stop.
      found.push(...(await tour(page, ENTRIES, null, { axe: true }))
        .map((f) => `${where} ${f}`));
      await page.context().close();
    }
  } finally {
    await host.stop();
  }
  return found;
}
