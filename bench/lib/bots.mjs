// Bots for benchmarks: accounts on the local game server, and a child
// process that connects them with the client's own socket.io-client 4.0.1
// and walks them in circles around the spawn, on loopback only.
//
// The child connects at the normal priority (a busy machine would starve a
// crowd of logins), then walks at the lowest (nice 19), so that on a small
// machine the page under measurement comes first, as it would if the other
// players were on their own computers. It stops by itself after its time
// bound, on SIGTERM, or when its parent goes away (its stdin closes).
//
//   import { registerBots, startBots } from './lib/bots.mjs';
//   const accounts = await registerBots(server, 200);
//   const bots = startBots({ url: server.url, accounts: accounts.slice(0, 50), durationMs: 60000 });
//   await bots.ready;   // every bot authenticated
//   await bots.stop();

import { spawn } from 'node:child_process';
import os from 'node:os';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(import.meta.url);
const MAX_BOTS = 500;
const MAX_DURATION_MS = 10 * 60 * 1000;
const CONNECT_BATCH = 10;
// Generous: on a busy machine 200 connections and state pushes take a while.
const READY_TIMEOUT_MS = 180000;

// Registers `count` accounts (name prefix + number) and saves a skin for
// each; resolves with [{ username, token }].
export async function registerBots(server, count, { prefix = 'bot', concurrency = 4 } = {}) {
  const total = Math.min(count, MAX_BOTS);
  const accounts = new Array(total);
  let next = 0;
  async function worker() {
    while (next < total) {
      const index = next;
      next += 1;
      const username = `${prefix}${index}`;
      const token = await server.register(username);
      const skin = index % 2 === 0 ? 'male' : 'female';
      await server.api('/save-character', { method: 'POST', body: { character: skin }, token });
      accounts[index] = { username, token };
    }
  }
  await Promise.all(Array.from({ length: Math.min(concurrency, total) }, worker));
  return accounts;
}

// Starts the bot process. Options: url, accounts, radius (max circle radius
// around the spawn), hz (position messages per second per bot), durationMs
// (how long they walk once all are in).
export function startBots({ url, accounts, radius = 14, hz = 15, durationMs = 60000 }) {
  const config = JSON.stringify({ url, accounts, radius, hz, durationMs: Math.min(durationMs, MAX_DURATION_MS) });
  const child = spawn(process.execPath, [here, '--child'], { stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.write(config + '\n');
  let out = '';
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      const counts = out.match(/^in \d+$/gm);
      reject(new Error(`bots did not all authenticate in time (${counts ? counts[counts.length - 1].slice(3) : 0} of ${accounts.length} in)`));
    }, READY_TIMEOUT_MS);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('ready\n')) {
        clearTimeout(timer);
        resolve();
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`bot process exited with ${code} before all bots were ready`));
    });
  });
  ready.catch(() => {});
  return {
    ready,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(killer);
    },
  };
}

// Child side -------------------------------------------------------------------

// Bots never look at the lists every player receives several times a
// second; decoding 200 of them at 10 Hz in one process would make the load
// generator, not the server or the page, the bottleneck. The frames are
// still received; only their decoding is skipped.
const SKIPPED_FRAMES = ['42["all_players_positions"', '42["vudavize_positions"', '42["rerevoza_positions"'];

function skipBroadcastLists(socket) {
  const manager = socket.io;
  const decode = manager.ondata;
  manager.ondata = function decodeWanted(data) {
    if (typeof data === 'string' && SKIPPED_FRAMES.some((prefix) => data.startsWith(prefix))) return;
    decode.call(this, data);
  };
}

function runChild(config) {
  const require = createRequire(here);
  const { io } = require('socket.io-client');
  const sockets = [];
  const timers = [];
  let authenticated = 0;
  let stopping = false;

  function stop() {
    if (stopping) return;
    stopping = true;
    for (const timer of timers) clearInterval(timer);
    for (const socket of sockets) socket.disconnect();
    setTimeout(() => process.exit(0), 200);
  }

  function walk(socket, index) {
    // A circle around the spawn, its own radius, speed and starting angle.
    const r = 4 + ((index * 7919) % 1000) / 1000 * Math.max(0, config.radius - 4);
    const speed = 4 + (index % 5); // units per second
    const phase = (index * 2.399963) % (2 * Math.PI);
    const direction = index % 2 === 0 ? 1 : -1;
    const start = Date.now();
    timers.push(setInterval(() => {
      const angle = phase + direction * (speed / r) * ((Date.now() - start) / 1000);
      socket.volatile.emit('update_position', { x: r * Math.cos(angle), y: r * Math.sin(angle) });
    }, 1000 / config.hz));
  }

  function connect(account, index) {
    const socket = io(config.url, { transports: ['websocket'], reconnection: false });
    skipBroadcastLists(socket);
    sockets.push(socket);
    let inGame = false;
    socket.on('connect', () => socket.emit('authenticate', { token: account.token }));
    socket.once('role_update', () => {
      inGame = true;
      authenticated += 1;
      walk(socket, index);
      if (authenticated === config.accounts.length) ready();
    });
    // On a busy machine a connection may time out before it is in: again.
    const retry = () => {
      if (inGame || stopping) return;
      socket.close();
      setTimeout(() => { if (!stopping) connect(account, index); }, 500);
    };
    socket.once('connect_error', retry);
    socket.once('disconnect', retry);
    socket.on('auth_error', (error) => {
      process.stderr.write(`bot ${account.username}: ${JSON.stringify(error)}\n`);
      stop();
    });
  }

  let index = 0;
  const connector = setInterval(() => {
    for (let i = 0; i < CONNECT_BATCH && index < config.accounts.length; i += 1, index += 1) {
      connect(config.accounts[index], index);
    }
    if (index >= config.accounts.length) clearInterval(connector);
  }, 50);
  const progress = setInterval(() => {
    if (authenticated < config.accounts.length) process.stdout.write(`in ${authenticated}\n`);
    else clearInterval(progress);
  }, 5000);
  progress.unref();
  // The bots walk for durationMs once all of them are in, however long
  // connecting took on a busy machine; never longer than both bounds.
  function ready() {
    os.setPriority(19);
    process.stdout.write('ready\n');
    setTimeout(stop, config.durationMs).unref();
  }
  if (config.accounts.length === 0) ready();

  setTimeout(stop, config.durationMs + READY_TIMEOUT_MS).unref();
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.resume();
}

if (process.argv[1] === here && process.argv[2] === '--child') {
  let input = '';
  process.stdin.setEncoding('utf8');
  const onData = (chunk) => {
    input += chunk;
    const newline = input.indexOf('\n');
    if (newline === -1) return;
    process.stdin.off('data', onData);
    runChild(JSON.parse(input.slice(0, newline)));
  };
  process.stdin.on('data', onData);
}
