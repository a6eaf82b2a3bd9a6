// The print page of one temperature incident.
import {
  dateTimeText, isResolved, storageText, nowText, writeNow, lotTable, onInit,
} from './temperature_print_common.js';
import { byId, plain } from '../../scripts/dom.js';
import { fmtTemp } from '../../scripts/format.js';

function fill(payload) {
  const a = payload.anomaly;
  if (!a || typeof a !== 'object') return false;
  byId('printHeader').textContent = 'Mirelva - Tracciabilità Alimentare';
  byId('printSubtitle').textContent = 'Scheda Anomalia Temperatura';
  byId('nowTop').textContent = nowText();
  byId('fDate').textContent = dateTimeText(a.detected_at);
  byId('fOperator').textContent = plain(a.operator_name);
  byId('fStatus').textContent = isResolved(a) ? 'RISOLTA' : 'APERTA';
  byId('fDevice').textContent = storageText(a.origin_storage_name, a.origin_storage_code);
  byId('fTemperature').textContent = fmtTemp(a.detected_temperature);
  byId('fResolved').textContent = isResolved(a) ? dateTimeText(a.resolved_at) : '-';
  byId('fAction').textContent = plain(a.corrective_action) || 'Nessuna';
  byId('fNotes').textContent = plain(a.description) || 'Nessuna';
  byId('fLots').replaceChildren(lotTable(a, (q) => plain(q)));
  return true;
}

writeNow();
onInit('stampa-anomalia', fill);
