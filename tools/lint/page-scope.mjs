#!/usr/bin/env node
// Checks the names the pages' classic scripts put in their one shared
// global scope. A top-level `let`, `const` or `class` declared by two
// scripts of a page throws a SyntaxError that silently kills the later
// script; a `function` or `var` declared twice silently replaces the first.
// So, for every page under frontend/ and in the page's load order:
//   - no name is declared at top level by two scripts (inline ones too);
//   - no script publishes `window.NAME` over a `let`/`const`/`class` of
//     another script (the bare name would keep the old value);
//   - a feature script of the game page declares and publishes only the
//     names that frontend/public/SHARED-NAMES.md gives to it, and replaces
//     (`window.NAME = …`) only the operations that list marks replaceable.
// ESLint's configuration reads the same list (eslint.config.mjs).
//
// Usage: node tools/lint/page-scope.mjs [--root frontend] [--list]
//   --list  print every page's top-level names instead of checking.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import * as espree from 'espree';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const DEFAULT_ROOT = path.join(REPO, 'frontend');
const SHARED_NAMES_FILE = 'public/SHARED-NAMES.md';
const GAME_PAGE = 'public/index.html';
// Libraries are built into the page store, not kept in frontend/.
const LIBRARY_GLOBALS = { 'vendor/three.min.js': ['THREE'], 'vendor/socket.io.min.js': ['io'] };
const GLOBAL_OBJECTS = new Set(['window', 'globalThis', 'self']);
const LEXICAL = new Set(['let', 'const', 'class']);

// Shared names ------------------------------------------------------------------

// Reads the tables of SHARED-NAMES.md. A row is
// | `name` | `script` | access | meaning |
// where access is "read", "write" (other scripts may assign the bare name)
// or "replace" (other scripts may replace it through `window.name`).
// Script is a file name or "inline" for the game page's inline scripts.
// A name written `window.name` is a property of the global object that is
// deliberately distinct from a lexical binding of the same name.
export function parseSharedNames(text) {
  const names = new Map();
  const coreScripts = new Set();
  let section = '';
  for (const line of text.split('\n')) {
    const heading = /^##\s+(.*)$/.exec(line);
    if (heading) {
      section = heading[1].trim();
      continue;
    }
    const core = /^Core scripts:\s*(.*)$/.exec(line);
    if (core) {
      for (const [, name] of core[1].matchAll(/`([^`]+)`/g)) coreScripts.add(name);
      continue;
    }
    const row = /^\|\s*`([^`]+)`\s*\|\s*`?([^`|]+?)`?\s*\|\s*(read|write|replace)\s*\|/.exec(line);
    if (!row) continue;
    const [, name, script, access] = row;
    if (names.has(name)) throw new Error(`${SHARED_NAMES_FILE}: ${name} is listed twice`);
    names.set(name, { name, script: script.trim(), access, section });
  }
  return { names, coreScripts };
}

export function readSharedNames(root = DEFAULT_ROOT) {
  return parseSharedNames(readFileSync(path.join(root, SHARED_NAMES_FILE), 'utf8'));
}

// Pages and their scripts ---------------------------------------------------------

function lineAt(text, index) {
  let line = 1;
  for (let i = 0; i < index; i += 1) if (text.charCodeAt(i) === 10) line += 1;
  return line;
}

// The page's scripts in document order: { label, file?, code, line, library? }.
// `file` is relative to the root; inline scripts carry the page's name.
export function pageScripts(root, page) {
  const html = readFileSync(path.join(root, page), 'utf8')
    // Commented-out markup loads nothing; keep the line numbers.
    .replace(/<!--[\s\S]*?-->/g, (comment) => comment.replace(/[^\n]/g, ' '));
  const scripts = [];
  let inlineCount = 0;
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    const [whole, attributes, body] = match;
    const type = /\btype\s*=\s*["']?([^"'\s>]+)/i.exec(attributes);
    if (type && !/^(text|application)\/javascript$/i.test(type[1])) continue;
    const src = /\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(attributes);
    if (!src) {
      inlineCount += 1;
      const codeStart = match.index + whole.indexOf('>') + 1;
      scripts.push({ label: `${page} (inline script ${inlineCount})`, inline: true, code: body, line: lineAt(html, codeStart) });
      continue;
    }
    const url = src[1] ?? src[2] ?? src[3];
    if (/^[a-z]+:/i.test(url) || url.startsWith('//')) continue;
    const file = path.posix.join(path.posix.dirname(page), url);
    const relative = path.posix.relative(path.posix.dirname(page), file);
    if (LIBRARY_GLOBALS[relative]) {
      scripts.push({ label: file, file, library: LIBRARY_GLOBALS[relative], code: '', line: 1 });
      continue;
    }
    const full = path.join(root, file);
    scripts.push({ label: file, file, code: existsSync(full) ? readFileSync(full, 'utf8') : null, line: 1 });
  }
  return scripts;
}

export function listPages(root = DEFAULT_ROOT) {
  const pages = [];
  const walk = (dir) => {
    for (const entry of readdirSync(path.join(root, dir), { withFileTypes: true })) {
      const name = dir ? `${dir}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(name);
      else if (entry.name.endsWith('.html')) pages.push(name);
    }
  };
  walk('');
  return pages.sort();
}

// Names of one script ---------------------------------------------------------------

function patternNames(pattern, out) {
  if (!pattern) return out;
  switch (pattern.type) {
    case 'Identifier': out.push(pattern); break;
    case 'ObjectPattern': for (const p of pattern.properties) patternNames(p.type === 'RestElement' ? p.argument : p.value, out); break;
    case 'ArrayPattern': for (const p of pattern.elements) patternNames(p, out); break;
    case 'RestElement': patternNames(pattern.argument, out); break;
    case 'AssignmentPattern': patternNames(pattern.left, out); break;
    default: break;
  }
  return out;
}

function isFunctionNode(node) {
  return node.type === 'FunctionDeclaration' || node.type === 'FunctionExpression'
    || node.type === 'ArrowFunctionExpression' || node.type === 'ClassDeclaration' || node.type === 'ClassExpression';
}

function visit(node, enter, insideFunction = false) {
  if (!node || typeof node.type !== 'string') return;
  enter(node, insideFunction);
  const inner = insideFunction || isFunctionNode(node);
  for (const key of Object.keys(node)) {
    if (key === 'parent' || key === 'loc' || key === 'range') continue;
    const value = node[key];
    if (Array.isArray(value)) for (const child of value) visit(child, enter, inner);
    else if (value && typeof value.type === 'string') visit(value, enter, inner);
  }
}

function globalProperty(target) {
  if (target.type !== 'MemberExpression' || target.object.type !== 'Identifier' || !GLOBAL_OBJECTS.has(target.object.name)) return null;
  if (!target.computed && target.property.type === 'Identifier') return target.property.name;
  if (target.computed && target.property.type === 'Literal' && typeof target.property.value === 'string') return target.property.value;
  return null;
}

// { declared: [{ name, kind, line }], published: [{ name, line }] } or throws
// the parser's SyntaxError. `published` are assignments to `window.NAME`
// (or globalThis/self) anywhere in the script.
export function scriptNames(code, firstLine = 1) {
  const ast = espree.parse(code, { ecmaVersion: 'latest', sourceType: 'script', loc: true });
  const at = (node) => node.loc.start.line + firstLine - 1;
  const declared = [];
  const published = [];
  for (const statement of ast.body) {
    if (statement.type === 'VariableDeclaration') {
      for (const d of statement.declarations) {
        for (const id of patternNames(d.id, [])) declared.push({ name: id.name, kind: statement.kind, line: at(id) });
      }
    } else if (statement.type === 'FunctionDeclaration' && statement.id) {
      declared.push({ name: statement.id.name, kind: 'function', line: at(statement.id) });
    } else if (statement.type === 'ClassDeclaration' && statement.id) {
      declared.push({ name: statement.id.name, kind: 'class', line: at(statement.id) });
    }
  }
  visit(ast, (node, insideFunction) => {
    // A `var` in a top-level block or loop is global too.
    if (!insideFunction && node.type === 'VariableDeclaration' && node.kind === 'var' && !ast.body.includes(node)) {
      for (const d of node.declarations) {
        for (const id of patternNames(d.id, [])) declared.push({ name: id.name, kind: 'var', line: at(id) });
      }
    }
    if (node.type === 'AssignmentExpression') {
      const name = globalProperty(node.left);
      if (name) published.push({ name, line: at(node.left) });
    }
  });
  return { declared, published };
}

// Checks ---------------------------------------------------------------------------

function sharedEntry(shared, name) {
  return shared.names.get(name) || null;
}

// The role a script plays on its page: "feature" scripts of the game page
// are held to the shared-names list; every other script is "core".
function scriptRole(page, script, shared) {
  if (page !== GAME_PAGE || script.library) return 'core';
  if (script.inline) return shared.coreScripts.has('inline') ? 'core' : 'feature';
  return shared.coreScripts.has(path.posix.basename(script.file)) ? 'core' : 'feature';
}

function ownerMatches(entry, script) {
  if (!entry) return false;
  return script.inline ? entry.script === 'inline' : entry.script === path.posix.basename(script.file);
}

// Every top-level name of every script of `page`, in load order.
export function pageNames(root, page) {
  const result = [];
  for (const script of pageScripts(root, page)) {
    if (script.library) {
      result.push({ script, declared: script.library.map((name) => ({ name, kind: 'library', line: 1 })), published: [] });
      continue;
    }
    if (script.code === null) {
      result.push({ script, error: `${script.label}: the page loads a script that does not exist` });
      continue;
    }
    try {
      result.push({ script, ...scriptNames(script.code, script.line) });
    } catch (error) {
      const line = error.lineNumber ? error.lineNumber + script.line - 1 : script.line;
      result.push({ script, error: `${script.label}:${line}: ${error.message}` });
    }
  }
  return result;
}

export function checkPage(root, page, shared) {
  const problems = [];
  const first = new Map(); // name -> { script, kind, line }
  const where = (script, line) => (script.inline ? `${script.label.replace(/ \(inline/, `:${line} (inline`)}` : `${script.label}:${line}`);

  for (const entry of pageNames(root, page)) {
    const { script } = entry;
    if (entry.error) {
      problems.push(entry.error);
      continue;
    }
    const feature = scriptRole(page, script, shared) === 'feature';
    for (const d of entry.declared) {
      const before = first.get(d.name);
      if (before && before.script !== script) {
        problems.push(`${where(script, d.line)}: top-level ${d.kind} ${d.name} is already declared by ${where(before.script, before.line)}`);
        continue;
      }
      if (feature && !ownerMatches(sharedEntry(shared, d.name), script)) {
        problems.push(`${where(script, d.line)}: top-level ${d.kind} ${d.name} is not a name ${SHARED_NAMES_FILE} gives to this script; keep it inside the script's own function scope`);
      }
      if (!before) first.set(d.name, { script, kind: d.kind, line: d.line });
    }
    for (const p of entry.published) {
      if (shared.names.has(`window.${p.name}`)) continue;
      const before = first.get(p.name);
      if (before && before.script !== script && LEXICAL.has(before.kind)) {
        problems.push(`${where(script, p.line)}: window.${p.name} does not change the ${before.kind} ${p.name} of ${where(before.script, before.line)}`);
        continue;
      }
      const listed = sharedEntry(shared, p.name);
      if (feature && !ownerMatches(listed, script) && !(listed && listed.access === 'replace')) {
        problems.push(`${where(script, p.line)}: window.${p.name} is not a name ${SHARED_NAMES_FILE} gives to this script, nor a replaceable operation`);
      }
      if (!before) first.set(p.name, { script, kind: 'window', line: p.line });
    }
  }

  // The list names the core's shared names with the script that declares
  // them: keep it true.
  if (page === GAME_PAGE) {
    for (const entry of shared.names.values()) {
      if (entry.name.startsWith('window.') || !shared.coreScripts.has(entry.script)) continue;
      const found = first.get(entry.name);
      if (!found) continue; // added by a later part of the core
      const declaredBy = found.script.inline ? 'inline' : path.posix.basename(found.script.file || '');
      if (found.kind !== 'library' && declaredBy !== entry.script) {
        problems.push(`${SHARED_NAMES_FILE}: ${entry.name} is listed for ${entry.script} but declared by ${where(found.script, found.line)}`);
      }
    }
  }
  return problems;
}

export function checkAll(root = DEFAULT_ROOT) {
  const shared = readSharedNames(root);
  return listPages(root).flatMap((page) => checkPage(root, page, shared));
}

// For ESLint: the names each page script may use beyond the browser's,
// keyed by path relative to the repository. A core script sees every other
// core script's top-level names and the shared list; a feature script only
// the shared list and the libraries. `true` marks names the script may
// assign.
export function scriptGlobals(root = DEFAULT_ROOT) {
  const shared = readSharedNames(root);
  const result = new Map();
  for (const page of listPages(root)) {
    const entries = pageNames(root, page).filter((e) => !e.error);
    for (const { script, declared } of entries) {
      if (script.inline || script.library) continue;
      const own = new Set(declared.map((d) => d.name));
      const globals = {};
      const role = scriptRole(page, script, shared);
      for (const other of entries) {
        if (other.script === script) continue;
        if (role === 'feature' && !other.script.library) continue;
        for (const d of other.declared) if (!own.has(d.name)) globals[d.name] = d.kind === 'let' || d.kind === 'var';
        for (const p of other.published) if (!own.has(p.name)) globals[p.name] ??= false;
      }
      if (page === GAME_PAGE) {
        for (const entry of shared.names.values()) {
          const name = entry.name.replace(/^window\./, '');
          if (own.has(name) || entry.name.startsWith('window.')) continue;
          globals[name] = Boolean(globals[name]) || entry.access === 'write' || ownerMatches(entry, script);
        }
      }
      const key = path.relative(REPO, path.join(root, script.file));
      const merged = result.get(key) || {};
      for (const [name, writable] of Object.entries(globals)) merged[name] = Boolean(merged[name]) || writable;
      result.set(key, merged);
    }
  }
  return result;
}

function main(argv) {
  const rootIndex = argv.indexOf('--root');
  const root = rootIndex >= 0 ? path.resolve(argv[rootIndex + 1]) : DEFAULT_ROOT;
  if (argv.includes('--list')) {
    for (const page of listPages(root)) {
      console.log(page);
      for (const entry of pageNames(root, page)) {
        const names = entry.error ? [entry.error] : [...entry.declared.map((d) => `${d.kind} ${d.name}`), ...entry.published.map((p) => `window.${p.name}`)];
        console.log(`  ${entry.script.label}: ${names.join(', ')}`);
      }
    }
    return 0;
  }
  const problems = checkAll(root);
  for (const problem of problems) console.error(problem);
  const pages = listPages(root).length;
  if (problems.length > 0) {
    console.error(`page scope: ${problems.length} problem(s) in ${pages} pages`);
    return 1;
  }
  console.log(`page scope: ${pages} pages clean`);
  return 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
