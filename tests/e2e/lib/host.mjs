// Drives the real verdane executable for end-to-end tests.
//
// Two ways in:
//  - startHost(): WebKitWebDriver launches `verdane --automation` with a
//    fresh profile; the test navigates, evaluates script and reads the host's
//    standard error through the returned Host.
//  - runDiagnostic(): runs verdane directly in diagnostic mode and collects
//    its "[page:…]" lines, for tests that only need what pages report.
// Every process started here runs in its own process group and is killed by
// id when the test stops it, whatever state it is in.

import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { WebDriverSession } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const hostBinary = process.env.VERDANE_BINARY
  ? path.resolve(process.env.VERDANE_BINARY)
  : path.join(repoRoot, 'out/build/verdane');
export const APP_ORIGIN = 'verdane://localhost';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh per-test home: browser storage, caches and runtime files.
export function makeProfile() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'verdane-e2e-'));
  mkdirSync(path.join(dir, 'tmp'));
  return {
    dir,
    env: {
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CACHE_HOME: path.join(dir, 'cache'),
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      TMPDIR: path.join(dir, 'tmp'),
    },
    remove() { rmSync(dir, { recursive: true, force: true }); },
  };
}

function baseEnv(extra) {
  const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: '1', ...extra };
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];
  return env;
}

// Collects the lines a child writes on standard error, with waiting helpers.
class LineLog {
  constructor(stream) {
    this.lines = [];
    this.waiters = [];
    let partial = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      partial += chunk;
      const parts = partial.split('\n');
      partial = parts.pop();
      for (const line of parts) this.push(line);
    });
    stream.on('end', () => { if (partial) this.push(partial); });
  }

  push(line) {
    this.lines.push(line);
    if (process.env.VERDANE_E2E_VERBOSE) process.stderr.write(`  | ${line}\n`);
    this.waiters = this.waiters.filter((w) => !w.check());
  }

  find(predicate) { return this.lines.find(predicate); }

  async waitFor(predicate, timeoutMs = 15000, what = 'a line') {
    const found = this.lines.find(predicate);
    if (found !== undefined) return found;
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          const line = this.lines.find(predicate);
          if (line === undefined) return false;
          clearTimeout(timer);
          resolve(line);
          return true;
        },
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; stderr so far:\n${this.lines.join('\n')}`));
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }
}

// Kills the child's whole process group, which outlives the child when the
// host relaunched itself.
// The names of the processes of group `group` that have not exited.
function runningInGroup(group) {
  const names = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let line;
    try {
      line = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    const close = line.lastIndexOf(')');
    const [state, , pgrp] = line.slice(close + 2).split(' ');
    if (Number(pgrp) === group && state !== 'Z') names.push(line.slice(line.indexOf('(') + 1, close));
  }
  return names;
}

function killGroup(child) {
  if (!child) return;
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
}

function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
}

export class Host {
  constructor({ driver, session, log, profile }) {
    this.driver = driver;
    this.session = session;
    this.stderr = log;
    this.profile = profile;
  }

  url(pathname) { return `${APP_ORIGIN}/${pathname.replace(/^\//, '')}`; }

  async open(pathname) { await this.session.navigate(this.url(pathname)); }

  eval(script, ...args) { return this.session.execute(script, args); }

  evalAsync(script, ...args) { return this.session.executeAsync(script, args); }

  // Polls `script` in the page until it returns a truthy value.
  async waitUntil(script, { timeoutMs = 15000, intervalMs = 100, what = script } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      try {
        last = await this.eval(script);
        if (last) return last;
      } catch (error) {
        last = error;
      }
      await sleep(intervalMs);
    }
    throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
  }

  waitForStderr(predicate, timeoutMs, what) { return this.stderr.waitFor(predicate, timeoutMs, what); }

  async stop() {
    try {
      await Promise.race([this.session.delete(), sleep(3000)]);
    } catch {
      // the host may already be gone (a page closed the app)
    }
    killGroup(this.driver);
    await Promise.race([exited(this.driver), sleep(3000)]);
    if (!this.keepProfile) this.profile.remove();
  }
}

// Starts WebKitWebDriver, which launches verdane --automation; resolves once
// the main window exists. `env` is added to the host's environment; `binary`
// chooses another build of the executable.
export async function startHost({
  env = {}, args = [], profile = makeProfile(), keepProfile = false, binary = hostBinary,
} = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: baseEnv({ ...profile.env, ...env }),
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const log = new LineLog(driver.stderr);
  try {
    const session = await WebDriverSession.create(`http://127.0.0.1:${port}`, {
      browserName: 'verdane',
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
    });
    const host = new Host({ driver, session, log, profile });
    host.keepProfile = keepProfile;
    return host;
  } catch (error) {
    killGroup(driver);
    profile.remove();
    throw new Error(`${error.message}\nstderr:\n${log.lines.join('\n')}`);
  }
}

// Runs verdane directly (no automation) and returns its exit and stderr.
// Resolves when the process exits, when `until(log, child)` resolves (the
// process is then killed), or after `timeoutMs`. `leftovers` names the
// processes of its group still running after it exited by itself.
export async function runHost({
  env = {}, args = [], timeoutMs = 20000, profile = makeProfile(), keepProfile = false, until,
} = {}) {
  const child = spawn(hostBinary, args, {
    env: baseEnv({ ...profile.env, ...env }),
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const log = new LineLog(child.stderr);
  const done = exited(child);
  let timedOut = false;
  let stopWaiting;
  const stopped = new Promise((resolve) => { stopWaiting = resolve; });
  const watchdog = setTimeout(() => { timedOut = true; stopWaiting(); }, timeoutMs);
  // With `until`, the run lasts until it is satisfied: a process that
  // relaunches itself goes on after the first one exits.
  if (until) until(log, child).then(stopWaiting, stopWaiting);
  else done.then(stopWaiting);
  await stopped;
  // What the host left running (its own helper processes share its group).
  const leftovers = child.exitCode !== null || child.signalCode !== null ? runningInGroup(child.pid) : [];
  killGroup(child);
  const result = await Promise.race([done, sleep(3000).then(() => ({ code: null, signal: 'SIGKILL' }))]);
  clearTimeout(watchdog);
  killGroup(child);
  if (!keepProfile) profile.remove();
  return { ...result, timedOut, leftovers, lines: log.lines };
}
