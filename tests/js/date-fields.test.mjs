// What a typed date means to the date fields of the pages (ui/scripts/date-fields.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseDate, parseDateTime, showDate, showDateTime } from '../../ui/scripts/date-fields.js';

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

test('a typed date and time: the date as above, then hh:mm; anything else is no date and time', () => {
  const cases = [
    // typed, value ('' nothing typed, null not a date and time)
    ['18/12/2026 08:36', '2026-12-18T08:36'],
    ['18/12/2026 8.36', '2026-12-18T08:36'],
    ['18/12/2026, 08:36', '2026-12-18T08:36'],
    [' 18122026 23:59 ', '2026-12-18T23:59'],
    ['181220260836', '2026-12-18T08:36'],
    ['2026-12-18T08:36', '2026-12-18T08:36'], // the value form, as a script gives it
    ['2026-12-18 08:36:15', '2026-12-18T08:36'], // a stored time, its seconds dropped
    ['29/02/2024 00:00', '2024-02-29T00:00'],
    ['', ''],
    ['18/12/2026', null], // no time
    ['18/12/2026 24:00', null],
    ['18/12/2026 08:60', null],
    ['18/12/2026 08:6', null],
    ['29/02/2026 08:36', null],
    ['18/12/26 08:36', null],
    ['18122026083', null],
    ['08:36', null],
    ['oggi 08:36', null],
  ];
  for (const [typed, value] of cases) assert.equal(parseDateTime(typed), value, JSON.stringify(typed));
});

test('a stored date and time is shown dd/mm/yyyy hh:mm; no date and time shows nothing', () => {
  assert.equal(showDateTime('2026-12-18T08:36'), '18/12/2026 08:36');
  assert.equal(showDateTime('2026-12-18'), '');
  assert.equal(showDateTime(''), '');
  assert.equal(showDateTime(undefined), '');
});
