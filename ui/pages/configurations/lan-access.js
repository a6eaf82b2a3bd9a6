// SERVER: the LAN server (start, stop, automatic start), and the access tokens of the devices
// of the local network. A new token is shown once, as a link and as a QR code.
import { invoke } from '../../scripts/invoke.js';
import { t, codeText, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { el, byId, plain } from '../../scripts/dom.js';
import { actionButton } from '../../scripts/row-actions.js';
import { show } from './common.js';
import { fmtDateTime } from '../../scripts/format.js';
import { markEmpty } from '../../scripts/empty-state.js';

let subscribed = false;

function statusOf(answer) {
  if (answer && typeof answer === 'object' && answer.running && answer.running.url) return { kind: 'running', text: String(answer.running.url) };
  if (answer && typeof answer === 'object' && answer.error) return { kind: 'error', text: plain(answer.error.message) };
  return { kind: 'off', text: '' };
}

// The users a new token can belong to: filled when the page loads and again whenever the users
// tab has changed the list, so that a user just added is offered at once. The chosen user stays
// chosen while it is in the list.
export function fillTokenUsers(users) {
  const select = byId('lanTokenUser');
  if (!select) return;
  const chosen = select.value;
  select.replaceChildren(...(Array.isArray(users) ? users : []).map((u) =>
    el('option', { value: String(u.id) }, `${plain(u.first_name)} ${plain(u.last_name)} (${codeText('role', plain(u.role))})`)));
  if (chosen && Array.from(select.options).some((o) => o.value === chosen)) select.value = chosen;
}

// Runs once each time the page loads.
export async function initLanAccess() {
  try {
    fillTokenUsers(await invoke('get_users'));
  } catch (err) {
    console.error('Errore caricamento utenti:', err);
  }
  try {
    const rows = await invoke('get_configurations');
    const row = (Array.isArray(rows) ? rows : []).find((r) => r && r.key === 'lan_server_autostart');
    byId('lanAutostart').checked = Boolean(row && row.value === '1');
  } catch (err) {
    console.error('Errore caricamento configurazioni:', err);
  }

  byId('lanStartButton').addEventListener('click', startServer);
  byId('lanStopButton').addEventListener('click', stopServer);
  byId('lanAutostart').addEventListener('change', async () => {
    try {
      await invoke('set_configuration', { key: 'lan_server_autostart', value: byId('lanAutostart').checked ? '1' : '0' });
    } catch (err) {
      console.error('Errore salvataggio avvio automatico:', err);
    }
  });
  const noExpiry = byId('lanTokenNoExpiry');
  noExpiry.addEventListener('change', () => { byId('lanTokenDays').disabled = noExpiry.checked; });
  byId('lanTokenCreateButton').addEventListener('click', createToken);
  byId('lanNewTokenCopy').addEventListener('click', copyLink);
  if (!subscribed) {
    subscribed = true;
    window.mirelva.event.listen('lan:status-changed', () => {
      if (byId('lanStatusBadge')) refreshLanStatus();
    }).catch((err) => { subscribed = false; console.error('Impossibile seguire lo stato del server:', err); });
  }
  await refreshLanStatus();
  await loadTokens();
}

export async function refreshLanStatus() {
  let status;
  try {
    status = statusOf(await invoke('lan_server_status'));
  } catch (err) {
    console.error('Errore stato server:', err);
    return;
  }
  const badge = byId('lanStatusBadge');
  if (!badge) return;
  badge.className = 'badge ' + status.kind;
  badge.textContent = status.kind === 'running' ? 'ATTIVO' : status.kind === 'error' ? 'ERRORE' : 'SPENTO';
  byId('lanUrl').textContent = status.text;
  show(byId('lanStartButton'), status.kind !== 'running');
  show(byId('lanStopButton'), status.kind === 'running');
}

async function startServer() {
  try {
    await invoke('lan_server_start');
  } catch (err) {
    notify.error(t('configurations-server-start-error', { msg: errorText(err) }), { wait: 10000 });
  }
  await refreshLanStatus();
}

async function stopServer() {
  try {
    await invoke('lan_server_stop');
  } catch (err) {
    notify.error(t('configurations-server-stop-error', { msg: errorText(err) }), { wait: 10000 });
  }
  await refreshLanStatus();
}

let creating = false;
async function createToken() {
  if (creating) return;
  const userId = Number(byId('lanTokenUser').value);
  const daysField = byId('lanTokenDays');
  const noExpiry = byId('lanTokenNoExpiry').checked;
  // A validity of whole days from 1 up, or no expiry chosen explicitly.
  const days = noExpiry ? 0 : Number(daysField.value);
  if (!noExpiry && !(Number.isInteger(days) && days >= 1)) return notify.error(t('configurations-token-days-invalid'), { field: daysField });
  const typed = byId('lanTokenName').value.trim();
  creating = true;
  try {
    const status = statusOf(await invoke('lan_server_status'));
    if (status.kind !== 'running') {
      notify.warning(t('configurations-lan-need-server'), { wait: 10000 });
      return;
    }
    const created = await invoke('lan_access_token_create', { userId, name: typed === '' ? null : typed, daysValid: days });
    const link = `${status.text}/#access_token=${created.token}`;
    const anchor = byId('lanNewTokenUrl');
    anchor.textContent = link;
    anchor.href = link;
    show(byId('lanNewTokenBox'), true, 'block');
    const svg = await invoke('lan_qr', { url: link });
    // The drawing is shown as an image: its text is never parsed into the page.
    byId('lanQr').replaceChildren(el('img', { src: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(String(svg)), alt: 'QR' }));
    await loadTokens();
  } catch (err) {
    notify.error(t('configurations-token-gen-error', { msg: errorText(err) }), { wait: 10000 });
  } finally {
    creating = false;
  }
}

async function copyLink() {
  const text = byId('lanNewTokenUrl').textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch (err) {
    // Without the clipboard interface: select the link so that the user can copy it.
    const range = document.createRange();
    range.selectNodeContents(byId('lanNewTokenUrl'));
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    if (!document.execCommand('copy')) return;
  }
  notify.success(t('configurations-token-copied'), { sound: false, wait: 3000 });
}

async function loadTokens() {
  let tokens;
  try {
    tokens = await invoke('lan_access_tokens_list');
  } catch (err) {
    console.error('Errore caricamento token:', err);
    return;
  }
  byId('lanTokensTable').replaceChildren(...(Array.isArray(tokens) ? tokens : []).map((tk) =>
    el('tr', {},
      el('td', {}, plain(tk.user_name)),
      el('td', {}, plain(tk.name)),
      el('td', {}, fmtDateTime(tk.created_at)),
      el('td', {}, tk.expires_at === null || tk.expires_at === undefined ? 'Mai' : fmtDateTime(tk.expires_at)),
      el('td', { class: tk.active ? 'status-active' : 'status-revoked' }, tk.active ? 'ATTIVO' : 'REVOCATO'),
      el('td', { class: 'action not-print', title: 'REVOCA', dataset: { id: String(tk.id) }, onclick: () => revokeToken(tk) },
        actionButton('REVOCA', 'fa-trash')),
    )));
  markEmpty(byId('lanTokensTable'), 'empty-lan-tokens');
}

async function revokeToken(tk) {
  if (!(await notify.confirm(t('configurations-token-revoke-confirm')))) return;
  try {
    await invoke('lan_access_token_revoke', { id: Number(tk.id) });
  } catch (err) {
    notify.error(t('configurations-token-revoke-error', { msg: errorText(err) }));
  }
  await loadTokens();
}
