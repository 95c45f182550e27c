// Frame rate and per-frame script time of the game page, in the real host
// in diagnostic mode (its "[page:fps]", "[page:profil]" and
// "[page:occupation]" lines, every 3 s), standing still and walking, with
// 1, 50 and 200 other players: bots on the local game server that walk
// around the spawn (bench/lib/bots.mjs), and every creature (150 Quackléas,
// 20 Rerevozas) put in view, free to move; side by side with the bare page
// (0: no other player, the creatures far away). Loopback only, bounded in
// time.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/game-frame.mjs \
//     [--players 0,1,50,200] [--seconds 9] [--pixel-ratio 0.5] [--no-creatures] [--json]
//
// Per frame: "JS" is the script time of the animation-frame callbacks minus
// the time inside renderer.render (which mostly waits for the software
// renderer on this kind of machine), "render" the time inside render.

import os from 'node:os';

import { enterGame, moveTo } from '../tests/e2e/lib/game-page.mjs';
import { startHost } from '../tests/e2e/lib/host.mjs';
import { serverEnv, startGameServer } from '../tests/e2e/lib/server.mjs';
import { registerBots, startBots } from './lib/bots.mjs';
import { measure, START_WALKING, STOP_WALKING } from './lib/frame-stats.mjs';

const HARD_LIMIT_MS = 12 * 60 * 1000;

function parseArgs(argv) {
  const options = { players: [0, 1, 50, 200], seconds: 9, pixelRatio: null, creatures: true, json: false };
  for (let i = 0; i < argv.length; i += 1) {
    const next = () => argv[++i];
    switch (argv[i]) {
      case '--players': options.players = next().split(',').map(Number); break;
      case '--seconds': options.seconds = Number(next()); break;
      case '--pixel-ratio': options.pixelRatio = next(); break;
      case '--no-creatures': options.creatures = false; break;
      case '--json': options.json = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.players.every((n) => Number.isInteger(n) && n >= 0 && n <= 300)) throw new Error('bad --players');
  if (!(options.seconds >= 3 && options.seconds <= 60)) throw new Error('bad --seconds (3 to 60)');
  return options;
}

// Every creature in view of a player at the spawn (a grid over the
// 53 x 30-unit view), moving; or, for the bare page, far away and still.
async function placeCreatures(server, inView) {
  const place = (kind, id, x, y) => server.api('/test/creatures', { method: 'POST', body: { place: { kind, id, x, y } } });
  await server.api('/test/creatures', { method: 'POST', body: { frozen: true } });
  for (let id = 0; id < 150; id += 1) {
    await place('vudavize', id, inView ? -24 + (id % 15) * (48 / 14) : 900, inView ? -13 + Math.floor(id / 15) * (26 / 9) : 900);
  }
  for (let id = 0; id < 20; id += 1) {
    await place('rerevoza', id, inView ? -22 + (id % 10) * (44 / 9) : 900, inView ? -6 + Math.floor(id / 10) * 12 : 900);
  }
  if (inView) await server.api('/test/creatures', { method: 'POST', body: { frozen: false } });
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const watchdog = setTimeout(() => {
    console.error(`benchmark stopped after its ${HARD_LIMIT_MS / 60000} min bound`);
    process.exit(2);
  }, HARD_LIMIT_MS);
  const server = await startGameServer();
  let host = null;
  let bots = null;
  const results = [];
  try {
    const most = Math.max(...options.players);
    const started = Date.now();
    const accounts = await registerBots(server, most);
    const token = await server.register('observer');
    await server.api('/save-character', { method: 'POST', body: { character: 'male' }, token });
    if (!options.json) console.log(`${most} bot accounts in ${((Date.now() - started) / 1000).toFixed(1)} s`);

    const env = { ...serverEnv(server) };
    if (options.pixelRatio) env.VERDANE_DEBUG_PIXEL_RATIO = options.pixelRatio;
    host = await startHost({ env });
    await enterGame(host, { username: 'observer', token });
    const size = await host.eval('return [innerWidth, innerHeight, renderer.getPixelRatio()]');

    for (const players of options.players) {
      if (options.creatures) {
        await placeCreatures(server, players > 0);
        const visible = players > 0 ? 150 : 0;
        await host.waitUntil(`return quackleas.filter((q) => q.visible && Math.abs(q.position.x) < 30).length === ${visible}`,
          { timeoutMs: 15000, what: `${visible} creatures in view` });
      }
      bots = startBots({ url: server.url, accounts: accounts.slice(0, players), durationMs: (options.seconds * 2 + 30) * 1000 });
      await bots.ready;
      await host.waitUntil(`return Object.keys(otherClients).length === ${players}`, { timeoutMs: 15000, what: `${players} players in view` });
      const standing = await measure(host, options.seconds);
      await host.eval(START_WALKING);
      const walking = await measure(host, options.seconds);
      await host.eval(STOP_WALKING);
      await moveTo(server, host, { username: 'observer' }, 0, 0);
      await bots.stop();
      bots = null;
      await host.waitUntil('return Object.keys(otherClients).length === 0', { timeoutMs: 15000 });
      for (const [state, summary] of [['standing', standing], ['walking', walking]]) {
        results.push({ players, state, ...summary });
        if (!options.json) {
          console.log(`${String(players).padStart(3)} players, ${state.padEnd(8)}: ${summary.fps.toFixed(1)} fps, `
            + `JS ${summary.jsMsPerFrame.toFixed(2)} ms/frame, render ${summary.renderMsPerFrame.toFixed(2)} ms/frame, `
            + `socket handlers ${summary.socketMsPerSecond.toFixed(1)} ms/s, ${summary.drawCalls} draw calls, `
            + `${summary.sceneObjects} scene objects, host CPU ${summary.cpuMsPerFrame.toFixed(1)} ms/frame (${summary.samples} samples)`);
        }
      }
    }
    if (options.json) {
      console.log(JSON.stringify({ window: size, results }, null, 2));
    } else {
      console.log(`window ${size[0]}x${size[1]}, pixel ratio ${size[2]}${options.creatures ? ', creatures in view beside players' : ''}, `
        + `load average ${os.loadavg()[0].toFixed(1)}`);
      const row = (players, state) => results.find((r) => r.players === players && r.state === state);
      const most = Math.max(...options.players);
      for (const state of ['standing', 'walking']) {
        const one = row(1, state);
        const bare = row(0, state);
        const many = row(most, state);
        if (one && many) {
          console.log(`${state}: ${most} players / 1 player = ${(many.fps / one.fps).toFixed(2)}× the frame rate (goal ≥ 0.8), `
            + `${(one.cpuMsPerFrame / many.cpuMsPerFrame).toFixed(2)}× by host CPU per frame`
            + `${bare ? `; 1 player / bare page = ${(one.fps / bare.fps).toFixed(2)}×, ${(bare.cpuMsPerFrame / one.cpuMsPerFrame).toFixed(2)}× by CPU` : ''}`);
        }
      }
    }
  } finally {
    clearTimeout(watchdog);
    await bots?.stop();
    await host?.stop();
    await server.stop();
  }
}

await main();
