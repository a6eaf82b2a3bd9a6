// Small helpers shared by the tabs of the configuration page.
import { field_alert } from '../../scripts/utils.js';
import { message } from '../../scripts/message.js';

// Length in characters (not UTF-16 units).
export function textLength(text) {
  return Array.from(String(text)).length;
}

// The window shell's question dialog; resolves true for yes.
export async function ask(text, title, options = {}) {
  return window.mirelva.dialog.ask(text, { title, kind: 'warning', ...options });
}

// Red banner, the field marked and focused.
export function refuse(field, text) {
  if (field) {
    field_alert(field);
    field.focus();
  }
  message.loadMessage(text, message.bkRed);
}

export function show(element, visible, display = '') {
  if (element) element.style.display = visible ? display : 'none';
}
