// In-page dialogs: `import { bindDialog } from '.../scripts/dialog.js'`.
//
// A dialog is shown by the class `open` on its overlay and hidden by taking that class away
// (`overlay.classList.add('open')`); its page's styles hide an overlay without it. bindDialog
// watches that class and, while the dialog is shown: moves the focus into the dialog, keeps Tab
// and Shift+Tab inside it, closes it on Esc, and gives the focus back to the control that opened
// it once it is hidden again. The dialog box is marked role="dialog" with
// aria-modal and a label (its title, or the given text).

const FOCUSABLE = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])', 'select:not([disabled])',
  'textarea:not([disabled])', '[tabindex]:not([tabindex="-1"])',
].join(',');

// The dialogs shown now, the last one on top: only that one answers keys.
const openDialogs = [];

function isShown(overlay) {
  return overlay.isConnected && overlay.classList.contains('open');
}

function focusables(box) {
  return Array.from(box.querySelectorAll(FOCUSABLE)).filter((e) => e.getClientRects().length > 0
    && getComputedStyle(e).visibility !== 'hidden');
}

function onKey(event) {
  const top = openDialogs[openDialogs.length - 1];
  if (!top) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    top.close();
    return;
  }
  if (event.key !== 'Tab') return;
  const items = focusables(top.box);
  if (items.length === 0) {
    event.preventDefault();
    top.box.focus();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const inside = top.box.contains(document.activeElement);
  if (event.shiftKey && (!inside || document.activeElement === first || document.activeElement === top.box)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
    event.preventDefault();
    first.focus();
  }
}

// Focus that reaches the page behind the top dialog (a click, a script) comes back into it.
function onFocusIn(event) {
  const top = openDialogs[openDialogs.length - 1];
  if (top && !top.box.contains(event.target) && !top.overlay.contains(event.target)) top.focusFirst();
}

// The element last pressed with the pointer: a dialog opened from a table cell gives the focus
// back to that cell (made focusable for it), as a button would get it back.
let lastPressed = null;

function onPointerDown(event) {
  lastPressed = event.target instanceof Element ? event.target : null;
}

// The element the focus last moved away from straight to another element (none when it went to
// the page body): a page that moves the focus into its dialog as it shows it (before the dialog is
// seen here) opened it from there.
let lastLeft = null;

function onFocusOut(event) {
  lastLeft = event.target instanceof Element && event.relatedTarget instanceof Element ? event.target : null;
}

function openerOf(active) {
  if (active && active !== document.body && active !== document.documentElement) return active;
  if (!lastPressed || !lastPressed.isConnected) return null;
  const cell = lastPressed.closest('td, th, tr, li, span, div') || lastPressed;
  if (!cell.hasAttribute('tabindex')) cell.setAttribute('tabindex', '-1');
  return cell;
}

document.addEventListener('keydown', onKey, true);
document.addEventListener('focusin', onFocusIn, true);
document.addEventListener('pointerdown', onPointerDown, true);
document.addEventListener('focusout', onFocusOut, true);

// overlay: the element that takes the class `open` (the dialog box itself when there is no backdrop).
// close: the page's own close, run by Esc. Options: box (default: the overlay's first child
// element, or the overlay), label (used when the dialog has no heading), initial (the element to
// focus first; default: the first control that is not the title bar's close control).
export function bindDialog(overlay, close, options = {}) {
  if (!overlay || overlay.dataset.dialogBound) return null;
  overlay.dataset.dialogBound = '1';
  const box = options.box || overlay.firstElementChild || overlay;
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  if (!box.hasAttribute('tabindex')) box.setAttribute('tabindex', '-1');
  if (!box.hasAttribute('aria-labelledby') && !box.hasAttribute('aria-label')) {
    const heading = box.querySelector('h1, h2, h3, h4, [data-dialog-title]');
    if (heading) {
      if (!heading.id) heading.id = (overlay.id || 'dialog') + '-title';
      box.setAttribute('aria-labelledby', heading.id);
    } else {
      box.setAttribute('aria-label', options.label || 'Finestra');
    }
  }

  const entry = {
    overlay,
    box,
    opener: null,
    close: () => close(),
    focusFirst() {
      const items = focusables(box);
      const initial = typeof options.initial === 'function' ? options.initial() : options.initial;
      const closeControls = new Set(box.querySelectorAll('.modal-close, .cross, .recall-close, [data-dialog-close]'));
      const target = (initial && items.includes(initial) && initial)
        || items.find((e) => !closeControls.has(e) || e.textContent.trim().length > 1)
        || items[0] || box;
      target.focus();
    },
  };

  let shown = false;
  const update = () => {
    const now = isShown(overlay);
    if (now === shown) return;
    shown = now;
    if (now) {
      const active = document.activeElement;
      const leftFrom = lastLeft && lastLeft.isConnected && !overlay.contains(lastLeft) ? lastLeft : null;
      entry.opener = active && overlay.contains(active) ? (leftFrom || openerOf(null)) : openerOf(active);
      openDialogs.push(entry);
      entry.focusFirst();
    } else {
      const at = openDialogs.indexOf(entry);
      if (at >= 0) openDialogs.splice(at, 1);
      const opener = entry.opener;
      entry.opener = null;
      const focusLost = !document.activeElement || document.activeElement === document.body || overlay.contains(document.activeElement);
      if (opener && opener.isConnected && focusLost) opener.focus();
    }
  };
  new MutationObserver(update).observe(overlay, { attributes: true, attributeFilter: ['class'] });
  update();
  return entry;
}
