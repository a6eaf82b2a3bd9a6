// Every page tells the user through scripts/notify.js: no other module reaches the banner or the
// window's question and message boxes, and none defines a shortcut of its own for them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../../ui/', import.meta.url));

function modules(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return modules(p);
    return p.endsWith('.js') && !p.endsWith('chart.js') ? [p] : [];
  });
}

const sources = modules(ui).map((p) => [relative(ui, p), readFileSync(p, 'utf8')]);

test('only scripts/notify.js reaches the banner and the dialog boxes', () => {
  const reaches = [
    /getElementById\(\s*['"]message['"]\s*\)/,
    /querySelector\(\s*['"]#message['"]\s*\)/,
    /\.dialog\s*\.\s*(ask|message|confirm)\s*\(/,
    /\bloadMessage\b/,
  ];
  const found = sources.filter(([name, text]) => name !== 'scripts/notify.js' && reaches.some((r) => r.test(text)))
    .map(([name]) => name);
  assert.deepEqual(found, []);
});

test('no module defines its own message or question shortcut', () => {
  const shortcut = /^\s*(export\s+)?((async\s+)?function\s+|const\s+|let\s+)(red|green|orange|ask|alertBox|failed|refuse|showError|showMessage)\b/m;
  const found = sources.filter(([, text]) => shortcut.test(text)).map(([name]) => name);
  assert.deepEqual(found, []);
});
