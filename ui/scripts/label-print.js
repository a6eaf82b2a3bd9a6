// The food label of one produced lot: `printLabel(lotId, foodName)` fetches the label data and
// the label formats, opens the label window "print-food-label" (pages/label/label.html) sized
// for the first format and hands it both answers with the event "init". The window lays the
// label out and prints it.
//
//   import { printLabel } from '../../scripts/label-print.js';
//   printLabel(row.lot_id, row.food_name);
import { invoke } from './invoke.js';
import { t, errorText } from './i18n.js';
import { notify } from './notify.js';
import { readiness, sleep } from './print-window.js';

export const LABEL_WINDOW = 'print-food-label';
const LABEL_PAGE = new URL('../pages/label/label.html', import.meta.url).href;
// Used when no format is offered.
const DEFAULT_TEMPLATE = Object.freeze({ id: 0, paper_width_mm: 60, paper_height_mm: 40, orientation: 'portrait' });
// The label window gets its data this long after it was asked for (its page must be listening).
const INIT_DELAY_MS = 1200;

function millimetres(value, fallback) {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

// The window's size in pixels for a format: room for the label at 4 px a millimetre, the
// toolbar and the margins, never below 420 x 620.
export function labelWindowSize(template) {
  const w = millimetres(template && template.paper_width_mm, DEFAULT_TEMPLATE.paper_width_mm);
  const h = millimetres(template && template.paper_height_mm, DEFAULT_TEMPLATE.paper_height_mm);
  return { width: Math.max(420, Math.round(w * 4) + 220), height: Math.max(620, Math.round(h * 4) + 300) };
}

export async function printLabel(lotId, foodName) {
  const windows = window.mirelva.window;
  try {
    const [data, templates] = await Promise.all([
      invoke('get_label_data', { lotId: Number(lotId) }),
      invoke('get_label_templates'),
    ]);
    const sizing = Array.isArray(templates) && templates.length > 0 ? templates[0] : DEFAULT_TEMPLATE;
    const { width, height } = labelWindowSize(sizing);

    // One label window at a time: the open one is closed first, and gone before the new one opens.
    const old = await windows.getByLabel(LABEL_WINDOW);
    if (old) {
      await old.close();
      for (let i = 0; i < 100 && (await windows.getByLabel(LABEL_WINDOW)); i += 1) await sleep(20);
    }

    const ready = await readiness(LABEL_WINDOW);
    const requested = Date.now();
    const w = await windows.create(LABEL_WINDOW, {
      url: LABEL_PAGE,
      title: 'Etichetta - ' + (foodName === null || foodName === undefined ? '' : String(foodName)),
      width,
      height,
      parent: 'main',
    });
    w.center().catch((err) => console.error('printLabel error:', err));
    await ready(Math.max(0, INIT_DELAY_MS - (Date.now() - requested)));
    await w.emit('init', { data, templates });
  } catch (err) {
    console.error('printLabel error:', err);
    notify.error(t('msg-error', { msg: errorText(err) }));
  }
}
