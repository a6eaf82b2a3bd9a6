// The own-foods page: recipes (NUOVA RICETTA, ELENCO RICETTE), production, quality control and
// the warehouse of produced foods, in seven tabs. Every text read from the core (names,
// barcodes, lot numbers, notes, the core's messages inside translated texts) enters the page as
// text (scripts/dom.js).
import {
  invoke, field_alert, filterTable, removeDotFromNumberField, getTodayYMD, errorText,
} from '../../scripts/utils.js';
import { t } from '../../scripts/i18n.js';
import { message } from '../../scripts/message.js';
import { bindDialog } from '../../scripts/dialog.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { FunctionManager } from '../../scripts/function-manager.js';
import { printLabel } from './label-link.js';
import { fmtDate, fmtNumber, fmtQty } from '../../scripts/format.js';
import { choiceNote, markEmpty } from '../../scripts/empty-state.js';

const state = {
  editRecipeId: 0,
  composition: [],
  selectedIngredient: null,
  recipes: [],
  availableIngredients: [],
  allergens: [],
  unitsOfMeasure: [],
  processLookups: { cooking_types: [], menu_categories: [], cooking_techniques: [] },
  storageUnits: [],
  identifierMade: false,
  currentRequirements: null,
  selectedLots: new Map(),
  productionHistory: [],
  productionWarehouseData: [],
  qcIssueTypes: [],
  qcEditId: 0,
  qcList: [],
  qcListLoaded: false,
  loggedUserId: 0,
};

// The recorded issues of the quality-control entry rows loaded for editing, by row.
let qcStoredIssues = new WeakMap();
let qcLotsLoads = 0;

function ask(text) {
  return window.mirelva.dialog.ask(text, { title: 'Mirelva', kind: 'warning' });
}

const red = (text, sound = true, wait = 5000) => message.loadMessage(text, message.bkRed, sound, wait);
const green = (text, sound = true, wait = 5000) => message.loadMessage(text, message.bkGreen, sound, wait);
const orange = (text, sound = true, wait = 5000) => message.loadMessage(text, message.bkOrange, sound, wait);

function pad2(n) {
  return String(n).padStart(2, '0');
}

// Local date as eight digits and local clock as six, after a letter.
function stampedIdentifier(letter) {
  const d = new Date();
  return letter + d.getFullYear() + pad2(d.getMonth() + 1) + pad2(d.getDate())
    + pad2(d.getHours()) + pad2(d.getMinutes()) + pad2(d.getSeconds());
}

// A decimal typed the Italian way: the first comma is the decimal point. NaN when unreadable.
function readDecimal(text) {
  const s = String(text).trim().replace(',', '.');
  if (s === '') return NaN;
  return Number(s);
}

// A number field's value for the core: the number (0 included), null when empty or unreadable.
function numberOrNull(text) {
  const n = readDecimal(text);
  return Number.isFinite(n) ? n : null;
}

function integerOrNull(text) {
  const n = readDecimal(text);
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

// A stored value shown in a decimal field: "0" for a stored 0, empty for none.
function decimalText(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace('.', ',');
}

function printWithFooter(footer) {
  byId('ownFoodsPrintFooter').textContent = footer;
  const bridge = window.mirelva;
  if (bridge && typeof bridge.print === 'function') bridge.print();
  else window.print();
}

// ------------------------------------------------------------------ start

export async function init() {
  Object.assign(state, {
    editRecipeId: 0, composition: [], selectedIngredient: null, recipes: [], availableIngredients: [],
    allergens: [], unitsOfMeasure: [], storageUnits: [], identifierMade: false,
    processLookups: { cooking_types: [], menu_categories: [], cooking_techniques: [] },
    currentRequirements: null, selectedLots: new Map(), productionHistory: [], productionWarehouseData: [],
    qcIssueTypes: [], qcEditId: 0, qcList: [], qcListLoaded: false, loggedUserId: 0,
  });
  qcStoredIssues = new WeakMap();
  document.body.classList.remove('prod-detail-open');
  hideAllSections();

  let company;
  try {
    company = await invoke('get_owner_company_data');
  } catch (err) {
    console.error('get_owner_company_data', err);
    red(t('ownfood-load-company-error'));
    return;
  }
  if (!company) {
    orange(t('ownfood-enter-company-config'), true, 30000);
    return;
  }
  FunctionManager.company = company;

  resetRecipeForm();
  await loadSystemData();
  await loadAllData();
  await loadQcData();

  bindTabs();
  bindRecipeForm();
  bindRecipeList();
  bindProduction();
  bindHistory();
  bindWarehouse();
  bindQcForm();
  bindQcList();
  bindModals();
  FunctionManager.loadFields();
  const today = getTodayYMD();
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
    red(t('ownfood-load-system-error'));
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

async function loadAllData() {
  try {
    state.recipes = await invoke('get_recipes');
    drawRecipes();
    drawRecipeChoice();
    state.availableIngredients = await invoke('get_available_ingredients');
    drawIngredients();
  } catch (err) {
    console.error('own-foods data', err);
    red(t('ownfood-load-data-error'));
  }
  // Started, not awaited.
  loadHistory();
  loadWarehouse();
}

// ------------------------------------------------------------------ tabs

function tabButtons() {
  return Array.from(document.querySelectorAll('.sectionContainer .tab .tablinks'));
}

function hideAllSections() {
  for (const b of tabButtons()) {
    const section = byId(b.getAttribute('data-divToShow'));
    if (section) section.style.display = 'none';
  }
}

function openTab(button) {
  hideAllSections();
  for (const b of tabButtons()) b.classList.toggle('inactive', b !== button);
  byId(button.getAttribute('data-divToShow')).style.display = 'block';
  byId('page_title').textContent = button.textContent.trim();
  if (button.getAttribute('data-divToShow') === 'productionWarehouse') loadWarehouse();
  if (button.getAttribute('data-divToShow') === 'productionQualityControlsList') loadQcList();
}

function openTabOf(section) {
  tabButtons().find((b) => b.getAttribute('data-divToShow') === section).click();
}

function bindTabs() {
  for (const b of tabButtons()) b.addEventListener('click', () => openTab(b));
}

// ------------------------------------------------------------------ NUOVA RICETTA

function bindRecipeForm() {
  for (const field of document.querySelectorAll('#newRecipeForm input.decimal')) removeDotFromNumberField(field);
  byId('ingredientsSearch').addEventListener('input', drawIngredients);
  byId('ingredientsBox').addEventListener('change', applyExpiredBox);
  byId('addIngredientBtn').addEventListener('click', addComponent);
  byId('selectedIngredientQt').addEventListener('keydown', (e) => { if (e.key === 'Enter') addComponent(); });
  byId('foodAllergens').addEventListener('input', addAllergenByHand);
  byId('saveRecipeBtn').addEventListener('click', saveRecipe);
  byId('cancelRecipeEdit').addEventListener('click', () => {
    resetRecipeForm();
    tabButtons().find((b) => b.getAttribute('data-divToShow') === 'recipesList').click();
  });
}

function drawIngredients() {
  const filter = String(byId('ingredientsSearch').value).toLowerCase();
  const rows = state.availableIngredients
    .filter((i) => filter === '' || plain(i.food_name).toLowerCase().includes(filter)
      || plain(i.gtin).toLowerCase().includes(filter))
    .map((i) => el('tr', {
      class: i.is_expired ? 'expired' : '',
      dataset: { foodId: String(i.food_id) },
      onclick: (e) => pickIngredient(i, e.currentTarget),
    },
    el('td', {}, plain(i.food_name)),
    el('td', {}, plain(i.gtin)),
    el('td', {}, plain(i.um_symbol)),
    el('td', { class: i.is_expired ? 'expired-mark' : '' },
      i.is_expired ? 'SCADUTO' : (i.nearest_expiration_date ? fmtDate(i.nearest_expiration_date) : '')),
    el('td', { class: 'right' }, fmtNumber(i.quantity_available)),
    el('td', { class: 'action not-print' }, el('span', { class: 'fa-check' }))));
  fill(byId('ingredientsTableBody'), rows);
  markEmpty(byId('ingredientsTableBody'), 'empty-ingredients', { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
}

function applyExpiredBox() {
  const hide = byId('ingredientsBox').checked;
  for (const row of byId('ingredientsTableBody').querySelectorAll('tr.expired')) row.style.display = hide ? 'none' : '';
}

function pickIngredient(ingredient, row) {
  if (ingredient.is_expired) {
    orange(t('ownfood-food-expired', { name: ingredient.food_name }), false, 4000);
    return;
  }
  for (const r of byId('ingredientsTableBody').querySelectorAll('tr.picked')) r.classList.remove('picked');
  row.classList.add('picked');
  state.selectedIngredient = ingredient;
  byId('selectedIngredientName').value = plain(ingredient.food_name) + ' [' + plain(ingredient.um_symbol) + ']';
  byId('selectedIngredientUm').value = String(ingredient.unit_of_measure_id);
  const qty = byId('selectedIngredientQt');
  qty.value = '';
  const hint = byId('selectedIngredientAvail');
  hint.textContent = 'Disponibile in magazzino: ' + fmtNumber(ingredient.quantity_available) + ' ' + plain(ingredient.um_symbol);
  hint.classList.toggle('warning', !(ingredient.quantity_available > 0));
  qty.focus();
}

function clearPick() {
  state.selectedIngredient = null;
  byId('selectedIngredientName').value = '';
  byId('selectedIngredientQt').value = '';
  byId('selectedIngredientUm').value = '';
  const hint = byId('selectedIngredientAvail');
  hint.textContent = '';
  hint.classList.remove('warning');
  for (const r of byId('ingredientsTableBody').querySelectorAll('tr.picked')) r.classList.remove('picked');
}

function addComponent() {
  const ingredient = state.selectedIngredient;
  if (!ingredient) {
    red(t('ownfood-select-ingredient-table'));
    return;
  }
  const field = byId('selectedIngredientQt');
  const quantity = readDecimal(field.value);
  if (!Number.isFinite(quantity) || quantity <= 0) {
    red(t('msg-quantity-valid'));
    field_alert(field);
    field.focus();
    return;
  }
  if (quantity > ingredient.quantity_available) {
    orange(t('ownfood-qty-exceeds', {
      qty: fmtNumber(quantity), avail: fmtNumber(ingredient.quantity_available), unit: plain(ingredient.um_symbol),
    }), false, 6000);
    return;
  }
  if (state.composition.some((c) => c.food_id === ingredient.food_id)) {
    red(t('ownfood-ingredient-already'));
    return;
  }
  state.composition.push({
    food_id: ingredient.food_id, food_name: ingredient.food_name, gtin: ingredient.gtin, quantity,
    unit_of_measure_id: ingredient.unit_of_measure_id, um_symbol: ingredient.um_symbol,
  });
  drawComposition();
  deriveAllergens();
  clearPick();
}

function drawComposition() {
  fill(byId('compositionTableBody'), state.composition.map((c) => el('tr', {},
    el('td', {}, plain(c.food_name)),
    el('td', {}, plain(c.gtin)),
    el('td', { class: 'right' }, fmtNumber(c.quantity)),
    el('td', {}, plain(c.um_symbol)),
    el('td', {
      class: 'action not-print', title: 'DELETE',
      onclick: () => {
        state.composition = state.composition.filter((x) => x !== c);
        drawComposition();
        deriveAllergens();
      },
    }, el('span', { class: 'fa-trash' })))));
}

function chip(id, name, from) {
  return el('span', { class: 'allergen-chip', dataset: { allergenId: String(id), allergenName: plain(name), derived: from ? '1' : '' } },
    el('span', {}, plain(name), from ? el('span', { class: 'chip-from' }, 'da: ' + plain(from)) : null),
    el('button', { type: 'button', onclick: (e) => e.currentTarget.parentElement.remove() }, 'x'));
}

function chips() {
  return Array.from(byId('recipe_added_allergens').querySelectorAll('.allergen-chip'));
}

// Derived chips come from the components' foods; chips added by hand (or stored with the
// recipe and not derived) stay.
function deriveAllergens() {
  const kept = new Map();
  for (const c of state.composition) {
    const food = state.availableIngredients.find((i) => i.food_id === c.food_id);
    if (!food) continue;
    for (const a of food.allergens || []) {
      if (!kept.has(a.allergen_id)) kept.set(a.allergen_id, { id: a.allergen_id, name: a.name, from: c.food_name });
    }
  }
  const box = byId('recipe_added_allergens');
  for (const c of chips()) {
    if (c.dataset.derived === '1' || kept.has(Number(c.dataset.allergenId))) c.remove();
  }
  const byHand = chips();
  fill(box, Array.from(kept.values()).map((a) => chip(a.id, a.name, a.from)), byHand);
  const names = Array.from(kept.values()).map((a) => a.name);
  byId('recipeAllergensInfo').textContent = names.length
    ? 'Allergeni auto-rilevati dagli ingredienti: ' + names.join(', ')
    : 'Nessun allergene auto-rilevato dagli ingredienti.';
}

function addAllergenByHand() {
  const field = byId('foodAllergens');
  const text = field.value;
  if (chips().some((c) => c.dataset.allergenName === text)) {
    red(t('lotsin-allergen-already'), true, 10000);
    field_alert(field);
    return;
  }
  const allergen = state.allergens.find((a) => a.name === text);
  if (!allergen) return;
  byId('recipe_added_allergens').appendChild(chip(allergen.id, allergen.name, null));
  field.value = '';
}

function resetRecipeForm() {
  state.editRecipeId = 0;
  state.composition = [];
  clearPick();
  for (const id of ['recipeName', 'recipeGtin', 'recipeUm', 'recipeShelfLife', 'recipeStorageMinTemp',
    'recipeStorageMaxTemp', 'recipeDescription', 'ppMaturazioneOre', 'ppPastorizzazioneCelsius', 'ppIdratazione',
    'ppLievitazioneOre', 'ppTempForno', 'ppPorzioni', 'ppTipoCottura', 'ppCategoriaMenu', 'ppTecnicaCottura']) {
    byId(id).value = '';
  }
  // The page-made identifier is given once per visit, at the first reset.
  if (!state.identifierMade) {
    byId('recipeGtin').value = stampedIdentifier('R');
    state.identifierMade = true;
  }
  byId('cancelRecipeEdit').style.display = 'none';
  byId('recipe_added_allergens').replaceChildren();
  byId('recipeAllergensInfo').textContent = '';
  drawComposition();
}

async function saveRecipe() {
  const name = byId('recipeName').value.trim();
  const unit = parseInt(byId('recipeUm').value, 10);
  if (name === '') {
    red(t('ownfood-enter-recipe-name'));
    field_alert(byId('recipeName'));
    return;
  }
  if (!(unit > 0)) {
    red(t('ownfood-select-um'));
    field_alert(byId('recipeUm'));
    return;
  }
  if (state.composition.length === 0) {
    red(t('msg-add-ingredient'));
    return;
  }
  const description = byId('recipeDescription').value.trim();
  const recipe = {
    id: state.editRecipeId,
    name,
    gtin: byId('recipeGtin').value.trim(),
    default_unit_of_measure_id: unit,
    description: description === '' ? null : description,
    shelf_life_days: integerOrNull(byId('recipeShelfLife').value),
    storage_min_temp: numberOrNull(byId('recipeStorageMinTemp').value),
    storage_max_temp: numberOrNull(byId('recipeStorageMaxTemp').value),
    components: state.composition.map((c) => ({ food_id: c.food_id, quantity: c.quantity, unit_of_measure_id: c.unit_of_measure_id })),
    allergen_ids: chips().map((c) => parseInt(c.dataset.allergenId, 10)),
    process_params: {
      maturazione_ore: numberOrNull(byId('ppMaturazioneOre').value),
      pastorizzazione_celsius: numberOrNull(byId('ppPastorizzazioneCelsius').value),
      idratazione_percentuale: numberOrNull(byId('ppIdratazione').value),
      lievitazione_ore: numberOrNull(byId('ppLievitazioneOre').value),
      temperatura_forno_celsius: numberOrNull(byId('ppTempForno').value),
      tipo_cottura_id: integerOrNull(byId('ppTipoCottura').value),
      porzioni: integerOrNull(byId('ppPorzioni').value),
      categoria_menu_id: integerOrNull(byId('ppCategoriaMenu').value),
      tecnica_cottura_id: integerOrNull(byId('ppTecnicaCottura').value),
    },
  };
  if (!(await ask(t('ownfood-ask-save-recipe')))) return;
  const creating = state.editRecipeId === 0;
  try {
    await invoke(creating ? 'create_recipe' : 'update_recipe', { recipe });
  } catch (err) {
    red(t('ownfood-save-error', { msg: errorText(err) }));
    return;
  }
  green(t(creating ? 'ownfood-recipe-created' : 'ownfood-recipe-updated'));
  resetRecipeForm();
  await loadAllData();
}

function editRecipe(recipe) {
  state.editRecipeId = recipe.id;
  clearPick();
  byId('recipeName').value = plain(recipe.name);
  byId('recipeGtin').value = plain(recipe.gtin);
  byId('recipeUm').value = String(recipe.default_unit_of_measure_id);
  byId('recipeShelfLife').value = decimalText(recipe.shelf_life_days);
  byId('recipeStorageMinTemp').value = decimalText(recipe.storage_min_temp);
  byId('recipeStorageMaxTemp').value = decimalText(recipe.storage_max_temp);
  byId('recipeDescription').value = plain(recipe.description);
  const p = recipe.process_params || {};
  byId('ppMaturazioneOre').value = decimalText(p.maturazione_ore);
  byId('ppPastorizzazioneCelsius').value = decimalText(p.pastorizzazione_celsius);
  byId('ppIdratazione').value = decimalText(p.idratazione_percentuale);
  byId('ppLievitazioneOre').value = decimalText(p.lievitazione_ore);
  byId('ppTempForno').value = decimalText(p.temperatura_forno_celsius);
  byId('ppPorzioni').value = decimalText(p.porzioni);
  byId('ppTipoCottura').value = p.tipo_cottura_id ? String(p.tipo_cottura_id) : '';
  byId('ppCategoriaMenu').value = p.categoria_menu_id ? String(p.categoria_menu_id) : '';
  byId('ppTecnicaCottura').value = p.tecnica_cottura_id ? String(p.tecnica_cottura_id) : '';
  state.composition = (recipe.components || []).map((c) => ({
    food_id: c.food_id, food_name: c.food_name, gtin: c.gtin, quantity: c.quantity,
    unit_of_measure_id: c.unit_of_measure_id, um_symbol: c.um_symbol,
  }));
  // The stored allergens first (those added by hand stay), then the derived ones replace theirs.
  fill(byId('recipe_added_allergens'), (recipe.allergens || []).map((a) => chip(a.allergen_id, a.name, null)));
  deriveAllergens();
  drawComposition();
  byId('cancelRecipeEdit').style.display = '';
  byId('defaultOpen').click();
  green(t('ownfood-edit-recipe', { name: recipe.name }), false, 3000);
}

// ------------------------------------------------------------------ ELENCO RICETTE

function bindRecipeList() {
  byId('recipesSearch').addEventListener('input', () => filterTable('recipesSearch', 'recipesTableBody'));
  byId('recipesPrintBtn').addEventListener('click', () => printWithFooter('RICETTE PRODUZIONE INTERNA'));
}

function drawRecipes() {
  fill(byId('recipesTableBody'), state.recipes.map((r) => el('tr', {},
    el('td', {}, plain(r.name)),
    el('td', {}, plain(r.gtin)),
    el('td', {}, plain(r.um_symbol)),
    el('td', { class: 'components' },
      (r.components || []).map((c) => plain(c.food_name) + ' [' + fmtQty(c.quantity, c.um_symbol) + ']').join('\n')),
    el('td', {}, (r.allergens || []).map((a) => plain(a.name)).join(', ')),
    el('td', { class: 'action not-print', title: 'EDIT', onclick: () => editRecipe(r) }, el('span', { class: 'fa-edit' })),
    el('td', { class: 'action not-print', title: 'DELETE', onclick: () => deleteRecipe(r) }, el('span', { class: 'fa-trash' })))));
  markEmpty(byId('recipesTableBody'), 'empty-recipes', { page: 'own-foods', tab: 'newRecipeForm', label: 'go-new-recipe' });
  filterTable('recipesSearch', 'recipesTableBody');
}

async function deleteRecipe(recipe) {
  if (!(await ask(t('ownfood-ask-delete-recipe', { name: recipe.name })))) return;
  let answer;
  try {
    answer = await invoke('delete_recipe', { recipeId: recipe.id });
  } catch (err) {
    red(t('ownfood-delete-recipe-error', { msg: errorText(err) }), true, 5000);
    return;
  }
  green(plain(answer), true, 3000);
  await loadAllData();
}

// ------------------------------------------------------------------ overlays

function overlayOpen(id) {
  byId(id).classList.add('open');
  if (id === 'productionDetailModal' || id === 'productionMovementsModal') document.body.classList.add('prod-detail-open');
}

function overlayClose(overlay) {
  overlay.classList.remove('open');
  if (!byId('productionDetailModal').classList.contains('open') && !byId('productionMovementsModal').classList.contains('open')) {
    document.body.classList.remove('prod-detail-open');
  }
}

function bindModals() {
  for (const overlay of document.querySelectorAll('.modal-overlay')) {
    overlay.addEventListener('click', (e) => { if (e.target === overlay) overlayClose(overlay); });
    for (const close of overlay.querySelectorAll('.modal-close')) close.addEventListener('click', () => overlayClose(overlay));
    bindDialog(overlay, () => overlayClose(overlay));
  }
}

function badge(cls, text) {
  return el('span', { class: 'wh-badge ' + cls }, text);
}

// ------------------------------------------------------------------ PRODUZIONE

function bindProduction() {
  removeDotFromNumberField(byId('prodQuantity'));
  byId('prodRecipeFoodType').addEventListener('change', previewLotNumber);
  byId('prodRecipeSelect').addEventListener('change', chooseRecipe);
  // Requirements belong to the quantity they were calculated for.
  byId('prodQuantity').addEventListener('input', clearRequirements);
  byId('prodQuantity').addEventListener('keydown', (e) => { if (e.key === 'Enter') calculateRequirements(); });
  byId('calcRequirementsBtn').addEventListener('click', calculateRequirements);
  byId('executeProductionBtn').addEventListener('click', executeProduction);
}

function drawRecipeChoice() {
  const select = byId('prodRecipeSelect');
  const chosen = select.value;
  fill(select, el('option', { value: '' }, 'Seleziona ricetta...'),
    state.recipes.map((r) => el('option', { value: String(r.id) }, plain(r.name) + ' [' + plain(r.um_symbol) + ']')));
  if (state.recipes.some((r) => String(r.id) === chosen)) select.value = chosen;
  choiceNote(select, state.recipes.length, 'missing-recipes', { page: 'own-foods', tab: 'newRecipeForm', label: 'go-new-recipe' });
}

// The lot number the production will make: "S" for a semi-finished food, "L" for every other;
// PRODUCI sends it and the production stores it.
function previewLotNumber() {
  const semi = byId('prodRecipeFoodType').value === 'semilavorato';
  byId('prodRecipeLotNumber').value = stampedIdentifier(semi ? 'S' : 'L');
}

function clearRequirements() {
  state.currentRequirements = null;
  state.selectedLots = new Map();
  byId('requirementsSection').style.display = 'none';
}

function chooseRecipe() {
  const recipe = state.recipes.find((r) => String(r.id) === byId('prodRecipeSelect').value);
  clearRequirements();
  if (!recipe) {
    byId('prodUm').value = '';
    return;
  }
  byId('prodFoodName').value = plain(recipe.name);
  byId('prodUm').value = plain(recipe.um_symbol);
}

function readRecipeAndQuantity() {
  return { recipeId: parseInt(byId('prodRecipeSelect').value, 10), quantity: readDecimal(byId('prodQuantity').value) };
}

// The first refusal of the recipe and the quantity, or null.
function recipeQuantityRefusal({ recipeId, quantity }) {
  if (!(recipeId > 0)) return 'ownfood-select-recipe';
  if (!Number.isFinite(quantity) || quantity <= 0) return 'msg-quantity-valid';
  return null;
}

async function calculateRequirements() {
  const args = readRecipeAndQuantity();
  const refusal = recipeQuantityRefusal(args);
  if (refusal) {
    red(t(refusal));
    return;
  }
  let answer;
  try {
    answer = await invoke('calculate_production_requirements', args);
  } catch (err) {
    console.error('calculate_production_requirements', err);
    red(t('ownfood-need-error', { msg: errorText(err) }));
    return;
  }
  state.currentRequirements = answer;
  state.selectedLots = new Map();
  // Each production gets its own number: the one shown from here on is the one PRODUCI stores.
  previewLotNumber();
  drawRequirements();
  byId('requirementsSection').style.display = 'block';
  green(t('ownfood-need-calculated'), false, 3000);
}

function lotChoice(ingredient) {
  const lots = ingredient.available_lots || [];
  const options = [el('option', { value: '0' }, 'Auto (FEFO)')];
  for (const lot of lots) {
    options.push(el('option', { value: String(lot.lot_id) }, plain(lot.lot_number) + ' - disp: '
      + fmtNumber(lot.quantity_available) + (lot.expiration_date ? ' (scad: ' + fmtDate(lot.expiration_date) + ')' : '')));
  }
  if (lots.length === 0) options.push(el('option', { value: '0', disabled: true }, 'Nessun lotto disponibile'));
  return el('select', {
    dataset: { foodId: String(ingredient.food_id) },
    onchange: (e) => {
      const lotId = parseInt(e.currentTarget.value, 10);
      if (lotId > 0) state.selectedLots.set(ingredient.food_id, lotId);
      else state.selectedLots.delete(ingredient.food_id);
    },
  }, options);
}

function drawRequirements() {
  const ingredients = (state.currentRequirements && state.currentRequirements.ingredients) || [];
  fill(byId('requirementsTableBody'), ingredients.map((i) => {
    const enough = i.quantity_available >= i.quantity_needed;
    return el('tr', { dataset: { foodId: String(i.food_id) } },
      el('td', {}, plain(i.food_name)),
      el('td', { class: 'right' }, fmtNumber(i.quantity_per_unit)),
      el('td', { class: 'right need' }, fmtNumber(i.quantity_needed)),
      el('td', { class: 'right ' + (enough ? 'enough' : 'short') }, fmtNumber(i.quantity_available)),
      el('td', {}, plain(i.um_symbol)),
      el('td', {}, lotChoice(i)),
      el('td', { class: 'centre state ' + (enough ? 'enough' : 'short') },
        el('span', enough ? { class: 'fa-circle-check', title: 'OK' } : { class: 'fa-circle-info', title: 'Scorte insufficienti!' })));
  }));
}

// The first ingredient the stock cannot cover (with the chosen lots when chosen by hand), or null.
function findShortfall(requirements, manual, selectedLots) {
  for (const i of requirements.ingredients || []) {
    if (!(i.quantity_needed > 0)) continue;
    let available = i.quantity_available;
    if (manual) {
      const lotId = selectedLots.get(i.food_id);
      const lot = lotId ? (i.available_lots || []).find((l) => l.lot_id === lotId) : null;
      available = lot ? lot.quantity_available : 0;
    }
    if (i.quantity_needed > available + 0.001) return { ingredient: i, available };
  }
  return null;
}

async function executeProduction() {
  const { recipeId, quantity } = readRecipeAndQuantity();
  const productionDate = byId('prodDate').value;
  const expirationDate = byId('prodExpiration').value;
  const storageUnitId = parseInt(byId('prodStorageUnit').value, 10);
  const manual = byId('manualLotToggle').checked;

  let refusal = recipeQuantityRefusal({ recipeId, quantity });
  if (!refusal && !productionDate) refusal = 'ownfood-enter-prod-date';
  if (!refusal && !expirationDate) refusal = 'ownfood-enter-exp-date';
  if (!refusal && !(storageUnitId > 0)) refusal = 'ownfood-select-storage';
  if (!refusal && !state.currentRequirements) refusal = 'ownfood-need-first';
  if (refusal) {
    red(t(refusal));
    return;
  }
  const requirements = state.currentRequirements;
  const selectedLots = new Map(state.selectedLots);
  const request = {
    recipe_id: recipeId,
    food_type: byId('prodRecipeFoodType').value || 'alimento',
    food_name: byId('prodFoodName').value.trim(),
    quantity,
    unit_of_measure_id: requirements.unit_of_measure_id,
    production_date: productionDate,
    expiration_date: expirationDate,
    status_id: 1,
    storage_unit_id: storageUnitId,
    manual_lot_selection: manual,
    selected_lots: (requirements.ingredients || []).map((i) => ({
      food_id: i.food_id, quantity: i.quantity_needed, lot_id: selectedLots.get(i.food_id) || 0,
    })),
    // The number shown is the number stored (a suffix is added only when another lot has it).
    lot_number: byId('prodRecipeLotNumber').value.trim(),
  };
  const short = findShortfall(requirements, manual, selectedLots);
  if (short) {
    const i = short.ingredient;
    red(t('ownfood-shortfall', {
      food: plain(i.food_name), needed: fmtNumber(i.quantity_needed), um: plain(i.um_symbol),
      available: fmtNumber(short.available), missing: fmtNumber(i.quantity_needed - short.available),
    }), true, 10000);
    return;
  }
  if (!(await ask(t('ownfood-ask-start-production', { qty: fmtNumber(quantity) })))) return;
  let result;
  try {
    result = await invoke('execute_production', { request });
  } catch (err) {
    console.error('execute_production', err);
    red(t('ownfood-production-error', { msg: errorText(err) }));
    return;
  }
  byId('prodRecipeLotNumber').value = plain(result.output_lot_number);
  green(t('ownfood-production-done', { batch: plain(result.batch_code), lot: plain(result.output_lot_number) }), true, 10000);
  byId('prodQuantity').value = '';
  byId('prodDate').value = '';
  byId('prodExpiration').value = '';
  byId('manualLotToggle').checked = false;
  clearRequirements();
  await loadAllData();
}

// ------------------------------------------------------------------ ELENCO PRODUZIONI

function bindHistory() {
  byId('historySearch').addEventListener('input', () => filterTable('historySearch', 'historyTableBody'));
  byId('historyPrintBtn').addEventListener('click', () => printWithFooter('STORICO PRODUZIONE'));
  byId('productionDetailPrintBtn').addEventListener('click', () => printWithFooter('DETTAGLIO PRODUZIONE'));
}

// A failed load leaves the table as it was, without a message.
async function loadHistory() {
  let rows;
  try {
    rows = await invoke('get_production_history');
  } catch (err) {
    console.error('get_production_history', err);
    return;
  }
  state.productionHistory = rows;
  drawHistory();
}

function actionCell(title, icon, onclick) {
  return el('td', { class: 'action not-print', title, onclick }, el('span', { class: icon }));
}

function drawHistory() {
  fill(byId('historyTableBody'), state.productionHistory.map((b) => el('tr', { dataset: { batchId: String(b.batch_id) } },
    el('td', {}, plain(b.batch_code)),
    el('td', {}, fmtDate(b.production_date)),
    el('td', {}, plain(b.food_name)),
    el('td', {}, plain(b.output_lot_number)),
    el('td', { class: 'right' }, fmtNumber(b.output_quantity)),
    el('td', {}, plain(b.um_symbol)),
    el('td', {}, fmtDate(b.output_expiration_date)),
    el('td', {}, plain(b.notes)),
    actionCell('MOVIMENTI', 'fa-arrow-right-left', () => showMovements(b)),
    actionCell('DETTAGLIO', 'fa-eye', () => showDetail(b)),
    actionCell('CONTROLLO QUALITÀ', 'fa-vial-circle-check', () => startQcFromHistory(b)),
    actionCell('ETICHETTA', 'fa-tag', () => printLabel(b.output_lot_id, b.food_name)),
    actionCell('DELETE', 'fa-trash', () => deleteProduction(b)))));
  markEmpty(byId('historyTableBody'), 'empty-productions');
  filterTable('historySearch', 'historyTableBody');
}

const LOAD_TYPES = new Set(['production_output', 'return', 'adjustment']);
const MOVEMENT_BADGES = {
  production_output: ['Carico produzione', 'wh-status-disp'],
  production_input: ['Consumo produzione', 'wh-status-bloccato'],
  sale: ['Vendita', 'wh-status-esaurito'],
  waste: ['Scarto', 'wh-status-esaurito'],
  adjustment: ['Rettifica', 'wh-status-bloccato'],
  return: ['Reso', 'wh-status-disp'],
};

function movementDate(text) {
  return fmtDate(text);
}

async function showMovements(batch) {
  let movements;
  try {
    movements = await invoke('get_production_lot_movements', { lotId: batch.output_lot_id });
  } catch (err) {
    console.error('get_production_lot_movements', err);
    red(t('ownfood-load-data-error'), true, 10000);
    return;
  }
  byId('productionMovementsTitle').textContent = t('dettaglio') + ' — ' + plain(batch.food_name) + ' · lotto ' + plain(batch.output_lot_number);
  let loads = 0;
  let unloads = 0;
  for (const m of movements) {
    if (LOAD_TYPES.has(m.movement_type)) loads += Number(m.quantity) || 0;
    else unloads += Number(m.quantity) || 0;
  }
  const unit = movements.length ? plain(movements[0].um_symbol) : '';
  const figure = (label, value) => [label + ': ', el('b', {}, fmtNumber(value)), ' ' + unit];
  fill(byId('productionMovementsSummary'),
    el('div', {}, el('b', {}, plain(batch.food_name)), ' — lotto ' + plain(batch.output_lot_number)),
    el('div', {}, figure('Carichi', loads), ' · ', figure('Scarichi', unloads), ' · ', figure('Disponibile', loads - unloads)));
  const rows = movements.map((m) => {
    const [label, cls] = MOVEMENT_BADGES[m.movement_type] || [plain(m.movement_type), 'wh-status-bloccato'];
    const load = LOAD_TYPES.has(m.movement_type);
    return el('tr', {},
      el('td', {}, movementDate(m.movement_date)),
      el('td', {}, badge(cls, label)),
      el('td', { class: 'right' }, (load ? '+' : '\u2212') + fmtNumber(m.quantity)),
      el('td', {}, plain(m.um_symbol)),
      el('td', {}, plain(m.origin_label) || plain(m.notes)));
  });
  fill(byId('productionMovementsTableBody'), rows);
  markEmpty(byId('productionMovementsTableBody'), 'empty-production-movements');
  overlayOpen('productionMovementsModal');
}

async function showDetail(batch) {
  let detail;
  try {
    detail = await invoke('get_production_detail', { productionId: batch.batch_id });
  } catch (err) {
    console.error('get_production_detail', err);
    detail = null;
  }
  if (!detail || !detail.batch) {
    red(t('ownfood-load-data-error'), true, 10000);
    return;
  }
  const b = detail.batch;
  const fact = (key, value) => el('div', {}, el('b', {}, t(key)), ': ' + plain(value));
  fill(byId('productionDetailBatchInfo'),
    fact('codice-batch', b.batch_code),
    fact('checks-list-date-th', fmtDate(b.production_date)),
    fact('companies-new-company-name-th', b.food_name),
    fact('lotto-prodotto', b.output_lot_number),
    fact('quantita', fmtQty(b.output_quantity ?? 0, b.um_symbol)),
    fact('scadenza', fmtDate(b.output_expiration_date)),
    fact('note', b.notes));
  fill(byId('productionDetailTableBody'), (detail.ingredients || []).map((i) => el('tr', {},
    el('td', {}, plain(i.lot_number)),
    el('td', {}, plain(i.food_name)),
    el('td', { class: 'right' }, fmtNumber(i.quantity)),
    el('td', {}, plain(i.um_symbol)))));
  markEmpty(byId('productionDetailTableBody'), 'empty-production-ingredients');
  overlayOpen('productionDetailModal');
}

async function deleteProduction(batch) {
  const question = t('ownfood-ask-delete-production', { name: plain(batch.food_name), lot: plain(batch.output_lot_number) });
  if (!(await window.mirelva.dialog.ask(question, { title: 'Mirelva | Elimina produzione', kind: 'warning' }))) return;
  try {
    await invoke('delete_production', { productionId: batch.batch_id });
  } catch (err) {
    console.error('delete_production', err);
    red(t('ownfood-production-delete-error', { msg: errorText(err) }), true, 10000);
    return;
  }
  green(t('ownfood-production-deleted'));
  await loadHistory();
}

// The quality-control form takes over a produced lot: food and lot chosen, the lot added as by
// AGGIUNGI LOTTO and its accepted quantity focused.
async function startQcFromHistory(batch) {
  try {
    openTabOf('productionQualityControl');
    const name = plain(batch.food_name);
    if (!optionByValue('qcListOfFoods', name)) {
      byId('qcListOfFoods').appendChild(el('option', { value: name, dataset: { foodId: String(batch.food_id) } }));
    }
    byId('qcFoods').value = name;
    await loadQcLots(batch.food_id);
    byId('qcLots').value = plain(batch.output_lot_number);
    applyQcLot();
    const row = addQcLot();
    if (row) row.querySelector('.qc-accepted').focus();
  } catch (err) {
    console.error('quality control from the history', err);
    red(t('ownfood-start-qc-error', { msg: errorText(err) }));
  }
}

// ------------------------------------------------------------------ MAGAZZINO

function bindWarehouse() {
  byId('productionWarehouseSearch').addEventListener('input', drawWarehouse);
  byId('warehouseTypeFilter').addEventListener('change', drawWarehouse);
  byId('warehouseAvailFilter').addEventListener('change', drawWarehouse);
  byId('warehousePrintBtn').addEventListener('click', () => printWithFooter('MAGAZZINO PRODUZIONE'));
}

async function loadWarehouse() {
  let rows;
  try {
    rows = await invoke('get_production_warehouse');
  } catch (err) {
    console.error('get_production_warehouse', err);
    red(t('ownfood-load-warehouse-error', { msg: errorText(err) }));
    return;
  }
  state.productionWarehouseData = rows;
  drawWarehouse();
  refreshQcFoods();
}

// The food choices of the quality-control form come from the produced foods.
function refreshQcFoods() {
  fill(byId('qcListOfFoods'), state.productionWarehouseData.map((f) =>
    el('option', { value: plain(f.food_name), dataset: { foodId: String(f.food_id) } })));
  choiceNote(byId('qcFoods'), state.productionWarehouseData.length, 'missing-produced-foods',
    { page: 'own-foods', tab: 'productionExecution', label: 'go-new-production' });
}

function drawWarehouse() {
  const search = byId('productionWarehouseSearch').value.trim().toLowerCase();
  const type = byId('warehouseTypeFilter').value;
  const avail = byId('warehouseAvailFilter').value;
  const today = getTodayYMD();
  const rows = state.productionWarehouseData.filter((f) => {
    if (search !== '' && !plain(f.food_name).toLowerCase().includes(search) && !plain(f.gtin).toLowerCase().includes(search)) return false;
    if (type !== '' && f.food_category !== type) return false;
    if (avail === 'available' && !(f.total_quantity > 0)) return false;
    if (avail === 'none' && f.total_quantity > 0) return false;
    if (avail === 'all-expired' && !(f.next_expiration && f.next_expiration < today)) return false;
    return true;
  });
  fill(byId('productionWarehouseTableBody'), rows.map((f) => {
    const semi = f.food_category === 'semi-food';
    return el('tr', { dataset: { foodId: String(f.food_id) } },
      el('td', {}, plain(f.food_name)),
      el('td', {}, plain(f.gtin)),
      el('td', {}, el('span', { class: 'type-badge ' + (semi ? 'semi-food' : 'food') }, semi ? 'SEMILAVORATO' : 'ALIMENTO')),
      el('td', { class: 'right' }, plain(f.lots_count)),
      el('td', { class: 'right' }, fmtNumber(f.total_quantity)),
      el('td', {}, plain(f.um_symbol)),
      el('td', {}, f.next_expiration ? fmtDate(f.next_expiration) : ''),
      actionCell('Dettaglio lotti', 'fa-circle-info', () => showWarehouseLots(f)));
  }));
  markEmpty(byId('productionWarehouseTableBody'), 'empty-production-stock');
}

function lotState(lot, today) {
  if (Number(lot.recalled) === 1) return ['Richiamato', 'wh-status-richiam'];
  if (['quarantined', 'blocked', 'recalled'].includes(lot.status_code)) return ['Bloccato', 'wh-status-bloccato'];
  if (lot.expiration_date && lot.expiration_date < today) return ['Scaduto', 'wh-status-scaduto'];
  if (!(lot.available > 0)) return ['Esaurito', 'wh-status-esaurito'];
  return ['Disponibile', 'wh-status-disp'];
}

async function showWarehouseLots(food) {
  let lots;
  try {
    lots = await invoke('get_production_warehouse_lots', { foodId: food.food_id });
  } catch (err) {
    console.error('get_production_warehouse_lots', err);
    red(t('ownfood-load-lots-detail-error', { msg: errorText(err) }));
    return;
  }
  byId('productionWarehouseModalTitle').textContent = plain(food.food_name) + ' — GIACENZA ' + fmtNumber(food.total_quantity)
    + (food.next_expiration ? ' | scadenza ' + fmtDate(food.next_expiration) : '');
  const today = getTodayYMD();
  fill(byId('productionWarehouseLotsTableBody'), lots.map((l) => {
    const [label, cls] = lotState(l, today);
    return el('tr', {},
      el('td', {}, plain(l.lot_number)),
      el('td', {}, l.expiration_date ? fmtDate(l.expiration_date) : ''),
      el('td', { class: 'right' }, fmtNumber(l.available)),
      el('td', {}, badge(cls, label)));
  }));
  markEmpty(byId('productionWarehouseLotsTableBody'), 'empty-production-lots');
  overlayOpen('productionWarehouseModal');
}

// ------------------------------------------------------------------ CONTROLLO QUALITÀ

const QC_OUTCOMES = {
  accepted: ['ACCETTATO', 'qc-outcome-accepted'],
  partially_accepted: ['PARZIALE', 'qc-outcome-partial'],
  rejected: ['RESPINTO', 'qc-outcome-rejected'],
};

function outcomeBadge(outcome) {
  const [label, cls] = QC_OUTCOMES[outcome] || QC_OUTCOMES.accepted;
  return el('span', { class: 'qc-outcome ' + cls }, label);
}

// A quantity field's number: empty or unreadable counts 0.
function qcNumber(text) {
  const n = Number(String(text).trim().replace(',', '.'));
  return String(text).trim() !== '' && Number.isFinite(n) ? n : 0;
}

function qcOutcome(controlled, accepted) {
  if (!(accepted < controlled)) return 'accepted';
  if (accepted <= 0) return 'rejected';
  return 'partially_accepted';
}

function generateProtocol() {
  const d = new Date();
  byId('qcProtocol').value = 'QC-' + d.getFullYear() + pad2(d.getMonth() + 1) + pad2(d.getDate())
    + pad2(d.getHours()) + pad2(d.getMinutes()) + pad2(d.getSeconds());
}

async function loadQcData() {
  try {
    state.qcIssueTypes = await invoke('get_issue_types');
  } catch (err) {
    console.error('get_issue_types', err);
  }
  try {
    const user = await invoke('get_logged_user');
    const id = Number(user && user.id);
    state.loggedUserId = Number.isFinite(id) ? id : 0;
    byId('qcOperator').value = plain(user && user.first_name) + ' ' + plain(user && user.last_name);
  } catch (err) {
    console.error('get_logged_user', err);
  }
  byId('qcDate').value = getTodayYMD();
  refreshQcFoods();
  generateProtocol();
}

function bindQcForm() {
  byId('qcFoods').addEventListener('input', chooseQcFood);
  byId('qcLots').addEventListener('input', applyQcLot);
  byId('qcAddLotBtn').addEventListener('click', () => addQcLot());
  byId('qcAcceptedQT').addEventListener('keydown', (e) => { if (e.key === 'Enter') addQcLot(); });
  byId('qcSaveBtn').addEventListener('click', saveQc);
  byId('qcCancelBtn').addEventListener('click', resetQcForm);
}

function optionByValue(listId, text) {
  return Array.from(byId(listId).options).find((o) => o.value === text) || null;
}

function chooseQcFood() {
  const option = optionByValue('qcListOfFoods', byId('qcFoods').value.trim());
  if (!option) {
    qcLotsLoads += 1;
    byId('qcListOfFoodLots').replaceChildren();
    return;
  }
  loadQcLots(Number(option.dataset.foodId));
}

// The lots of a produced food into the lot list; a failure goes to the console only.
async function loadQcLots(foodId) {
  const load = ++qcLotsLoads;
  let lots;
  try {
    lots = await invoke('get_production_qc_lots', { foodId });
  } catch (err) {
    console.error('get_production_qc_lots', err);
    return;
  }
  if (load !== qcLotsLoads) return;
  fill(byId('qcListOfFoodLots'), lots.map((l) =>
    el('option', { value: plain(l.lot_number), dataset: { lotId: String(l.lot_id), produced: String(l.produced) } })));
}

function applyQcLot() {
  const option = optionByValue('qcListOfFoodLots', byId('qcLots').value.trim());
  if (!option) return;
  const field = byId('qcAcceptedQT');
  field.value = option.dataset.produced;
  field.focus();
}

function qcRows() {
  return Array.from(byId('qcLotsTableBody').rows);
}

// Adds the chosen lot as an entry row; answers the row, or null when refused.
function addQcLot() {
  const food = optionByValue('qcListOfFoods', byId('qcFoods').value.trim());
  const lot = optionByValue('qcListOfFoodLots', byId('qcLots').value.trim());
  if (!food || !lot) {
    red(t('ownfood-select-food-lot'));
    return null;
  }
  const lotId = Number(lot.dataset.lotId);
  if (qcRows().some((r) => Number(r.dataset.lotId) === lotId)) {
    red(t('ownfood-lot-already-check'));
    return null;
  }
  const produced = Number(lot.dataset.produced);
  const row = qcEntryRow({
    entryId: 0, lotId, produced, foodName: food.value, lotNumber: lot.value, controlled: produced, accepted: null, issues: [],
  });
  byId('qcLotsTableBody').appendChild(row);
  byId('qcLots').value = '';
  byId('qcAcceptedQT').value = '';
  byId('qcLots').focus();
  return row;
}

function qcEntryRow(entry) {
  const quantity = (cls, value) => el('input', {
    type: 'number', min: '0', step: 'any', class: cls, value: value === null || value === undefined ? '' : String(value),
  });
  const controlled = quantity('qc-controlled', entry.controlled);
  const accepted = quantity('qc-accepted', entry.accepted);
  const issue = el('select', { class: 'qc-issue' }, el('option', { value: '' }, '— nessun problema —'),
    state.qcIssueTypes.map((it) => el('option', { value: String(it.id) }, plain(it.name))));
  const first = entry.issues[0];
  if (first) {
    // A recorded type no longer offered stays choosable under its recorded name.
    if (!optionValueIn(issue, String(first.issue_type_id))) {
      issue.appendChild(el('option', { value: String(first.issue_type_id) }, plain(first.issue_type_name) || String(first.issue_type_id)));
    }
    issue.value = String(first.issue_type_id);
  }
  const row = el('tr', {
    dataset: { lotId: String(entry.lotId), entryId: String(entry.entryId), produced: entry.produced === null ? '' : String(entry.produced) },
  },
  el('td', {}, plain(entry.foodName)),
  el('td', {}, plain(entry.lotNumber)),
  el('td', {}, controlled),
  el('td', {}, accepted),
  el('td', { class: 'right qc-waste' }),
  el('td', { class: 'qc-result' }),
  el('td', {}, issue),
  el('td', { class: 'action not-print', title: 'DELETE', onclick: () => row.remove() }, el('span', { class: 'fa-trash' })));
  if (entry.issues.length) qcStoredIssues.set(row, entry.issues);
  controlled.addEventListener('input', () => recomputeQcRow(row));
  accepted.addEventListener('input', () => recomputeQcRow(row));
  recomputeQcRow(row);
  return row;
}

function optionValueIn(select, value) {
  return Array.from(select.options).some((o) => o.value === value);
}

function qcRowValues(row) {
  const controlled = qcNumber(row.querySelector('.qc-controlled').value);
  const accepted = qcNumber(row.querySelector('.qc-accepted').value);
  return { controlled, accepted, outcome: qcOutcome(controlled, accepted) };
}

function recomputeQcRow(row) {
  const { controlled, accepted, outcome } = qcRowValues(row);
  row.querySelector('.qc-waste').textContent = fmtNumber(Math.max(0, controlled - accepted));
  fill(row.querySelector('.qc-result'), outcomeBadge(outcome));
  row.dataset.outcome = outcome;
  row.querySelector('.qc-issue').disabled = outcome === 'accepted';
}

function resetQcForm() {
  state.qcEditId = 0;
  for (const id of ['qcProtocol', 'qcNotes', 'qcFoods', 'qcLots', 'qcAcceptedQT']) byId(id).value = '';
  qcLotsLoads += 1;
  byId('qcListOfFoodLots').replaceChildren();
  byId('qcLotsTableBody').replaceChildren();
  byId('qcDate').value = getTodayYMD();
  generateProtocol();
}

// The first refusal of the form, or null.
function qcRefusal() {
  if (!byId('qcDate').value) return t('ownfood-enter-check-date');
  const rows = qcRows();
  if (rows.length === 0) return t('ownfood-add-lot-check');
  for (const row of rows) {
    const { controlled, accepted, outcome } = qcRowValues(row);
    if (!(controlled > 0)) return t('ownfood-checked-qty-positive');
    if (accepted < 0 || accepted > controlled) return t('ownfood-accepted-not-lt-checked');
    if (row.dataset.produced !== '') {
      const produced = Number(row.dataset.produced);
      if (controlled > produced) return t('ownfood-checked-exceeds-produced', { qty: fmtNumber(produced) });
      if (accepted > produced) return t('ownfood-accepted-exceeds-produced', { qty: fmtNumber(produced) });
    }
    if (outcome !== 'accepted' && row.querySelector('.qc-issue').value === '') return t('ownfood-rejected-need-issue');
  }
  return null;
}

// The issues an entry sends: none when accepted; the recorded ones of a row loaded for editing
// (the first takes the chosen type, a single one the quantity not accepted); else one issue of
// the chosen type.
function qcIssues(row, controlled, accepted, outcome) {
  if (outcome === 'accepted') return [];
  const typeId = parseInt(row.querySelector('.qc-issue').value, 10);
  const affected = Math.max(0, controlled - accepted);
  const stored = qcStoredIssues.get(row) || [];
  if (stored.length === 0) {
    return [{ id: 0, issue_type_id: typeId, description: '', affected_quantity: affected, corrective_action: null }];
  }
  return stored.map((issue, n) => ({
    id: issue.id,
    issue_type_id: n === 0 ? typeId : issue.issue_type_id,
    description: plain(issue.description),
    affected_quantity: stored.length === 1 ? affected : issue.affected_quantity,
    corrective_action: issue.corrective_action ?? null,
  }));
}

async function saveQc() {
  const refusal = qcRefusal();
  if (refusal) {
    red(refusal);
    return;
  }
  const notes = byId('qcNotes').value.trim();
  const data = {
    id: state.qcEditId,
    protocol_number: byId('qcProtocol').value,
    inspector_user_id: state.loggedUserId,
    inspection_date: byId('qcDate').value,
    notes: notes === '' ? null : notes,
    lots: qcRows().map((row) => {
      const { controlled, accepted, outcome } = qcRowValues(row);
      return {
        id: Number(row.dataset.entryId) || 0,
        lot_id: Number(row.dataset.lotId),
        controlled_quantity: controlled,
        accepted_quantity: accepted,
        outcome: outcome || 'accepted',
        issues: qcIssues(row, controlled, accepted, outcome),
      };
    }),
  };
  const editing = state.qcEditId !== 0;
  const question = t(editing ? 'ownfood-ask-save-check-edit' : 'ownfood-ask-save-check');
  if (!(await window.mirelva.dialog.ask(question, { title: 'Mirelva | Controllo Qualità', kind: 'warning' }))) return;
  let answer;
  try {
    answer = await invoke(editing ? 'update_qc' : 'create_qc', { data });
  } catch (err) {
    console.error(editing ? 'update_qc' : 'create_qc', err);
    red(t('ownfood-save-check-error', { msg: errorText(err) }));
    return;
  }
  green(plain(answer));
  resetQcForm();
  await loadQcList();
}

// ------------------------------------------------------------------ ELENCO CONTR. QLTÀ

function bindQcList() {
  byId('qcListSearch').addEventListener('input', () => filterTable('qcListSearch', 'qcListTableBody'));
  byId('qcListPrintBtn').addEventListener('click', () => printWithFooter('CONTROLLI QUALITÀ'));
  byId('qcListMore').addEventListener('click', () => loadQcList({ more: true }));
}

function overallOutcome(lots) {
  const outcomes = (lots || []).map((l) => l.outcome);
  if (outcomes.includes('rejected')) return 'rejected';
  if (outcomes.includes('partially_accepted')) return 'partially_accepted';
  return 'accepted';
}

// The controls come newest first, a page at a time: `more` adds the next page; otherwise the list
// is read again from the newest, as many as were shown (at least a page). One more than asked
// tells whether older ones follow. The filter goes over the controls read so far. A failed load
// goes to the console only.
const QC_PAGE = 100;
const QC_MAX = 999;

async function loadQcList({ more = false } = {}) {
  const shown = state.qcListLoaded ? state.qcList.length : 0;
  const offset = more ? shown : 0;
  const count = more ? QC_PAGE : Math.min(QC_MAX, Math.max(QC_PAGE, shown));
  let page;
  try {
    page = await invoke('get_qcs', { offset, limit: count + 1 });
  } catch (err) {
    console.error('get_qcs', err);
    return;
  }
  state.qcList = [...(more ? state.qcList : []), ...page.slice(0, count)];
  state.qcListLoaded = true;
  fill(byId('qcListTableBody'), state.qcList.map((qc) => el('tr', { dataset: { qcId: String(qc.id) } },
    el('td', {}, plain(qc.protocol_number)),
    el('td', {}, fmtDate(plain(qc.inspection_date))),
    el('td', {}, plain(qc.inspector_name)),
    el('td', { class: 'right' }, String((qc.lots || []).length)),
    el('td', {}, outcomeBadge(overallOutcome(qc.lots))),
    actionCell('Dettaglio lotti', 'fa-circle-info', () => showQcDetail(qc)),
    actionCell('EDIT', 'fa-edit', () => editQc(qc.id)),
    actionCell('DELETE', 'fa-trash', () => deleteQc(qc)))));
  markEmpty(byId('qcListTableBody'), 'empty-quality-controls');
  filterTable('qcListSearch', 'qcListTableBody');
  byId('qcListMore').hidden = !(page.length > count);
}

function showQcDetail(qc) {
  byId('qcDetailModalTitle').textContent = 'CONTROLLO ' + plain(qc.protocol_number) + ' del '
    + fmtDate(plain(qc.inspection_date)) + ' — ' + plain(qc.inspector_name);
  fill(byId('qcDetailTableBody'), (qc.lots || []).map((l) => el('tr', {},
    el('td', {}, plain(l.lot_number)),
    el('td', {}, plain(l.food_name)),
    el('td', { class: 'right' }, fmtNumber(l.controlled_quantity)),
    el('td', { class: 'right' }, fmtNumber(l.accepted_quantity)),
    el('td', { class: 'right' }, fmtNumber(Math.max(0, l.controlled_quantity - l.accepted_quantity))),
    el('td', {}, outcomeBadge(l.outcome)))));
  markEmpty(byId('qcDetailTableBody'), 'empty-qc-lots');
  overlayOpen('qcDetailModal');
}

async function editQc(qcId) {
  let qc;
  try {
    qc = await invoke('get_qc_by_id', { qcId });
  } catch (err) {
    console.error('get_qc_by_id', err);
    red(t('ownfood-load-check-error', { msg: errorText(err) }));
    return;
  }
  state.qcEditId = qc.id;
  byId('qcProtocol').value = plain(qc.protocol_number);
  byId('qcDate').value = plain(qc.inspection_date);
  byId('qcNotes').value = plain(qc.notes);
  qcStoredIssues = new WeakMap();
  fill(byId('qcLotsTableBody'), (qc.lots || []).map((l) => qcEntryRow({
    entryId: l.id, lotId: l.lot_id, produced: null, foodName: l.food_name, lotNumber: l.lot_number,
    controlled: l.controlled_quantity, accepted: l.accepted_quantity, issues: l.issues || [],
  })));
  openTabOf('productionQualityControl');
}

async function deleteQc(qc) {
  const question = t('ownfood-ask-delete-check', { protocol: plain(qc.protocol_number) });
  if (!(await window.mirelva.dialog.ask(question, { title: 'Mirelva | Controllo Qualità', kind: 'warning' }))) return;
  let answer;
  try {
    answer = await invoke('delete_qc', { qcId: Number(qc.id) });
  } catch (err) {
    console.error('delete_qc', err);
    red(t('ownfood-delete-error', { msg: errorText(err) }));
    return;
  }
  green(plain(answer));
  await loadQcList();
}
