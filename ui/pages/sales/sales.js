// The sales page: NUOVA VENDITA composes a sale lot by lot (or changes a recorded one) and
// ELENCO VENDITE lists the recorded sales with their lines, for deleting, editing, filtering and
// printing. Every text read from the core (names, lot and document numbers, channels, unit
// symbols, the core's messages inside translated texts) enters the page as text (scripts/dom.js).
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, fill, byId, plain, filterTable } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { fmtDate, fmtNumber, fmtQty, todayYMD } from '../../scripts/format.js';
import { choiceNote, markEmpty } from '../../scripts/empty-state.js';
import { pageTabs } from '../../scripts/tabs.js';

const ALERT_MS = 8000;

let customers = [];
let saleableFoods = [];
let currentLots = [];
let selectedFood = null;
let selectedLot = null;
let editSaleID = 0;
// The customer of the sale being changed: its id stays with the sale while the customer text
// still reads its name (two customers may share a legal name).
let editCustomer = null;
// Only the answer of the latest lot request fills the lot list.
let lotsRequest = 0;

// ------------------------------------------------------------------ start

export async function init() {
  customers = [];
  saleableFoods = [];
  currentLots = [];
  selectedFood = null;
  selectedLot = null;
  editSaleID = 0;
  editCustomer = null;
  sales = [];
  salesLoaded = false;

  byId('page_title').textContent = 'VENDITE';
  document.title = 'MIRELVA | Tracciabilità Alimentare | VENDITE';
  tabs.bind();
  tabs.show(byId('defaultOpen'));

  await loadChoices();
  await loadSales();
  bindForm();
  byId('tableSearch').addEventListener('input', () => filterTable('tableSearch', 'listOfSalesTableBody'));
  byId('salesPrintButton').addEventListener('click', () => window.print());
  byId('salesMore').addEventListener('click', () => loadSales({ more: true }));
}

async function loadChoices() {
  try {
    const channels = await invoke('get_sale_channels');
    fill(byId('saleChannels'), el('option', { value: '' }, 'Scegli un canale...'),
      (channels || []).map((c) => el('option', { value: String(c.id) }, plain(c.name))));
    customers = (await invoke('get_companies_by_type', { companyType: 'customer' })) || [];
    fill(byId('listOfCustomers'), customers.map((c) =>
      el('option', { value: plain(c.legal_name), dataset: { customerId: String(c.id) } })));
    saleableFoods = (await invoke('get_saleable_foods')) || [];
    fill(byId('listOfFoods'), saleableFoods.map((f) => el('option', {
      value: plain(f.name),
      dataset: { foodId: String(f.food_id), gtin: plain(f.gtin), umSymbol: plain(f.um_symbol) },
    })));
    choiceNote(byId('customers'), customers.length, 'missing-customers',
      { page: 'customers', tab: 'companyForm', label: 'go-customers' });
    choiceNote(byId('foods'), saleableFoods.length, 'missing-saleable-foods',
      { page: 'lots-in', tab: 'newLotIN', label: 'go-new-purchase' });
  } catch (err) {
    console.error('sales choices', err);
    notify.error(t('sales-load-error'));
  }
}

// ------------------------------------------------------------------ tabs

const tabs = pageTabs({
  title: false,
  opened: (name) => { if (name === 'listOfSales') loadSales(); },
});

// ------------------------------------------------------------------ NUOVA VENDITA

function bindForm() {
  byId('foods').addEventListener('input', chooseFood);
  byId('foodLots').addEventListener('input', chooseLot);
  byId('addFoodToSale').addEventListener('click', addItem);
  byId('saveButton').addEventListener('click', saveSale);
  byId('cancelEditSale').addEventListener('click', clearForm);
}

// The customer the text names: the stored customer of the sale being changed while the text
// still reads its name, else the first listed customer of that name; null for none.
function resolveCustomer() {
  const name = byId('customers').value.trim();
  if (editSaleID !== 0 && editCustomer && name === editCustomer.name) return editCustomer.id;
  const option = Array.from(byId('listOfCustomers').options).find((o) => o.value === name);
  return option ? Number(option.dataset.customerId) : null;
}

async function chooseFood() {
  const name = byId('foods').value.trim();
  const option = Array.from(byId('listOfFoods').options).find((o) => o.value === name);
  const request = ++lotsRequest;
  if (!option) {
    selectedFood = null;
    selectedLot = null;
    currentLots = [];
    byId('listOfFoodLots').replaceChildren();
    byId('foodBarCode').value = '';
    return;
  }
  selectedFood = {
    food_id: Number(option.dataset.foodId),
    gtin: option.dataset.gtin,
    name: option.value,
    um_symbol: option.dataset.umSymbol,
  };
  selectedLot = null;
  currentLots = [];
  byId('listOfFoodLots').replaceChildren();
  byId('foodBarCode').value = selectedFood.gtin;
  byId('foodLots').value = '';
  byId('foodQT').value = '';
  byId('foodQtStock').value = '';
  let lots;
  try {
    lots = await invoke('get_saleable_lots', { foodId: selectedFood.food_id });
  } catch (err) {
    if (request === lotsRequest) notify.error(t('sales-lots-load-error', { msg: errorText(err) }));
    return;
  }
  if (request !== lotsRequest) return;
  currentLots = lots || [];
  fill(byId('listOfFoodLots'), currentLots.map((l) => el('option', {
    value: plain(l.lot_number),
    dataset: { lotId: String(l.lot_id), available: plain(l.quantity_available), umId: plain(l.unit_of_measure_id) },
  })));
}

function chooseLot() {
  const number = byId('foodLots').value.trim();
  const lot = currentLots.find((l) => l.lot_number === number);
  if (lot) {
    selectedLot = lot;
    byId('foodQtStock').value = String(lot.quantity_available);
    byId('foodQT').value = '';
  } else {
    selectedLot = null;
    byId('foodQtStock').value = '';
  }
}

function itemRows() {
  return Array.from(byId('saleFoodsTableBody').rows);
}

function itemRow({ channel, lotNumber, gtin, foodName, foodId, lotId, qty, umId }) {
  const row = el('tr', {
    dataset: { foodId: String(foodId), lotId: String(lotId), qty: plain(qty), umId: plain(umId) },
  },
  el('td', {}, plain(channel)),
  el('td', {}, plain(lotNumber)),
  el('td', {}, plain(gtin)),
  el('td', {}, plain(foodName)),
  el('td', { class: 'right' }, fmtQty(qty)),
  el('td', { class: 'action', title: 'ELIMINA', onclick: () => row.remove() }, actionButton('ELIMINA', 'fa-trash')));
  return row;
}

function addItem() {
  const channel = byId('saleChannels');
  if (channel.value === '') return notify.error(t('sales-select-channel'), { field: byId('saleChannels'), alertFor: ALERT_MS, focus: false });
  if (byId('invoiceDate').value === '') return notify.error(t('sales-insert-document-date'), { field: byId('invoiceDate'), alertFor: ALERT_MS, focus: false });
  if (resolveCustomer() === null) return notify.error(t('sales-select-valid-customer'), { field: byId('customers'), alertFor: ALERT_MS, focus: false });
  if (!selectedFood) return notify.error(t('sales-select-food'), { field: byId('foods'), alertFor: ALERT_MS, focus: false });
  if (!selectedLot) return notify.error(t('sales-select-lot'), { field: byId('foodLots'), alertFor: ALERT_MS, focus: false });
  const entered = byId('foodQT').value;
  const qty = Number(entered);
  if (!(qty > 0)) return notify.error(t('sales-positive-quantity'), { field: byId('foodQT'), alertFor: ALERT_MS, focus: false });
  if (qty > Number(selectedLot.quantity_available)) {
    return notify.error(t('sales-qty-exceeds-available', { qty: fmtNumber(selectedLot.quantity_available) }), { field: byId('foodQT'), alertFor: ALERT_MS, focus: false });
  }
  const foodId = String(selectedFood.food_id);
  const lotId = String(selectedLot.lot_id);
  if (itemRows().some((r) => r.dataset.foodId === foodId && r.dataset.lotId === lotId)) {
    return notify.error(t('sales-already-in-sale'));
  }
  byId('saleFoodsTableBody').appendChild(itemRow({
    channel: channel.options[channel.selectedIndex].text,
    lotNumber: selectedLot.lot_number,
    gtin: selectedFood.gtin,
    foodName: selectedFood.name,
    foodId,
    lotId,
    qty: entered,
    umId: selectedLot.unit_of_measure_id,
  }));
  byId('foodQT').value = '';
  byId('foodLots').value = '';
  byId('foodQtStock').value = '';
  selectedLot = null;
  byId('foodLots').focus();
  return undefined;
}

function positiveOrNull(text) {
  const n = Number(text);
  return text === '' || !Number.isFinite(n) || n === 0 ? null : n;
}

async function saveSale() {
  const customerId = resolveCustomer();
  if (customerId === null) return notify.error(t('sales-select-valid-customer'));
  const rows = itemRows();
  if (rows.length === 0) return notify.error(t('sales-add-item'));
  // The date may have been cleared after the lines were added: a sale is never stored undated.
  if (byId('invoiceDate').value === '') return notify.error(t('sales-insert-document-date'), { field: byId('invoiceDate'), alertFor: ALERT_MS, focus: false });
  if (!(await notify.confirm(t(editSaleID !== 0 ? 'sales-ask-update' : 'sales-ask-register'), { title: 'Mirelva | Vendita' }))) return undefined;

  const number = byId('invoiceNumber').value.trim();
  const data = {
    customer_id: customerId,
    document_number: number === '' ? null : number,
    sale_date: byId('invoiceDate').value,
    notes: null,
    pos_receipt_number: null,
    service_point: null,
    sale_channel_id: positiveOrNull(byId('saleChannels').value),
    items: rows.map((r) => ({
      lot_id: Number(r.dataset.lotId),
      quantity: Number(r.dataset.qty),
      unit_of_measure_id: positiveOrNull(r.dataset.umId),
    })),
  };
  let answer;
  try {
    answer = editSaleID !== 0
      ? await invoke('update_sale', { saleId: editSaleID, data })
      : await invoke('create_sale', { data });
  } catch (err) {
    return notify.error(t('sales-save-error', { msg: errorText(err) }));
  }
  notify.success(plain(answer));
  clearForm();
  await loadSales();
  return undefined;
}

function clearForm() {
  editSaleID = 0;
  editCustomer = null;
  for (const id of ['invoiceNumber', 'customers', 'foodBarCode', 'foods', 'foodLots', 'foodQT', 'foodQtStock']) {
    byId(id).value = '';
  }
  byId('saleFoodsTableBody').replaceChildren();
  byId('listOfFoodLots').replaceChildren();
  byId('invoiceDate').value = todayYMD();
  selectedFood = null;
  selectedLot = null;
  currentLots = [];
  lotsRequest += 1;
  byId('cancelEditSale').classList.remove('shown');
}

// ------------------------------------------------------------------ ELENCO VENDITE

function itemLine(item) {
  return plain(item.lot_number) + ' - ' + plain(item.food_name)
    + ' [' + fmtQty(item.quantity, item.um_symbol) + ']';
}

// The sales come newest first, a page at a time: `more` adds the next page; otherwise the list is
// read again from the newest, as many as were shown (at least a page). One more than asked tells
// whether older ones follow. The filter goes over the sales read so far.
const SALES_PAGE = 100;
const SALES_MAX = 999;
let sales = [];
let salesLoaded = false;

async function loadSales({ more = false } = {}) {
  const shown = salesLoaded ? sales.length : 0;
  const offset = more ? shown : 0;
  const count = more ? SALES_PAGE : Math.min(SALES_MAX, Math.max(SALES_PAGE, shown));
  let page;
  try {
    page = await invoke('get_sales', { offset, limit: count + 1 });
  } catch (err) {
    console.error('get_sales', err);
    return;
  }
  sales = [...(more ? sales : []), ...(page || []).slice(0, count)];
  salesLoaded = true;
  fill(byId('listOfSalesTableBody'), sales.map((s) => el('tr', { dataset: { saleId: String(s.id) } },
    el('td', {}, plain(s.sale_channel_name)),
    el('td', {}, fmtDate(s.sale_date)),
    el('td', {}, plain(s.document_number)),
    el('td', {}, plain(s.customer_name)),
    el('td', { class: 'items' },
      s.items && s.items.length ? s.items.map((i) => el('div', {}, itemLine(i))) : '—'),
    el('td', { class: 'action not-print', title: 'ELIMINA VENDITA', onclick: () => deleteSale(s) },
      actionButton('ELIMINA VENDITA', 'fa-trash')),
    el('td', { class: 'action not-print', title: 'MODIFICA VENDITA', onclick: () => editSale(s.id) },
      actionButton('MODIFICA VENDITA', 'fa-edit')))));
  markEmpty(byId('listOfSalesTableBody'), 'empty-sales', { page: 'sales', tab: 'newSale', label: 'go-new-sale' });
  filterTable('tableSearch', 'listOfSalesTableBody');
  byId('salesMore').hidden = !((page || []).length > count);
}

async function editSale(id) {
  let sale;
  try {
    sale = await invoke('get_sale_by_id', { saleId: Number(id) });
  } catch (err) {
    return notify.error(t('sales-edit-error', { msg: errorText(err) }));
  }
  editSaleID = sale.id;
  editCustomer = { id: sale.customer_id, name: plain(sale.customer_name) };
  tabs.show(byId('defaultOpen'));
  byId('saleChannels').value = sale.sale_channel_id === null || sale.sale_channel_id === undefined
    ? '' : String(sale.sale_channel_id);
  byId('invoiceDate').value = plain(sale.sale_date);
  byId('invoiceNumber').value = plain(sale.document_number);
  byId('customers').value = plain(sale.customer_name);
  fill(byId('saleFoodsTableBody'), (sale.items || []).map((i) => itemRow({
    channel: sale.sale_channel_name,
    lotNumber: i.lot_number,
    gtin: i.gtin,
    foodName: i.food_name,
    foodId: i.food_id,
    lotId: i.lot_id,
    qty: i.quantity,
    umId: i.unit_of_measure_id,
  })));
  byId('cancelEditSale').classList.add('shown');
  notify.note(t('sales-edit-mode'));
  return undefined;
}

async function deleteSale(sale) {
  const question = t('sales-ask-delete', { customer: plain(sale.customer_name), date: fmtDate(sale.sale_date) });
  if (!(await notify.confirm(question, { title: 'Mirelva | Vendita' }))) return undefined;
  let answer;
  try {
    answer = await invoke('delete_sale', { saleId: sale.id });
  } catch (err) {
    return notify.error(t('sales-delete-error', { msg: errorText(err) }));
  }
  notify.success(plain(answer));
  await loadSales();
  return undefined;
}
