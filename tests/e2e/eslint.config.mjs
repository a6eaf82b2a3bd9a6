// ESLint for the pages (ui/) and the JavaScript unit tests (tests/js), run by scripts/test from the
// clone's root: tests/e2e/node_modules/.bin/eslint --config tests/e2e/eslint.config.mjs ui tests/js
// The recommended rules, with the browser's globals for the pages and node's for the tests; a
// caught error that is not used needs no other name.
import js from '@eslint/js';
import globals from 'globals';

const rules = { 'no-unused-vars': ['error', { caughtErrors: 'none' }] };

export default [
  // Chart.js, minified as it ships.
  { ignores: ['ui/scripts/chart.js'] },
  {
    files: ['ui/**/*.js'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.browser } },
    rules: { ...js.configs.recommended.rules, ...rules },
  },
  {
    files: ['tests/js/**/*.mjs'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node } },
    rules: { ...js.configs.recommended.rules, ...rules },
  },
];
