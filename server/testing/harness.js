'use strict';
// Test harness: starts the real server as a child process on a random
// loopback port, speaks HTTP with fetch and the game protocol with the
// client's own library (socket.io-client 4.0.1), and waits with bounds.

const { spawn } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const ioClient = require('socket.io-client');

const SERVER_DIR = path.resolve(__dirname, '..');
const APP_ORIGIN = 'verdane://localhost';
const START_TIMEOUT_MS = 10000;
const WAIT_MS = 3000;

// Starts `node server --port 0 ...`; resolves once it printed its ready line.
// `dataPath: null` leaves the default data path; `env` is added to ours.
// Tests make many accounts from one address: the login and sign-up limits
// are off unless `rateLimits` asks for them.
function startServer({ dataPath = ':memory:', args = [], testHooks = true, rateLimits = false, env = {} } = {}) {
  const argv = [
    SERVER_DIR, '--port', '0', '--host', '127.0.0.1',
    ...(dataPath === null ? [] : ['--data', dataPath]),
    ...(testHooks ? ['--test-hooks'] : []),
    ...(rateLimits ? [] : ['--no-rate-limits']),
    ...args,
  ];
  const proc = spawn(process.execPath, argv, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let stdout = '';
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`server did not start in time; stderr: ${stderr}`));
    }, START_TIMEOUT_MS);
    proc.stdout.on('data', (d) => {
      stdout += d;
      const m = /^verdane-server listening on (http:\/\/127\.0\.0\.1:(\d+))\n/.exec(stdout);
      if (!m) return;
      clearTimeout(timer);
      const server = {
        url: m[1],
        port: Number(m[2]),
        proc,
        exited,
        get stdout() { return stdout; },
        get stderr() { return stderr; },
        // Sends `signal` and resolves with the exit {code, signal}; kills
        // the process if it has not stopped within the bound.
        async stop(sig = 'SIGTERM') {
          if (proc.exitCode !== null || proc.signalCode !== null) return exited;
          proc.kill(sig);
          const killer = setTimeout(() => proc.kill('SIGKILL'), 8000);
          const result = await exited;
          clearTimeout(killer);
          return result;
        },
      };
      resolve(server);
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code} before it was ready; stderr: ${stderr}`));
    });
  });
}

// One HTTP request; `body` is sent as JSON unless `raw` is given.
async function request(server, urlPath, { method = 'GET', body, raw, token, headers = {} } = {}) {
  const h = { ...headers };
  let payload;
  if (raw !== undefined) payload = raw;
  else if (body !== undefined) {
    payload = JSON.stringify(body);
    h['Content-Type'] = h['Content-Type'] || 'application/json';
  }
  if (token) h.Authorization = `Bearer ${token}`;
  const res = await fetch(server.url + urlPath, { method, headers: h, body: payload, signal: AbortSignal.timeout(WAIT_MS * 2) });
  const text = await res.text();
  let json;
  try { json = text ? JSON.parse(text) : undefined; } catch { json = undefined; }
  return { status: res.status, headers: res.headers, text, json };
}

let nameCounter = 0;
function uniqueName(prefix = 'p') {
  nameCounter += 1;
  return `${prefix}${process.pid % 10000}_${nameCounter}`;
}

// Registers an account and logs in; resolves with { username, password, token }.
async function newAccount(server, { username = uniqueName(), password = 'secret-pass' } = {}) {
  const reg = await request(server, '/register', { method: 'POST', body: { username, password, email: '', discordId: '' } });
  if (reg.status !== 201) throw new Error(`register failed: ${reg.status} ${reg.text}`);
  const login = await request(server, '/login', { method: 'POST', body: { username, password } });
  if (login.status !== 200) throw new Error(`login failed: ${login.status} ${login.text}`);
  return { username, password, token: login.json.token };
}

// What the server sends every player on its own schedule, not in answer to
// anything: tests that look for answers leave these out.
const BROADCASTS = new Set(['all_players_positions', 'vudavize_positions', 'rerevoza_positions']);
function answersIn(socket) {
  return socket.received.filter((m) => !BROADCASTS.has(m.event));
}

// A socket.io-client 4.0.1 socket that records every message it receives.
function connect(server, { origin = APP_ORIGIN, transports } = {}) {
  const socket = ioClient(server.url, {
    reconnection: false,
    forceNew: true,
    timeout: WAIT_MS,
    ...(transports ? { transports } : {}),
    ...(origin ? { extraHeaders: { Origin: origin } } : {}),
  });
  socket.received = [];
  socket.onAny((event, payload) => socket.received.push({ event, payload }));
  return socket;
}

function once(socket, event, timeout = WAIT_MS) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, handler);
      reject(new Error(`no ${event} within ${timeout} ms`));
    }, timeout);
    function handler(payload) {
      clearTimeout(timer);
      resolve(payload);
    }
    socket.once(event, handler);
  });
}

// Resolves with the first `event` (already received or to come) whose
// payload satisfies `predicate`.
function waitFor(socket, event, predicate = () => true, timeout = WAIT_MS) {
  const seen = socket.received.find((m) => m.event === event && predicate(m.payload));
  if (seen) return Promise.resolve(seen.payload);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, handler);
      reject(new Error(`no matching ${event} within ${timeout} ms`));
    }, timeout);
    function handler(payload) {
      if (!predicate(payload)) return;
      clearTimeout(timer);
      socket.off(event, handler);
      resolve(payload);
    }
    socket.on(event, handler);
  });
}

function connected(socket, timeout = WAIT_MS) {
  if (socket.connected) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('socket did not connect')), timeout);
    socket.once('connect', () => { clearTimeout(timer); resolve(); });
    socket.once('connect_error', (err) => { clearTimeout(timer); reject(err); });
  });
}

// Connects, authenticates, and waits until the state push has arrived
// (all_players_positions comes last). With a position, the player starts
// there: it is stored first, as if the player had left the game there.
async function player(server, account, { position = { x: 0, y: 0 } } = {}) {
  if (position) await setPlayer(server, account.username, { position });
  const socket = connect(server);
  await connected(socket);
  socket.emit('authenticate', { token: account.token });
  if (position) socket.emit('update_position', position);
  await waitFor(socket, 'all_players_positions');
  socket.account = account;
  return socket;
}

// Resolves after every message sent so far on `socket` has been handled:
// the server handles a socket's messages in order, and acknowledges ping.
function settle(socket, timeout = WAIT_MS) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no ping acknowledgement')), timeout);
    socket.emit('ping', () => { clearTimeout(timer); resolve(); });
  });
}

// Runs `node server ARGS` to its end; resolves with { code, stdout, stderr }.
function runCli(args, { timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [SERVER_DIR, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => { stdout += d; });
    proc.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error(`node server ${args.join(' ')} did not end`)); }, timeout);
    proc.on('exit', (code) => { clearTimeout(timer); resolve({ code, stdout, stderr }); });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function tempDataPath() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdane-server-test-'));
  return { dir, file: path.join(dir, 'world.db'), remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

async function playerState(server, username) {
  const res = await request(server, `/test/player/${encodeURIComponent(username)}`);
  if (res.status !== 200) throw new Error(`player state: ${res.status} ${res.text}`);
  return res.json;
}

// Emits `event` and resolves with the first of the `answers` events to
// arrive after it: {event, payload}.
function ask(socket, event, payload, answers, timeout = WAIT_MS) {
  const from = socket.received.length;
  socket.emit(event, payload);
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + timeout;
    (function look() {
      const found = socket.received.slice(from).find((m) => answers.includes(m.event));
      if (found) return resolve(found);
      if (Date.now() > deadline) return reject(new Error(`no ${answers.join(' or ')} after ${event} within ${timeout} ms`));
      return setTimeout(look, 5);
    }());
  });
}

// Sets what `/test/player` takes. A position moves a player in the game as
// the server's own commands do (`teleport`); later reports from elsewhere
// are held to the walking speed.
async function setPlayer(server, username, fields) {
  const res = await request(server, `/test/player/${encodeURIComponent(username)}`, { method: 'POST', body: fields });
  if (res.status !== 200) throw new Error(`set player: ${res.status} ${res.text}`);
  return res.json;
}

module.exports = {
  APP_ORIGIN, SERVER_DIR,
  startServer, request, newAccount, uniqueName, answersIn,
  connect, connected, once, waitFor, player, settle, sleep, runCli, tempDataPath, playerState, setPlayer, ask,
};
