// Where the page finds `printLabel(lotId, foodName)`, the opening of the label window for a lot.
export { printLabel } from '../../scripts/label-print.js';
