// The check of a company's VAT number, shared by the supplier and customer forms and the
// company's own data: `import { isValidVatNumber } from '../../scripts/vat.js'`.

// VAT numbers of Germany, Italy, France, Spain (NIF, NIE, CIF) and the United Kingdom.
export function isValidVatNumber(vat) {
  if (typeof vat !== 'string') return false;
  const clean = vat.toUpperCase().replace(/[\s.-]/g, '');
  const country = clean.slice(0, 2);
  const body = clean.slice(2);
  const digits = (s) => Array.from(s, (c) => c.charCodeAt(0) - 48);

  switch (country) {
    case 'DE': {
      if (!/^\d{9}$/.test(body)) return false;
      const d = digits(body);
      let p = 10;
      for (let i = 0; i < 8; i++) {
        let s = (d[i] + p) % 10;
        if (s === 0) s = 10;
        p = (2 * s) % 11;
      }
      let c = 11 - p;
      if (c === 10 || c === 11) c = 0;
      return c === d[8];
    }
    case 'IT': {
      if (!/^\d{11}$/.test(body)) return false;
      const d = digits(body);
      let sum = 0;
      for (let i = 0; i < 10; i++) {
        if (i % 2 === 0) {
          sum += d[i];
        } else {
          let x = 2 * d[i];
          if (x > 9) x -= 9;
          sum += x;
        }
      }
      return (10 - (sum % 10)) % 10 === d[10];
    }
    case 'FR': {
      if (!/^[0-9A-Z]{11}$/.test(body)) return false;
      const key = body.slice(0, 2);
      const siren = body.slice(2);
      if (!/^\d{9}$/.test(siren)) return false;
      const expected = String((12 + 3 * (Number(siren) % 97)) % 97).padStart(2, '0');
      return key === expected;
    }
    case 'ES':
      return isValidSpanishVat(body.toUpperCase());
    case 'GB':
    case 'EN': {
      if (!/^\d{9}(\d{3})?$/.test(body)) return false;
      const d = digits(body);
      const weights = [8, 7, 6, 5, 4, 3, 2];
      let sum = 0;
      for (let i = 0; i < 7; i++) sum += d[i] * weights[i];
      const c = String(97 - (sum % 97)).padStart(2, '0');
      return body.slice(7, 9) === c;
    }
    default:
      return false;
  }
}

function isValidSpanishVat(body) {
  const letters = 'TRWAGMYFPDXBNJZSQVHLCKE';
  if (/^\d{8}[A-Z]$/.test(body)) {
    return body[8] === letters[Number(body.slice(0, 8)) % 23];
  }
  if (/^[XYZ]\d{7}[A-Z]$/.test(body)) {
    const n = Number('XYZ'.indexOf(body[0]) + body.slice(1, 8));
    return body[8] === letters[n % 23];
  }
  if (/^[ABCDEFGHJNPQRSUVW]\d{7}[0-9A-J]$/.test(body)) {
    let total = 0;
    for (let i = 0; i < 7; i++) {
      const d = body.charCodeAt(i + 1) - 48;
      if (i % 2 === 0) {
        const x = 2 * d;
        total += Math.floor(x / 10) + (x % 10);
      } else {
        total += d;
      }
    }
    const digit = (10 - (total % 10)) % 10;
    const letter = 'JABCDEFGHI'[digit];
    const control = body[8];
    const first = body[0];
    if ('PQSKW'.includes(first)) return control === letter;
    if ('ABEH'.includes(first)) return control === String(digit);
    return control === letter || control === String(digit);
  }
  return false;
}
