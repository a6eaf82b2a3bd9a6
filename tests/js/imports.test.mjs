// The modules of ui/ import one another without a circle: a module that is reached again
// through its own imports runs before what it imports has run, and a page split into modules
// keeps its shared state in one module that the others import.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { join, relative, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
const vendored = new Set(['scripts/chart.js']);

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}

// The static imports of a module's source (import ... from '...', export ... from '...',
// import '...'), as paths relative to ui/; dynamic import() is left out: it runs later.
export function staticImports(source, file) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const specs = [
    ...code.matchAll(/^\s*(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/gm),
    ...code.matchAll(/^\s*import\s*['"]([^'"]+)['"]/gm),
  ].map((m) => m[1]);
  return specs.filter((s) => s.startsWith('.'))
    .map((s) => relative(ui, resolve(dirname(join(ui, file)), s)));
}

// Every circle in the graph, each once, as the list of modules along it.
export function circles(graph) {
  const found = new Map();
  const state = new Map();
  const path = [];
  function visit(node) {
    state.set(node, 'open');
    path.push(node);
    for (const next of graph.get(node) || []) {
      if (state.get(next) === 'open') {
        const loop = path.slice(path.indexOf(next));
        const key = [...loop].sort().join(' ');
        if (!found.has(key)) found.set(key, [...loop, next].join(' -> '));
      } else if (!state.has(next)) {
        visit(next);
      }
    }
    path.pop();
    state.set(node, 'done');
  }
  for (const node of graph.keys()) if (!state.has(node)) visit(node);
  return [...found.values()];
}

test('the circle finder names a circle and passes a tree', () => {
  const cases = [
    { graph: { a: ['b'], b: ['c'], c: [] }, want: [] },
    { graph: { a: ['b'], b: ['a'] }, want: ['a -> b -> a'] },
    { graph: { a: ['b'], b: ['c'], c: ['a'], d: ['a'] }, want: ['a -> b -> c -> a'] },
    { graph: { a: ['a'] }, want: ['a -> a'] },
    { graph: { a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, want: [] },
  ];
  for (const { graph, want } of cases) {
    assert.deepEqual(circles(new Map(Object.entries(graph))), want, JSON.stringify(graph));
  }
});

test('the import reader finds static imports over several lines and leaves dynamic ones out', () => {
  const source = [
    "import { a,",
    "  b } from './x.js';",
    "import * as y from '../y.js';",
    "export { z } from './z.js';",
    "import './side.js';",
    "import { w } from 'node:fs';",
    "// import { no } from './commented.js';",
    "const later = await import('./dynamic.js');",
  ].join('\n');
  assert.deepEqual(staticImports(source, 'pages/p/p.js').sort(),
    ['pages/p/side.js', 'pages/p/x.js', 'pages/p/z.js', 'pages/y.js']);
});

test('no module of ui/ reaches itself through its imports', () => {
  const files = walk(ui).filter((f) => f.endsWith('.js')).map((f) => relative(ui, f))
    .filter((f) => !vendored.has(f));
  assert.ok(files.includes('pages/lots-in/lots-in.js'));
  const graph = new Map();
  const missing = [];
  for (const file of files) {
    const imports = staticImports(readFileSync(join(ui, file), 'utf8'), file);
    for (const target of imports) if (!existsSync(join(ui, target))) missing.push(`${file} -> ${target}`);
    graph.set(file, imports);
  }
  assert.deepEqual(missing, [], 'imports of files that are not there');
  assert.deepEqual(circles(graph), []);
});
