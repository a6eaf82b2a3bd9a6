// What scrolls or spills sideways on the page as shown, as texts: the document itself, any box
// that scrolls (a tab, a table's frame) and any box whose content runs past its edge (a word or a
// date wider than its cell). Form fields scroll their own text and are left out. With
// `listsMayScroll`, a list that scrolls sideways inside its own frame is allowed. Run in the page: the
// file is one function expression, shared by the Chromium tours (tour_support.mjs) and the
// real-window tour (tests/gui), which call it with their argument.
(function sideways(listsMayScroll = false) {
  const name = (e) => e.tagName.toLowerCase() + (e.id ? `#${e.id}` : '')
    + (typeof e.className === 'string' && e.className.trim() ? `.${e.className.trim().split(/\s+/).join('.')}` : '');
  const out = [];
  for (const e of [document.documentElement, ...document.body.querySelectorAll('*')]) {
    if (e.closest('input, select, textarea, svg, canvas')) continue;
    if (e.clientWidth === 0 || e.scrollWidth <= e.clientWidth) continue;
    if (e.getClientRects().length === 0 || getComputedStyle(e).visibility === 'hidden') continue;
    if (listsMayScroll && e.matches('table, .table-frame') && ['auto', 'scroll'].includes(getComputedStyle(e).overflowX)) continue;
    out.push(`sideways: ${name(e)} holds ${e.scrollWidth} px in ${e.clientWidth} px`);
  }
  // A word or a date of a list broken across two lines ("Fornit" / "ore") although its cell is
  // wide enough for it whole.
  const measure = document.createElement('canvas').getContext('2d');
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const cell = n.parentElement?.closest('th, td');
    if (!cell || cell.getClientRects().length === 0) continue;
    const style = getComputedStyle(cell);
    const room = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    measure.font = getComputedStyle(n.parentElement).font;
    for (const m of n.textContent.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(n, m.index);
      range.setEnd(n, m.index + m[0].length);
      const tops = new Set(Array.from(range.getClientRects()).filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (tops.size > 1 && measure.measureText(m[0]).width < room) {
        out.push(`broken word: "${m[0]}" in ${name(cell)} (${Math.round(room)} px)`);
      }
    }
  }
  return out;
})
