// Frame rate and per-frame script time of the game page, in the real host
// in diagnostic mode (its "[page:fps]", "[page:profil]" and
// "[page:occupation]" lines, every 3 s), standing still and walking, with
// 1, 50 and 200 other players: bots on the local game server that walk
// around the spawn (bench/lib/bots.mjs). Loopback only, bounded in time.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/game-frame.mjs \
//     [--players 1,50,200] [--seconds 9] [--pixel-ratio 0.5] [--json]
//
// Per frame: "JS" is the script time of the animation-frame callbacks minus
// the time inside renderer.render (which mostly waits for the software
// renderer on this kind of machine), "render" the time inside render.

import { startHost } from '../tests/e2e/lib/host.mjs';
import { serverEnv, startGameServer } from '../tests/e2e/lib/server.mjs';
import { registerBots, startBots } from './lib/bots.mjs';
import { measure, START_WALKING, STOP_WALKING } from './lib/frame-stats.mjs';

const HARD_LIMIT_MS = 12 * 60 * 1000;

function parseArgs(argv) {
  const options = { players: [1, 50, 200], seconds: 9, pixelRatio: null, json: false };
  for (let i = 0; i < argv.length; i += 1) {
    const next = () => argv[++i];
    switch (argv[i]) {
      case '--players': options.players = next().split(',').map(Number); break;
      case '--seconds': options.seconds = Number(next()); break;
      case '--pixel-ratio': options.pixelRatio = next(); break;
      case '--json': options.json = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.players.every((n) => Number.isInteger(n) && n >= 0 && n <= 300)) throw new Error('bad --players');
  if (!(options.seconds >= 3 && options.seconds <= 60)) throw new Error('bad --seconds (3 to 60)');
  return options;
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
    await host.open('public/login.html');
    await host.eval("localStorage.setItem('token', arguments[0]); localStorage.setItem('username', 'observer');", token);
    await host.open('public/index.html');
    await host.waitUntil(`return socket.connected && player !== null && player.sprite.visible
      && document.getElementById('splashscreen').style.display === 'none'`, { timeoutMs: 20000 });
    const size = await host.eval('return [innerWidth, innerHeight, renderer.getPixelRatio()]');

    for (const players of options.players) {
      bots = startBots({ url: server.url, accounts: accounts.slice(0, players), durationMs: (options.seconds * 2 + 30) * 1000 });
      await bots.ready;
      await host.waitUntil(`return Object.keys(otherClients).length === ${players}`, { timeoutMs: 15000, what: `${players} players in view` });
      const standing = await measure(host, options.seconds);
      await host.eval(START_WALKING);
      const walking = await measure(host, options.seconds);
      await host.eval(`${STOP_WALKING} player.targetPosition.set(0, 0, 10);`);
      await bots.stop();
      bots = null;
      await host.waitUntil('return Object.keys(otherClients).length === 0', { timeoutMs: 15000 });
      for (const [state, summary] of [['standing', standing], ['walking', walking]]) {
        results.push({ players, state, ...summary });
        if (!options.json) {
          console.log(`${String(players).padStart(3)} players, ${state.padEnd(8)}: ${summary.fps.toFixed(1)} fps, `
            + `JS ${summary.jsMsPerFrame.toFixed(2)} ms/frame, render ${summary.renderMsPerFrame.toFixed(2)} ms/frame, `
            + `socket handlers ${summary.socketMsPerSecond.toFixed(1)} ms/s, ${summary.drawCalls} draw calls, `
            + `${summary.sceneObjects} scene objects (${summary.samples} samples)`);
        }
      }
    }
    if (options.json) console.log(JSON.stringify({ window: size, results }, null, 2));
    else console.log(`window ${size[0]}x${size[1]}, pixel ratio ${size[2]}`);
  } finally {
    clearTimeout(watchdog);
    await bots?.stop();
    await host?.stop();
    await server.stop();
  }
}

await main();
