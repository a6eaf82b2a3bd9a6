// LOG SANIFICAZIONI: the sanitizations performed, with the problems found.
import { invoke } from '../../scripts/invoke.js';
import { t } from '../../scripts/i18n.js';
import { el, fill, byId, plain, fieldAlert } from '../../scripts/dom.js';
import { fmtDate } from '../../scripts/format.js';
import { emptyChoice, markEmpty } from '../../scripts/empty-state.js';
import { actionCells, chooseKept, codeOptions, dateOrNull, failureText, idOrNull, INACTIVE_MARK, label, OUTCOME_CLASSES, referenceLabel, reload, SANITIZATION_OUTCOMES, SANITIZATION_TYPES, setButton, state, textOrNull } from './common.js';
import { fillPlanSelect, fillUserSelects, formTargets, showTarget, syncTargets } from './selects.js';
import { notify } from '../../scripts/notify.js';

export async function loadSanitizationLogs() {
  state.sanitizationLogs = await invoke('get_sanitization_logs');
  drawSanitizationLogs();
}

function outcomeBadge(outcome) {
  const known = outcome !== null && outcome !== undefined && outcome !== ''
    && Object.prototype.hasOwnProperty.call(OUTCOME_CLASSES, outcome);
  if (outcome === null || outcome === undefined || outcome === '') {
    return el('span', { class: 'badge pending' }, 'Da verificare');
  }
  return el('span', { class: 'badge ' + (known ? OUTCOME_CLASSES[outcome] : 'pending') },
    label(SANITIZATION_OUTCOMES, outcome));
}

function problemCell(l) {
  const issues = l.issues || [];
  const open = issues.filter((i) => !i.resolved).length;
  const content = issues.length === 0 ? '—' : [
    String(issues.length),
    open > 0 ? el('span', { class: 'open-issues', title: 'Vedi problemi' }, ' (' + open + ' aperti)') : null,
  ];
  return el('td', { class: 'problems', onclick: () => showSanitizationLog(l) }, content);
}

function drawSanitizationLogs() {
  fill(byId('sanitizationLogTableBody'), state.sanitizationLogs.map((l) => el('tr', {},
    el('td', {}, referenceLabel(l)),
    el('td', {}, label(SANITIZATION_TYPES, l.sanitization_type)),
    el('td', {}, plain(l.performed_by_name)),
    el('td', {}, fmtDate(l.performed_at)),
    el('td', {}, outcomeBadge(l.outcome)),
    problemCell(l),
    actionCells(() => deleteSanitizationLog(l), () => editSanitizationLog(l)))));
  markEmpty(byId('sanitizationLogTableBody'), 'empty-sanitization-logs');
}

function orDash(value) {
  const text = plain(value);
  return text === '' ? '—' : text;
}

function showSanitizationLog(l) {
  const facts = [
    ['Riferimento', referenceLabel(l)],
    ['Piano', orDash(l.plan_name)],
    ['Tipo', label(SANITIZATION_TYPES, l.sanitization_type)],
    ['Operatore', orDash(l.performed_by_name)],
    ['Data esecuzione', orDash(fmtDate(l.performed_at))],
    ['Verificata da', orDash(l.verified_by_name)],
    ['Data verifica', orDash(fmtDate(l.verified_at))],
    ['Esito', outcomeBadge(l.outcome)],
    ['Prodotti usati', orDash(l.products_used)],
    ['Note', orDash(l.notes)],
    ['Prossima scadenza', orDash(fmtDate(l.next_due_date))],
  ];
  const issues = l.issues || [];
  fill(byId('sanLogDetailBody'),
    el('table', { class: 'detail-facts' }, el('tbody', {},
      facts.map(([name, value]) => el('tr', {}, el('th', {}, name), el('td', {}, value))))),
    el('h4', {}, 'PROBLEMI / NON CONFORMITÀ'),
    issues.length === 0
      ? el('p', { class: 'no-issues' }, 'Nessun problema segnalato')
      : el('table', { class: 'standard-table detail-issues' },
        el('thead', {}, el('tr', {}, el('th', {}, 'TIPO'), el('th', {}, 'DESCRIZIONE'), el('th', {}, 'AZIONE'),
          el('th', {}, 'STATO'))),
        el('tbody', {}, issues.map((i) => el('tr', {},
          el('td', {}, orDash(i.issue_type_name)),
          el('td', {}, plain(i.description)),
          el('td', {}, orDash(i.corrective_action)),
          el('td', {}, i.resolved ? 'Risolto' : 'Aperto'))))));
  byId('sanLogDetailModal').classList.add('open');
}

// A problem row of the form; `issue` is a stored problem, or null for a new empty row. The row
// keeps the problem's id and its resolution as stored.
export function issueRow(issue) {
  const typeId = issue ? issue.issue_type_id : null;
  const typeSelect = el('select', { class: 'issue-type' }, el('option', { value: '' }, 'Tipo*'),
    state.issueTypes.map((it) => el('option', { value: String(it.id) }, plain(it.name))));
  if (typeId !== null && typeId !== undefined) {
    const value = String(typeId);
    if (!Array.from(typeSelect.options).some((o) => o.value === value)) {
      typeSelect.appendChild(el('option', { value }, plain(issue.issue_type_name) + INACTIVE_MARK));
    }
    typeSelect.value = value;
  }
  const row = el('div', {
    class: 'issue-row',
    dataset: {
      issueId: String(issue ? issue.id : 0),
      wasResolved: issue && issue.resolved ? '1' : '0',
      resolvedBy: issue && issue.resolved_by !== null && issue.resolved_by !== undefined ? String(issue.resolved_by) : '',
      resolvedAt: issue ? plain(issue.resolved_at) : '',
    },
  },
  typeSelect,
  el('input', { type: 'text', class: 'issue-description', maxlength: 255, placeholder: 'Descrizione del problema*',
    value: issue ? plain(issue.description) : '' }),
  el('input', { type: 'text', class: 'issue-action', maxlength: 255, placeholder: 'Azione correttiva',
    value: issue ? plain(issue.corrective_action) : '' }),
  el('label', { class: 'check' }, el('input', { type: 'checkbox', class: 'issue-resolved', checked: Boolean(issue && issue.resolved) }),
    el('span', {}, 'Risolto')),
  el('button', { type: 'button', class: 'issue-remove', title: 'Rimuovi problema', onclick: () => row.remove() }, '✕'));
  return row;
}

function issueRows() {
  return Array.from(byId('logSanIssuesContainer').querySelectorAll('.issue-row'));
}

// The current UTC time to the second, "YYYY-MM-DD HH:MM:SS".
function utcNow() {
  return new Date().toISOString().slice(0, 19).replace('T', ' ');
}

// Checks the problem rows: a wholly empty row is left out; a row with a description and no type,
// or anything but a description, stops the save with the core's own message (its field marked).
// Answers whether every row may be sent.
function checkIssueRows() {
  for (const row of issueRows()) {
    const type = row.querySelector('.issue-type');
    const description = row.querySelector('.issue-description');
    const action = row.querySelector('.issue-action');
    const empty = type.value === '' && description.value.trim() === '' && action.value.trim() === '';
    if (empty) continue;
    if (description.value.trim() === '') {
      notify.error(t('assets-sanit-issue-description'));
      fieldAlert(description);
      description.focus();
      return false;
    }
    if (type.value === '') {
      notify.error(t('assets-sanit-issue-type'));
      fieldAlert(type);
      type.focus();
      return false;
    }
  }
  return true;
}

function collectIssues() {
  const out = [];
  for (const row of issueRows()) {
    const typeId = Number(row.querySelector('.issue-type').value) || 0;
    const description = row.querySelector('.issue-description').value.trim();
    if (typeId === 0 || description === '') continue;
    const action = row.querySelector('.issue-action').value.trim();
    const ticked = row.querySelector('.issue-resolved').checked;
    const wasResolved = row.dataset.wasResolved === '1';
    let resolvedBy = null;
    let resolvedAt = null;
    if (ticked && !wasResolved) {
      resolvedBy = state.logged_user ? state.logged_user.id : null;
      resolvedAt = utcNow();
    } else if (ticked) {
      resolvedBy = row.dataset.resolvedBy === '' ? null : Number(row.dataset.resolvedBy);
      resolvedAt = row.dataset.resolvedAt === '' ? null : row.dataset.resolvedAt;
    }
    out.push({
      id: Number(row.dataset.issueId) || 0,
      issue_type_id: typeId,
      description,
      corrective_action: action === '' ? null : action,
      resolved: ticked ? 1 : 0,
      resolved_by: resolvedBy,
      resolved_at: resolvedAt,
    });
  }
  return out;
}

function editSanitizationLog(l) {
  state.editSanLogId = l.id;
  fillPlanSelect();
  chooseKept('logSanPlan', l.sanitization_plan_id, l.plan_name);
  showTarget('logSan', l);
  byId('logSanType').value = plain(l.sanitization_type);
  fillUserSelects(['logSanPerformedBy', 'logSanVerifiedBy']);
  chooseKept('logSanPerformedBy', l.performed_by, l.performed_by_name);
  byId('logSanPerformedAt').value = plain(l.performed_at);
  byId('logSanProductsUsed').value = plain(l.products_used);
  byId('logSanNotes').value = plain(l.notes);
  byId('logSanNextDue').value = plain(l.next_due_date);
  chooseKept('logSanVerifiedBy', l.verified_by, l.verified_by_name);
  byId('logSanVerifiedAt').value = plain(l.verified_at);
  const outcome = byId('logSanOutcome');
  if (l.outcome && !Array.from(outcome.options).some((o) => o.value === l.outcome)) {
    outcome.appendChild(el('option', { value: plain(l.outcome) }, plain(l.outcome)));
  }
  outcome.value = plain(l.outcome);
  fill(byId('logSanIssuesContainer'), (l.issues || []).map((i) => issueRow(i)));
  setButton('logSanAddButton', 'AGGIORNA');
  byId('logSanPerformedAt').focus();
}

export function clearSanitizationLogForm() {
  state.editSanLogId = 0;
  for (const id of ['logSanArea', 'logSanPerformedAt', 'logSanProductsUsed', 'logSanNotes', 'logSanNextDue',
    'logSanVerifiedAt']) byId(id).value = '';
  byId('logSanTargetType').value = 'equipment';
  byId('logSanType').value = SANITIZATION_TYPES[0][0];
  fill(byId('logSanOutcome'), emptyChoice(), codeOptions(SANITIZATION_OUTCOMES));
  fillUserSelects(['logSanPerformedBy', 'logSanVerifiedBy']);
  fillPlanSelect();
  syncTargets('logSan');
  byId('logSanIssuesContainer').replaceChildren();
  setButton('logSanAddButton', 'SALVA');
  byId('logSanPerformedAt').focus();
}

export async function saveSanitizationLog() {
  const targets = formTargets('logSan');
  if (targets.equipment_id === null && targets.storage_unit_id === null && targets.area === null) {
    return notify.error(t('assets-select-equipment-area'), { field: byId(null) });
  }
  if (byId('logSanPerformedBy').value === '') return notify.error(t('assets-sanit-who'), { field: byId('logSanPerformedBy') });
  if (byId('logSanPerformedAt').value === '') return notify.error(t('assets-sanit-date'), { field: byId('logSanPerformedAt') });
  if (byId('logSanOutcome').value !== '' && byId('logSanVerifiedAt').value === '') {
    return notify.error(t('assets-sanit-verify-date'), { field: byId('logSanVerifiedAt') });
  }
  if (!checkIssueRows()) return;
  if (!(await notify.confirm(t('assets-ask-save-sanit')))) return;
  const outcome = byId('logSanOutcome').value;
  const log = {
    id: state.editSanLogId,
    sanitization_plan_id: idOrNull('logSanPlan'),
    equipment_id: targets.equipment_id,
    storage_unit_id: targets.storage_unit_id,
    area: targets.area,
    sanitization_type: byId('logSanType').value,
    performed_by: idOrNull('logSanPerformedBy'),
    performed_at: byId('logSanPerformedAt').value,
    verified_by: idOrNull('logSanVerifiedBy'),
    verified_at: dateOrNull('logSanVerifiedAt'),
    outcome: outcome === '' ? null : outcome,
    products_used: textOrNull('logSanProductsUsed'),
    notes: textOrNull('logSanNotes'),
    next_due_date: dateOrNull('logSanNextDue'),
    issues: collectIssues(),
  };
  try {
    await invoke(state.editSanLogId !== 0 ? 'update_sanitization_log' : 'create_sanitization_log', { log });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-sanit-saved'));
  clearSanitizationLogForm();
  await reload(loadSanitizationLogs);
}

async function deleteSanitizationLog(l) {
  if (!(await notify.confirm(t('assets-ask-delete-sanit'), { title: 'Mirelva | Log sanificazioni' }))) return;
  try {
    await invoke('delete_sanitization_log', { logId: l.id });
  } catch (err) {
    notify.error(t('msg-error', { msg: failureText(err) }));
    return;
  }
  notify.success(t('assets-entry-deleted'));
  await reload(loadSanitizationLogs);
}
