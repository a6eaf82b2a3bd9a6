// The own-foods page: recipes (NUOVA RICETTA, ELENCO RICETTE), production, quality control and
// the warehouse of produced foods, in seven tabs, a module each; what they share is in common.js.
// Every text read from the core (names, barcodes, lot numbers, notes, the core's messages inside
// translated texts) enters the page as text (scripts/dom.js).
import { todayYMD } from '../../scripts/format.js';
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { FunctionManager } from '../../scripts/function-manager.js';
import { pageTabs } from '../../scripts/tabs.js';
import { bindModals, reload, state } from './common.js';
import { bindHistory, loadHistory } from './history.js';
import { bindProduction, drawRecipeChoice } from './production.js';
import { bindQcForm, loadQcData } from './qc-form.js';
import { bindQcList, loadQcList } from './qc-list.js';
import { bindRecipeForm, drawIngredients, resetRecipeForm } from './recipe-form.js';
import { bindRecipeList, drawRecipes } from './recipes.js';
import { bindWarehouse, loadWarehouse } from './warehouse.js';
import { notify } from '../../scripts/notify.js';

export async function init() {
  Object.assign(state, {
    editRecipeId: 0, composition: [], selectedIngredient: null, recipes: [], availableIngredients: [],
    allergens: [], unitsOfMeasure: [], storageUnits: [], identifiersGiven: [],
    processLookups: { cooking_types: [], menu_categories: [], cooking_techniques: [] },
    currentRequirements: null, selectedLots: new Map(), productionHistory: [], productionWarehouseData: [],
    qcIssueTypes: [], qcEditId: 0, qcList: [], qcListLoaded: false, loggedUserId: 0, qcStoredIssues: new WeakMap(),
  });
  document.body.classList.remove('prod-detail-open');
  tabs.hideAll();

  let company;
  try {
    company = await invoke('get_owner_company_data');
  } catch (err) {
    console.error('get_owner_company_data', err);
    notify.error(t('ownfood-load-company-error'));
    return;
  }
  if (!company) {
    notify.warning(t('ownfood-enter-company-config'), { wait: 30000 });
    return;
  }
  FunctionManager.company = company;

  resetRecipeForm();
  await loadSystemData();
  await loadAllData();
  await loadQcData();

  tabs.bind();
  bindRecipeForm();
  bindRecipeList();
  bindProduction();
  bindHistory();
  bindWarehouse();
  bindQcForm();
  bindQcList();
  bindModals();
  FunctionManager.loadFields();
  const today = todayYMD();
  byId('prodDate').value = today;
  byId('prodDate').max = today;
  byId('prodExpiration').min = today;
  document.title = ['MIRELVA', 'Tracciabilità Alimentare', 'PRODUZIONE INTERNA'].join(' | ');
  byId('defaultOpen').click();
}

async function loadSystemData() {
  try {
    state.unitsOfMeasure = await invoke('get_units_of_measure');
    const units = state.unitsOfMeasure.map((u) =>
      el('option', { value: String(u.id) }, plain(u.name) + ' (' + plain(u.symbol) + ')'));
    fill(byId('recipeUm'), el('option', { value: '' }, 'Scegli UM...'), units);
    fill(byId('selectedIngredientUm'), el('option', { value: '' }, ''), units.map((o) => o.cloneNode(true)));
    state.allergens = await invoke('get_allergens');
    fill(byId('foodAllergensList'), state.allergens.map((a) => el('option', { value: plain(a.name) })));
    state.storageUnits = await invoke('get_storage_units');
    fill(byId('prodStorageUnit'), el('option', { value: '' }, 'Seleziona...'),
      state.storageUnits.map((u) => el('option', { value: String(u.id) }, plain(u.code) + ' - ' + plain(u.name))));
  } catch (err) {
    console.error('own-foods system data', err);
    notify.error(t('ownfood-load-system-error'));
  }
  try {
    state.processLookups = await invoke('get_recipe_process_lookups');
  } catch (err) {
    console.error('get_recipe_process_lookups', err);
  }
  const lookupChoice = (id, rows) => fill(byId(id), el('option', { value: '' }, 'Seleziona...'),
    (rows || []).map((r) => el('option', { value: String(r.id) }, plain(r.name))));
  lookupChoice('ppTipoCottura', state.processLookups.cooking_types);
  lookupChoice('ppCategoriaMenu', state.processLookups.menu_categories);
  lookupChoice('ppTecnicaCottura', state.processLookups.cooking_techniques);
}

Object.assign(reload, { all: loadAllData, qcList: loadQcList });

async function loadAllData() {
  try {
    state.recipes = await invoke('get_recipes');
    drawRecipes();
    drawRecipeChoice();
    state.availableIngredients = await invoke('get_available_ingredients');
    drawIngredients();
  } catch (err) {
    console.error('own-foods data', err);
    notify.error(t('ownfood-load-data-error'));
  }
  // Started, not awaited.
  loadHistory();
  loadWarehouse();
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  opened: (section) => {
    if (section === 'productionWarehouse') loadWarehouse();
    if (section === 'productionQualityControlsList') loadQcList();
  },
});
