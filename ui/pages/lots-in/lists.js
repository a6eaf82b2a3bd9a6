// The lists the tabs of the goods-receiving page share (the foods, the deliveries, the rejected
// lots): read here, drawn by the tabs that show them. The page (lots-in.js) names in `redraw`
// what each list draws once read, so that a tab reloads a list without importing the others.
import { invoke } from '../../scripts/invoke.js';
import { t, errorText } from '../../scripts/i18n.js';
import { byId } from '../../scripts/dom.js';
import { shared } from './common.js';
import { notify } from '../../scripts/notify.js';

export const redraw = {
  foods: () => {},
  deliveries: () => {},
  rejected: () => {},
};

// Drops a list read still running from an earlier opening of the page.
export function resetLoads() {
  loads.deliveries = null;
  loads.rejected = null;
}

export async function loadFoods() {
  setFoods(await invoke('get_foods'));
}

export function setFoods(foods) {
  shared.foods = foods;
  redraw.foods();
}

// The deliveries and the rejected lots run into years of records that the form does not need: they
// are read when a tab that lists them is first opened, and read again after a change only once
// they have been read. Their sections are marked busy while they load.
const loads = { deliveries: null, rejected: null };

async function busy(sections, work) {
  for (const id of sections) byId(id)?.setAttribute('aria-busy', 'true');
  try {
    await work();
  } finally {
    for (const id of sections) byId(id)?.removeAttribute('aria-busy');
  }
}

// The deliveries come newest first, a page at a time: `more` adds the next page; otherwise the list
// is read again from the newest, as many as were shown (at least a page). One more than asked
// tells whether older ones follow.
const DELIVERIES_PAGE = 100;
const DELIVERIES_MAX = 999;

export async function loadDeliveries({ more = false } = {}) {
  await busy(['listLotIN', 'listChecks'], async () => {
    const shown = shared.deliveriesLoaded ? shared.deliveries.length : 0;
    const offset = more ? shown : 0;
    const count = more ? DELIVERIES_PAGE : Math.min(DELIVERIES_MAX, Math.max(DELIVERIES_PAGE, shown));
    const page = await invoke('get_deliveries', { offset, limit: count + 1 });
    shared.deliveriesMore = page.length > count;
    shared.deliveries = [...(more ? shared.deliveries : []), ...page.slice(0, count)];
    shared.deliveriesLoaded = true;
    redraw.deliveries();
  });
}

export async function loadRejected() {
  await busy(['rejectedLots'], async () => {
    shared.rejected = await invoke('get_rejected_lots');
    shared.rejectedLoaded = true;
    redraw.rejected();
  });
}

// After a change: only lists already read are read again.
export async function refreshDeliveries() {
  if (shared.deliveriesLoaded) await loadDeliveries();
}

export async function refreshRejected() {
  if (shared.rejectedLoaded) await loadRejected();
}

// A list tab opened: its list read the first time (one read at a time).
export function firstLoad(key, load) {
  if (shared[key + 'Loaded'] || loads[key]) return;
  loads[key] = load().catch((err) => {
    console.error('lots-in ' + key, err);
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }).finally(() => { loads[key] = null; });
}
