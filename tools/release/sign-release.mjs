#!/usr/bin/env node
// Signs a Verdane build with minisign and writes the update manifest that the
// update endpoint serves (see "Publishing an update" in the README).
//
//   node tools/release/sign-release.mjs --version 1.0.99 \
//     --url https://updates.example.org/verdane-1.0.99-x86_64.AppImage \
//     --secret-key ~/.minisign/verdane.key --manifest latest.json \
//     verdane-1.0.99-x86_64.AppImage
//
// Writes FILE.minisig beside the build with the trusted comment
//   timestamp:<unix seconds>\tfile:<file name>\tversion:<version>\ttarget:linux-<arch>\tformat:<format>
// (the updater installs a build only when this version is the announced one
// and the target and format are those of the running build),
// then adds the build to the manifest under platforms["linux-<arch>-<format>"].
// A manifest of the same version keeps its other entries, so the AppImage,
// .deb and .rpm of one release are signed one after the other into one file.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

const FORMATS = { '.appimage': 'appimage', '.deb': 'deb', '.rpm': 'rpm' };
const SEMVER = /^v?(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$/;

function fail(message) {
  console.error(`sign-release: ${message}`);
  process.exit(2);
}

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    version: { type: 'string' },
    url: { type: 'string' },
    'secret-key': { type: 'string' },
    manifest: { type: 'string', default: 'latest.json' },
    format: { type: 'string' },
    arch: { type: 'string', default: 'x86_64' },
    notes: { type: 'string', default: '' },
    'pub-date': { type: 'string' },
    'public-key': { type: 'string' },
  },
});

if (positionals.length !== 1) fail('exactly one build file expected');
const [build] = positionals;
const { version, url } = options;
if (!version || !SEMVER.test(version)) fail(`--version must be a semantic version (got ${version ?? 'nothing'})`);
if (!url || !/^https?:\/\//.test(url)) fail('--url must be the http(s) address the build is published at');
if (!options['secret-key']) fail('--secret-key is required (a minisign secret key file)');
if (!existsSync(build)) fail(`no such file: ${build}`);
const format = options.format ?? FORMATS[path.extname(build).toLowerCase()];
if (!['appimage', 'deb', 'rpm'].includes(format)) fail('--format must be appimage, deb or rpm');

// minisign asks for the key's password on the terminal when it has one.
const signature = `${build}.minisig`;
// The client installs a build only for the target and format it runs as.
const trustedComment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${path.basename(build)}\tversion:${version}`
  + `\ttarget:linux-${options.arch}\tformat:${format}`;
const signed = spawnSync('minisign', ['-S', '-s', options['secret-key'], '-m', build, '-x', signature,
  '-c', `verdane ${version} ${format}`, '-t', trustedComment], { stdio: 'inherit' });
if (signed.error) fail(`cannot run minisign: ${signed.error.message}`);
if (signed.status !== 0) fail(`minisign failed with status ${signed.status}`);

if (options['public-key']) {
  const checked = spawnSync('minisign', ['-V', '-q', '-p', options['public-key'], '-m', build, '-x', signature],
    { stdio: 'inherit' });
  if (checked.status !== 0) fail('the new signature does not verify with --public-key');
}

let manifest = {};
if (existsSync(options.manifest)) {
  manifest = JSON.parse(readFileSync(options.manifest, 'utf8'));
  if (manifest.version !== version) manifest = {};
}
manifest.version = version;
manifest.notes = options.notes || manifest.notes || '';
manifest.pub_date = options['pub-date'] ?? new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');
manifest.platforms = {
  ...manifest.platforms,
  [`linux-${options.arch}-${format}`]: {
    url,
    signature: readFileSync(signature).toString('base64'),
    // The client downloads no more than this.
    size: statSync(build).size,
  },
};
writeFileSync(options.manifest, `${JSON.stringify(manifest, null, 2)}\n`);
console.log(`sign-release: ${build} signed for ${version}; ${options.manifest} lists ${Object.keys(manifest.platforms).join(', ')}`);
