// ESLint's configuration for every script of the repository: the web client
// (browser modules), its tests and tools (Node), and the page scripts that the
// desktop framework injects into its webviews (classic browser scripts).
// `make lint` runs it from the repository's root: `eslint -c web/eslint.config.js`.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['web/dist/**', 'web/node_modules/**', 'web/test-results/**', 'build/**'] },
  js.configs.recommended,
  {
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      eqeqeq: ['error', 'always'],
      'prefer-const': 'error',
      'no-var': 'error',
    },
  },
  {
    files: [
      'web/src/**/*.js',
      'desktop/bench/startup/page/**/*.js',
      'desktop/bench/page_channel/page/**/*.js',
      'desktop/tests/support/gtk/pages/**/*.js',
    ],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    files: ['web/tests/**/*.{js,mjs}', 'web/scripts/**/*.mjs', 'web/test-server/**/*.js', 'web/*.config.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['desktop/framework/src/**/*.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
];
