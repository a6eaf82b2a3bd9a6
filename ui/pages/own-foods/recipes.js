// ELENCO RICETTE: the recipes, their change (in NUOVA RICETTA) and deletion.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, filterTable } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { fmtQty } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { printWithFooter, reload, state } from './common.js';
import { editRecipe } from './recipe-form.js';
import { notify } from '../../scripts/notify.js';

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
    el('td', { class: 'action not-print', title: 'EDIT', onclick: () => editRecipe(r) }, actionButton('EDIT', 'fa-edit')),
    el('td', { class: 'action not-print', title: 'DELETE', onclick: () => deleteRecipe(r) }, actionButton('DELETE', 'fa-trash')))));
  markEmpty(byId('recipesTableBody'), 'empty-recipes', { page: 'own-foods', tab: 'newRecipeForm', label: 'go-new-recipe' });
  filterTable('recipesSearch', 'recipesTableBody');
}

async function deleteRecipe(recipe) {
  if (!(await notify.confirm(t('ownfood-ask-delete-recipe', { name: recipe.name })))) return;
  let answer;
  try {
    answer = await invoke('delete_recipe', { recipeId: recipe.id });
  } catch (err) {
    notify.error(t('ownfood-delete-recipe-error', { msg: errorText(err) }));
    return;
  }
  notify.success(plain(answer), { wait: 3000 });
  await reload.all();
}
