// axe-core on the login page and on every page and tab, in both themes, on an empty database (the owner and the company only):
// nothing of impact serious or critical.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, axeFindings,
} from './tour_support.mjs';

useBrowser();

test('tour: axe-core finds nothing serious on any page or tab, in both themes, empty database', async () => {
  assert.deepEqual(await axeFindings(false), []);
});
