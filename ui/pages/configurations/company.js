// DATI AZIENDALI: the owner company's data, its business category and GS1 prefix, and the
// language of the application.
import { isValidVatNumber } from '../../scripts/vat.js';
import { invoke } from '../../scripts/invoke.js';
import { t, I18n, errorText } from '../../scripts/i18n.js';
import { notify } from '../../scripts/notify.js';
import { FunctionManager } from '../../scripts/function-manager.js';
import { openPage } from '../../scripts/page-loader.js';
import { el, byId, plain } from '../../scripts/dom.js';

import { FORM_FIELDS, companyRecord } from '../../scripts/company-pages.js';

// The company form of the customer and supplier pages, without its notes.
const FIELDS = Object.fromEntries(Object.entries(FORM_FIELDS).filter(([key]) => key !== 'notes'));

// The id of the loaded owner company (0 while there is none: the save then inserts it).
let ownerId = 0;

export function resetCompanyTab() {
  ownerId = 0;
}

export function fillCompanyData(company) {
  ownerId = Number(company.id) || 0;
  byId('companyCategory').value = ['1', '2', '3', '4'].includes(company.company_category) ? company.company_category : '4';
  byId('companyGs1Prefix').value = plain(company.gs1_prefix);
  for (const [key, id] of Object.entries(FIELDS)) byId(id).value = plain(company[key]);
}

// Attaches the save button (once per page); `reload` runs the page's data loading again.
export function initCompanyTab(getUser, reload) {
  const postal = byId('companyPostalCode');
  postal.addEventListener('input', () => { postal.value = postal.value.replace(/[^0-9]/g, ''); });
  let saving = false;
  byId('companySaveButton').addEventListener('click', async () => {
    if (saving) return;
    saving = true;
    try {
      await saveCompany(getUser(), reload);
    } finally {
      saving = false;
    }
  });
}

async function saveCompany(user, reload) {
  const vat = byId('companyVatNumber');
  const name = byId('companyLegalName');
  const gs1 = byId('companyGs1Prefix');
  if (vat.value.trim() === '' || name.value.trim() === '') return notify.error(t('configurations-vat-name-required'), { field: vat });
  if (!isValidVatNumber(vat.value)) return notify.error(t('configurations-vat-invalid'), { field: vat });
  const prefix = gs1.value.trim();
  if (prefix !== '' && prefix.length !== 7 && prefix.length !== 9) return notify.error(t('configurations-gs1-prefix-len'), { field: gs1 });
  const yes = await notify.confirm(t('configurations-save-company-confirm'));
  if (!yes) return;

  const trimmed = (field) => byId(FIELDS[field]).value.trim();
  const values = { company_type: 'internal', vat_number: vat.value, legal_name: name.value, notes: '' };
  for (const field of ['address', 'postal_code', 'city', 'province', 'country', 'email', 'pec', 'phone']) {
    values[field] = trimmed(field);
  }
  const company = {
    ...companyRecord({ state: { editedId: ownerId, user } }, values),
    gs1_prefix: prefix,
    company_category: byId('companyCategory').value,
  };
  try {
    await invoke(ownerId === 0 ? 'insert_owner_company' : 'update_owner_company', { company });
    await FunctionManager.init();
    FunctionManager.loadMenu();
    byId('navbar').style.display = 'flex';
    await reload();
    notify.success(t('configurations-company-saved'));
  } catch (err) {
    notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
  }
}

const LANGUAGE_NAMES = { it: 'Italiano', en: 'English', de: 'Deutsch', fr: 'Français', es: 'Español' };

// The language selector acts on its own: a choice changes the language at once.
export async function loadLanguageSelector() {
  const select = byId('languageSelector');
  let locales = [];
  let current = null;
  try {
    locales = await I18n.getAvailableLocales();
    current = await I18n.getLocale();
  } catch (err) {
    console.error('Errore lettura lingue:', err);
  }
  const list = Array.isArray(locales) ? locales : [];
  // A language without a translation file shows the Italian texts, so Italian is the one in force.
  const shown = list.includes(current) ? current : 'it';
  const options = list.map((code) =>
    el('option', { value: code, selected: code === shown }, LANGUAGE_NAMES[code] || String(code).toUpperCase()));
  select.replaceChildren(...options);
  if (list.includes(shown)) select.value = shown;
  select.addEventListener('change', async () => {
    try {
      await I18n.setLocale(select.value);
      await I18n.getInstance().load();
      await openPage('configurations');
    } catch (err) {
      notify.error(t('msg-unexpected-error', { msg: errorText(err) }));
    }
  });
}
