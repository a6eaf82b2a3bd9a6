// Empty date fields look empty. Some engines draw an empty date or date-time field with today's
// date in a dimmer colour, which reads as a value the field does not hold. Every date and
// date-time input carries data-empty while its value is empty; the stylesheet then hides the
// engine's drawn parts and shows the expected format instead (common.css).

const DATE_TYPES = new Set(['date', 'datetime-local']);

function isDateField(node) {
  return node instanceof HTMLInputElement && DATE_TYPES.has(node.type);
}

export function markDateField(input) {
  if (!isDateField(input)) return;
  const empty = input.value === '';
  if (empty !== input.hasAttribute('data-empty')) input.toggleAttribute('data-empty', empty);
}

function markAll(root) {
  if (root instanceof HTMLInputElement) markDateField(root);
  else if (root && root.querySelectorAll) for (const input of root.querySelectorAll('input[type="date"], input[type="datetime-local"]')) markDateField(input);
}

let installed = false;

export function installDateFields() {
  if (installed) return;
  installed = true;
  // Values set by scripts fire no event: follow the value property itself.
  const descriptor = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  if (descriptor && descriptor.set && descriptor.configurable) {
    Object.defineProperty(HTMLInputElement.prototype, 'value', {
      configurable: true,
      enumerable: descriptor.enumerable,
      get() { return descriptor.get.call(this); },
      set(v) {
        descriptor.set.call(this, v);
        if (DATE_TYPES.has(this.type)) markDateField(this);
      },
    });
  }
  for (const type of ['input', 'change', 'blur', 'focus']) {
    document.addEventListener(type, (e) => markDateField(e.target), true);
  }
  // A form reset changes the values after its event.
  document.addEventListener('reset', (e) => setTimeout(() => markAll(e.target), 0), true);
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') markDateField(r.target);
      else for (const n of r.addedNodes) markAll(n);
    }
  }).observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['value', 'type'] });
  markAll(document);
}
