// The customer page (pages/customers) and the supplier page (pages/producers) as data for the
// company page of scripts/company-pages.js: what the two lists show, how a company is checked
// and tidied before it is saved, and the texts where the pages differ.
import { capitalizeFirstLetters, digitsOf } from './format.js';
import { isValidVatNumber } from './vat.js';
import { invoke } from './invoke.js';
import { t } from './i18n.js';
import { notify } from './notify.js';
import { byId } from './dom.js';
import { companyPage, companyRecord, sameVatDigits, flagFields, sendCompany, FORM_FIELDS } from './company-pages.js';

// The texts both pages show.
const TEXTS = {
  loadFailed: () => t('customers-unexpected-restart'),
  deleteFailed: () => t('customers-unexpected-accaduto'),
  deleted: () => t('customers-king-dead'),
  exportJsonError: (v) => t('customers-alert-export-json-error', v),
  exportCsvError: (v) => t('customers-alert-export-csv-error', v),
  jsonReadError: (v) => t('customers-alert-json-read-error', v),
  csvReadError: (v) => t('customers-alert-csv-read-error', v),
  askImport: () => t('customers-ask-import'),
  importError: (v) => t('customers-import-error', v),
  importDone: () => t('customers-operation-completed'),
  saveError: (v) => t('customers-save-error', v),
};

const COLUMNS_BEFORE_TYPE = [{ key: 'id', kind: 'id' }];
const ADDRESS_COLUMNS = ['vat_number', 'legal_name', 'address', 'postal_code', 'city', 'province', 'country']
  .map((key) => ({ key }));
const OPTIONAL_IMPORT_FIELDS = ['address', 'postal_code', 'city', 'province', 'country', 'email', 'pec', 'phone',
  'notes'].map((name) => ({ name, required: false }));
const CSV_COLUMNS = ['id', 'vat_number', 'legal_name', 'address', 'postal_code', 'city', 'province', 'country', 'email',
  'pec', 'phone'];

// A customer without a VAT number of its own (a private person) is recorded with this one.
const NO_VAT = '00000000000';

const SUPPLIER_TYPES = { supplier: 'Fornitore', manufacturer: 'Produttore', carrier: 'Corriere' };

// Each page: the company page's settings (see companyPage) and `rules`, what its save checks:
//   minLength       shortest VAT number and name taken (none: any non-empty one)
//   vatUnchecked(v) a VAT field taken without the VAT number check
//   vatRefusalWait  how long the banner of a refused VAT number stays
//   flagDuplicate   a VAT number already listed marks the field (else only focuses it)
//   companyType()   the type of the saved company
//   tidy            per field, how its trimmed text is written before saving
//   askTitle, savedKey, duplicateKey
export const KINDS = {
  customers: {
    page: 'customers',
    documentTitle: 'MIRELVA | Tracciabilità Alimentare | CLIENTI',
    heading: () => t('customer-page-title'),
    loadCompanies: () => invoke('get_companies_by_type', { companyType: 'customer' }),
    columns: [...COLUMNS_BEFORE_TYPE, ...ADDRESS_COLUMNS,
      { key: 'email', kind: 'mail' }, { key: 'pec' }, { key: 'phone' }],
    typeLabel: (type) => type ?? '',
    csvColumns: CSV_COLUMNS,
    importFields: [{ name: 'vat_number', required: true }, { name: 'legal_name', required: true },
      ...OPTIONAL_IMPORT_FIELDS],
    importType: () => 'customer',
    form: { countryList: true },
    texts: {
      ...TEXTS,
      askDelete: (v) => t('customers-ask-delete', v),
      vatNameRequired: () => t('customers-vat-name-required'),
      cannotRemove: () => t('customers-cannot-remove-sold'),
      exportJsonOk: () => t('customers-alert-export-json-ok'),
      exportCsvOk: () => t('customers-alert-export-csv-ok'),
      jsonInvalid: () => t('customers-alert-json-invalid'),
      csvEmpty: () => t('customers-alert-csv-empty'),
      missingRequired: (v) => t('customers-missing-required', v),
      vatAlready2: () => t('customers-vat-already-2'),
    },
    rules: {
      minLength: { vat: 10, name: 3 },
      vatUnchecked: (vat) => vat === NO_VAT,
      vatRefusalWait: 8000,
      flagDuplicate: false,
      companyType: () => 'customer',
      tidy: {},
      askTitle: 'Mirelva | Clienti',
      savedKey: 'customers-saved',
      duplicateKey: 'customers-vat-already',
    },
  },
  producers: {
    page: 'producers',
    documentTitle: 'MIRELVA | Tracciabilità Alimentare | FORNITORI',
    heading: () => t('companies-page-title'),
    // Suppliers, then manufacturers, then carriers (asked for together).
    loadCompanies: async () => {
      const lists = await Promise.all(['supplier', 'manufacturer', 'carrier']
        .map((companyType) => invoke('get_companies_by_type', { companyType })));
      return lists.flatMap((l) => (Array.isArray(l) ? l : []));
    },
    columns: [...COLUMNS_BEFORE_TYPE, { key: 'company_type', kind: 'type' }, ...ADDRESS_COLUMNS,
      { key: 'email', kind: 'mail' }, { key: 'pec', kind: 'mail' }, { key: 'phone' }],
    typeLabel: (type) => (Object.hasOwn(SUPPLIER_TYPES, type) ? SUPPLIER_TYPES[type] : (type ?? '')),
    csvColumns: [...CSV_COLUMNS, 'notes'],
    importFields: [{ name: 'company_type', required: true }, { name: 'vat_number', required: true },
      { name: 'legal_name', required: true }, ...OPTIONAL_IMPORT_FIELDS],
    // The column mapped to company_type gives each record its type.
    importType: () => undefined,
    form: { typeChoice: true, count: true },
    afterLoad: (list) => { byId('companiesCount').textContent = `${list.length} aziende registrate`; },
    texts: {
      ...TEXTS,
      askDelete: (v) => t('producers-ask-delete', v),
      vatNameRequired: () => t('producers-vat-name-required'),
      cannotRemove: () => t('producers-cannot-remove-with-lots'),
      exportJsonOk: () => 'Esportato JSON con successo!',
      exportCsvOk: () => 'Esportato CSV con successo!',
      jsonInvalid: () => 'File JSON non valido o vuoto',
      csvEmpty: () => 'File CSV vuoto o senza dati',
      missingRequired: () => t('producers-missing-required'),
      vatAlready2: () => t('producers-vat-already-2'),
    },
    rules: {
      minLength: null,
      // A personal tax code (16 characters) is taken as it is; anything else must be a VAT number.
      vatUnchecked: (vat) => Array.from(vat).length === 16,
      vatRefusalWait: 5000,
      flagDuplicate: true,
      companyType: () => byId('companyType').value,
      tidy: {
        legal_name: capitalizeFirstLetters,
        city: capitalizeFirstLetters,
        province: capitalizeFirstLetters,
        country: capitalizeFirstLetters,
        email: (v) => v.toLowerCase(),
        pec: (v) => v.toLowerCase(),
      },
      askTitle: 'Mirelva | Produttori',
      savedKey: 'producers-data-saved',
      duplicateKey: 'producers-vat-already',
    },
  },
};

const RECORD_FIELDS = ['address', 'postal_code', 'city', 'province', 'country', 'email', 'pec', 'phone', 'notes'];

// The save of either page: checks, the question, the record, the command.
async function save(rules, texts, ctx) {
  const vatField = byId('companyVatNumber');
  const nameField = byId('companyLegalName');
  const vat = vatField.value.trim();
  const name = nameField.value.trim();
  const tooShort = rules.minLength
    && (Array.from(vat).length < rules.minLength.vat || Array.from(name).length < rules.minLength.name);
  if (vat === '' || name === '' || tooShort) {
    notify.error(texts.vatNameRequired());
    return flagFields(vatField, nameField);
  }
  if (!rules.vatUnchecked(vat) && !isValidVatNumber(vat)) {
    notify.error(t('customers-vat-not-correct'), { wait: rules.vatRefusalWait });
    return flagFields(vatField);
  }
  if (ctx.state.editedId === 0 && sameVatDigits(ctx.state.companies, vat, digitsOf)) {
    notify.error(t(rules.duplicateKey));
    if (rules.flagDuplicate) return flagFields(vatField);
    vatField.focus();
    return;
  }
  if (!(await notify.confirm(t('msg-save-confirm'), { title: rules.askTitle }))) return;

  const tidy = (field, text) => (rules.tidy[field] ? rules.tidy[field](text) : text);
  const values = { company_type: rules.companyType(), vat_number: vat, legal_name: tidy('legal_name', name) };
  for (const field of RECORD_FIELDS) values[field] = tidy(field, byId(FORM_FIELDS[field]).value.trim());
  if (!(await sendCompany(ctx, companyRecord(ctx, values), texts))) return;
  notify.success(t(rules.savedKey));
  ctx.resetForm();
  await ctx.loadList();
}

// The page module of a kind: `export const { init } = kindPage('customers')`.
export function kindPage(name) {
  const { rules, ...cfg } = KINDS[name];
  return companyPage({ ...cfg, save: (ctx) => save(rules, cfg.texts, ctx) });
}
