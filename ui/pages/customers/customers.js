// The customer page: the customers, with the form, the list, search, printing, export and
// import (shared with the supplier page in scripts/company-pages.js).
import { invoke, isValidVatNumber, estraiNumeri } from '../../scripts/utils.js';
import { t } from '../../scripts/i18n.js';
import { message } from '../../scripts/message.js';
import {
  companyPage, companyRecord, sameVatDigits, flagFields, sendCompany, ask, FORM_FIELDS,
} from '../../scripts/company-pages.js';
import { byId } from '../../scripts/dom.js';

// A customer without a VAT number of its own (a private person) is recorded with this one.
const NO_VAT = '00000000000';

const texts = {
  loadFailed: () => t('customers-unexpected-restart'),
  askDelete: (v) => t('customers-ask-delete', v),
  cannotRemove: () => t('customers-cannot-remove-sold'),
  deleteFailed: () => t('customers-unexpected-accaduto'),
  deleted: () => t('customers-king-dead'),
  exportJsonOk: () => t('customers-alert-export-json-ok'),
  exportJsonError: (v) => t('customers-alert-export-json-error', v),
  exportCsvOk: () => t('customers-alert-export-csv-ok'),
  exportCsvError: (v) => t('customers-alert-export-csv-error', v),
  jsonInvalid: () => t('customers-alert-json-invalid'),
  jsonReadError: (v) => t('customers-alert-json-read-error', v),
  csvEmpty: () => t('customers-alert-csv-empty'),
  csvReadError: (v) => t('customers-alert-csv-read-error', v),
  askImport: () => t('customers-ask-import'),
  missingRequired: (v) => t('customers-missing-required', v),
  importError: (v) => t('customers-import-error', v),
  importDone: () => t('customers-operation-completed'),
  saveError: (v) => t('customers-save-error', v),
  vatAlready2: () => t('customers-vat-already-2'),
};

async function save(ctx) {
  const vatField = byId('companyVatNumber');
  const nameField = byId('companyLegalName');
  const vat = vatField.value.trim();
  const name = nameField.value.trim();
  if (vat === '' || name === '' || Array.from(vat).length < 10 || Array.from(name).length < 3) {
    message.loadMessage(t('customers-vat-name-required'), message.bkRed);
    return flagFields(vatField, nameField);
  }
  if (vat !== NO_VAT && !isValidVatNumber(vat)) {
    message.loadMessage(t('customers-vat-not-correct'), message.bkRed, true, 8000);
    return flagFields(vatField);
  }
  if (ctx.state.editedId === 0 && sameVatDigits(ctx.state.companies, vat, estraiNumeri)) {
    message.loadMessage(t('customers-vat-already'), message.bkRed);
    vatField.focus();
    return;
  }
  if (!(await ask(t('msg-save-confirm'), 'Mirelva | Clienti'))) return;

  const value = (field) => byId(FORM_FIELDS[field]).value.trim();
  const record = companyRecord(ctx, {
    company_type: 'customer',
    vat_number: vat,
    legal_name: name,
    address: value('address'),
    postal_code: value('postal_code'),
    city: value('city'),
    province: value('province'),
    country: value('country'),
    email: value('email'),
    pec: value('pec'),
    phone: value('phone'),
    notes: value('notes'),
  });
  if (!(await sendCompany(ctx, record, texts))) return;
  message.loadMessage(t('customers-saved'), message.bkGreen);
  ctx.resetForm();
  await ctx.loadList();
}

const page = companyPage({
  page: 'customers',
  documentTitle: 'MIRELVA | Tracciabilità Alimentare | CLIENTI',
  heading: () => t('customer-page-title'),
  loadCompanies: () => invoke('get_companies_by_type', { companyType: 'customer' }),
  columns: [
    { key: 'id', kind: 'id' },
    { key: 'vat_number' },
    { key: 'legal_name' },
    { key: 'address' },
    { key: 'postal_code' },
    { key: 'city' },
    { key: 'province' },
    { key: 'country' },
    { key: 'email', kind: 'mail' },
    { key: 'pec' },
    { key: 'phone' },
  ],
  typeLabel: (type) => type ?? '',
  csvColumns: ['id', 'vat_number', 'legal_name', 'address', 'postal_code', 'city', 'province', 'country', 'email',
    'pec', 'phone'],
  importFields: [
    { name: 'vat_number', required: true },
    { name: 'legal_name', required: true },
    ...['address', 'postal_code', 'city', 'province', 'country', 'email', 'pec', 'phone', 'notes']
      .map((name) => ({ name, required: false })),
  ],
  importType: () => 'customer',
  save,
  texts,
});

export const init = page.init;
