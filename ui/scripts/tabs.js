// The tabs of a page: a row of buttons (class "tablinks"), each naming in data-divToShow the
// section it shows. Opening a tab shows its section and hides the others, marks the other
// buttons inactive and, unless the page says otherwise, puts the button's text in the page
// heading. The page loader (scripts/page-loader.js) opens the tab a user clicked while the page
// was starting by a click on the same button, so a page binds its tabs with `bind`.
//
//   const tabs = pageTabs({ opened: (name) => { if (name === 'list') loadList(); } });
//   tabs.bind();              // a click opens the button's tab (and runs `opened`)
//   tabs.show(byId('defaultOpen'));
//   tabs.open('list');        // as a click on the button of that section
//
// Options:
//   buttons   the selector of the buttons (default: the page's tab row)
//   title     true: the heading (#page_title) takes the button's text; false: the heading is
//             left alone; a function: called with that text instead
//   opened    called with (section name, button) after a tab was shown
import { byId, plain } from './dom.js';

const TAB_BUTTONS = '.sectionContainer .tab .tablinks';

export function pageTabs({ buttons = TAB_BUTTONS, title = true, opened = null } = {}) {
  const list = () => Array.from(document.querySelectorAll(buttons));
  const sectionOf = (button) => button.getAttribute('data-divToShow');
  const button = (name) => list().find((b) => sectionOf(b) === name);

  function hideAll() {
    for (const b of list()) {
      const section = byId(sectionOf(b));
      if (section) section.style.display = 'none';
    }
  }

  // Shows the button's tab; `retitle: false` keeps the heading as it is.
  function show(target, { retitle = true } = {}) {
    for (const b of list()) {
      b.classList.toggle('inactive', b !== target);
      const section = byId(sectionOf(b));
      if (section && b !== target) section.style.display = 'none';
    }
    const name = sectionOf(target);
    const section = byId(name);
    if (section) section.style.display = 'block';
    if (retitle && title) {
      const text = plain(target.textContent).trim();
      if (typeof title === 'function') title(text);
      else byId('page_title').textContent = text;
    }
    if (opened) opened(name, target);
  }

  function bind() {
    for (const b of list()) b.addEventListener('click', () => show(b));
  }

  // Opens a tab by its section's name as a click on its button would.
  function open(name) {
    const b = button(name);
    if (b) b.click();
  }

  // The section name of the tab shown now ('' when none is).
  function current() {
    const b = list().find((x) => byId(sectionOf(x))?.style.display === 'block');
    return b ? sectionOf(b) : '';
  }

  return { buttons: list, button, hideAll, show, bind, open, current };
}
