// Every translation key that the pages use has a text in each shipped language, so that no page
// ever shows a raw key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../', import.meta.url));
const localesDir = join(root, 'resources/locales');

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}

function usedKeys() {
  const keys = new Map();
  for (const file of walk(join(root, 'ui'))) {
    if (file.endsWith('chart.js')) continue;
    const rel = file.slice(root.length);
    if (!/\.(html|js)$/.test(file)) continue;
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/data-i18n\s*=\s*"([^"]+)"/g)) keys.set(m[1], rel);
    // Elements built by the page modules: `dataset: { i18n: 'key' }` or a table of { i18n: 'key', ... }.
    for (const m of text.matchAll(/(?<![\w.-])i18n\s*:\s*'([^']+)'/g)) keys.set(m[1], rel);
    for (const m of text.matchAll(/(?<![\w.])t\(\s*'([^']+)'/g)) keys.set(m[1], rel);
    for (const m of text.matchAll(/(?<![\w.])t\(\s*"([^"]+)"/g)) keys.set(m[1], rel);
  }
  return keys;
}

const locales = Object.fromEntries(
  readdirSync(localesDir)
    .filter((f) => f.endsWith('.json'))
    .map((f) => [f.slice(0, -5), JSON.parse(readFileSync(join(localesDir, f), 'utf8'))]),
);

test('Italian and English are shipped as flat objects of texts', () => {
  assert.ok(locales.it && locales.en, 'it.json and en.json');
  for (const [locale, texts] of Object.entries(locales)) {
    assert.equal(typeof texts, 'object');
    assert.ok(!Array.isArray(texts), locale);
    for (const [key, value] of Object.entries(texts)) {
      assert.equal(typeof value, 'string', `${locale}: ${key}`);
      assert.notEqual(value.trim(), '', `${locale}: ${key} is empty`);
    }
  }
});

test('every key used by the pages has a text in every language', () => {
  const keys = usedKeys();
  assert.ok(keys.size > 0);
  for (const [locale, texts] of Object.entries(locales)) {
    for (const [key, file] of keys) {
      assert.ok(Object.hasOwn(texts, key), `${locale}.json lacks "${key}" (used in ${file})`);
    }
  }
});

test('the languages hold the same keys with the same placeholders', () => {
  const placeholders = (s) => [...s.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();
  const it = locales.it;
  for (const [locale, texts] of Object.entries(locales)) {
    assert.deepEqual(Object.keys(texts).sort(), Object.keys(it).sort(), `${locale} vs it`);
    for (const key of Object.keys(it)) {
      assert.deepEqual(placeholders(texts[key]), placeholders(it[key]), `${locale}: ${key}`);
    }
  }
});

// A key written twice parses without a word (the last text wins): two pages adding the same key
// would silently disagree.
test('each key is written once in each language file', () => {
  for (const file of readdirSync(localesDir).filter((f) => f.endsWith('.json'))) {
    const seen = new Set();
    const twice = [];
    for (const m of readFileSync(join(localesDir, file), 'utf8').matchAll(/^\s*"((?:[^"\\]|\\.)*)"\s*:/gm)) {
      if (seen.has(m[1])) twice.push(m[1]);
      seen.add(m[1]);
    }
    assert.deepEqual(twice, [], file);
  }
});
