// The actions of a list's row (edit, delete, detail, ...): `import { actionButton } from
// '.../scripts/row-actions.js'`.
//
// A row action is drawn as its icon inside the action cell, as always, but the icon is a real
// button: it takes the focus with Tab, runs with Enter or Space, and is read out by its Italian
// name. The cell keeps its title (the tooltip) and its click handler: the button's click reaches
// it, so a page adds the button and changes nothing else. A dialog opened from the button gives
// the focus back to it when it closes (scripts/dialog.js).
//
//   el('td', { class: 'action', title: 'EDIT', onclick: () => edit(r) }, actionButton('EDIT', 'fa-edit'))

import { el } from './dom.js';

// The cells' titles and the names a screen reader says for them.
const NAMES = {
  DELETE: 'Elimina',
  ELIMINA: 'Elimina',
  EDIT: 'Modifica',
  MODIFICA: 'Modifica',
  DETTAGLIO: 'Dettaglio',
  'Dettaglio lotti': 'Dettaglio lotti',
  MOVIMENTI: 'Movimenti',
  ETICHETTA: 'Etichetta',
  STAMPA: 'Stampa',
  PRINT: 'Stampa',
  INFO: 'Informazioni',
  WASTE: 'Smaltisci',
  REVOCA: 'Revoca',
  RIMUOVI: 'Rimuovi',
  'ELIMINA VENDITA': 'Elimina vendita',
  'MODIFICA VENDITA': 'Modifica vendita',
  'SOSPENDI/RITIRA/BLOCCA LOTTO': 'Sospendi, ritira o blocca il lotto',
  'RIATTIVA LOTTO': 'Riattiva il lotto',
  TRANSFER: 'Trasferisci',
  'CONTROLLO QUALITÀ': 'Controllo qualità',
};

// The Italian name of the action whose cell is titled `title`.
export function actionName(title) {
  const text = String(title ?? '').trim();
  if (NAMES[text]) return NAMES[text];
  return text ? text.charAt(0).toUpperCase() + text.slice(1).toLowerCase() : 'Azione';
}

// The button of an action cell titled `title`, showing the icon class `icon` (a "fa-..." class)
// or, for the few cells drawn with a sign, that sign; `name` overrides the spoken name.
export function actionButton(title, icon, name) {
  const face = icon.startsWith('fa-') ? el('span', { class: icon, 'aria-hidden': 'true' })
    : el('span', { 'aria-hidden': 'true' }, icon);
  return el('button', { type: 'button', class: 'row-action', 'aria-label': name || actionName(title) }, face);
}
