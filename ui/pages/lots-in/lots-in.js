// The goods-receiving page: a new delivery or the change of a recorded one (NUOVO ACQUISTO), the
// deliveries with their lot actions (ELENCO ACQUISTI), the rejected-lots register, the
// acceptance controls, the purchased foods (ELENCO INGREDIENTI), the placement of received lots
// in storage units (STOCCAGGIO) and the stock per food (MAGAZZINO). Every text read from the
// core enters the page as text (scripts/dom.js).
import { invoke, errorText } from '../../scripts/utils.js';
import { t } from '../../scripts/i18n.js';
import { message } from '../../scripts/message.js';
import { FunctionManager } from '../../scripts/function-manager.js';
import { shared, resetShared, red, printWith } from './common.js';
import { byId, plain } from '../../scripts/dom.js';
import * as receiving from './receiving.js';
import * as registers from './registers.js';
import * as ingredients from './ingredients.js';
import * as storage from './storage.js';
import * as warehouse from './warehouse.js';

export async function init() {
  resetShared();
  loads.deliveries = null;
  loads.rejected = null;
  hideAllSections();
  try {
    await loadStart();
  } catch (err) {
    console.error('lots-in start', err);
    red(t('msg-unexpected-error', { msg: errorText(err) }));
    return;
  }
  bindTabs();
  receiving.bind();
  registers.bind();
  ingredients.bind();
  storage.bind();
  warehouse.bind();
  for (const b of document.querySelectorAll('.lots-in-page [data-print]')) {
    b.addEventListener('click', () => printWith(b.getAttribute('data-print')));
  }
  document.title = ['MIRELVA', 'Tracciabilità Alimentare', 'LOTTI IN INGRESSO'].join(' | ');
  byId('page_title').textContent = byId('page_title_hidden').textContent;
  byId('defaultOpen').click();
}

async function loadStart() {
  try {
    shared.owner = await invoke('get_owner_company_data');
  } catch (err) {
    console.warn('get_owner_company_data', err);
    shared.owner = null;
  }
  FunctionManager.company = shared.owner;
  FunctionManager.loadFields();

  shared.user = await invoke('get_logged_user');
  shared.units = await invoke('get_units_of_measure');
  shared.allergens = await invoke('get_allergens');
  shared.issueCategories = await invoke('get_issue_categories');
  shared.issueTypes = await invoke('get_issue_types');
  shared.companies = await invoke('get_companies');
  shared.users = await invoke('get_users');
  const manufacturers = await invoke('get_companies_by_type', { companyType: 'manufacturer' });
  const suppliers = await invoke('get_companies_by_type', { companyType: 'supplier' });
  const carriers = await invoke('get_companies_by_type', { companyType: 'carrier' });
  shared.producers = manufacturers;
  // A producer may deliver its own goods.
  shared.suppliers = [...suppliers, ...manufacturers];
  // The owner company carries what it buys in person; a supplier may carry its own goods.
  shared.carriers = [...carriers, ...(shared.owner && typeof shared.owner === 'object' ? [shared.owner] : []),
    ...shared.suppliers];

  receiving.fillChoices();
  ingredients.fillChoices();
  receiving.resetForm();

  await loadFoods();
  await warehouse.load();
}

// ------------------------------------------------------------------ reloads shared by the tabs

export async function loadFoods() {
  shared.foods = await invoke('get_foods');
  receiving.fillFoodChoices();
  ingredients.draw();
}

// The deliveries and the rejected lots run into years of records that the form does not need: they
// are read when a tab that lists them is first opened, and read again after a change only once
// they have been read. Their sections are marked busy while they load.
const loads = { deliveries: null, rejected: null };

async function busy(sections, work) {
  for (const id of sections) byId(id)?.setAttribute('aria-busy', 'true');
  try {
    await work();
  } finally {
    for (const id of sections) byId(id)?.removeAttribute('aria-busy');
  }
}

// The deliveries come newest first, a page at a time: `more` adds the next page; otherwise the list
// is read again from the newest, as many as were shown (at least a page). One more than asked
// tells whether older ones follow.
const DELIVERIES_PAGE = 100;
const DELIVERIES_MAX = 999;

export async function loadDeliveries({ more = false } = {}) {
  await busy(['listLotIN', 'listChecks'], async () => {
    const shown = shared.deliveriesLoaded ? shared.deliveries.length : 0;
    const offset = more ? shown : 0;
    const count = more ? DELIVERIES_PAGE : Math.min(DELIVERIES_MAX, Math.max(DELIVERIES_PAGE, shown));
    const page = await invoke('get_deliveries', { offset, limit: count + 1 });
    shared.deliveriesMore = page.length > count;
    shared.deliveries = [...(more ? shared.deliveries : []), ...page.slice(0, count)];
    shared.deliveriesLoaded = true;
    registers.drawPurchases();
    registers.drawChecks();
  });
}

export async function loadRejected() {
  await busy(['rejectedLots'], async () => {
    shared.rejected = await invoke('get_rejected_lots');
    shared.rejectedLoaded = true;
    registers.drawRejected();
  });
}

// After a change: only lists already read are read again.
export async function refreshDeliveries() {
  if (shared.deliveriesLoaded) await loadDeliveries();
}

export async function refreshRejected() {
  if (shared.rejectedLoaded) await loadRejected();
}

// A list tab opened: its list read the first time (one read at a time).
function firstLoad(key, load) {
  if (shared[key + 'Loaded'] || loads[key]) return;
  loads[key] = load().catch((err) => {
    console.error('lots-in ' + key, err);
    red(t('msg-unexpected-error', { msg: errorText(err) }));
  }).finally(() => { loads[key] = null; });
}

// ------------------------------------------------------------------ tabs

function tabButtons() {
  return Array.from(document.querySelectorAll('.lots-in-page .tab .tablinks'));
}

function hideAllSections() {
  for (const b of tabButtons()) {
    const section = byId(b.getAttribute('data-divToShow'));
    if (section) section.style.display = 'none';
  }
}

export function openTab(name) {
  const button = tabButtons().find((b) => b.getAttribute('data-divToShow') === name);
  if (button) button.click();
}

function bindTabs() {
  for (const button of tabButtons()) {
    button.addEventListener('click', () => {
      hideAllSections();
      for (const b of tabButtons()) b.classList.toggle('inactive', b !== button);
      const name = button.getAttribute('data-divToShow');
      byId(name).style.display = 'block';
      byId('page_title').textContent = plain(button.textContent).trim();
      message.loadMessage('');
      if (name === 'newLotIN') receiving.opened();
      else if (name === 'listLotIN') {
        byId('purchasesSearch').focus();
        firstLoad('deliveries', loadDeliveries);
      } else if (name === 'rejectedLots') {
        byId('rejectedSearch').focus();
        firstLoad('rejected', loadRejected);
      } else if (name === 'listChecks') {
        byId('checksSearch').focus();
        firstLoad('deliveries', loadDeliveries);
      }
      else if (name === 'storage') storage.open();
      else if (name === 'warehouse') byId('warehouseSearch').focus();
    });
  }
}
