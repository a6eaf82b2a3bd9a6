// CSV files of the import and export buttons: `parseCsv`, `toCsv` and `CsvError` are exported.
//
// Reading follows RFC 4180: fields separated by commas, records by CRLF or LF, a field in
// double quotes may hold commas, line breaks and doubled quotes (""). The first record names the
// fields. A malformed record stops the whole reading with a CsvError that names its line, so a
// file is imported whole or not at all.
//
// Writing quotes a text that holds a comma, a double quote or a line break (inner quotes
// doubled), and puts an apostrophe before a text that begins with =, +, -, @, a tab or a
// carriage return, so that a spreadsheet never runs a cell as a formula.

export class CsvError extends Error {
  constructor(line, message) {
    super(`Riga ${line}: ${message}`);
    this.name = 'CsvError';
    this.line = line;
  }
}

// Splits the text into records of raw fields: [{ line, fields: [{ text, quoted }] }].
function csvRecords(text) {
  const src = String(text ?? '').replace(/^\uFEFF/, '');
  const records = [];
  let fields = [];
  let field = '';
  let quoted = false;
  let inQuotes = false;
  let afterQuote = false;
  let line = 1;
  let recordLine = 1;
  let quoteLine = 1;
  const endField = () => {
    fields.push({ text: field, quoted });
    field = '';
    quoted = false;
    afterQuote = false;
  };
  const endRecord = () => {
    endField();
    records.push({ line: recordLine, fields });
    fields = [];
  };
  for (let i = 0; i < src.length; i++) {
    const c = src[i];
    if (inQuotes) {
      if (c === '"') {
        if (src[i + 1] === '"') {
          field += '"';
          i++;
        } else {
          inQuotes = false;
          afterQuote = true;
        }
      } else {
        if (c === '\n') line++;
        field += c;
      }
      continue;
    }
    if (c === ',') {
      endField();
    } else if (c === '\r' && src[i + 1] === '\n') {
      // CRLF: handled by the LF that follows
    } else if (c === '\n') {
      endRecord();
      line++;
      recordLine = line;
    } else if (c === '"') {
      if (afterQuote || field.trim() !== '') {
        throw new CsvError(line, 'virgolette in un campo non racchiuso tra virgolette');
      }
      field = '';
      quoted = true;
      inQuotes = true;
      quoteLine = line;
    } else if (afterQuote) {
      if (c !== ' ' && c !== '\t') throw new CsvError(line, 'testo dopo la chiusura delle virgolette');
    } else {
      field += c;
    }
  }
  if (inQuotes) throw new CsvError(quoteLine, 'virgolette non chiuse');
  if (field !== '' || quoted || fields.length > 0) endRecord();
  // Records that are entirely blank (an empty line, the line feed at the end) are not data.
  return records.filter((r) => !(r.fields.length === 1 && !r.fields[0].quoted && r.fields[0].text.trim() === ''));
}

// Reads a CSV text: { fields: [names], rows: [{ name: text | null }], lines: [line of each row] }.
// Unquoted values are trimmed; an empty or missing value is null; a record with more values than
// the header names is refused with its line.
export function parseCsv(text) {
  const records = csvRecords(text);
  if (records.length === 0) return { fields: [], rows: [], lines: [] };
  const fields = records[0].fields.map((f) => (f.quoted ? f.text : f.text.trim()));
  const rows = [];
  const lines = [];
  for (const record of records.slice(1)) {
    if (record.fields.length > fields.length) {
      throw new CsvError(
        record.line,
        `${record.fields.length} valori, ma l'intestazione ha ${fields.length} colonne`,
      );
    }
    const row = {};
    fields.forEach((name, i) => {
      const f = record.fields[i];
      const value = f === undefined ? '' : f.quoted ? f.text : f.text.trim();
      row[name] = value === '' ? null : value;
    });
    rows.push(row);
    lines.push(record.line);
  }
  return { fields, rows, lines };
}

// One cell of a CSV file.
function csvCell(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  let text = typeof value === 'object' ? JSON.stringify(value) : String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  if (/[",\r\n]/.test(text)) text = '"' + text.replace(/"/g, '""') + '"';
  return text;
}

// A CSV text: the header line, then one line per row, each ended by a line feed.
export function toCsv(columns, rows) {
  const lines = [columns.map(csvCell).join(',')];
  for (const row of rows) lines.push(columns.map((c) => csvCell(row == null ? null : row[c])).join(','));
  return lines.join('\n') + '\n';
}
