// The shared-scope checker of the pages' classic scripts: the real pages
// pass, and small fixture pages show each fault it exists to catch.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkAll, scriptGlobals } from '../../tools/lint/page-scope.mjs';

const SHARED = `
Core scripts: \`inline\`, \`script.js\`

## Core page state

| Name | Script | Access | What |
|---|---|---|---|
| \`scene\` | \`script.js\` | read | the scene |
| \`selectedBlockType\` | \`script.js\` | write | held block |
| \`updateInventoryDisplay\` | \`script.js\` | replace | redraw |

## Published by feature scripts

| Name | Script | Access | What |
|---|---|---|---|
| \`verdaneDecor\` | \`decor.js\` | read | decor |
| \`verdaneOven\` | \`oven.js\` | read | oven |
`;

const CORE = `'use strict';
const scene = {};
let selectedBlockType = null;
function updateInventoryDisplay() {}
window.updateInventoryDisplay = updateInventoryDisplay;
`;

function page(scripts) {
  return `<!DOCTYPE html><html><body>\n${scripts.map((s) => (s.src
    ? `<script src="${s.src}"></script>`
    : `<script>\n${s.code}\n</script>`)).join('\n')}\n</body></html>\n`;
}

let dir;
let fixtureCount = 0;

// A fixture root holding the game page with `scripts` (inline code or
// files given in `files`), and the shared list above.
function fixture(scripts, files = {}) {
  fixtureCount += 1;
  const root = path.join(dir, `case${fixtureCount}`);
  mkdirSync(path.join(root, 'public'), { recursive: true });
  writeFileSync(path.join(root, 'public/SHARED-NAMES.md'), SHARED);
  writeFileSync(path.join(root, 'public/script.js'), CORE);
  for (const [name, code] of Object.entries(files)) writeFileSync(path.join(root, 'public', name), code);
  writeFileSync(path.join(root, 'public/index.html'), page([{ src: 'script.js' }, ...scripts]));
  return root;
}

before(() => { dir = mkdtempSync(path.join(os.tmpdir(), 'page-scope-')); });
after(() => rmSync(dir, { recursive: true, force: true }));

test('the real pages pass', () => {
  assert.deepEqual(checkAll(), []);
});

describe('fixture pages', () => {
  const cases = [
    {
      what: 'two scripts declare the same const',
      scripts: [{ src: 'decor.js' }],
      files: { 'decor.js': "const scene = 'mine';\n" },
      problems: [/public\/decor\.js:1: top-level const scene is already declared by public\/script\.js:2/],
    },
    {
      what: 'an inline script redeclares a core name',
      scripts: [{ code: "'use strict';\nlet selectedBlockType = 'stone';" }],
      problems: [/public\/index\.html:\d+ \(inline script 1\): top-level let selectedBlockType is already declared by public\/script\.js:3/],
    },
    {
      what: 'a feature script adds a top-level helper',
      scripts: [{ src: 'decor.js' }],
      files: { 'decor.js': 'function grass() {}\nwindow.verdaneDecor = { grass };\n' },
      problems: [/public\/decor\.js:1: top-level function grass is not a name .* gives to this script/],
    },
    {
      what: "a feature script publishes another script's name",
      scripts: [{ src: 'decor.js' }],
      files: { 'decor.js': '(() => { window.verdaneOven = {}; })();\n' },
      problems: [/public\/decor\.js:1: window\.verdaneOven is not a name .* gives to this script, nor a replaceable operation/],
    },
    {
      what: 'window.NAME over a const of another script',
      scripts: [{ code: "'use strict';\nwindow.scene = null;" }],
      problems: [/window\.scene does not change the const scene of public\/script\.js:2/],
    },
    {
      what: 'a var in a top-level block of a feature script',
      scripts: [{ src: 'decor.js' }],
      files: { 'decor.js': 'if (true) { var leaked = 1; }\n' },
      problems: [/public\/decor\.js:1: top-level var leaked is not a name/],
    },
    {
      what: 'a page loads a script that does not exist',
      scripts: [{ src: 'missing.js' }],
      problems: [/public\/missing\.js: the page loads a script that does not exist/],
    },
    {
      what: 'a script that does not parse',
      scripts: [{ src: 'decor.js' }],
      files: { 'decor.js': '(() => {\n  const = 1;\n})();\n' },
      problems: [/public\/decor\.js:2: Unexpected token/],
    },
    {
      what: 'a feature keeps its state in its own scope, publishes its object and wraps a replaceable operation',
      scripts: [{ src: 'decor.js' }, { src: 'oven.js' }],
      files: {
        'decor.js': `(function decor() {
          const grass = {};
          window.verdaneDecor = { grass };
          const previous = window.updateInventoryDisplay;
          window.updateInventoryDisplay = function withDecor() { previous(); };
        })();\n`,
        'oven.js': 'window.verdaneOven = { open() { selectedBlockType = null; } };\n',
      },
      problems: [],
    },
  ];
  for (const { what, scripts, files, problems } of cases) {
    test(what, () => {
      const found = checkAll(fixture(scripts, files));
      assert.equal(found.length, problems.length, found.join('\n'));
      problems.forEach((pattern, i) => assert.match(found[i], pattern));
    });
  }
});

test('ESLint globals: a feature script sees the shared list only, a core script every core name', () => {
  const root = fixture([{ src: 'script1.js' }, { src: 'decor.js' }], {
    'script1.js': 'const stones = new Map();\nfunction privateHelper() {}\n',
    'decor.js': '(() => {})();\n',
  });
  // Keys are relative to the repository; find them by file name.
  const byName = Object.fromEntries([...scriptGlobals(root)].map(([file, names]) => [path.basename(file), names]));
  assert.equal(byName['decor.js'].privateHelper, undefined, 'a core helper is not a feature global');
  assert.equal(byName['decor.js'].scene, false, 'read-only');
  assert.equal(byName['decor.js'].selectedBlockType, true, 'writable');
  assert.equal(byName['script1.js'].privateHelper, undefined, 'its own names are not globals to itself');
  assert.equal(byName['script.js'].privateHelper, false, 'core scripts see each other');
  assert.equal(byName['script.js'].stones, false);
});
