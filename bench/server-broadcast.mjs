// What the local game server's periodic broadcasts cost: with 1, 50 and
// 200 connected players walking (the bots of bench/lib/bots.mjs, at the
// lowest CPU priority) and every creature around them, the server's CPU
// share, and the time spent inside the positions broadcast and the
// creature simulation per tick (read from its test hooks). `--baseline DIR` runs the same load against another
// copy of the server (a folder holding index.js and node_modules, for
// instance `git archive main server` unpacked with its node_modules) and
// prints both side by side. Loopback only, bounded in time.
//
//   node bench/server-broadcast.mjs [--players 1,50,200] [--seconds 8] [--hz 30]
//                                   [--baseline DIR] [--json]

import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { registerBots, startBots } from './lib/bots.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVER_DIR = path.resolve(here, '..', 'server');
const HARD_LIMIT_MS = 10 * 60 * 1000;
const SETTLE_MS = 2000;

function parseArgs(argv) {
  const options = { players: [1, 50, 200], seconds: 8, hz: 30, baseline: null, json: false };
  for (let i = 0; i < argv.length; i += 1) {
    const next = () => argv[++i];
    switch (argv[i]) {
      case '--players': options.players = next().split(',').map(Number); break;
      case '--seconds': options.seconds = Number(next()); break;
      case '--hz': options.hz = Number(next()); break;
      case '--baseline': options.baseline = path.resolve(next()); break;
      case '--json': options.json = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.players.every((n) => Number.isInteger(n) && n >= 1 && n <= 300)) throw new Error('bad --players');
  if (!(options.seconds >= 2 && options.seconds <= 60)) throw new Error('bad --seconds (2 to 60)');
  if (!(options.hz >= 1 && options.hz <= 60)) throw new Error('bad --hz (1 to 60)');
  return options;
}

// Starts `node DIR --port 0 ...` on 127.0.0.1 with a throwaway world; the
// bots' accounts all come from one address, so without sign-up limits when
// that server has them.
function startServer(dir) {
  const usage = execFileSync(process.execPath, [dir, '--help'], { encoding: 'utf8' });
  const limits = usage.includes('--no-rate-limits') ? ['--no-rate-limits'] : [];
  const child = spawn(process.execPath, [dir, '--port', '0', '--host', '127.0.0.1', '--data', ':memory:', '--test-hooks', ...limits], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('server did not start')); }, 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      const url = m[1];
      const api = async (route, { method = 'GET', body, token } = {}) => {
        const headers = {};
        if (body !== undefined) headers['Content-Type'] = 'application/json';
        if (token) headers.Authorization = `Bearer ${token}`;
        const res = await fetch(url + route, { method, headers, body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(10000) });
        const text = await res.text();
        return { status: res.status, data: text ? JSON.parse(text) : null };
      };
      resolve({
        url,
        pid: child.pid,
        api,
        async register(username) {
          await api('/register', { method: 'POST', body: { username, password: 'bench-pass' } });
          return (await api('/login', { method: 'POST', body: { username, password: 'bench-pass' } })).data.token;
        },
        async stop() {
          child.kill('SIGTERM');
          await new Promise((r) => child.once('exit', r));
        },
      });
    });
    child.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
}

// CPU seconds used so far by process `pid` (user + system), from /proc.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // clock ticks of 10 ms
}

async function stats(server) {
  const res = await server.api('/test/stats');
  return res.status === 200 ? res.data : null;
}

const perTick = (a, b, key) => (a && b && a[key] && b[key] && b[key].ticks > a[key].ticks
  ? (b[key].busyMs - a[key].busyMs) / (b[key].ticks - a[key].ticks) : NaN);

async function measureServer(dir, options, label) {
  const server = await startServer(dir);
  const rows = [];
  let bots = null;
  try {
    const accounts = await registerBots(server, Math.max(...options.players));
    // Every creature near the players, moving (the test hooks start them
    // still and far away).
    for (let id = 0; id < 170; id += 1) {
      const kind = id < 150 ? 'vudavize' : 'rerevoza';
      const angle = id * 2.4;
      const r = 5 + (id % 30);
      await server.api('/test/creatures', { method: 'POST', body: { place: { kind, id: id < 150 ? id : id - 150, x: r * Math.cos(angle), y: r * Math.sin(angle) } } });
    }
    await server.api('/test/creatures', { method: 'POST', body: { frozen: false } });
    for (const players of options.players) {
      bots = startBots({ url: server.url, accounts: accounts.slice(0, players), hz: options.hz, durationMs: (options.seconds + 30) * 1000 });
      await bots.ready;
      await sleep(SETTLE_MS);
      const s0 = await stats(server);
      const c0 = cpuSeconds(server.pid);
      const t0 = Date.now();
      await sleep(options.seconds * 1000);
      const c1 = cpuSeconds(server.pid);
      const t1 = Date.now();
      const s1 = await stats(server);
      await bots.stop();
      bots = null;
      rows.push({
        server: label,
        players,
        cpuPercent: (100 * (c1 - c0)) / ((t1 - t0) / 1000),
        positionsMsPerTick: perTick(s0, s1, 'positions'),
        creaturesMsPerTick: perTick(s0, s1, 'creatures'),
      });
      await sleep(500);
    }
  } finally {
    await bots?.stop();
    await server.stop();
  }
  return rows;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const watchdog = setTimeout(() => {
    console.error(`benchmark stopped after its ${HARD_LIMIT_MS / 60000} min bound`);
    process.exit(2);
  }, HARD_LIMIT_MS);
  try {
    const rows = [];
    if (options.baseline) rows.push(...await measureServer(options.baseline, options, 'baseline'));
    rows.push(...await measureServer(SERVER_DIR, options, 'this tree'));
    if (options.json) {
      console.log(JSON.stringify({ hz: options.hz, load: os.loadavg()[0], rows }, null, 2));
      return;
    }
    const fmt = (n, digits = 2) => (Number.isFinite(n) ? n.toFixed(digits) : '-');
    console.log(`bots walking, positions at ${options.hz} Hz each, ${options.seconds} s per row, load average ${os.loadavg()[0].toFixed(2)}`);
    for (const row of rows) {
      console.log(`${row.server.padEnd(10)} ${String(row.players).padStart(3)} players: server CPU ${fmt(row.cpuPercent, 1).padStart(5)} %, `
        + `positions broadcast ${fmt(row.positionsMsPerTick, 3)} ms/tick, creatures ${fmt(row.creaturesMsPerTick, 3)} ms/tick`);
    }
    if (options.baseline) {
      for (const players of options.players) {
        const base = rows.find((r) => r.server === 'baseline' && r.players === players);
        const mine = rows.find((r) => r.server === 'this tree' && r.players === players);
        console.log(`${String(players).padStart(3)} players: CPU ratio this tree / baseline ${fmt(mine.cpuPercent / base.cpuPercent)}`);
      }
    }
  } finally {
    clearTimeout(watchdog);
  }
}

await main();
