#!/usr/bin/env node
// Packs the front-end folder into the executable's page store.
//
// Every file under the root but the developers' notes (*.md) becomes one key
// ("/" + its path relative to the root). Identical contents are compressed and stored once. The output folder
// receives:
//   blobs/<sha256>-q<quality>w<window>.br  one Brotli blob per distinct content, kept
//                                 between runs so only changed files are
//                                 compressed again
//   store_blobs.S                 .incbin of every blob into read-only data
//   store_table.cpp               the sorted key table pointing at the blobs
// Generated sources are rewritten only when their text changes, so an
// unchanged front-end does not recompile anything.
//
// Usage:
//   node build/pack-store.mjs --root frontend --out <dir> [--quality 11]
//        [--add key=file ...] [--backend-host 127.0.0.1] [--discord-invite URL]

import { createHash } from 'node:crypto';
import { promises as fs } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

const brotliCompress = promisify(zlib.brotliCompress);
const STORE_WINDOW_BITS = 18;

export function parseArgs(argv) {
  const options = { root: null, out: null, quality: 11, add: [], backendHost: null, discordInvite: null };
  for (let i = 0; i < argv.length; i += 1) {
    const flag = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value after ${flag}`);
    i += 1;
    if (flag === '--root') options.root = value;
    else if (flag === '--out') options.out = value;
    else if (flag === '--quality') options.quality = Number.parseInt(value, 10);
    else if (flag === '--backend-host') options.backendHost = value;
    else if (flag === '--discord-invite') options.discordInvite = value;
    else if (flag === '--add') {
      const eq = value.indexOf('=');
      if (eq <= 0) throw new Error(`--add expects key=file, got ${value}`);
      options.add.push({ key: value.slice(0, eq), file: value.slice(eq + 1) });
    } else throw new Error(`unknown option ${flag}`);
  }
  if (!options.root || !options.out) throw new Error('--root and --out are required');
  if (!(options.quality >= 0 && options.quality <= 11)) throw new Error('--quality must be 0..11');
  return options;
}

// Notes for the pages' developers (README.md, SHARED-NAMES.md) live beside
// the pages but are not served.
function isDeveloperNote(name) {
  return name.endsWith('.md');
}

async function walk(dir, prefix, found) {
  const entries = await fs.readdir(dir, { withFileTypes: true });
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    const key = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) await walk(full, key, found);
    else if (entry.isFile() && !isDeveloperNote(entry.name)) found.push({ key, file: full });
  }
  return found;
}

// The pages read the game server's address and the Discord invitation from
// config.js; the build writes the configured values into it so a deployment
// needs no edited sources.
const CONFIG_SETTINGS = [
  { option: 'backendHost', pattern: /backendHost:\s*"[^"\n]*"/, write: (v) => `backendHost: ${JSON.stringify(v)}` },
  {
    option: 'discordInvite',
    pattern: /window\.VERDANE_DISCORD_INVITE = "[^"\n]*"/,
    write: (v) => `window.VERDANE_DISCORD_INVITE = ${JSON.stringify(v)}`,
  },
];

export function applyBuildSettings(key, bytes, settings) {
  if (key !== '/public/config.js') return bytes;
  let text = bytes.toString('utf8');
  for (const { option, pattern, write } of CONFIG_SETTINGS) {
    if (settings[option] == null) continue;
    if (!pattern.test(text)) throw new Error(`config.js has no ${option} entry to configure`);
    text = text.replace(pattern, write(settings[option]));
  }
  return Buffer.from(text, 'utf8');
}

// Byte-wise comparison, the order std::string_view uses on the C++ side.
export function compareKeys(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

// A C++ string literal that survives any byte: printable ASCII as is,
// everything else as three-digit octal escapes (which cannot swallow the next
// character the way \x escapes do).
export function cppStringLiteral(text) {
  let out = '"';
  for (const byte of Buffer.from(text, 'utf8')) {
    if (byte === 0x22 || byte === 0x5c) out += `\\${String.fromCharCode(byte)}`;
    else if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += `\\${byte.toString(8).padStart(3, '0')}`;
  }
  return `${out}"`;
}

async function writeIfChanged(file, text) {
  try {
    if ((await fs.readFile(file, 'utf8')) === text) return false;
  } catch {
    // missing: write it
  }
  await fs.writeFile(file, text);
  return true;
}

export async function packStore(options) {
  const root = path.resolve(options.root);
  const out = path.resolve(options.out);
  const blobDir = path.join(out, 'blobs');
  await fs.mkdir(blobDir, { recursive: true });

  const files = await walk(root, '', []);
  for (const extra of options.add) {
    const key = extra.key.startsWith('/') ? extra.key : `/${extra.key}`;
    files.push({ key, file: path.resolve(extra.file) });
  }
  const seen = new Set();
  for (const { key } of files) {
    if (seen.has(key)) throw new Error(`duplicate store key ${key}`);
    seen.add(key);
  }
  files.sort((a, b) => compareKeys(a.key, b.key));

  const blobs = new Map(); // sha -> { name, size }
  const entries = [];
  const pending = [];
  let compressed = 0;
  for (const { key, file } of files) {
    const bytes = applyBuildSettings(key, await fs.readFile(file), options);
    const sha = createHash('sha256').update(bytes).digest('hex');
    entries.push({ key, sha, length: bytes.length });
    if (blobs.has(sha)) continue;
    const name = `${sha}-q${options.quality}w${STORE_WINDOW_BITS}.br`;
    const blob = { name, size: 0 };
    blobs.set(sha, blob);
    const blobPath = path.join(blobDir, name);
    pending.push((async () => {
      try {
        blob.size = (await fs.stat(blobPath)).size;
        return;
      } catch {
        // not compressed yet
      }
      const packed = await brotliCompress(bytes, {
        params: {
          [zlib.constants.BROTLI_PARAM_QUALITY]: options.quality,
          [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
          // The decoder hands out bytes each time its ring buffer (the
          // window) fills: a 256 KiB window gets the first bytes of a large
          // file out in a few milliseconds, for well under 1 % more bytes on
          // the media and 2 % on three.js.
          [zlib.constants.BROTLI_PARAM_LGWIN]: STORE_WINDOW_BITS,
        },
      });
      const tmp = `${blobPath}.tmp${process.pid}`;
      await fs.writeFile(tmp, packed);
      await fs.rename(tmp, blobPath);
      blob.size = packed.length;
      compressed += 1;
    })());
  }
  await Promise.all(pending);

  const order = [...blobs.keys()];
  const symbol = (sha) => `verdane_store_blob_${order.indexOf(sha)}`;

  let asm = '/* Generated by build/pack-store.mjs. */\n';
  asm += '\t.section .rodata.verdane_store,"a",@progbits\n';
  order.forEach((sha, i) => {
    const blob = blobs.get(sha);
    asm += `\t.global verdane_store_blob_${i}\n\t.type verdane_store_blob_${i}, @object\n`;
    asm += `\t.balign 16\nverdane_store_blob_${i}:\n`;
    asm += `\t.incbin "${path.join(blobDir, blob.name).replace(/["\\]/g, '\\$&')}"\n`;
    asm += `\t.size verdane_store_blob_${i}, ${blob.size}\n`;
  });
  asm += '\t.section .note.GNU-stack,"",@progbits\n';

  let cpp = '// Generated by build/pack-store.mjs.\n';
  cpp += '#include "store/store_table.h"\n\n';
  cpp += 'extern "C" {\n';
  order.forEach((_, i) => { cpp += `extern const unsigned char verdane_store_blob_${i}[];\n`; });
  cpp += '}\n\nnamespace verdane::store {\nnamespace {\n';
  cpp += `const StoreEntry kEntries[${Math.max(entries.length, 1)}] = {\n`;
  for (const { key, sha, length } of entries) {
    cpp += `    {${cppStringLiteral(key)}, ${symbol(sha)}, ${blobs.get(sha).size}, ${length}},\n`;
  }
  cpp += '};\n}  // namespace\n\n';
  cpp += `std::span<const StoreEntry> store_entries() { return {kEntries, ${entries.length}}; }\n\n`;
  cpp += '}  // namespace verdane::store\n';

  await writeIfChanged(path.join(out, 'store_blobs.S'), asm);
  await writeIfChanged(path.join(out, 'store_table.cpp'), cpp);

  // Drop blobs of contents that are gone so the folder does not grow forever.
  const live = new Set([...blobs.values()].map((b) => b.name));
  for (const name of await fs.readdir(blobDir)) {
    if (!live.has(name)) await fs.rm(path.join(blobDir, name), { force: true });
  }

  const total = [...blobs.values()].reduce((sum, b) => sum + b.size, 0);
  return { keys: entries.length, blobs: blobs.size, compressed, bytes: total };
}

const isMain = process.argv[1] && path.resolve(process.argv[1]) === new URL(import.meta.url).pathname;
if (isMain) {
  try {
    const result = await packStore(parseArgs(process.argv.slice(2)));
    console.log(`page store: ${result.keys} keys, ${result.blobs} distinct contents, `
      + `${result.compressed} compressed now, ${result.bytes} bytes`);
  } catch (error) {
    console.error(`pack-store: ${error.message}`);
    process.exit(1);
  }
}
