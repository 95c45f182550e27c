// ESLint for the pages' scripts and the scripts the host injects into pages.
// Page scripts are classic scripts sharing one global scope, so each one is
// told which names the others give it: tools/lint/page-scope.mjs reads every
// page's load order and frontend/public/SHARED-NAMES.md (a core script sees
// the other core scripts' names, a feature script only the shared list).
import js from '@eslint/js';
import globals from 'globals';

import { scriptGlobals } from './tools/lint/page-scope.mjs';

const PAGE_SCRIPTS = ['frontend/public/**/*.js'];
const INJECTED_SCRIPTS = ['src/bridge/page-bridge.js', 'src/bridge/bridge-relay.js', 'src/diagnostics/diagnostics.js'];

const browserScript = {
  ecmaVersion: 2022,
  sourceType: 'script',
  globals: {
    ...globals.browser,
    // The page bridge's `require('electron')` (desktop host only).
    require: 'readonly',
  },
};

function perScriptGlobals() {
  return [...scriptGlobals()].map(([file, names]) => ({
    files: [file],
    languageOptions: {
      globals: Object.fromEntries(Object.entries(names).map(([name, writable]) => [name, writable ? 'writable' : 'readonly'])),
    },
  }));
}

export default [
  { ignores: ['frontend/public/vendor/**'] },
  {
    files: [...PAGE_SCRIPTS, ...INJECTED_SCRIPTS],
    ...js.configs.recommended,
    languageOptions: browserScript,
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      ...js.configs.recommended.rules,
      'no-undef': ['error', { typeof: false }],
      'no-redeclare': ['error', { builtinGlobals: true }],
      // Top-level names of a page script are used by the scripts after it.
      'no-unused-vars': ['warn', { vars: 'local', args: 'none', caughtErrors: 'none' }],
    },
  },
  ...perScriptGlobals(),
  {
    files: ['tools/lint/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
    rules: js.configs.recommended.rules,
  },
];
