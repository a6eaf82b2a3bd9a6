// The supplier page: suppliers, manufacturers and carriers, with the form, the list, search,
// printing, export and import. The page is the company page of scripts/company-pages.js with the
// suppliers' data of scripts/company-kinds.js.
import { kindPage } from '../../scripts/company-kinds.js';

export const { init } = kindPage('producers');
