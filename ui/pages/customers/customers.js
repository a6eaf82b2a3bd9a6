// The customer page: the customers, with the form, the list, search, printing, export and
// import. The page is the company page of scripts/company-pages.js with the customers' data of
// scripts/company-kinds.js.
import { kindPage } from '../../scripts/company-kinds.js';

export const { init } = kindPage('customers');
