#!/usr/bin/env node
'use strict';
// Load benchmark of the local game server, on loopback only. It starts its
// own server (throwaway world), then measures:
//   1. POST /login: requests per second with C concurrent callers, and the
//      median and 99th-percentile latency;
//   2. the socket `ping` round trip with N connected, authenticated clients,
//      each sending pings back to back (throughput) while every client
//      also sends its position at the client's heartbeat rate;
//   3. the same round trip at the game's own pace (one ping every 2 s per
//      client) under that position load.
// Everything is bounded in time and count, and the script stops by itself.
//
//   node bench/server-load.js [--clients 200] [--seconds 5] [--login-concurrency 8]
//                             [--position-hz 30] [--json]

const path = require('node:path');
const { spawn } = require('node:child_process');
const { monitorEventLoopDelay } = require('node:perf_hooks');

const SERVER_DIR = path.resolve(__dirname, '..', 'server');
const ioClient = require(path.join(SERVER_DIR, 'node_modules', 'socket.io-client'));

const HARD_LIMIT_MS = 5 * 60 * 1000;

function parseArgs(argv) {
  const opts = { clients: 200, seconds: 5, loginConcurrency: 8, positionHz: 30, json: false };
  for (let i = 0; i < argv.length; i++) {
    const next = () => Number(argv[++i]);
    switch (argv[i]) {
      case '--clients': opts.clients = next(); break;
      case '--seconds': opts.seconds = next(); break;
      case '--login-concurrency': opts.loginConcurrency = next(); break;
      case '--position-hz': opts.positionHz = next(); break;
      case '--json': opts.json = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  for (const [k, v] of Object.entries(opts)) {
    if (typeof v === 'number' && !(Number.isFinite(v) && v >= 0)) throw new Error(`bad --${k}`);
  }
  opts.clients = Math.min(opts.clients, 1000);
  opts.seconds = Math.min(opts.seconds, 60);
  return opts;
}

function startServer() {
  const proc = spawn(process.execPath, [SERVER_DIR, '--port', '0', '--host', '127.0.0.1', '--data', ':memory:', '--no-rate-limits'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error('server did not start')); }, 10000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) { clearTimeout(timer); resolve({ url: m[1], proc }); }
    });
    proc.on('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
}

function stats(samples, seconds) {
  const sorted = Float64Array.from(samples).sort();
  const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN);
  return {
    count: sorted.length,
    perSecond: sorted.length / seconds,
    medianMs: at(0.5),
    p99Ms: at(0.99),
    maxMs: sorted.length ? sorted[sorted.length - 1] : NaN,
  };
}

async function post(url, path_, body) {
  const res = await fetch(url + path_, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10000),
  });
  return { status: res.status, json: await res.json() };
}

async function createAccounts(url, n) {
  const accounts = [];
  const batch = 8;
  for (let i = 0; i < n; i += batch) {
    const chunk = [];
    for (let j = i; j < Math.min(n, i + batch); j++) {
      const username = `bench_${j}`;
      chunk.push(post(url, '/register', { username, password: 'bench-pass' }).then((r) => {
        if (r.status !== 201) throw new Error(`register ${username}: ${r.status}`);
        return { username, password: 'bench-pass' };
      }));
    }
    accounts.push(...await Promise.all(chunk));
  }
  return accounts;
}

async function benchLogin(url, accounts, { seconds, loginConcurrency }) {
  const latencies = [];
  let failures = 0;
  const end = Date.now() + seconds * 1000;
  let k = 0;
  const tokens = [];
  async function worker() {
    while (Date.now() < end) {
      const account = accounts[k++ % accounts.length];
      const t0 = process.hrtime.bigint();
      const res = await post(url, '/login', { username: account.username, password: account.password });
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
      if (res.status === 200) tokens.push(res.json.token); else failures += 1;
    }
  }
  const started = Date.now();
  await Promise.all(Array.from({ length: loginConcurrency }, worker));
  return { ...stats(latencies, (Date.now() - started) / 1000), failures, tokens };
}

function connectClient(url, token) {
  return new Promise((resolve, reject) => {
    const socket = ioClient(url, { reconnection: false, forceNew: true, timeout: 10000, extraHeaders: { Origin: 'verdane://localhost' } });
    const timer = setTimeout(() => reject(new Error('client did not authenticate')), 15000);
    socket.on('connect_error', (err) => { clearTimeout(timer); reject(err); });
    socket.on('connect', () => {
      socket.emit('authenticate', { token });
      socket.emit('update_position', { x: Math.random() * 80 - 40, y: Math.random() * 80 - 40 });
    });
    socket.positionsLists = 0;
    socket.on('all_players_positions', () => {
      socket.positionsLists += 1;
      if (socket.positionsLists === 1) { clearTimeout(timer); resolve(socket); }
    });
  });
}

const PING_TIMEOUT_MS = 10000;

// Resolves with the round trip in ms, or null when no answer came in time
// (a lost connection, for instance).
function pingOnce(socket) {
  return new Promise((resolve) => {
    const t0 = process.hrtime.bigint();
    const timer = setTimeout(() => resolve(null), PING_TIMEOUT_MS);
    socket.emit('ping', () => {
      clearTimeout(timer);
      resolve(Number(process.hrtime.bigint() - t0) / 1e6);
    });
  });
}

// CPU seconds used so far by process `pid` (user + system), from /proc.
function cpuSeconds(pid) {
  try {
    const fields = require('node:fs').readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100; // clock ticks of 10 ms
  } catch {
    return NaN;
  }
}

const progress = (text) => process.stderr.write(`[bench] ${text}\n`);

// Every client walks in a small circle at `hz` position messages a second.
function startPositions(sockets, hz) {
  if (!hz) return () => {};
  const timers = sockets.map((socket, i) => {
    let a = i;
    return setInterval(() => {
      a += 0.05;
      socket.volatile.emit('update_position', { x: 10 * Math.cos(a), y: 10 * Math.sin(a) });
    }, 1000 / hz);
  });
  return () => timers.forEach(clearInterval);
}

async function benchPingBackToBack(sockets, seconds) {
  const latencies = [];
  const end = Date.now() + seconds * 1000;
  const started = Date.now();
  let lost = 0;
  await Promise.all(sockets.map(async (socket) => {
    while (Date.now() < end && socket.connected) {
      const ms = await pingOnce(socket);
      if (ms === null) lost += 1; else latencies.push(ms);
    }
  }));
  return { ...stats(latencies, (Date.now() - started) / 1000), lost };
}

async function benchPingGamePace(sockets, seconds) {
  const latencies = [];
  let lost = 0;
  const started = Date.now();
  const end = started + seconds * 1000;
  await Promise.all(sockets.map(async (socket, i) => {
    // Spread the clients over the 2 s period, as real players are.
    await new Promise((r) => setTimeout(r, (i / sockets.length) * 2000));
    while (Date.now() < end && socket.connected) {
      const ms = await pingOnce(socket);
      if (ms === null) lost += 1; else latencies.push(ms);
      await new Promise((r) => setTimeout(r, 2000));
    }
  }));
  return { ...stats(latencies, (Date.now() - started) / 1000), lost };
}

function fmt(s) {
  return `${s.perSecond.toFixed(0).padStart(7)} /s   median ${s.medianMs.toFixed(2).padStart(7)} ms   p99 ${s.p99Ms.toFixed(2).padStart(7)} ms   (${s.count} samples${s.lost ? `, ${s.lost} lost` : ''})${Number.isFinite(s.serverCpuPercent) ? `   server CPU ${s.serverCpuPercent.toFixed(0)} %` : ''}`;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const server = await startServer();
  const hardStop = setTimeout(() => {
    process.stderr.write('benchmark exceeded its time limit\n');
    server.proc.kill('SIGKILL');
    process.exit(2);
  }, HARD_LIMIT_MS);
  const sockets = [];
  try {
    progress(`creating ${opts.clients} accounts`);
    const accounts = await createAccounts(server.url, Math.max(opts.clients, 1));
    progress('measuring /login');
    const login = await benchLogin(server.url, accounts, opts);

    progress(`connecting ${opts.clients} clients`);
    // One connection per account, each with its own token.
    const tokens = [];
    for (let i = 0; i < opts.clients; i += 8) {
      const batch = accounts.slice(i, Math.min(opts.clients, i + 8));
      const answers = await Promise.all(batch.map((a) => post(server.url, '/login', { username: a.username, password: a.password })));
      tokens.push(...answers.map((r) => r.json.token));
    }
    for (let i = 0; i < opts.clients; i += 20) {
      sockets.push(...await Promise.all(tokens.slice(i, i + 20).map((t) => connectClient(server.url, t))));
    }

    const stopPositions = startPositions(sockets, opts.positionHz);
    await new Promise((r) => setTimeout(r, 1000));
    const listsBefore = sockets.reduce((n, s) => n + s.positionsLists, 0);
    const t0 = Date.now();
    progress('measuring ping, back to back');
    let cpu0 = cpuSeconds(server.proc.pid);
    let w0 = Date.now();
    const backToBack = await benchPingBackToBack(sockets, opts.seconds);
    backToBack.serverCpuPercent = (100 * (cpuSeconds(server.proc.pid) - cpu0)) / ((Date.now() - w0) / 1000);
    progress('measuring ping at the game pace');
    cpu0 = cpuSeconds(server.proc.pid);
    w0 = Date.now();
    // The load generator's own event-loop delay: when it is high, the
    // latencies measure the generator rather than the server.
    const loopDelay = monitorEventLoopDelay({ resolution: 10 });
    loopDelay.enable();
    const gamePace = await benchPingGamePace(sockets, Math.max(opts.seconds, 4));
    loopDelay.disable();
    gamePace.serverCpuPercent = (100 * (cpuSeconds(server.proc.pid) - cpu0)) / ((Date.now() - w0) / 1000);
    gamePace.generatorLoopDelayP99Ms = loopDelay.percentile(99) / 1e6;
    const listRate = (sockets.reduce((n, s) => n + s.positionsLists, 0) - listsBefore) / ((Date.now() - t0) / 1000) / sockets.length;
    stopPositions();

    const result = {
      clients: opts.clients,
      positionHz: opts.positionHz,
      login: { ...login, tokens: undefined },
      pingBackToBack: backToBack,
      pingGamePace: gamePace,
      positionListsPerClientPerSecond: listRate,
    };
    if (opts.json) {
      process.stdout.write(`${JSON.stringify(result, null, 2)}\n`);
    } else {
      process.stdout.write(`server load on loopback, ${opts.clients} connected clients, positions at ${opts.positionHz} Hz each, load average ${require('node:os').loadavg()[0].toFixed(2)}\n`);
      process.stdout.write(`POST /login (${opts.loginConcurrency} callers)        ${fmt(login)}${login.failures ? `  ${login.failures} failed` : ''}\n`);
      process.stdout.write(`ping round trip, back to back       ${fmt(backToBack)}\n`);
      process.stdout.write(`ping round trip, every 2 s a client ${fmt(gamePace)}\n`);
      process.stdout.write(`all_players_positions received      ${listRate.toFixed(1)} lists/s per client\n`);
      process.stdout.write(`load generator event-loop delay    p99 ${gamePace.generatorLoopDelayP99Ms.toFixed(1)} ms (during the game-pace run)\n`);
    }
  } finally {
    for (const s of sockets) s.close();
    server.proc.kill('SIGTERM');
    await new Promise((r) => server.proc.once('exit', r));
    clearTimeout(hardStop);
  }
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
