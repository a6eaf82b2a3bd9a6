// The page loader: puts a page (its fragment, stylesheet and module) into the app area of the
// start page, runs the module's `init` and opens the asked tab. Page modules open other pages
// with `openPage(page, tab)`. This is the one place where markup text enters the document: the
// page's own fragment file. Everything else is built with `el` (scripts/dom.js).
import { notify } from './notify.js';

// A fragment is never a whole document: the file server answers a missing page with the
// start page itself, which must not be nested into the app area.
function isWholeDocument(text) {
  return /^\s*<!doctype html/i.test(text);
}

// The name a user knows a page by: the title of its menu entry (the page name when it has none).
function pageTitle(pageName) {
  const button = Array.from(document.querySelectorAll('#navbar button[data-page]'))
    .find((b) => b.getAttribute('data-page') === pageName);
  const title = button ? button.getAttribute('title') : '';
  return title || pageName;
}

// Resolves once a page's stylesheet, with the shared sheets it imports, is in force or has
// failed to load. A link that never reports (replaced by the next page's before it loaded) holds
// its page no longer than STYLE_WAIT_MS.
const STYLE_WAIT_MS = 2000;
function styleSettled(link) {
  return new Promise((resolve) => {
    link.addEventListener('load', resolve, { once: true });
    link.addEventListener('error', resolve, { once: true });
    setTimeout(resolve, STYLE_WAIT_MS);
  });
}

export function openPage(page, tab) {
  return loadPage(page, tab);
}

// The page being loaded: its name, the load's number (a newer load replaces an older one) and
// the tab the user clicked while it was starting. A page's tabs are in its fragment before its
// module has bound them; a click there would be lost, so the loader notes it and opens that tab
// once the page's init has run, after anything init itself opened.
const loading = { name: '', seq: 0, chosenTab: '' };

// (Only where there is a document: the unit tests import the module without one.)
if (typeof document !== 'undefined') {
  document.addEventListener('click', (event) => {
    // Only the user's own clicks: a page's start opens its first tab by a click of its own.
    if (!loading.name || !event.isTrusted) return;
    const button = event.target instanceof Element ? event.target.closest('#app .tablinks[data-divToShow]') : null;
    if (button) loading.chosenTab = button.getAttribute('data-divToShow');
  }, true);
}

// The page's state on the document element: data-page names the page shown, data-page-ready is
// set (to the same name) once its init has run and its tab is open, or once it failed to load.
function markLoading(pageName) {
  loading.seq += 1;
  loading.name = pageName;
  loading.chosenTab = '';
  const root = document.documentElement;
  root.dataset.page = pageName;
  delete root.dataset.pageReady;
  // The first configuration's veil (pages/login/login.js) belongs to the configurations page.
  if (pageName !== 'configurations') delete root.dataset.firstStart;
  return loading.seq;
}

function markReady(seq, pageName) {
  if (seq !== loading.seq) return;
  loading.name = '';
  loading.chosenTab = '';
  document.documentElement.dataset.pageReady = pageName;
}

function tabButton(tab) {
  return Array.from(document.querySelectorAll('#app .tablinks[data-divToShow]'))
    .find((el) => el.getAttribute('data-divToShow') === tab);
}

// Each list of the page in a frame of its own: a list wider than the window (at its first, small
// size) scrolls sideways inside that frame, and the tab and the page around it never do. The
// supplier and customer lists scroll by themselves.
function frameLists(area) {
  for (const table of area.querySelectorAll('table.standard-table:not(.companies-table)')) {
    const frame = document.createElement('div');
    frame.className = 'table-frame';
    table.before(frame);
    frame.appendChild(table);
  }
}

// Puts a page (fragment, stylesheet, module) into the app area and runs its init once the
// stylesheet is in force; then opens the asked tab, if any.
export async function loadPage(page, tab) {
  const pageName = page;
  const seq = markLoading(pageName);
  let link;
  let styled;
  try {
    const response = await fetch(new URL(`../pages/${pageName}/${pageName}.html`, import.meta.url));
    const html = await response.text();
    const missing = isWholeDocument(html);
    document.getElementById('app').innerHTML = missing ? '' : html;
    frameLists(document.getElementById('app'));
    // The page's title is in the header from its first frame, not only once its module has run.
    const title = document.getElementById('page_title_hidden');
    if (title && pageName !== 'login') document.getElementById('page_title').textContent = title.textContent;
    notify.clear();

    const oldStyle = document.getElementById('page-style');
    if (oldStyle) oldStyle.remove();
    link = document.createElement('link');
    link.id = 'page-style';
    link.rel = 'stylesheet';
    link.href = `pages/${pageName}/${pageName}.css`;
    styled = styleSettled(link);
    document.head.appendChild(link);

    for (const icon of document.querySelectorAll('#navbar .active_menu')) icon.classList.remove('active_menu');
    if (pageName !== 'login') {
      const button = Array.from(document.querySelectorAll('#navbar button[data-page]'))
        .find((b) => b.getAttribute('data-page') === pageName);
      button.firstElementChild.classList.add('active_menu');
    }
    if (missing) throw new Error(`pagina "${pageName}" non presente`);
  } catch (err) {
    console.error('Errore nel caricamento pagina:', err);
    notify.error('Impossibile caricare la pagina: ' + pageTitle(pageName));
    markReady(seq, pageName);
    return;
  }

  // A page opened meanwhile has replaced this one: its own load runs the rest.
  await styled;
  if (!link.isConnected || seq !== loading.seq) return;
  let pageModule;
  try {
    pageModule = await import(`../pages/${pageName}/${pageName}.js`);
  } catch (err) {
    markReady(seq, pageName);
    return;
  }

  try {
    if (typeof pageModule.init === 'function') await pageModule.init();
  } catch (err) {
    console.error('Errore durante init pagina:', pageName, err);
    markReady(seq, pageName);
    return;
  }
  if (seq !== loading.seq) return;

  // The tab the user chose during the start wins over the one asked by the caller.
  const wanted = loading.chosenTab || tab;
  const target = wanted ? tabButton(wanted) : null;
  if (target) target.click();
  markReady(seq, pageName);
}
