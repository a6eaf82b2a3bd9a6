// NUOVA RICETTA: a recipe's food, its composition, allergens and process, saved new or changed.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, fieldAlert, removeDotFromNumberField } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { fmtDate, fmtNumber, stamp } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { decimalText, integerOrNull, numberOrNull, openTabOf, readDecimal, reload, state } from './common.js';
import { notify } from '../../scripts/notify.js';

export function bindRecipeForm() {
  for (const field of document.querySelectorAll('#newRecipeForm input.decimal')) removeDotFromNumberField(field);
  byId('ingredientsSearch').addEventListener('input', drawIngredients);
  byId('ingredientsBox').addEventListener('change', applyExpiredBox);
  byId('addIngredientBtn').addEventListener('click', addComponent);
  byId('selectedIngredientQt').addEventListener('keydown', (e) => { if (e.key === 'Enter') addComponent(); });
  byId('foodAllergens').addEventListener('input', addAllergenByHand);
  byId('saveRecipeBtn').addEventListener('click', saveRecipe);
  byId('cancelRecipeEdit').addEventListener('click', () => {
    resetRecipeForm();
    openTabOf('recipesList');
  });
}

export function drawIngredients() {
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
    // The pick is a button: Tab reaches it, Enter picks the ingredient as a click on its row does.
    el('td', { class: 'action not-print', title: 'SCEGLI' }, actionButton('SCEGLI', 'fa-check'))));
  fill(byId('ingredientsTableBody'), rows);
  markEmpty(byId('ingredientsTableBody'), 'empty-ingredients', { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
}

function applyExpiredBox() {
  const hide = byId('ingredientsBox').checked;
  for (const row of byId('ingredientsTableBody').querySelectorAll('tr.expired')) row.style.display = hide ? 'none' : '';
}

function pickIngredient(ingredient, row) {
  if (ingredient.is_expired) {
    notify.warning(t('ownfood-food-expired', { name: ingredient.food_name }), { sound: false, wait: 4000 });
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
    notify.error(t('ownfood-select-ingredient-table'));
    return;
  }
  const field = byId('selectedIngredientQt');
  const quantity = readDecimal(field.value);
  if (!Number.isFinite(quantity) || quantity <= 0) {
    notify.error(t('msg-quantity-valid'));
    fieldAlert(field);
    field.focus();
    return;
  }
  if (quantity > ingredient.quantity_available) {
    notify.warning(t('ownfood-qty-exceeds', {
      qty: fmtNumber(quantity), avail: fmtNumber(ingredient.quantity_available), unit: plain(ingredient.um_symbol),
    }), { sound: false, wait: 6000 });
    return;
  }
  if (state.composition.some((c) => c.food_id === ingredient.food_id)) {
    notify.error(t('ownfood-ingredient-already'));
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
    }, actionButton('DELETE', 'fa-trash')))));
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
    notify.error(t('lotsin-allergen-already'), { wait: 10000 });
    fieldAlert(field);
    return;
  }
  const allergen = state.allergens.find((a) => a.name === text);
  if (!allergen) return;
  byId('recipe_added_allergens').appendChild(chip(allergen.id, allergen.name, null));
  field.value = '';
}

// A time-stamped identifier that no listed recipe and no identifier given before in this visit
// holds (two recipes saved within the same second get the next free second).
function freshIdentifier() {
  const taken = new Set((state.recipes || []).map((r) => plain(r.gtin)));
  for (const given of state.identifiersGiven) taken.add(given);
  let id = stamp('R');
  for (let later = 1; taken.has(id) && later < 86400; later += 1) id = stamp('R', later);
  state.identifiersGiven.push(id);
  return id;
}

export function resetRecipeForm() {
  state.editRecipeId = 0;
  state.composition = [];
  clearPick();
  for (const id of ['recipeName', 'recipeGtin', 'recipeUm', 'recipeShelfLife', 'recipeStorageMinTemp',
    'recipeStorageMaxTemp', 'recipeDescription', 'ppMaturazioneOre', 'ppPastorizzazioneCelsius', 'ppIdratazione',
    'ppLievitazioneOre', 'ppTempForno', 'ppPorzioni', 'ppTipoCottura', 'ppCategoriaMenu', 'ppTecnicaCottura']) {
    byId(id).value = '';
  }
  // Every new recipe gets its own page-made identifier, also the second one saved in a visit.
  byId('recipeGtin').value = freshIdentifier();
  byId('cancelRecipeEdit').style.display = 'none';
  byId('recipe_added_allergens').replaceChildren();
  byId('recipeAllergensInfo').textContent = '';
  drawComposition();
}

async function saveRecipe() {
  const name = byId('recipeName').value.trim();
  const unit = parseInt(byId('recipeUm').value, 10);
  if (name === '') {
    notify.error(t('ownfood-enter-recipe-name'));
    fieldAlert(byId('recipeName'));
    return;
  }
  if (!(unit > 0)) {
    notify.error(t('ownfood-select-um'));
    fieldAlert(byId('recipeUm'));
    return;
  }
  if (state.composition.length === 0) {
    notify.error(t('msg-add-ingredient'));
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
  if (!(await notify.confirm(t('ownfood-ask-save-recipe')))) return;
  const creating = state.editRecipeId === 0;
  try {
    await invoke(creating ? 'create_recipe' : 'update_recipe', { recipe });
  } catch (err) {
    notify.error(t('ownfood-save-error', { msg: errorText(err) }));
    return;
  }
  notify.success(t(creating ? 'ownfood-recipe-created' : 'ownfood-recipe-updated'));
  resetRecipeForm();
  await reload.all();
}

export function editRecipe(recipe) {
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
  notify.success(t('ownfood-edit-recipe', { name: recipe.name }), { sound: false, wait: 3000 });
}
