// ELENCO INGREDIENTI: the purchased foods, their correction and deletion, and the JSON and CSV
// exports of the food list.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { el, fill, byId, plain, filterTable } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { toCsv } from '../../scripts/csv.js';
import { shared, companyName, companyNamed, unitLabel, unitSymbol, purchasedFoods } from './common.js';
import { loadFoods, refreshDeliveries, refreshRejected } from './lists.js';
import { addChip, chipsOf } from './receiving.js';
import * as warehouse from './warehouse.js';
import { markEmpty } from '../../scripts/empty-state.js';
import { notify } from '../../scripts/notify.js';

// The id of the food open in the edit panel (0 when none).
let editedId = 0;

export function fillChoices() {
  fill(byId('editFoodUm'), el('option', { value: '' }, ''),
    shared.units.map((u) => el('option', { value: String(u.id) }, plain(u.name) + ' (' + plain(u.symbol) + ')')));
}

export function bind() {
  editedId = 0;
  byId('foodsSearch').addEventListener('input', () => filterTable('foodsSearch', 'foodsTableBody'));
  byId('editFoodProducer').addEventListener('change', () => {
    const producer = companyNamed(shared.producers, byId('editFoodProducer').value);
    if (producer) {
      byId('editFoodOrigin').disabled = false;
      byId('editFoodName').focus();
    } else {
      notify.error(t('lotsin-select-supplier'));
    }
  });
  byId('editFoodName').addEventListener('change', () => {
    const food = purchasedFoods().find((f) => f.name === byId('editFoodName').value);
    if (food) byId('editFoodUm').value = String(food.default_unit_of_measure_id);
  });
  const allergen = byId('editFoodAllergen');
  const pick = () => {
    const a = shared.allergens.find((x) => x.name === allergen.value);
    if (!a) return;
    addChip(byId('editFoodAllergenChips'), a);
    allergen.value = '';
  };
  allergen.addEventListener('change', pick);
  byId('editFoodAllergenAdd').addEventListener('click', pick);
  byId('editFoodSave').addEventListener('click', save);
  byId('editFoodCancel').addEventListener('click', closePanel);
  byId('foodsJsonExport').addEventListener('click', exportJson);
  byId('foodsCsvExport').addEventListener('click', exportCsv);
}

// The purchased foods' table is drawn while its tab is shown: at once when the foods are read
// again then, otherwise when the tab is next opened (the page's start reads 1,700 foods on a large
// kitchen, and the tab shown first does not list them).
let drawnFoods = null;

export function foodsChanged() {
  if (byId('listFoodIN').style.display === 'block') draw();
}

export function opened() {
  if (drawnFoods !== shared.foods) draw();
}

function draw() {
  drawnFoods = shared.foods;
  fill(byId('foodsTableBody'), purchasedFoods().map((f) => el('tr', { dataset: { foodId: String(f.id) } },
    el('td', {}, plain(f.gtin)),
    el('td', {}, plain(f.name)),
    el('td', {}, unitLabel(f.default_unit_of_measure_id)),
    el('td', {}, plain(f.country)),
    el('td', {}, companyName(f.producer_id)),
    el('td', { class: 'lines' }, (f.allergens || []).map((a) => plain(a.name)).join('\n')),
    el('td', { class: 'action not-print', title: 'DELETE', onclick: () => remove(f) }, actionButton('DELETE', 'fa-trash')),
    el('td', { class: 'action not-print', title: 'EDIT', onclick: () => openPanel(f) }, actionButton('EDIT', 'fa-edit')))));
  markEmpty(byId('foodsTableBody'), 'empty-purchased-foods', { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
  if (byId('foodsSearch').value) filterTable('foodsSearch', 'foodsTableBody');
}

function openPanel(food) {
  editedId = Number(food.id);
  byId('editFoodBarcode').value = plain(food.gtin);
  byId('editFoodName').value = plain(food.name);
  byId('editFoodUm').value = String(food.default_unit_of_measure_id);
  byId('editFoodOrigin').value = plain(food.country);
  byId('editFoodOrigin').disabled = false;
  const producer = shared.producers.find((c) => Number(c.id) === Number(food.producer_id));
  byId('editFoodProducer').value = producer ? plain(producer.legal_name) : plain(food.producer_id);
  const chips = byId('editFoodAllergenChips');
  chips.replaceChildren();
  for (const a of food.allergens || []) addChip(chips, a);
  const panel = byId('foodEditPanel');
  panel.hidden = false;
  panel.scrollIntoView({ block: 'start' });
}

function closePanel() {
  editedId = 0;
  for (const id of ['editFoodBarcode', 'editFoodName', 'editFoodUm', 'editFoodOrigin', 'editFoodProducer', 'editFoodAllergen']) {
    byId(id).value = '';
  }
  byId('editFoodAllergenChips').replaceChildren();
  byId('foodEditPanel').hidden = true;
}

async function save() {
  const gtin = byId('editFoodBarcode').value.trim();
  const name = byId('editFoodName').value.trim();
  const producerText = byId('editFoodProducer').value;
  const origin = byId('editFoodOrigin').value.trim();
  const unit = byId('editFoodUm').value;
  if (gtin.length < 3) return notify.error(t('lotsin-enter-valid-barcode'), { field: byId('editFoodBarcode'), wait: 6500 });
  const holder = shared.foods.find((f) => f.gtin === gtin);
  if (holder && Number(holder.id) !== editedId) {
    return notify.error(t('lotsin-barcode-in-use-other', { barcode: gtin }), { field: byId('editFoodBarcode'), wait: 10000, alertFor: 10000 });
  }
  if (producerText.trim() === '') return notify.error(t('lotsin-select-food-producer'), { field: byId('editFoodProducer'), wait: 6500 });
  if (name.length < 3) return notify.error(t('lotsin-enter-valid-name'), { field: byId('editFoodName'), wait: 6500 });
  if (origin === '') return notify.error(t('lotsin-select-ingredient-origin'), { field: byId('editFoodOrigin'), wait: 6500 });
  if (!unit) return notify.error(t('lotsin-select-unity'), { field: byId('editFoodUm'), wait: 6500 });
  if (!(await notify.confirm(t('lotsin-ask-save-ingredient')))) return;
  const loaded = shared.foods.find((f) => Number(f.id) === editedId);
  if (!loaded) return notify.error(t('lotsin-ingredient-not-found'), { wait: 6500 });
  const producer = companyNamed(shared.producers, producerText);
  if (!producer) return notify.error(t('lotsin-select-food-producer-list'), { field: byId('editFoodProducer'), wait: 6500 });
  const food = {
    id: editedId, gtin, name, default_unit_of_measure_id: Number(unit), category_id: loaded.category_id,
    producer_id: Number(producer.id), country: origin, description: loaded.description ?? null,
    shelf_life_days: loaded.shelf_life_days ?? null, storage_min_temp: loaded.storage_min_temp ?? null,
    storage_max_temp: loaded.storage_max_temp ?? null, purchase_price: loaded.purchase_price ?? null,
    allergens: chipsOf(byId('editFoodAllergenChips')),
  };
  try {
    await invoke('update_outer_food', { food });
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }), { wait: 10000 });
    return;
  }
  notify.success(t('lotsin-saved-ok'));
  closePanel();
  try {
    await loadFoods();
  } catch (err) {
    console.error('get_foods', err);
  }
}

async function remove(food) {
  if (!(await notify.confirm(t('lotsin-delete-food', { foodName: plain(food.name) })))) return;
  try {
    await invoke('remove_outer_food', { foodId: Number(food.id) });
  } catch (err) {
    notify.error(t('lotsin-error-generic', { msg: errorText(err) }), { wait: 10000 });
    return;
  }
  notify.success(t('lotsin-food-deleted'));
  if (Number(food.id) === editedId) closePanel();
  try {
    await loadFoods();
    await refreshDeliveries();
    await refreshRejected();
    await warehouse.load();
  } catch (err) {
    console.error('lots-in reload', err);
  }
}

// ------------------------------------------------------------------ exports

async function saveText(kind, defaultName, text) {
  const upper = kind.toUpperCase();
  const path = await window.mirelva.dialog.save({
    filters: [{ name: upper, extensions: [kind] }],
    title: `Salva file ${upper}`,
    defaultPath: defaultName,
  });
  if (!path) return false;
  await window.mirelva.fs.writeTextFile(path, text);
  return true;
}

async function exportJson() {
  try {
    if (await saveText('json', 'foods.json', JSON.stringify(shared.foods, null, 2))) await notify.tell(t('lotsin-export-json-ok'));
  } catch (err) {
    await notify.tell(t('lotsin-export-json-error', { msg: errorText(err) }));
  }
}

export const CSV_COLUMNS = ['id', 'bar_code', 'name', 'food_type', 'um', 'stock', 'producer_id', 'producer_name',
  'country_id', 'country_name', 'allergenes'];

// One CSV row per food. The columns the food list has no field for are filled from what the page
// holds: the barcode, the unit's symbol, the available stock of the warehouse, the producer's
// name, the country text and the allergen names; the food type and the country code stay empty.
function csvRow(food) {
  const stock = warehouse.availableOf(food.id);
  return {
    id: food.id,
    bar_code: plain(food.gtin),
    name: plain(food.name),
    food_type: null,
    um: unitSymbol(food.default_unit_of_measure_id),
    stock,
    producer_id: food.producer_id,
    producer_name: companyName(food.producer_id),
    country_id: null,
    country_name: plain(food.country),
    allergenes: (food.allergens || []).map((a) => plain(a.name)).join('; '),
  };
}

async function exportCsv() {
  try {
    if (await saveText('csv', 'foods.csv', toCsv(CSV_COLUMNS, shared.foods.map(csvRow)))) await notify.tell(t('lotsin-export-csv-ok'));
  } catch (err) {
    await notify.tell(t('lotsin-export-csv-error', { msg: errorText(err) }));
  }
}
