// PRODUZIONE: a production run of a recipe, with the lots it draws on.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, removeDotFromNumberField } from '../../scripts/dom.js';
import { fmtDate, fmtNumber, stamp } from '../../scripts/format.js';
import { choiceNote } from '../../scripts/empty-state.js';
import { readDecimal, reload, state } from './common.js';
import { notify } from '../../scripts/notify.js';

export function bindProduction() {
  removeDotFromNumberField(byId('prodQuantity'));
  byId('prodRecipeFoodType').addEventListener('change', previewLotNumber);
  byId('prodRecipeSelect').addEventListener('change', chooseRecipe);
  // Requirements belong to the quantity they were calculated for.
  byId('prodQuantity').addEventListener('input', clearRequirements);
  byId('prodQuantity').addEventListener('keydown', (e) => { if (e.key === 'Enter') calculateRequirements(); });
  byId('calcRequirementsBtn').addEventListener('click', calculateRequirements);
  byId('executeProductionBtn').addEventListener('click', executeProduction);
}

export function drawRecipeChoice() {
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
  byId('prodRecipeLotNumber').value = stamp(semi ? 'S' : 'L');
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
    notify.error(t(refusal));
    return;
  }
  let answer;
  try {
    answer = await invoke('calculate_production_requirements', args);
  } catch (err) {
    console.error('calculate_production_requirements', err);
    notify.error(t('ownfood-need-error', { msg: errorText(err) }));
    return;
  }
  state.currentRequirements = answer;
  state.selectedLots = new Map();
  // Each production gets its own number: the one shown from here on is the one PRODUCI stores.
  previewLotNumber();
  drawRequirements();
  byId('requirementsSection').style.display = 'block';
  notify.success(t('ownfood-need-calculated'), { sound: false, wait: 3000 });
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
    notify.error(t(refusal));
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
    notify.error(t('ownfood-shortfall', {
      food: plain(i.food_name), needed: fmtNumber(i.quantity_needed), um: plain(i.um_symbol),
      available: fmtNumber(short.available), missing: fmtNumber(i.quantity_needed - short.available),
    }), { wait: 10000 });
    return;
  }
  if (!(await notify.confirm(t('ownfood-ask-start-production', { qty: fmtNumber(quantity) })))) return;
  let result;
  try {
    result = await invoke('execute_production', { request });
  } catch (err) {
    console.error('execute_production', err);
    notify.error(t('ownfood-production-error', { msg: errorText(err) }));
    return;
  }
  byId('prodRecipeLotNumber').value = plain(result.output_lot_number);
  notify.success(t('ownfood-production-done', { batch: plain(result.batch_code), lot: plain(result.output_lot_number) }), { wait: 10000 });
  byId('prodQuantity').value = '';
  byId('prodDate').value = '';
  byId('prodExpiration').value = '';
  byId('manualLotToggle').checked = false;
  clearRequirements();
  await reload.all();
}
