// The page scripts are modules that build their markup from elements and text: markup text
// enters the document only through the fragment loader, which inserts a page's own .html file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
const fragmentLoader = 'scripts/page-loader.js';
// Third-party code shipped as it comes from its package.
const vendored = new Set(['scripts/chart.js']);

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}

const scripts = walk(ui)
  .filter((f) => f.endsWith('.js'))
  .map((f) => relative(ui, f))
  .filter((f) => !vendored.has(f));

// Markup sinks: a text assigned to or inserted as HTML is parsed and may run what it carries.
const sinks = [/\.innerHTML\b/, /\.outerHTML\s*=/, /\binsertAdjacentHTML\b/, /\bdocument\.write(ln)?\s*\(/, /\bcreateContextualFragment\b/];

test('no markup text is put into the document outside the fragment loader', () => {
  assert.ok(scripts.includes(fragmentLoader));
  assert.ok(scripts.includes('pages/login/login.js'));
  const found = [];
  for (const file of scripts) {
    if (file === fragmentLoader) continue;
    readFileSync(join(ui, file), 'utf8').split('\n').forEach((line, i) => {
      for (const sink of sinks) if (sink.test(line)) found.push(`${file}:${i + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});

test('the fragment loader itself uses innerHTML once, for the fetched page fragment', () => {
  const lines = readFileSync(join(ui, fragmentLoader), 'utf8').split('\n').filter((l) => /innerHTML/.test(l) && !/^\s*\/\//.test(l));
  assert.equal(lines.length, 1);
  assert.match(lines[0], /getElementById\('app'\)\.innerHTML = missing \? '' : html;/);
});

test('the start page loads its code as one module; the page scripts are modules without globals', () => {
  const html = readFileSync(join(ui, 'index.html'), 'utf8');
  const tags = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
  assert.deepEqual(tags, ['<script type="module" src="/main.js">']);
  for (const file of scripts) {
    const text = readFileSync(join(ui, file), 'utf8');
    assert.doesNotMatch(text, /^\s*var\s/m, `${file} declares a plain global`);
    assert.doesNotMatch(text, /\bwindow\.[A-Za-z_$]+\s*=(?!=)/, `${file} assigns a global`);
  }
});
