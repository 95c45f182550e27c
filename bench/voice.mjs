// Proximity voice chat, end to end on loopback. Not a test: it prints figures.
//
//  1. relay: the local game server with 20 speakers and 50 listeners
//     (socket.io-client 4.0.1, as the pages use, in a child process). Every
//     speaker sends a packet of three 60-byte frames every 60 ms, as the page
//     does while its player talks; the speakers stand together, and k of the
//     listeners stand with them (the others far away). For k = 0, 10, 25, 50
//     it gives the server's CPU time per second (from /proc), the packets it
//     delivered per second, and the cost per delivered packet: linear in the
//     listeners in range when that cost stays flat.
//  2. hosts: two real hosts with WebKit's mock microphone, whose signal is a
//     quiet tone with a loud burst once a second. Mouth to ear: the burst's
//     first loud sample as the speaker's page captures it, to the moment the
//     listener's page plays it (its audio clock mapped to wall time with
//     getOutputTimestamp); both pages run on this machine, so their wall
//     clocks agree. CPU per speaker: each host's whole process tree, voice
//     off, then on with the speaker talking, alternated.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/voice.mjs [--part relay|hosts|all] [--seconds 6] [--json]

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { enterGame, moveTo, newPlayer } from '../tests/e2e/lib/game-page.mjs';
import { repoRoot, startHost } from '../tests/e2e/lib/host.mjs';
import { serverEnv, startGameServer } from '../tests/e2e/lib/server.mjs';
import { median, percentile, processTree } from './lib/proc.mjs';

const here = fileURLToPath(import.meta.url);
const require = createRequire(import.meta.url);
const HARD_LIMIT_MS = 10 * 60 * 1000;
const SPEAKERS = 20;
const LISTENERS = 50;
const IN_RANGE = [0, 10, 25, 50];
const PACKET_MS = 60;
const FRAME_BYTES = 60;
const TICKS_PER_SECOND = 100; // USER_HZ on Linux

function parseArgs(argv) {
  const options = { part: 'all', seconds: 6, json: false };
  for (let i = 0; i < argv.length; i += 1) {
    const next = () => argv[++i];
    switch (argv[i]) {
      case '--part': options.part = next(); break;
      case '--seconds': options.seconds = Number(next()); break;
      case '--json': options.json = true; break;
      case '--relay-clients': options.child = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!['relay', 'hosts', 'all'].includes(options.part)) throw new Error('bad --part');
  if (!(options.seconds >= 3 && options.seconds <= 60)) throw new Error('bad --seconds (3 to 60)');
  return options;
}

// CPU seconds used so far by a process (all its threads).
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

const treeCpuSeconds = (root) => processTree(root).reduce((sum, pid) => sum + cpuSeconds(pid), 0);

function log(options, text) {
  if (!options.json) console.log(text);
}

// 1. Relay ------------------------------------------------------------------------------------

async function relayBench(options) {
  const server = await startGameServer();
  let child = null;
  try {
    const accounts = [];
    for (let i = 0; i < SPEAKERS + LISTENERS; i += 1) {
      const username = `voix${i}`;
      accounts.push({ username, token: await server.register(username) });
    }
    child = spawn(process.execPath, [here, '--relay-clients'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines = [];
    const waiters = [];
    let partial = '';
    child.stdout.on('data', (chunk) => {
      partial += chunk;
      const parts = partial.split('\n');
      partial = parts.pop();
      for (const line of parts) {
        lines.push(JSON.parse(line));
        while (waiters.length && lines.length) waiters.shift()(lines.shift());
      }
    });
    const send = (message) => child.stdin.write(JSON.stringify(message) + '\n');
    const answer = () => new Promise((resolve, reject) => {
      if (lines.length) resolve(lines.shift());
      else waiters.push(resolve);
      setTimeout(() => reject(new Error('the relay clients stopped answering')), 60000).unref();
    });
    send({ url: server.url, accounts, speakers: SPEAKERS });
    await answer(); // all connected and in voice
    const serverPid = await serverPidOf(server);

    const results = [];
    for (const inRange of [-1, ...IN_RANGE]) {
      // -1: nobody speaks (the server's cost of the connections alone).
      send({ place: Math.max(0, inRange), speak: inRange >= 0 });
      await answer();
      await sleep(1000);
      send({ count: true });
      const before = await answer();
      const cpuBefore = cpuSeconds(serverPid);
      const started = Date.now();
      await sleep(options.seconds * 1000);
      send({ count: true });
      const after = await answer();
      const seconds = (Date.now() - started) / 1000;
      const cpu = (cpuSeconds(serverPid) - cpuBefore) / seconds;
      const sent = (after.sent - before.sent) / seconds;
      const delivered = (after.received - before.received) / seconds;
      results.push({ inRange, cpuMsPerSecond: cpu * 1000, sentPerSecond: sent, deliveredPerSecond: delivered });
    }
    send({ stop: true });
    const idle = results.shift();
    for (const r of results) {
      r.voiceCpuMsPerSecond = r.cpuMsPerSecond - idle.cpuMsPerSecond;
      r.usPerDelivered = r.deliveredPerSecond > 0 ? (r.voiceCpuMsPerSecond * 1000) / r.deliveredPerSecond : null;
      r.usPerSent = r.sentPerSecond > 0 ? (r.voiceCpuMsPerSecond * 1000) / r.sentPerSecond : null;
    }
    log(options, `relay: ${SPEAKERS} speakers (a packet of 3 frames every ${PACKET_MS} ms each), ${LISTENERS} listeners; `
      + `server with nobody speaking: ${idle.cpuMsPerSecond.toFixed(0)} ms CPU/s`);
    // Linear in the listeners in range: the cost per delivered packet stays
    // the same; its ratio to the case with the most listeners is shown.
    const reference = results[results.length - 1].usPerDelivered;
    for (const r of results) r.perDeliveredRatio = r.usPerDelivered === null ? null : r.usPerDelivered / reference;
    log(options, `  (each speaker offers ${(1000 / PACKET_MS).toFixed(1)} packets/s, ${((SPEAKERS * 1000) / PACKET_MS).toFixed(0)} in all; `
      + 'fewer arrive when this machine cannot run the clients in time)');
    for (const r of results) {
      log(options, `  ${String(r.inRange).padStart(2)} listeners in range: ${r.sentPerSecond.toFixed(0)} packets in/s, `
        + `${r.deliveredPerSecond.toFixed(0)} delivered/s, voice CPU ${r.voiceCpuMsPerSecond.toFixed(0)} ms/s, `
        + `${r.usPerSent.toFixed(0)} µs per packet in, ${r.usPerDelivered === null ? '-' : r.usPerDelivered.toFixed(1)} µs per packet delivered `
        + `(ratio ${r.perDeliveredRatio === null ? '-' : r.perDeliveredRatio.toFixed(2)})`);
    }
    // Least squares: CPU = a + b x delivered.
    const xs = results.map((r) => r.deliveredPerSecond);
    const ys = results.map((r) => r.voiceCpuMsPerSecond);
    const mx = xs.reduce((s, x) => s + x, 0) / xs.length;
    const my = ys.reduce((s, y) => s + y, 0) / ys.length;
    const b = xs.reduce((s, x, i) => s + (x - mx) * (ys[i] - my), 0) / xs.reduce((s, x) => s + (x - mx) ** 2, 0);
    const a = my - b * mx;
    const total = ys.reduce((s, y) => s + (y - my) ** 2, 0);
    const residual = ys.reduce((s, y, i) => s + (y - a - b * xs[i]) ** 2, 0);
    const fit = { fixedMsPerSecond: a, usPerDelivered: b * 1000, r2: 1 - residual / total };
    log(options, `  linear fit: ${fit.fixedMsPerSecond.toFixed(0)} ms/s + ${fit.usPerDelivered.toFixed(1)} µs per delivered packet, R² ${fit.r2.toFixed(3)}`);
    return { idle, results, fit };
  } finally {
    child?.kill();
    await server.stop();
  }
}

async function serverPidOf(server) {
  // The server child is the process listening on the server's address.
  const { execFileSync } = await import('node:child_process');
  const out = execFileSync('ss', ['-Hltnp', `src ${server.host}:${server.port}`], { encoding: 'utf8' });
  const match = /pid=(\d+)/.exec(out);
  if (!match) throw new Error(`no process found on ${server.host}:${server.port}`);
  return Number(match[1]);
}

// The relay clients, in their own process: speakers and listeners of the
// game protocol, steered line by line on standard input.
async function relayClients() {
  const ioClient = require(path.join(repoRoot, 'server', 'node_modules', 'socket.io-client'));
  const input = [];
  let wake = null;
  let partial = '';
  process.stdin.on('data', (chunk) => {
    partial += chunk;
    const parts = partial.split('\n');
    partial = parts.pop();
    input.push(...parts.map((line) => JSON.parse(line)));
    if (wake) wake();
  });
  process.stdin.on('end', () => process.exit(0));
  const next = async () => {
    while (!input.length) await new Promise((resolve) => { wake = resolve; });
    return input.shift();
  };
  const reply = (message) => process.stdout.write(JSON.stringify(message) + '\n');

  const { url, accounts, speakers } = await next();
  const counts = { sent: 0, received: 0 };
  // Players are moved by the server (test hook), as a command would: a
  // client's own report may not jump.
  const place = async (account, position) => {
    const answer = await fetch(`${url}/test/player/${encodeURIComponent(account.username)}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ position }),
    });
    if (!answer.ok) throw new Error(`placing ${account.username}: ${answer.status}`);
  };
  await Promise.all(accounts.map((account) => place(account, { x: 500, y: 500 })));
  const sockets = await Promise.all(accounts.map((account) => new Promise((resolve, reject) => {
    const socket = ioClient(url, { reconnection: false, forceNew: true, transports: ['websocket'] });
    socket.on('connect_error', reject);
    socket.on('connect', () => {
      socket.emit('authenticate', { token: account.token });
      socket.emit('update_position', { x: 500, y: 500 });
      socket.emit('voice_join', { muted: false });
    });
    socket.on('voice_data', () => { counts.received += 1; });
    socket.once('voice_users', () => resolve(socket));
  })));
  reply({ ready: true });
  const frames = [Buffer.alloc(FRAME_BYTES, 1), Buffer.alloc(FRAME_BYTES, 2), Buffer.alloc(FRAME_BYTES, 3)];
  let timers = [];
  for (;;) {
    const command = await next();
    if (command.stop) process.exit(0);
    if (command.count) {
      reply({ ...counts });
      continue;
    }
    for (const t of timers) clearInterval(t);
    timers = [];
    await Promise.all(accounts.map((account, i) => {
      const listener = i - speakers;
      const near = i < speakers || listener < command.place;
      return place(account, near ? { x: 500, y: 500 } : { x: -900, y: -900 });
    }));
    if (command.speak) {
      sockets.slice(0, speakers).forEach((socket, i) => {
        // Spread over the packet period, as independent speakers would be.
        setTimeout(() => {
          timers.push(setInterval(() => {
            socket.emit('voice_data', { frames });
            counts.sent += 1;
          }, PACKET_MS));
        }, (i * PACKET_MS) / speakers);
      });
    }
    await sleep(300);
    reply({ placed: true });
  }
}

// 2. Two hosts ---------------------------------------------------------------------------------

// In the speaker's page: the capture time (wall clock, ms) of each burst's
// first loud sample. In the listener's page: the play time of each one.
const LOUD = 0.3;
const QUIET_BEFORE_MS = 300;
const PROBE_CAPTURE = `
  window.benchOnsets = [];
  let lastLoud = -Infinity;
  const realCreate = AudioContext.prototype.createScriptProcessor;
  AudioContext.prototype.createScriptProcessor = function probedProcessor(...args) {
    const node = realCreate.apply(this, args);
    node.addEventListener('audioprocess', (event) => {
      const data = event.inputBuffer.getChannelData(0);
      const rate = event.inputBuffer.sampleRate;
      const blockEnd = performance.timeOrigin + performance.now();
      for (let i = 0; i < data.length; i += 1) {
        if (Math.abs(data[i]) < ${LOUD}) continue;
        const at = blockEnd - ((data.length - i) * 1000) / rate;
        if (at - lastLoud > ${QUIET_BEFORE_MS}) window.benchOnsets.push(at);
        lastLoud = blockEnd - ((data.length - i) * 1000) / rate;
      }
    });
    return node;
  };`;
// The audio clock is mapped to wall time from currentTime and performance.now()
// read together, plus the context's output latency: getOutputTimestamp()
// in this web view gives a performanceTime off by the context's age.
const PROBE_PLAYBACK = `
  window.benchOnsets = [];
  window.benchAhead = [];
  let lastLoud = -Infinity;
  const realStart = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function probedStart(when, ...rest) {
    const context = this.context;
    const data = this.buffer ? this.buffer.getChannelData(0) : [];
    const wallNow = performance.timeOrigin + performance.now();
    const latency = context.outputLatency || context.baseLatency || 0;
    for (let i = 0; i < data.length; i += 1) {
      if (Math.abs(data[i]) < ${LOUD}) continue;
      const contextTime = Math.max(when, context.currentTime) + i / this.buffer.sampleRate;
      const at = wallNow + (contextTime - context.currentTime + latency) * 1000;
      if (at - lastLoud > ${QUIET_BEFORE_MS}) {
        window.benchOnsets.push(at);
        window.benchAhead.push(at - wallNow);
      }
      lastLoud = at;
    }
    return realStart.call(this, when, ...rest);
  };
`;

async function hostsBench(options) {
  const server = await startGameServer();
  const args = ['--mock-capture-devices'];
  const [speakerHost, listenerHost] = await Promise.all([
    startHost({ env: serverEnv(server), args }), startHost({ env: serverEnv(server), args }),
  ]);
  try {
    const [ana, ben] = [await newPlayer(server, 'parle'), await newPlayer(server, 'ecoute')];
    await Promise.all([enterGame(speakerHost, ana), enterGame(listenerHost, ben)]);
    for (const [host, account, x] of [[speakerHost, ana, 700], [listenerHost, ben, 703]]) await moveTo(server, host, account, x, 700);
    await speakerHost.eval(PROBE_CAPTURE);
    await listenerHost.eval(PROBE_PLAYBACK);

    // CPU: voice off, then on (the speaker talks, the listener is muted), twice.
    const cpu = { speaker: { off: [], on: [] }, listener: { off: [], on: [] } };
    const measureCpu = async (state) => {
      const roots = [speakerHost.driver.pid, listenerHost.driver.pid];
      const before = roots.map(treeCpuSeconds);
      const started = Date.now();
      await sleep(options.seconds * 1000);
      const seconds = (Date.now() - started) / 1000;
      const after = roots.map(treeCpuSeconds);
      cpu.speaker[state].push(((after[0] - before[0]) / seconds) * 100);
      cpu.listener[state].push(((after[1] - before[1]) / seconds) * 100);
    };
    const setVoice = async (on) => {
      await listenerHost.eval(`verdaneSettings.set('voiceMuted', true); verdaneSettings.set('voiceEnabled', ${on})`);
      await speakerHost.eval(`verdaneSettings.set('voiceMuted', false); verdaneSettings.set('voiceEnabled', ${on})`);
      if (on) {
        await listenerHost.waitUntil(`return verdaneVoice.status.speakers.some((s) => s.receiving)`, { timeoutMs: 20000, what: 'the listener hearing' });
      }
      await sleep(1000);
    };
    for (let round = 0; round < 2; round += 1) {
      await setVoice(false);
      await measureCpu('off');
      await setVoice(true);
      await speakerHost.eval('window.benchOnsets = []');
      await listenerHost.eval('window.benchOnsets = []; window.benchAhead = []');
      await measureCpu('on');
    }
    const spoken = await speakerHost.eval('return window.benchOnsets');
    const heard = await listenerHost.eval('return window.benchOnsets');
    const ahead = await listenerHost.eval('return window.benchAhead');
    const outputLatencyMs = await listenerHost.eval(`const c = new AudioContext({ sampleRate: 48000 });
      const l = [c.outputLatency, c.baseLatency]; c.close(); return l.map((v) => (v || 0) * 1000)`);
    const counts = await listenerHost.eval('return verdaneVoice.status.counts');
    const sentCounts = await speakerHost.eval('return verdaneVoice.status.counts');

    if (process.env.VOICE_BENCH_DEBUG) console.log({ spoken, heard });
    // Each burst heard, matched to the last burst spoken before it.
    const latencies = [];
    for (const at of heard) {
      const source = spoken.filter((s) => s <= at && at - s < 1000).pop();
      if (source !== undefined) latencies.push(at - source);
    }
    const summary = {
      latencyMs: latencies.length ? { median: median(latencies), p90: percentile(latencies, 90), max: Math.max(...latencies), n: latencies.length } : null,
      // Of that, the part between handing a burst to the audio output and its
      // sound (jitter delay and the output's latency); the rest is capture,
      // encoding, the relay and decoding.
      scheduledAheadMs: ahead.length ? median(ahead) : null,
      outputLatencyMs,
      burstsSpoken: spoken.length,
      burstsHeard: heard.length,
      cpuPercent: {
        speaker: { off: median(cpu.speaker.off), on: median(cpu.speaker.on) },
        listener: { off: median(cpu.listener.off), on: median(cpu.listener.on) },
      },
      listenerCounts: counts,
      speakerCounts: sentCounts,
    };
    if (summary.latencyMs) {
      log(options, `mouth to ear: median ${summary.latencyMs.median.toFixed(0)} ms, p90 ${summary.latencyMs.p90.toFixed(0)} ms, `
        + `max ${summary.latencyMs.max.toFixed(0)} ms over ${summary.latencyMs.n} bursts (${spoken.length} spoken, ${heard.length} heard)`);
      log(options, `  of which scheduled ahead on the listener's audio clock: median ${summary.scheduledAheadMs.toFixed(0)} ms `
        + `(jitter delay ${1000 * 0.12} ms at most, output latency reported ${outputLatencyMs[0].toFixed(0)} ms, base ${outputLatencyMs[1].toFixed(0)} ms); `
        + `capture, encoding, relay and decoding: ${(summary.latencyMs.median - summary.scheduledAheadMs).toFixed(0)} ms; goal under 200 ms: `
        + `ratio ${(summary.latencyMs.median / 200).toFixed(2)}`);
    } else {
      log(options, `mouth to ear: no burst matched (${spoken.length} spoken, ${heard.length} heard)`);
    }
    for (const side of ['speaker', 'listener']) {
      const c = summary.cpuPercent[side];
      log(options, `CPU of the ${side}'s host: voice off ${c.off.toFixed(0)} %, on ${c.on.toFixed(0)} %, `
        + `difference ${(c.on - c.off).toFixed(0)} % of a core (runs: off ${cpu[side].off.map((v) => v.toFixed(0)).join(', ')}; `
        + `on ${cpu[side].on.map((v) => v.toFixed(0)).join(', ')})`);
    }
    log(options, `listener: ${counts.packetsReceived} packets, ${counts.framesReceived} frames decoded, ${counts.blocksPlayed} played, `
      + `${counts.framesDropped} dropped; speaker: ${sentCounts.packetsSent} packets sent`);
    return summary;
  } finally {
    await Promise.all([speakerHost.stop(), listenerHost.stop()]);
    await server.stop();
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  if (options.child) {
    await relayClients();
    return;
  }
  const watchdog = setTimeout(() => {
    console.error(`benchmark stopped after its ${HARD_LIMIT_MS / 60000} min bound`);
    process.exit(2);
  }, HARD_LIMIT_MS);
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  log(options, `load average at the start: ${load}`);
  const out = { load };
  try {
    if (options.part !== 'hosts') out.relay = await relayBench(options);
    if (options.part !== 'relay') out.hosts = await hostsBench(options);
  } finally {
    clearTimeout(watchdog);
  }
  if (options.json) console.log(JSON.stringify(out, null, 2));
}

await main();
