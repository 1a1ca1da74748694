// ESLint's rules for the tree's JavaScript: the page's scripts, its tools,
// the browser suite and the page's benchmark. scripts/check-format.sh runs
// it from the tree's root (eslint --config web/eslint.config.js), where the
// paths below start.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    rules: {
      eqeqeq: 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      // A file that grows past this is split by what it does.
      'max-lines': ['error', 400],
    },
  },
  { files: ['web/page/**/*.js'], languageOptions: { globals: globals.browser } },
  { files: ['web/page/worker.js'], languageOptions: { globals: globals.worker } },
  { files: ['web/eslint.config.js', 'web/tools/**/*.mjs'], languageOptions: { globals: globals.node } },
  // The suite and the benchmark run in node and hand functions to the page.
  {
    files: ['tests/web/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
