// What a typed date means to the date fields of the pages (ui/scripts/date-fields.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseDate, showDate } from '../../ui/scripts/date-fields.js';

test('a typed date: day first, with or without separators; anything else is no date', () => {
  const cases = [
    // typed, value ('' nothing typed, null not a date)
    ['18/12/2026', '2026-12-18'],
    ['18122026', '2026-12-18'],
    ['1/2/2026', '2026-02-01'],
    [' 01.02.2026 ', '2026-02-01'],
    ['01-02-2026', '2026-02-01'],
    ['2026-02-01', '2026-02-01'], // the stored form, as a script or a paste gives it
    ['29/02/2024', '2024-02-29'],
    ['', ''],
    ['   ', ''],
    ['29/02/2026', null], // no 29 February in 2026
    ['31/04/2026', null],
    ['00/01/2026', null],
    ['18/13/2026', null],
    ['18/12/26', null], // a year of two digits is not guessed
    ['1812202', null],
    ['18/12', null],
    ['domani', null],
  ];
  for (const [typed, value] of cases) assert.equal(parseDate(typed), value, JSON.stringify(typed));
});

test('a stored date is shown dd/mm/yyyy; no date shows nothing', () => {
  assert.equal(showDate('2026-12-18'), '18/12/2026');
  assert.equal(showDate(''), '');
  assert.equal(showDate(null), '');
  assert.equal(showDate('18/12/2026'), '');
});
