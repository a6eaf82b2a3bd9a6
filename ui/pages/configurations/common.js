// Small helpers shared by the tabs of the configuration page.

export function show(element, visible, display = '') {
  if (element) element.style.display = visible ? display : 'none';
}
