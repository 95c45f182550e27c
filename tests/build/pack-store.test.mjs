import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';

import { applyBuildSettings, compareKeys, cppStringLiteral, packStore } from '../../build/pack-store.mjs';

function fixture() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'pack-store-'));
  const root = path.join(dir, 'frontend');
  const files = {
    'index.html': '<!DOCTYPE html><title>splash</title>',
    'public/blocpierre.png': 'same stone bytes',
    'public/item/blocpierre.png': 'same stone bytes',
    'public/item/entites/four alumé.png': 'lit oven',
    'public/Son/radio/audio(3).mp3': 'radio',
    'public/config.js': 'window.VERDANE_CONFIG = {\n  backendHost: "127.0.0.1",\n  backendPort: 6660,\n};\n',
    // Developers' notes beside the pages are not served.
    'README.md': '# pages',
    'public/SHARED-NAMES.md': '# names',
  };
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  return { dir, root, out: path.join(dir, 'out'), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

function tableEntries(out) {
  const cpp = readFileSync(path.join(out, 'store_table.cpp'), 'utf8');
  return [...cpp.matchAll(/^ {4}\{(".*"), (verdane_store_blob_\d+), (\d+), (\d+)\},$/gm)]
    .map(([, literal, symbol, size, length]) => ({ literal, symbol, size: Number(size), length: Number(length) }));
}

test('identical contents are stored once and keys are sorted byte-wise', async () => {
  const f = fixture();
  try {
    const result = await packStore({ root: f.root, out: f.out, quality: 5, add: [], backendHost: null });
    assert.equal(result.keys, 6);
    assert.equal(result.blobs, 5);
    const entries = tableEntries(f.out);
    const byLiteral = Object.fromEntries(entries.map((e) => [e.literal, e]));
    assert.equal(entries.filter((e) => e.literal.endsWith('.md"')).length, 0, 'notes are not served');
    assert.equal(byLiteral['"/public/blocpierre.png"'].symbol, byLiteral['"/public/item/blocpierre.png"'].symbol);
    const literals = entries.map((e) => e.literal);
    assert.deepEqual(literals, [...literals].sort((a, b) => compareKeys(a, b)));
    assert.ok(literals.includes(cppStringLiteral('/public/item/entites/four alumé.png')));
    assert.equal(byLiteral['"/public/blocpierre.png"'].length, 'same stone bytes'.length, 'decompressed length');
    const asm = readFileSync(path.join(f.out, 'store_blobs.S'), 'utf8');
    assert.equal((asm.match(/\.incbin/g) || []).length, 5);
  } finally {
    f.remove();
  }
});

test('blobs decompress to the original bytes', async () => {
  const f = fixture();
  try {
    await packStore({ root: f.root, out: f.out, quality: 11, add: [], backendHost: null });
    const blobs = readdirSync(path.join(f.out, 'blobs'));
    const texts = blobs.map((name) => zlib.brotliDecompressSync(readFileSync(path.join(f.out, 'blobs', name))).toString());
    assert.ok(texts.includes('lit oven'));
    assert.ok(texts.includes('same stone bytes'));
  } finally {
    f.remove();
  }
});

test('only changed contents are compressed again and unchanged outputs are not rewritten', async () => {
  const f = fixture();
  try {
    const options = { root: f.root, out: f.out, quality: 5, add: [], backendHost: null };
    assert.equal((await packStore(options)).compressed, 5);
    const table = path.join(f.out, 'store_table.cpp');
    const before = readFileSync(table, 'utf8');
    assert.equal((await packStore(options)).compressed, 0);
    assert.equal(readFileSync(table, 'utf8'), before);
    writeFileSync(path.join(f.root, 'public/Son/radio/audio(3).mp3'), 'another radio clip');
    assert.equal((await packStore(options)).compressed, 1);
    assert.notEqual(readFileSync(table, 'utf8'), before);
    assert.equal(readdirSync(path.join(f.out, 'blobs')).length, 5, 'the stale blob is removed');
  } finally {
    f.remove();
  }
});

test('extra files join the store and duplicates are refused', async () => {
  const f = fixture();
  try {
    const extra = path.join(f.dir, 'three.min.js');
    writeFileSync(extra, '// three');
    const result = await packStore({
      root: f.root, out: f.out, quality: 5, backendHost: null,
      add: [{ key: 'public/vendor/three.min.js', file: extra }],
    });
    assert.equal(result.keys, 7);
    assert.ok(readFileSync(path.join(f.out, 'store_table.cpp'), 'utf8').includes('"/public/vendor/three.min.js"'));
    await assert.rejects(packStore({
      root: f.root, out: f.out, quality: 5, backendHost: null,
      add: [{ key: '/index.html', file: extra }],
    }), /duplicate store key \/index.html/);
  } finally {
    f.remove();
  }
});

test('config.js gets the configured game server host', () => {
  const source = Buffer.from('window.VERDANE_CONFIG = {\n  backendHost: "127.0.0.1",\n  backendPort: 6660,\n};\n');
  const built = applyBuildSettings('/public/config.js', source, { backendHost: 'game.example.org' }).toString();
  assert.match(built, /backendHost: "game\.example\.org",/);
  assert.equal(applyBuildSettings('/public/other.js', source, { backendHost: 'x' }), source);
  assert.throws(() => applyBuildSettings('/public/config.js', Buffer.from('nothing'), { backendHost: 'x' }),
    /no backendHost/);
  const withInvite = Buffer.from('window.VERDANE_DISCORD_INVITE = "https://discord.gg/old";\n');
  assert.equal(applyBuildSettings('/public/config.js', withInvite, { discordInvite: 'https://discord.gg/"new' }).toString(),
    'window.VERDANE_DISCORD_INVITE = "https://discord.gg/\\"new";\n');
});

test('C++ literals survive quotes, backslashes and non-ASCII bytes', () => {
  assert.equal(cppStringLiteral('/a "b"\\c'), '"/a \\"b\\"\\\\c"');
  assert.equal(cppStringLiteral('/é'), '"/\\303\\251"');
  assert.equal(cppStringLiteral('/é1'), '"/\\303\\2511"', 'octal escapes stop after three digits');
  assert.equal(cppStringLiteral('/a?'), '"/a\\077"');
});
