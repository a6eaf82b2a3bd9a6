// Shows or hides features by the business category of the owner company.
import { invoke } from './invoke.js';

export const FunctionManager = {
  // The owner company as answered by get_owner_company_data (null when none is recorded).
  company: null,

  async init() {
    FunctionManager.company = await invoke('get_owner_company_data');
  },

  // Fields of the pages: class ice for category '1', oven for '2', catering for '3'.
  loadFields() {
    FunctionManager.showByCategory_(['ice', 'oven', 'catering']);
  },

  // Menu entries: class ice-menu for '1', oven-menu for '2', catering-menu for '3'.
  loadMenu() {
    FunctionManager.showByCategory_(['ice-menu', 'oven-menu', 'catering-menu']);
  },

  showByCategory_(classes) {
    const selector = classes.map((c) => '.' + c).join(', ');
    for (const el of document.querySelectorAll(selector)) el.style.display = 'none';
    const company = FunctionManager.company;
    const category = company && typeof company === 'object' ? company.company_category : undefined;
    const index = ['1', '2', '3'].indexOf(category);
    if (index < 0) return;
    for (const el of document.querySelectorAll('.' + classes[index])) el.style.display = 'block';
  },
};
