// The CSV reader and writer of ui/scripts/csv.js, imported as the page modules import it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as ctx from '../../ui/scripts/csv.js';

const plain = (v) => JSON.parse(JSON.stringify(v));

test('parseCsv reads quoted fields with separators, quotes and line breaks', () => {
  const text =
    '\uFEFFlegal_name,"vat_number",city,notes\r\n' +
    '"Rossi, Bianchi & C.", IT01234567897 ,Bologna,"detto ""il forno"""\r\n' +
    '"Verdi\nsrl",IT11111111111,,\n' +
    '\n' +
    'Neri,IT22222222222\n';
  const out = ctx.parseCsv(text);
  assert.deepEqual(plain(out.fields), ['legal_name', 'vat_number', 'city', 'notes']);
  assert.deepEqual(plain(out.rows), [
    { legal_name: 'Rossi, Bianchi & C.', vat_number: 'IT01234567897', city: 'Bologna', notes: 'detto "il forno"' },
    { legal_name: 'Verdi\nsrl', vat_number: 'IT11111111111', city: null, notes: null },
    { legal_name: 'Neri', vat_number: 'IT22222222222', city: null, notes: null },
  ]);
  assert.deepEqual(plain(out.lines), [2, 3, 6]);
  assert.deepEqual(plain(ctx.parseCsv('')), { fields: [], rows: [], lines: [] });
  assert.deepEqual(plain(ctx.parseCsv('a,b\n').rows), []);
});

test('parseCsv refuses a malformed record and names its line', () => {
  const cases = [
    ['a,b\n1,2\n3,"x\n4,5\n', 3, /virgolette non chiuse/],
    ['a,b\n1,2\nx"y,3\n', 3, /virgolette in un campo/],
    ['a,b\n1,2\n"x"y,3\n', 3, /dopo la chiusura/],
    ['a,b\n"1\n1",2\n3,4,5\n', 4, /3 valori, ma l'intestazione ha 2 colonne/],
  ];
  for (const [text, line, message] of cases) {
    assert.throws(
      () => ctx.parseCsv(text),
      (e) => e instanceof ctx.CsvError && e.line === line && message.test(e.message) && e.message.startsWith(`Riga ${line}: `),
      text,
    );
  }
});

test('toCsv quotes where needed and neutralises formula cells', () => {
  const rows = [
    { name: 'Rossi, Bianchi', note: 'detto "forno"', temp: -18, vat: null },
    { name: '=HYPERLINK("http://x")', note: '+39 051', temp: 4.5, vat: '@SUM(A1)' },
    { name: '-2+3', note: 'riga\nnuova', temp: 0, vat: undefined },
  ];
  assert.equal(
    ctx.toCsv(['name', 'note', 'temp', 'vat'], rows),
    'name,note,temp,vat\n' +
      '"Rossi, Bianchi","detto ""forno""",-18,\n' +
      '"\'=HYPERLINK(""http://x"")",\'+39 051,4.5,\'@SUM(A1)\n' +
      '\'-2+3,"riga\nnuova",0,\n',
  );
  // What the writer writes, the reader reads back (apostrophes stay: they are part of the cell).
  const back = ctx.parseCsv(ctx.toCsv(['name', 'note'], rows));
  assert.equal(back.rows[0].name, 'Rossi, Bianchi');
  assert.equal(back.rows[2].note, 'riga\nnuova');
});
