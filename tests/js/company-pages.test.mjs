// The pieces of the supplier and customer pages that need no browser: the search over the
// list's texts read once, and the mail links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyFilter, mailHref } from '../../ui/scripts/company-pages.js';

test('the search shows the blocks whose text holds the query, touching only rows that change', () => {
  const writes = [];
  const row = (name) => {
    let display = '';
    return { style: { get display() { return display; }, set display(v) { writes.push(name); display = v; } } };
  };
  const blocks = [
    { rows: [row('a1'), row('a2')], text: 'lotto a mele pere', shown: true },
    { rows: [row('b')], text: 'lotto b uva', shown: true },
    { rows: [row('c')], text: 'arance', shown: true },
  ];
  const shown = () => blocks.flatMap((b) => b.rows.map((r) => r.style.display !== 'none'));
  const cases = [
    ['PERE', [true, true, false, false], ['b', 'c']],
    ['lotto', [true, true, true, false], ['b']],
    ['', [true, true, true, true], ['c']],
    ['nessuno', [false, false, false, false], ['a1', 'a2', 'b', 'c']],
  ];
  for (const [query, expected, touched] of cases) {
    writes.length = 0;
    applyFilter(blocks, query);
    assert.deepEqual(shown(), expected, query);
    assert.deepEqual(writes, touched, query);
  }
});

test('mail links encode the address, keeping the "@"', () => {
  const cases = [
    ['info@caseificio.it', 'mailto:info@caseificio.it'],
    ['a b@c.it', 'mailto:a%20b@c.it'],
    ['x@y.it?cc=boss@y.it&subject=hi', 'mailto:x@y.it%3Fcc%3Dboss@y.it%26subject%3Dhi'],
    ['"><img src=x>@e.it', 'mailto:%22%3E%3Cimg%20src%3Dx%3E@e.it'],
    ['mario.rossi+ordini@pec.it', 'mailto:mario.rossi%2Bordini@pec.it'],
  ];
  for (const [address, href] of cases) assert.equal(mailHref(address), href, address);
});
