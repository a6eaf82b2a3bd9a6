// Where the page finds `printLabel(lotId, foodName)`, the opening of the label window for a lot.
// Until the label window is part of the application this stand-in only says so, as the label
// window does when it cannot be opened.
import { t } from '../../scripts/i18n.js';
import { message } from '../../scripts/message.js';

export async function printLabel(lotId, foodName) {
  const reason = 'finestra etichette non disponibile';
  console.error('printLabel error:', reason, lotId, foodName);
  message.loadMessage(t('msg-error', { msg: reason }), message.bkRed, true, 5000);
}
