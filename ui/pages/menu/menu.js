// The gastronomy page: menus with their dishes (MENÙ), food purchase prices and dish costs
// (PORTATE), and production plans of several dishes with the history and stock of produced
// foods (PRODUZIONE). Every text read from the core (menu, recipe, category, food, lot and batch
// names, the core's messages) enters the page as text (scripts/dom.js); money and quantities go to
// the core as numbers read from the inputs, never from what the page displays.
import { errorText } from '../../scripts/i18n.js';
import { invoke } from '../../scripts/invoke.js';
import { notify } from '../../scripts/notify.js';
import { bindDialog } from '../../scripts/dialog.js';
import { el, fill, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { openPage } from '../../scripts/page-loader.js';
import { fmtDate, fmtMoney, fmtQty } from '../../scripts/format.js';
import { choiceNote, emptyChoice, markEmpty } from '../../scripts/empty-state.js';
import { pageTabs } from '../../scripts/tabs.js';

const MENU_TYPES = {
  carta: 'Carta', fisso: 'Fisso', degustazione: 'Degustazione', stagionale: 'Stagionale', evento: 'Evento',
};
const FOOD_TYPE_LABELS = { food: 'Alimento', 'semi-food': 'Semilavorato' };
const MARGIN_RED = '#e15759';
const MARGIN_GREY = 'var(--ck-muted)';

const state = {
  menus: [],
  recipes: [],
  menuCategories: [],
  foods: [],
  dishes: [],
  editMenuId: 0,
  menuEditingItems: [],
  prodPlan: [],
};

function dash(value) {
  return value === null || value === undefined || value === '' ? '—' : String(value);
}

// A money value: the Italian number and " €"; "—" for none.
function eur(value) {
  if (value === null || value === undefined) return '—';
  return fmtMoney(value);
}

// A price typed the Italian way: empty gives none; the first comma is the decimal point; 0 or an
// unreadable text gives none.
function readPrice(text) {
  const s = String(text).trim();
  if (s === '') return null;
  const n = Number(s.replace(',', '.'));
  if (!Number.isFinite(n) || n === 0) return null;
  return n;
}

function typeLabel(code) {
  return Object.hasOwn(MENU_TYPES, code) ? MENU_TYPES[code] : plain(code);
}

function validity(menu) {
  return dash(fmtDate(menu.valid_from)) + ' → ' + dash(fmtDate(menu.valid_to));
}

// ------------------------------------------------------------------ start

export async function init() {
  Object.assign(state, {
    menus: [], recipes: [], menuCategories: [], foods: [], dishes: [], editMenuId: 0, menuEditingItems: [],
    prodPlan: [],
  });
  byId('page_title').textContent = byId('page_title_hidden').textContent;
  tabs.hideAll();
  byId('gastMenusSection').style.display = 'block';
  tabs.bind();
  bindMenuForm();
  bindDishes();
  bindProduction();
  drawMenuItems();
  drawPlan();

  const lookups = await invoke('get_recipe_process_lookups');
  state.menuCategories = (lookups && lookups.menu_categories) || [];
  fill(byId('gastItemCategory'), choices(state.menuCategories));
  state.recipes = await invoke('get_recipes');
  fill(byId('gastItemRecipe'), choices(state.recipes));
  fill(byId('gastProdRecipe'), choices(state.recipes));
  // Dishes and productions are made from the recipes of ALIMENTI PROPRI.
  const toRecipes = { page: 'own-foods', tab: 'newRecipeForm', label: 'go-new-recipe' };
  choiceNote(byId('gastItemRecipe'), state.recipes.length, 'missing-recipes', toRecipes);
  choiceNote(byId('gastProdRecipe'), state.recipes.length, 'missing-recipes', toRecipes);
  await Promise.all([loadMenus(), loadDishes(), loadFoods(), loadHistory(), loadStock()]);
}

// An empty choice "—", then one per row (id as value, name as text).
function choices(rows) {
  return [emptyChoice(), rows.map((r) => el('option', { value: String(r.id) }, plain(r.name)))];
}

async function loadMenus() {
  state.menus = await invoke('get_menus');
  drawMenus();
}

async function loadDishes() {
  state.dishes = await invoke('get_dishes_with_cost');
  drawDishes();
}

async function loadFoods() {
  state.foods = await invoke('get_foods');
  drawFoodPrices();
}

async function loadHistory() {
  const rows = await invoke('get_production_history');
  fill(byId('gastHistoryBody'), rows.map((b) => el('tr', {},
    el('td', {}, plain(b.batch_code)),
    el('td', {}, fmtDate(b.production_date)),
    el('td', {}, plain(b.food_name)),
    el('td', {}, plain(b.output_lot_number)),
    el('td', { class: 'right' }, fmtQty(b.output_quantity, b.um_symbol)),
    el('td', {}, dash(fmtDate(b.output_expiration_date))))));
  markEmpty(byId('gastHistoryBody'), 'empty-dish-productions');
}

async function loadStock() {
  const rows = await invoke('get_production_warehouse');
  fill(byId('gastStockBody'), rows.map((f) => el('tr', {},
    el('td', {}, plain(f.food_name)),
    el('td', {}, Object.hasOwn(FOOD_TYPE_LABELS, f.food_category) ? FOOD_TYPE_LABELS[f.food_category] : dash(f.food_category)),
    el('td', { class: 'right' }, fmtQty(f.total_quantity, f.um_symbol)),
    el('td', { class: 'right' }, plain(f.lots_count)),
    el('td', {}, dash(fmtDate(f.next_expiration))))));
  markEmpty(byId('gastStockBody'), 'empty-dish-stock');
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  opened: (section) => {
    if (section === 'gastMenusSection') byId('gastMenuName').focus();
    if (section === 'gastProductionSection') byId('gastProdRecipe').focus();
  },
});

// ------------------------------------------------------------------ MENÙ: form

function bindMenuForm() {
  byId('addMenuItem').addEventListener('click', addMenuItem);
  byId('gastMenuAddButton').addEventListener('click', saveMenu);
  const closeDetail = () => byId('gastMenuDetail').classList.remove('open');
  byId('gastMenuDetailClose').addEventListener('click', closeDetail);
  bindDialog(byId('gastMenuDetail'), closeDetail);
}

function addMenuItem() {
  const recipeId = Number(byId('gastItemRecipe').value) || 0;
  const categoryId = Number(byId('gastItemCategory').value) || 0;
  const recipe = state.recipes.find((r) => r.id === recipeId);
  const category = state.menuCategories.find((c) => c.id === categoryId);
  if (!recipe || !category) {
    notify.error('Seleziona una portata e una categoria');
    return;
  }
  const order = Math.trunc(Number(byId('gastItemOrder').value));
  state.menuEditingItems.push({
    recipe_id: recipe.id,
    recipe_name: recipe.name,
    menu_category_id: category.id,
    menu_category_name: category.name,
    sort_order: Number.isFinite(order) ? order : 0,
    portion_price: readPrice(byId('gastItemPrice').value),
  });
  byId('gastItemPrice').value = '';
  drawMenuItems();
}

function drawMenuItems() {
  fill(byId('gastMenuItemsBody'), state.menuEditingItems.map((item, index) => el('tr', {},
    el('td', {}, plain(item.menu_category_name)),
    el('td', {}, plain(item.recipe_name)),
    el('td', { class: 'right' }, plain(item.sort_order)),
    el('td', { class: 'right' }, eur(item.portion_price)),
    el('td', {
      class: 'action', title: 'RIMUOVI',
      onclick: () => { state.menuEditingItems.splice(index, 1); drawMenuItems(); },
    }, actionButton('RIMUOVI', '✕')))));
}

async function saveMenu() {
  const name = byId('gastMenuName').value.trim();
  if ([...name].length < 2) {
    notify.error('Inserisci un nome di almeno 2 caratteri');
    return;
  }
  const text = (id) => byId(id).value.trim() || null;
  const menu = {
    id: state.editMenuId,
    name,
    menu_type: byId('gastMenuType').value,
    description: text('gastMenuDescription'),
    notes: text('gastMenuNotes'),
    valid_from: byId('gastMenuValidFrom').value || null,
    valid_to: byId('gastMenuValidTo').value || null,
    active: 1,
    items: state.menuEditingItems.map((i) => ({
      id: 0,
      recipe_id: i.recipe_id,
      menu_category_id: i.menu_category_id,
      sort_order: i.sort_order,
      portion_price: i.portion_price,
      notes: null,
    })),
  };
  if (!(await notify.confirm('Vuoi salvare il menù?'))) return;
  const creating = state.editMenuId === 0;
  let saved;
  try {
    saved = await invoke(creating ? 'create_menu' : 'update_menu', { menu });
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
    return;
  }
  notify.success('Menù salvato.', { wait: 3000 });
  clearMenuForm();
  try {
    await loadMenus();
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
  }
  // A menu just created stays open, its dishes part ready to take the first dishes.
  const created = creating && saved ? state.menus.find((m) => Number(m.id) === Number(saved.id)) : null;
  if (created) fillMenuForm(created);
}

function clearMenuForm() {
  state.editMenuId = 0;
  state.menuEditingItems = [];
  for (const id of ['gastMenuName', 'gastMenuValidFrom', 'gastMenuValidTo', 'gastMenuDescription', 'gastMenuNotes',
    'gastItemPrice', 'gastItemRecipe', 'gastItemCategory']) byId(id).value = '';
  byId('gastItemOrder').value = '1';
  byId('gastMenuType').value = 'carta';
  byId('gastMenuItemsSection').hidden = true;
  byId('gastMenuAddButton').textContent = 'AGGIUNGI';
  drawMenuItems();
  byId('gastMenuName').focus();
}

function fillMenuForm(menu) {
  state.editMenuId = menu.id;
  byId('gastMenuName').value = plain(menu.name);
  byId('gastMenuType').value = plain(menu.menu_type);
  byId('gastMenuValidFrom').value = plain(menu.valid_from);
  byId('gastMenuValidTo').value = plain(menu.valid_to);
  byId('gastMenuDescription').value = plain(menu.description);
  byId('gastMenuNotes').value = plain(menu.notes);
  state.menuEditingItems = (menu.items || []).map((i) => ({
    recipe_id: i.recipe_id,
    recipe_name: i.recipe_name,
    menu_category_id: i.menu_category_id,
    menu_category_name: i.menu_category_name,
    sort_order: i.sort_order,
    portion_price: i.portion_price,
  }));
  drawMenuItems();
  byId('gastMenuItemsSection').hidden = false;
  byId('gastMenuAddButton').textContent = 'AGGIORNA';
  byId('gastMenuName').focus();
}

// ------------------------------------------------------------------ MENÙ: list and detail

function drawMenus() {
  fill(byId('gastMenusBody'), state.menus.map((m) => el('tr', {},
    el('td', {}, plain(m.name)),
    el('td', {}, typeLabel(m.menu_type)),
    el('td', { class: 'right' }, String((m.items || []).length)),
    el('td', {}, validity(m)),
    el('td', {}, m.active ? 'Sì' : 'No'),
    el('td', { class: 'link', onclick: () => showDetail(m) }, 'Vedi'),
    el('td', { class: 'action', title: 'DELETE', onclick: () => deleteMenu(m) }, actionButton('DELETE', 'fa-trash')),
    el('td', { class: 'action', title: 'EDIT', onclick: () => fillMenuForm(m) }, actionButton('EDIT', 'fa-edit')))));
  markEmpty(byId('gastMenusBody'), 'empty-menus');
}

async function deleteMenu(menu) {
  if (!(await notify.confirm('Vuoi eliminare il menù "' + plain(menu.name) + '"?', { title: 'Mirelva | Menù' }))) return;
  try {
    await invoke('delete_menu', { menuId: Number(menu.id) });
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
    return;
  }
  notify.success('Menù eliminato.', { wait: 3000 });
  try {
    await loadMenus();
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
  }
}

function showDetail(menu) {
  const items = menu.items || [];
  fill(byId('gastMenuDetailBody'),
    el('p', { class: 'gast-detail-head' }, plain(menu.name) + ' — ' + typeLabel(menu.menu_type)),
    el('p', { class: 'gast-detail-validity' },
      'Validità: ' + validity(menu) + (menu.description ? '\n' + plain(menu.description) : '')),
    items.length === 0
      ? el('p', {}, 'Nessuna portata nel menù')
      : el('table', { class: 'standard-table' },
        el('thead', {}, el('tr', {}, el('th', {}, 'CATEGORIA'), el('th', {}, 'PORTATA'), el('th', {}, 'ORDINE'),
          el('th', {}, 'PREZZO'))),
        el('tbody', {}, items.map((i) => el('tr', {},
          el('td', {}, plain(i.menu_category_name)),
          el('td', {}, plain(i.recipe_name)),
          el('td', { class: 'right' }, plain(i.sort_order)),
          el('td', { class: 'right' }, eur(i.portion_price)))))));
  byId('gastMenuDetail').classList.add('open');
}

// ------------------------------------------------------------------ PORTATE

function bindDishes() {
  byId('newDishButton').addEventListener('click', () => openPage('own-foods', 'newRecipeForm'));
}

function drawFoodPrices() {
  fill(byId('gastFoodPricesBody'), state.foods.map((f) => {
    const input = el('input', {
      type: 'text', autocomplete: 'off', 'aria-label': 'Prezzo di acquisto di ' + plain(f.name),
      value: f.purchase_price === null || f.purchase_price === undefined ? '' : String(f.purchase_price).replace('.', ','),
    });
    return el('tr', {},
      el('td', {}, plain(f.name)),
      el('td', {}, input),
      el('td', {}, el('button', { class: 'standard-button', type: 'button', onclick: () => savePrice(f, input) }, 'SALVA')));
  }));
  markEmpty(byId('gastFoodPricesBody'), 'empty-food-prices', { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
}

async function savePrice(food, input) {
  try {
    await invoke('update_food_purchase_price', { foodId: Number(food.id), purchasePrice: readPrice(input.value) });
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
    return;
  }
  notify.success('Prezzo aggiornato.', { wait: 3000 });
  try {
    await loadDishes();
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
  }
}

function drawDishes() {
  fill(byId('gastDishesBody'), state.dishes.map((d) => el('tr', {},
    el('td', {}, plain(d.name)),
    el('td', {}, dash(d.menu_category_name)),
    el('td', {}, dash(d.technique_name)),
    el('td', { class: 'right' }, dash(d.servings)),
    el('td', { class: 'right' }, eur(d.dish_cost)),
    el('td', { class: 'right' }, eur(d.cost_per_serv)),
    el('td', { class: 'right' }, eur(d.final_price)),
    el('td', { class: 'right margin', style: { color: d.margin < 0 ? MARGIN_RED : MARGIN_GREY } }, eur(d.margin)))));
  markEmpty(byId('gastDishesBody'), 'empty-dishes', { page: 'own-foods', tab: 'newRecipeForm', label: 'go-new-recipe' });
}

// ------------------------------------------------------------------ PRODUZIONE

function bindProduction() {
  byId('addPlanItem').addEventListener('click', addPlanItem);
  byId('executePlan').addEventListener('click', executePlan);
}

function addPlanItem() {
  const recipeId = Number(byId('gastProdRecipe').value) || 0;
  const recipe = state.recipes.find((r) => r.id === recipeId);
  if (!recipe) {
    notify.error('Seleziona una portata');
    return;
  }
  const text = byId('gastProdQty').value.trim();
  const quantity = Number(text);
  if (text === '' || !Number.isFinite(quantity) || quantity <= 0) {
    notify.error('Inserisci una quantità valida');
    return;
  }
  state.prodPlan.push({
    recipe_id: recipe.id,
    recipe_name: recipe.name,
    food_type: byId('gastProdType').value,
    quantity,
    expiration_date: byId('gastProdExpiry').value || null,
  });
  byId('gastProdQty').value = '';
  byId('gastProdExpiry').value = '';
  drawPlan();
}

function drawPlan() {
  fill(byId('gastPlanBody'), state.prodPlan.map((p, index) => el('tr', {},
    el('td', {}, plain(p.recipe_name)),
    el('td', {}, p.food_type === 'semilavorato' ? 'Semilavorato' : 'Alimento'),
    el('td', { class: 'right' }, fmtQty(p.quantity)),
    el('td', {}, dash(fmtDate(p.expiration_date))),
    el('td', {
      class: 'action', title: 'DELETE',
      onclick: () => { state.prodPlan.splice(index, 1); drawPlan(); },
    }, actionButton('DELETE', 'fa-trash')))));
}

async function executePlan() {
  const items = state.prodPlan;
  if (items.length === 0) {
    notify.error('Aggiungi almeno una portata al piano');
    return;
  }
  if (!(await notify.confirm(`Eseguire la produzione di ${items.length} portata/e?`, { title: 'Mirelva | Produzione' }))) return;
  let results;
  try {
    results = await invoke('produce_dishes', {
      items: items.map((p) => ({
        recipe_id: p.recipe_id, quantity: p.quantity, food_type: p.food_type, expiration_date: p.expiration_date,
        notes: null,
      })),
    });
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
    return;
  }
  notify.success(`Prodotte ${results.length} portate.`, { wait: 3000 });
  state.prodPlan = [];
  drawPlan();
  try {
    await Promise.all([loadHistory(), loadStock()]);
  } catch (err) {
    notify.error('ERRORE: ' + errorText(err));
  }
}
