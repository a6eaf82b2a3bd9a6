// The supplier page: suppliers, manufacturers and carriers, with the form, the list, search,
// printing, export and import (shared with the customer page in scripts/company-pages.js).
import { invoke, isValidVatNumber, capitalizeFirstLetters, estraiNumeri } from '../../scripts/utils.js';
import { t } from '../../scripts/i18n.js';
import { message } from '../../scripts/message.js';
import {
  companyPage, companyRecord, sameVatDigits, flagFields, sendCompany, ask, FORM_FIELDS,
} from '../../scripts/company-pages.js';
import { byId } from '../../scripts/dom.js';

const TYPE_LABELS = { supplier: 'Fornitore', manufacturer: 'Produttore', carrier: 'Corriere' };

const texts = {
  loadFailed: () => t('customers-unexpected-restart'),
  askDelete: (v) => t('producers-ask-delete', v),
  cannotRemove: () => t('producers-cannot-remove-with-lots'),
  deleteFailed: () => t('customers-unexpected-accaduto'),
  deleted: () => t('customers-king-dead'),
  exportJsonOk: () => 'Esportato JSON con successo!',
  exportJsonError: (v) => t('customers-alert-export-json-error', v),
  exportCsvOk: () => 'Esportato CSV con successo!',
  exportCsvError: (v) => t('customers-alert-export-csv-error', v),
  jsonInvalid: () => 'File JSON non valido o vuoto',
  jsonReadError: (v) => t('customers-alert-json-read-error', v),
  csvEmpty: () => 'File CSV vuoto o senza dati',
  csvReadError: (v) => t('customers-alert-csv-read-error', v),
  askImport: () => t('customers-ask-import'),
  missingRequired: () => t('producers-missing-required'),
  importError: (v) => t('customers-import-error', v),
  importDone: () => t('customers-operation-completed'),
  saveError: (v) => t('customers-save-error', v),
  vatAlready2: () => t('producers-vat-already-2'),
};

// Suppliers, then manufacturers, then carriers (asked for together).
async function loadCompanies() {
  const lists = await Promise.all(['supplier', 'manufacturer', 'carrier']
    .map((companyType) => invoke('get_companies_by_type', { companyType })));
  return lists.flatMap((l) => (Array.isArray(l) ? l : []));
}

async function save(ctx) {
  const vatField = byId('companyVatNumber');
  const nameField = byId('companyLegalName');
  const vat = vatField.value.trim();
  const name = nameField.value.trim();
  if (vat === '' || name === '') {
    message.loadMessage(t('customers-vat-name-required'), message.bkRed);
    return flagFields(vatField, nameField);
  }
  // A personal tax code (16 characters) is taken as it is; anything else must be a VAT number.
  if (Array.from(vat).length !== 16 && !isValidVatNumber(vat)) {
    message.loadMessage(t('customers-vat-not-correct'), message.bkRed);
    return flagFields(vatField);
  }
  if (ctx.state.editedId === 0 && sameVatDigits(ctx.state.companies, vat, estraiNumeri)) {
    message.loadMessage(t('producers-vat-already'), message.bkRed);
    return flagFields(vatField);
  }
  if (!(await ask(t('msg-save-confirm'), 'Mirelva | Produttori'))) return;

  const value = (field) => byId(FORM_FIELDS[field]).value.trim();
  const record = companyRecord(ctx, {
    company_type: byId('companyType').value,
    vat_number: vat,
    legal_name: capitalizeFirstLetters(name),
    address: value('address'),
    postal_code: value('postal_code'),
    city: capitalizeFirstLetters(value('city')),
    province: capitalizeFirstLetters(value('province')),
    country: capitalizeFirstLetters(value('country')),
    email: value('email').toLowerCase(),
    pec: value('pec').toLowerCase(),
    phone: value('phone'),
    notes: value('notes'),
  });
  if (!(await sendCompany(ctx, record, texts))) return;
  message.loadMessage(t('producers-data-saved'), message.bkGreen);
  ctx.resetForm();
  await ctx.loadList();
}

const page = companyPage({
  page: 'producers',
  documentTitle: 'MIRELVA | Tracciabilità Alimentare | FORNITORI',
  heading: () => t('companies-page-title'),
  loadCompanies,
  columns: [
    { key: 'id', kind: 'id' },
    { key: 'company_type', kind: 'type' },
    { key: 'vat_number' },
    { key: 'legal_name' },
    { key: 'address' },
    { key: 'postal_code' },
    { key: 'city' },
    { key: 'province' },
    { key: 'country' },
    { key: 'email', kind: 'mail' },
    { key: 'pec', kind: 'mail' },
    { key: 'phone' },
  ],
  typeLabel: (type) => (Object.hasOwn(TYPE_LABELS, type) ? TYPE_LABELS[type] : (type ?? '')),
  csvColumns: ['id', 'vat_number', 'legal_name', 'address', 'postal_code', 'city', 'province', 'country', 'email',
    'pec', 'phone', 'notes'],
  importFields: [
    { name: 'company_type', required: true },
    { name: 'vat_number', required: true },
    { name: 'legal_name', required: true },
    ...['address', 'postal_code', 'city', 'province', 'country', 'email', 'pec', 'phone', 'notes']
      .map((name) => ({ name, required: false })),
  ],
  // The column mapped to company_type gives each record its type.
  importType: () => undefined,
  save,
  texts,
  afterLoad: (list) => { byId('companiesCount').textContent = `${list.length} aziende registrate`; },
});

export const init = page.init;
