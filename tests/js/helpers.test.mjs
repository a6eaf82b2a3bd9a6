// The shared helpers of the pages that need no browser (scripts/vat.js, format.js, dom.js and
// i18n.js), imported as the page modules import them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as vat from '../../ui/scripts/vat.js';
import * as format from '../../ui/scripts/format.js';
import * as dom from '../../ui/scripts/dom.js';
import * as i18n from '../../ui/scripts/i18n.js';

const u = { ...vat, ...format, ...dom, ...i18n };

test('isValidVatNumber: country rules, clean-up and refusals', () => {
  const cases = [
    // Italy
    ['IT00743110157', true],
    ['it 007.431-10157', true], // lower case, blanks, dots and dashes are removed
    ['IT00743110158', false], // last check digit changed by one
    ['IT0074311015', false], // ten digits
    ['IT12345678903', true],
    // Germany
    ['DE136695976', true],
    ['DE136695977', false],
    ['DE13669597', false],
    // France: key = (12 + 3 * (SIREN mod 97)) mod 97
    ['FR40303265045', true],
    ['FR41303265045', false],
    ['FRA0303265045', false], // a key with a letter never matches
    ['FR4030326504A', false], // SIREN must be digits
    // Spain: NIF, NIE, CIF
    ['ES12345678Z', true],
    ['es12345678z', true],
    ['ES12345678A', false],
    ['ESX1234567L', true],
    ['ESY1234567X', true],
    ['ESX1234567A', false],
    ['ESB58378431', true], // any other first letter: digit accepted
    ['ESQ2826000H', true], // P Q S K W: the letter
    ['ESQ28260008', false],
    ['ESA58818501', true], // A B E H: the digit
    ['ESA5881850A', false],
    ['ESI1234567A', false], // I is no CIF letter
    // United Kingdom (GB and EN give the same result)
    ['GB980780684', true],
    ['EN980780684', true],
    ['GB980780685', false],
    ['EN980780685', false],
    ['GB980780684001', true], // branch digits
    ['GB98078068400', false],
    // anything else
    ['US123456789', false],
    ['', false],
    [null, false],
    [12345678901, false],
  ];
  for (const [vat, expected] of cases) {
    assert.equal(u.isValidVatNumber(vat), expected, `isValidVatNumber(${JSON.stringify(vat)})`);
  }
});

test('fieldNumber with two decimals kept: comma, no grouping', () => {
  const cases = [
    ['', ''],
    [null, ''],
    [undefined, ''],
    [0, '0,00'],
    [3, '3,00'],
    [1234567.891, '1234567,89'],
    [-2.5, '-2,50'],
    ['12.345', '12,35'],
    ['abc', 'abc'],
  ];
  for (const [value, expected] of cases) {
    assert.equal(u.fieldNumber(value, 2, 2), expected, `fieldNumber(${JSON.stringify(value)}, 2, 2)`);
  }
});

test('today in the field forms and the stamped codes', () => {
  assert.match(u.todayYMD(), /^\d{4}-\d{2}-\d{2}$/);
  assert.match(u.nowYMDHM(), /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/);
  assert.equal(u.nowYMDHM().slice(0, 10), u.todayYMD());
  assert.match(u.stamp('QC-'), /^QC-\d{14}$/);
  assert.equal(u.stamp('P').slice(1, 9), u.todayYMD().replace(/-/g, ''));
  assert.deepEqual([u.pad2(5), u.pad2(0), u.pad2(10), u.pad2('7')], ['05', '00', '10', '07']);
});

test('text helpers: capitalizeFirstLetters, digitsOf, textLength', () => {
  const caps = [
    ['mario rossi', 'Mario Rossi'],
    ['via  roma\tnord', 'Via  Roma\tNord'],
    ["l'aquila è bella", "L'aquila è Bella"],
    ['àlfa beta', 'àlfa Beta'], // only ASCII a-z
    ['', ''],
  ];
  for (const [input, expected] of caps) assert.equal(u.capitalizeFirstLetters(input), expected);
  assert.equal(u.digitsOf('IT 012-345.67a8'), '012345678');
  assert.equal(u.digitsOf('abc'), '');
  // Characters, not UTF-16 units: a name of emoji is as long as it looks.
  assert.deepEqual(['', 'abc', 'è👍', '👍👍👍', 12].map(u.textLength), [0, 3, 2, 3, 2]);
});

test('onlyNumberKey admits digits and control keys only', () => {
  const cases = [
    [{ which: 48 }, true],
    [{ which: 57 }, true],
    [{ which: 8 }, true], // backspace
    [{ which: 31 }, true],
    [{ which: 46 }, false], // "."
    [{ which: 65 }, false],
    [{ which: 0, keyCode: 50 }, true], // keyCode when which is 0
    [{ which: 0, keyCode: 97 }, false],
  ];
  for (const [event, expected] of cases) assert.equal(u.onlyNumberKey(event), expected, JSON.stringify(event));
});

test('removeDotFromNumberField rewrites what is typed or pasted', () => {
  const cases = [
    ['12.5', '12,5'],
    ['1.5', '1,5'],
    ['1,2,3', '1,23'],
    ['-1-2', '-12'],
    ['a-1.2.3', '-1,23'],
    ['5-3', '53'],
    ['abc', ''],
    ['--', '-'],
  ];
  for (const [typed, expected] of cases) {
    let onInput = null;
    const field = { value: '', style: {}, addEventListener: (type, fn) => { if (type === 'input') onInput = fn; } };
    u.removeDotFromNumberField(field);
    assert.equal(field.style.textAlign, 'right');
    field.value = typed;
    onInput();
    assert.equal(field.value, expected, `typing ${typed}`);
  }
});

test('filterTable shows and hides rows, rowspan blocks together', () => {
  // A minimal table: rows with cells; a row's text is its cells' text.
  const row = (texts, rowspan) => {
    const cells = texts.map((text, i) => ({
      text,
      hasAttribute: (n) => n === 'rowspan' && i === 0 && rowspan !== undefined,
      getAttribute: (n) => (n === 'rowspan' ? rowspan : null),
    }));
    return { cells, style: { display: '' }, get textContent() { return texts.join(''); } };
  };
  const rows = [
    row(['Lotto A', 'Mele'], '3'),
    row(['Pere']),
    row(['Kiwi']),
    row(['Lotto B', 'Uva']),
    row(['Lotto C', 'Fichi'], 'x'), // not a number: a block of one row
    row(['Lotto D', 'Noci'], '9'), // cut at the last row
    row(['Arance']),
  ];
  const input = { value: '' };
  const body = { getElementsByTagName: () => rows };
  const doc = { getElementById: (id) => (id === 'f' ? input : id === 'b' ? body : null) };
  globalThis.document = doc;
  const shown = () => rows.map((r) => r.style.display !== 'none');

  input.value = 'KIWI';
  u.filterTable('f', 'b');
  assert.deepEqual(shown(), [true, true, true, false, false, false, false]);

  input.value = 'uva';
  u.filterTable('f', 'b');
  assert.deepEqual(shown(), [false, false, false, true, false, false, false]);

  input.value = 'arance';
  u.filterTable('f', 'b');
  assert.deepEqual(shown(), [false, false, false, false, false, true, true]);

  input.value = '';
  u.filterTable('f', 'b');
  assert.deepEqual(shown(), [true, true, true, true, true, true, true]);
});

test('errorText: the text a page shows for a failed call', () => {
  const cases = [
    ['Lotto non trovato', 'Lotto non trovato'], // the core's Italian message as it comes
    [{ message: 'Quantità non valida' }, 'Quantità non valida'], // the object form of an error answer
    [new Error('rete assente'), 'rete assente'],
    [{ message: 42 }, '[object Object]'], // a message that is no text is not shown as one
    [null, 'null'],
    [undefined, 'undefined'],
    [404, '404'],
  ];
  for (const [value, expected] of cases) assert.equal(u.errorText(value), expected, String(value));
});
