// Fixtures of the updater's end-to-end tests.
//
//  - prepareTestBuild(): the executable built with a test key and an older
//    version, in out/update-test (built once, then only rebuilt when the
//    sources change). The default build never holds a test key.
//  - signBuild(): signs a file and writes its manifest with the release tool.
//  - launch(): runs a build directly and kills its whole process group at the
//    end, relaunched processes included.
//  - installAsAppImage(), fakePackageTools(): an installation to update.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { repoRoot } from './host.mjs';

// Older than any released version, so that the default build is an update.
export const TEST_VERSION = '1.0.0';
const TEST_DIR = path.join(repoRoot, 'out/update-test');

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed (${result.status}):\n${result.stdout}\n${result.stderr}`);
  }
  return result.stdout;
}

function keyPair(name) {
  const dir = path.join(TEST_DIR, 'keys');
  const pair = { pub: path.join(dir, `${name}.pub`), secret: path.join(dir, `${name}.key`) };
  if (!existsSync(pair.secret) || !existsSync(pair.pub)) {
    mkdirSync(dir, { recursive: true });
    run('minisign', ['-G', '-W', '-f', '-p', pair.pub, '-s', pair.secret]);
  }
  const pubText = readFileSync(pair.pub, 'utf8');
  return { ...pair, id: pubText.match(/public key ([0-9A-F]{16})/)[1], base64: Buffer.from(pubText).toString('base64') };
}

export function prepareTestBuild() {
  const keys = { test: keyPair('test'), other: keyPair('other') };
  const buildDir = path.join(TEST_DIR, 'build');
  // Unoptimised, without debug information: it compiles fastest.
  run('cmake', ['-S', repoRoot, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Debug', '-DCMAKE_CXX_FLAGS_DEBUG=-O0',
    '-DCMAKE_C_FLAGS_DEBUG=-O0', '-DVERDANE_BUILD_TESTS=OFF', '-DVERDANE_STORE_QUALITY=1',
    `-DVERDANE_UPDATE_PUBKEY=${keys.test.base64}`, `-DVERDANE_TEST_VERSION=${TEST_VERSION}`]);
  run('cmake', ['--build', buildDir, '--target', 'verdane', 'verdane-install-update', '-j', String(os.cpus().length)]);
  return { binary: path.join(buildDir, 'verdane'), keys };
}

// Signs `file` for `version` with the release tool; returns the manifest.
export function signBuild(file, { version, url, key, format = 'appimage' }) {
  const manifest = `${file}.json`;
  run(process.execPath, [path.join(repoRoot, 'tools/release/sign-release.mjs'), '--version', version, '--url', url,
    '--secret-key', key.secret, '--public-key', key.pub, '--manifest', manifest, '--format', format, file]);
  return JSON.parse(readFileSync(manifest, 'utf8'));
}

// Copies `binary` into the profile as Verdane.AppImage; APPIMAGE names it.
export function installAsAppImage(profile, binary) {
  const dir = path.join(profile.dir, 'apps');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'Verdane.AppImage');
  copyFileSync(binary, file);
  chmodSync(file, 0o755);
  return { dir, file, env: { APPIMAGE: file } };
}

// A dpkg-query that owns every file (the build looks installed from a .deb)
// and a pkexec that records its arguments and the package's digest, waits
// `pkexecMs`, then exits with `pkexecStatus`.
export function fakePackageTools(profile, { pkexecMs = 0, pkexecStatus = 0 } = {}) {
  const bin = path.join(profile.dir, 'fake-bin');
  const record = path.join(profile.dir, 'pkexec-call.txt');
  mkdirSync(bin, { recursive: true });
  writeFileSync(path.join(bin, 'dpkg-query'), '#!/bin/sh\nexit 0\n');
  writeFileSync(path.join(bin, 'pkexec'), [
    '#!/bin/sh',
    `printf '%s\\n' "$@" > '${record}.tmp'`,
    'for last; do :; done',
    `sha256sum "$last" | cut -d' ' -f1 >> '${record}.tmp'`,
    `mv '${record}.tmp' '${record}'`,
    `sleep ${pkexecMs / 1000}`,
    `exit ${pkexecStatus}`,
    '',
  ].join('\n'));
  for (const tool of ['dpkg-query', 'pkexec']) chmodSync(path.join(bin, tool), 0o755);
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    // [argument..., sha256 of the last argument], once pkexec ran.
    call: () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n') : null),
  };
}

// Runs a build directly (no automation). Its standard error lines are kept;
// stop() kills the process group, which holds any relaunched build too.
export function launch(binary, { profile, env = {} }) {
  const child = spawn(binary, [], {
    env: { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: '1', ...profile.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const lines = [];
  let partial = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    partial += chunk;
    const parts = partial.split('\n');
    partial = parts.pop();
    lines.push(...parts);
    if (process.env.VERDANE_E2E_VERBOSE) for (const line of parts) process.stderr.write(`  | ${line}\n`);
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    lines,
    exited,
    async waitForLine(predicate, timeoutMs = 15000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        const line = lines.find(predicate);
        if (line !== undefined) return line;
        await sleep(50);
      }
      throw new Error(`timed out after ${timeoutMs} ms; stderr:\n${lines.join('\n')}`);
    },
    async stop() {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
      await Promise.race([exited, sleep(3000)]);
    },
  };
}
