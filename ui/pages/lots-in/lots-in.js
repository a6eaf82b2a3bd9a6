// The goods-receiving page: a new delivery or the change of a recorded one (NUOVO ACQUISTO), the
// deliveries with their lot actions (ELENCO ACQUISTI), the rejected-lots register, the
// acceptance controls, the purchased foods (ELENCO INGREDIENTI), the placement of received lots
// in storage units (STOCCAGGIO) and the stock per food (MAGAZZINO). Every text read from the
// core enters the page as text (scripts/dom.js).
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { FunctionManager } from '../../scripts/function-manager.js';
import { shared, resetShared, printWith, TAB_BUTTONS } from './common.js';
import { redraw, resetLoads, setFoods, loadDeliveries, loadRejected, firstLoad } from './lists.js';
import { byId } from '../../scripts/dom.js';
import * as receiving from './receiving.js';
import * as registers from './registers.js';
import * as ingredients from './ingredients.js';
import * as storage from './storage.js';
import * as warehouse from './warehouse.js';
import { pageTabs } from '../../scripts/tabs.js';

// What each shared list draws once read.
Object.assign(redraw, {
  foods: () => {
    receiving.fillFoodChoices();
    ingredients.foodsChanged();
  },
  deliveries: () => {
    registers.drawPurchases();
    registers.drawChecks();
  },
  rejected: () => registers.drawRejected(),
});

export async function init() {
  resetShared();
  resetLoads();
  tabs.hideAll();
  try {
    await loadStart();
  } catch (err) {
    console.error('lots-in start', err);
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
    return;
  }
  tabs.bind();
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

// The page's lists are asked for together, the warehouse situation with them (MAGAZZINO draws
// it); the form's choices are filled once they are all in. The purchased foods' table of ELENCO
// INGREDIENTI is drawn when that tab is first shown.
async function loadStart() {
  const owner = invoke('get_owner_company_data').catch((err) => {
    console.warn('get_owner_company_data', err);
    return null;
  });
  const situation = warehouse.load();
  const byType = (companyType) => invoke('get_companies_by_type', { companyType });
  const [ownerData, user, units, allergens, issueCategories, issueTypes, companies, users,
    manufacturers, suppliers, carriers, foods] = await Promise.all([
    owner,
    invoke('get_logged_user'),
    invoke('get_units_of_measure'),
    invoke('get_allergens'),
    invoke('get_issue_categories'),
    invoke('get_issue_types'),
    invoke('get_companies'),
    invoke('get_users'),
    byType('manufacturer'),
    byType('supplier'),
    byType('carrier'),
    invoke('get_foods'),
  ]);
  shared.owner = ownerData;
  FunctionManager.company = shared.owner;
  FunctionManager.loadFields();

  shared.user = user;
  shared.units = units;
  shared.allergens = allergens;
  shared.issueCategories = issueCategories;
  shared.issueTypes = issueTypes;
  shared.companies = companies;
  shared.users = users;
  shared.producers = manufacturers;
  // A producer may deliver its own goods.
  shared.suppliers = [...suppliers, ...manufacturers];
  // The owner company carries what it buys in person; a supplier may carry its own goods.
  shared.carriers = [...carriers, ...(shared.owner && typeof shared.owner === 'object' ? [shared.owner] : []),
    ...shared.suppliers];

  receiving.fillChoices();
  ingredients.fillChoices();
  receiving.resetForm();

  setFoods(foods);
  await situation;
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  buttons: TAB_BUTTONS,
  opened: (name) => {
    notify.clear();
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
    else if (name === 'listFoodIN') ingredients.opened();
    else if (name === 'storage') storage.open();
    else if (name === 'warehouse') byId('warehouseSearch').focus();
  },
});
