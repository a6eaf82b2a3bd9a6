// axe-core on the login page and on every page and tab, light theme, on the seeded database:
// nothing of impact serious or critical. The other theme and database are their own files, so the
// four walks run side by side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, axeFindings,
} from './tour_support.mjs';

useBrowser();

test('tour: axe-core finds nothing serious on any page or tab, light theme, seeded database', async () => {
  assert.deepEqual(await axeFindings(true, ['light']), []);
});
