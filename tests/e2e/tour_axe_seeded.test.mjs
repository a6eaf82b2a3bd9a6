// axe-core on the login page and on every page and tab, in both themes, on the seeded database:
// nothing of impact serious or critical.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, axeFindings,
} from './tour_support.mjs';

useBrowser();

test('tour: axe-core finds nothing serious on any page or tab, in both themes, seeded database', async () => {
  assert.deepEqual(await axeFindings(true), []);
});
