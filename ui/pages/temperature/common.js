// What the modules of the temperature page share: the page state, the tab row, the reloads
// that reach across modules and the small readers and cells of the forms and lists.
import { codeText } from '../../scripts/i18n.js';
import { el, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { fmtDateTime, fmtTemp, nowYMDHM } from '../../scripts/format.js';
import { pageTabs } from '../../scripts/tabs.js';

export const state = {
  user: null,
  companies: [],
  units: [],
  checks: [],
  checksLoaded: false,
  anomalies: [],
  editCheckId: 0,
  editCheckRecorderId: 0,
  editAnomalyId: 0,
  lots: [],
  wastes: [],
  singleLot: null,
  shownAnomaly: null,
};

// The reloads that reach across the page's modules, named by the page (temperature.js), so that
// the incident form reloads the incident list without importing it.
export const reload = {
  anomalies: async () => {},
};

export function dateTimeText(value) {
  return fmtDateTime(value);
}

// The corrective action of an incident as the user reads it (the stored value is a code).
export function actionText(code) {
  return codeText('incident-action', plain(code));
}

// The description the core writes when no note is given ends with the temperature and the
// action code: both are shown the Italian way.
export function descriptionText(text) {
  return plain(text).replace(/: (-?\d+(?:\.\d+)?)°C\. Azione: ([a-z_]+)$/,
    (_m, degrees, code) => `: ${fmtTemp(degrees)}. Azione: ${actionText(code)}`);
}

// An incident as the print windows show it: its codes and generated texts in words.
export function printable(a) {
  return { ...a, corrective_action: actionText(a.corrective_action), description: descriptionText(a.description) };
}

// A typed decimal (comma or point) as a number; NaN for an empty or malformed text.
export function decimal(text) {
  const s = plain(text).trim().replace(',', '.');
  return s === '' ? NaN : Number(s);
}

export function commaText(value) {
  return plain(value).replace('.', ',');
}

export function actionCell(icon, title, onclick) {
  return el('td', { class: 'action not-print', title, onclick }, actionButton(title, icon));
}

export function userName(user) {
  return user ? plain(user.first_name) + ' ' + plain(user.last_name) : '';
}

// The listed unit whose name equals the typed text (trimmed), or undefined.
export function unitByName(text) {
  const name = plain(text).trim();
  return state.units.find((u) => u.name === name);
}

export function limitText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// Whether an element of the page is shown, and showing or hiding it.
export function shown(id) {
  return byId(id).style.display !== 'none';
}

export function show(id, visible) {
  byId(id).style.display = visible ? '' : 'none';
}

export const tabs = pageTabs({
  opened: (name) => {
    if (name === 'newCheck') {
      byId('checkDate').value = nowYMDHM();
      byId('checkDevice').focus();
    } else if (name === 'listChecks') {
      byId('checksSearch').focus();
    } else if (name === 'newAnomaly') {
      byId('anomalyDevice').focus();
    }
  },
});
