// ELENCO RICETTE: the recipes, their change (in NUOVA RICETTA) and deletion.
import { invoke, filterTable, errorText } from '../../scripts/utils.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { fmtQty } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { ask, green, printWithFooter, red, reload, state } from './common.js';
import { editRecipe } from './recipe-form.js';

export function bindRecipeList() {
  byId('recipesSearch').addEventListener('input', () => filterTable('recipesSearch', 'recipesTableBody'));
  byId('recipesPrintBtn').addEventListener('click', () => printWithFooter('RICETTE PRODUZIONE INTERNA'));
}

export function drawRecipes() {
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
  await reload.all();
}
