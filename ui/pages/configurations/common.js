// Small helpers shared by the tabs of the configuration page.

// Length in characters (not UTF-16 units).
export function textLength(text) {
  return Array.from(String(text)).length;
}

export function show(element, visible, display = '') {
  if (element) element.style.display = visible ? display : 'none';
}
