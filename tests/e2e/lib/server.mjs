// The real local game server for end-to-end tests.
//
// The pages always call port 6660 (config.js); the host is what a test run
// can change (VERDANE_BACKEND_HOST, read in diagnostic mode). So each test
// server listens on port 6660 of its own loopback address (127.0.0.N), which
// never clashes with a server a developer has running on 127.0.0.1.
// serverEnv(server) gives the host environment that points pages at it.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { repoRoot } from './host.mjs';

const START_TIMEOUT_MS = 15000;
let nextAddress = 10 + (process.pid % 200);

export function freshLoopbackAddress() {
  nextAddress = nextAddress >= 250 ? 10 : nextAddress + 1;
  return `127.0.0.${nextAddress}`;
}

// Tests make many accounts from one address: the login and sign-up limits
// are off unless `rateLimits` asks for them. A chosen address already taken
// (a server left over by another run on this machine) moves on to the next.
export async function startGameServer(options = {}) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await startGameServerAt({ ...options, host: options.host ?? freshLoopbackAddress() });
    } catch (error) {
      if (options.host !== undefined || attempt >= 5 || !/address in use/.test(error.message)) throw error;
    }
  }
}

async function startGameServerAt({
  host, port = 6660, dataDir = null, rateLimits = false, args = [],
}) {
  const ownDir = dataDir === null;
  const dir = dataDir ?? mkdtempSync(path.join(os.tmpdir(), 'verdane-server-'));
  const child = spawn(process.execPath, [
    path.join(repoRoot, 'server'), '--host', host, '--port', String(port),
    '--data', path.join(dir, 'world.db'), '--test-hooks', ...(rateLimits ? [] : ['--no-rate-limits']), ...args,
  ], { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
      reject(new Error(`game server did not start: ${stderr}`));
    }, START_TIMEOUT_MS);
    child.stdout.on('data', (d) => {
      stdout += d;
      if (stdout.includes('listening on')) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.once('exit', () => {
      clearTimeout(timer);
      reject(new Error(`game server exited: ${stderr}`));
    });
  }).catch((error) => {
    if (ownDir) rmSync(dir, { recursive: true, force: true });
    throw error;
  });
  const url = `http://${host}:${port}`;
  const server = {
    host,
    port,
    url,
    dataDir: dir,
    get stderr() { return stderr; },
    async api(route, { method = 'GET', body, token } = {}) {
      const headers = {};
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      if (token) headers.Authorization = `Bearer ${token}`;
      const response = await fetch(url + route, {
        method, headers, body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      let data = null;
      try { data = text ? JSON.parse(text) : null; } catch { data = text; }
      return { status: response.status, data };
    },
    async register(username, password = 'secret-password') {
      const result = await server.api('/register', { method: 'POST', body: { username, password, email: '', discordId: '' } });
      if (result.status >= 300) throw new Error(`register ${username}: ${JSON.stringify(result)}`);
      return server.login(username, password);
    },
    async login(username, password = 'secret-password') {
      const result = await server.api('/login', { method: 'POST', body: { username, password } });
      if (!result.data?.token) throw new Error(`login ${username}: ${JSON.stringify(result)}`);
      return result.data.token;
    },
    // Stops it (SIGTERM, then SIGKILL after a bound). Keeps the world unless
    // the folder was made here and `keepData` is false.
    async stop({ keepData = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) {
        try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
        const killer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } }, 8000);
        await exited;
        clearTimeout(killer);
      }
      if (ownDir && !keepData) rmSync(dir, { recursive: true, force: true });
    },
  };
  return server;
}

// Host environment that points the pages at `server`.
export function serverEnv(server) {
  return { VERDANE_DEBUG: '', VERDANE_BACKEND_HOST: server.host };
}
