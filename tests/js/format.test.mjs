// The display forms of dates and numbers that every page takes from ui/scripts/format.js.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as f from '../../ui/scripts/format.js';

test('dates and times: dd/mm/yyyy and HH:MM from every stored form', () => {
  const cases = [
    // value, fmtDate, fmtDateTime, fmtTime
    ['2026-03-02', '02/03/2026', '02/03/2026', ''],
    ['2026-03-02 14:05:09', '02/03/2026', '02/03/2026 14:05', '14:05'],
    ['2026-12-31T23:59', '31/12/2026', '31/12/2026 23:59', '23:59'],
    ['2026-01-05T08:00:00.123Z', '05/01/2026', '05/01/2026 08:00', '08:00'], // parts as written, no zone shift
    [new Date(2026, 2, 6, 7, 3), '06/03/2026', '06/03/2026 07:03', '07:03'],
    [null, '', '', ''],
    [undefined, '', '', ''],
    ['', '', '', ''],
    ['2026-13-01', '2026-13-01', '2026-13-01', '2026-13-01'], // no month 13: the text as it is
    ['domani', 'domani', 'domani', 'domani'],
  ];
  for (const [value, date, dateTime, time] of cases) {
    assert.equal(f.fmtDate(value), date, `fmtDate(${value})`);
    assert.equal(f.fmtDateTime(value), dateTime, `fmtDateTime(${value})`);
    assert.equal(f.fmtTime(value), time, `fmtTime(${value})`);
  }
  assert.equal(f.fmtTime('7:30:00'), '07:30');
  assert.equal(f.fmtLongDate(new Date(2026, 2, 2)), 'lunedì 02/03/2026');
  assert.equal(f.fmtMonth('2026-01'), 'gen 2026');
  assert.equal(f.fmtMonth('2026-12'), 'dic 2026');
  assert.equal(f.fmtMonth('2026'), '2026');
});

test('numbers: decimal comma, thousands dot, units, money and temperatures', () => {
  const cases = [
    // [function, value, extra, expected]
    [f.fmtNumber, 1234.5, undefined, '1.234,50'],
    [f.fmtNumber, 0.005, undefined, '0,01'], // rounded to two decimals
    [f.fmtNumber, 2.5, { min: 0, max: 1 }, '2,5'],
    [f.fmtNumber, -0.001, undefined, '0,00'], // no "-0"
    [f.fmtNumber, '9.5', undefined, '9,50'], // a number sent as text
    [f.fmtNumber, 'abc', undefined, 'abc'],
    [f.fmtNumber, '', undefined, ''],
    [f.fmtQty, 9.5, 'kg', '9,50 kg'],
    [f.fmtQty, 1250, 'g', '1.250,00 g'],
    [f.fmtQty, 0.125, 'l', '0,13 l'],
    [f.fmtQty, 3, null, '3,00'],
    [f.fmtQty, null, 'kg', ''],
    [f.fmtMoney, 1234.5, undefined, '1.234,50 €'],
    [f.fmtMoney, 1234567, undefined, '1.234.567,00 €'],
    [f.fmtMoney, -12.3, undefined, '-12,30 €'],
    [f.fmtMoney, undefined, undefined, ''],
    [f.fmtTemp, 3.5, undefined, '3,5 °C'],
    [f.fmtTemp, -18, undefined, '-18 °C'],
    [f.fmtTemp, 4.04, undefined, '4 °C'],
    [f.fmtTemp, 0, undefined, '0 °C'],
    [f.fieldNumber, 1234.5, undefined, '1234,5'], // a field's text: no thousands dot
    [f.fmtWithdrawn, 'Richiamo RCL-1 applicato a 4 lotti. Stock rimosso: 7.5 unità.', undefined,
      'Richiamo RCL-1 applicato a 4 lotti. Stock rimosso: 7,50 unità.'],
    [f.fmtWithdrawn, 'Richiamo RCL-1 applicato: 4 lotti coinvolti. Stock rimosso: 1234 unità.', undefined,
      'Richiamo RCL-1 applicato: 4 lotti coinvolti. Stock rimosso: 1.234,00 unità.'],
    [f.fmtWithdrawn, 'Richiamo RCL-1 applicato a 2 lotti.', undefined, 'Richiamo RCL-1 applicato a 2 lotti.'],
  ];
  for (const [fn, value, extra, expected] of cases) {
    assert.equal(fn(value, extra), expected, `${fn.name}(${value}, ${extra})`);
  }
});
