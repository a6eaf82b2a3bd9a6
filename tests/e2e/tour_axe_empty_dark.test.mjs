// axe-core on the login page and on every page and tab, dark theme, on an empty database (the owner and the company only):
// nothing of impact serious or critical. The other theme and database are their own files, so the
// four walks run side by side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, axeFindings,
} from './tour_support.mjs';

useBrowser();

test('tour: axe-core finds nothing serious on any page or tab, dark theme, empty database', async () => {
  assert.deepEqual(await axeFindings(false, ['dark']), []);
});
