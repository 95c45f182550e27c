// The landscape's cost on the game page, in one run of the real host in
// diagnostic mode against the local game server (loopback only, bounded in
// time), at the spawn:
//  1. the bare page (no decor, no block, no node, no other player, no
//     lighting) against the whole loaded world: the decor the server sends,
//     2,000 placed blocks (24 of them torches), 100 resource nodes (one per
//     grid point the client checks), 50 walking players, and lighting at
//     night with its shadows;
//  2. 4,000 decor sprites in view, with lighting and shadows off, on at
//     night (light map), and on at noon (shadows only): the time of one
//     render (waiting for the renderer), then the frame rates;
// and, in the whole world, the time of one render (waiting for the
// // renderer) with lighting off, on at noon and on at night. Each comparison
// is measured in turn, several times (the machine's load drifts), and its
// ratios come from the same round.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/landscape-frame.mjs \
//     [--seconds 9] [--pixel-ratio 0.5] [--json]

import { enterGame } from '../tests/e2e/lib/game-page.mjs';
import { startHost } from '../tests/e2e/lib/host.mjs';
import { serverEnv, startGameServer } from '../tests/e2e/lib/server.mjs';
import { registerBots, startBots } from './lib/bots.mjs';
import { measure } from './lib/frame-stats.mjs';

const HARD_LIMIT_MS = 14 * 60 * 1000;
const HOME = { x: 0, y: 0 };
const BLOCKS = 2000;
const BLOCK_TYPES = ['stone', 'wood', 'woodPlank', 'smoothStone', 'sand'];
// Torches among the blocks, spread over the view: a lit village, not a
// torch on every sixth tile (the light cap of 96 would bind everywhere).
const TORCHES = 24;
const PLAYERS = 50;
const SPRITES = 4000;
const ROUNDS = 3;

function parseArgs(argv) {
  const options = { seconds: 9, pixelRatio: null, json: false };
  for (let i = 0; i < argv.length; i += 1) {
    switch (argv[i]) {
      case '--seconds': options.seconds = Number(argv[++i]); break;
      case '--pixel-ratio': options.pixelRatio = argv[++i]; break;
      case '--json': options.json = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!(options.seconds >= 3 && options.seconds <= 60)) throw new Error('bad --seconds (3 to 60)');
  return options;
}

// Page-side: the lighting's switches and hour (null: the world's).
const LIGHTING = `
  const [on, hour] = arguments;
  verdaneLighting.setEnabled(on);
  verdaneLighting.setShadows(on);
  verdaneLighting.setVignette(on);
  verdaneLighting.setHour(hour);
`;

// Page-side: takes the decor sprites out of the scene and out of the culled
// list, or puts them back; `tag` picks the bench's own sprites ("bench") or
// the server's ("world").
const DECOR = `
  const [shown, tag] = arguments;
  window.benchDecor = window.benchDecor || { world: [], bench: [] };
  const kept = window.benchDecor[tag];
  const mine = (sprite) => (tag === 'bench') === String(sprite.userData.decorId).startsWith('bench_');
  if (!shown) {
    for (let i = decorSprites.length - 1; i >= 0; i -= 1) {
      const sprite = decorSprites[i];
      if (!mine(sprite)) continue;
      kept.push({ sprite, inScene: sprite.parent !== null });
      scene.remove(sprite);
      decorSprites.splice(i, 1);
    }
  } else {
    for (const { sprite, inScene } of kept) {
      decorSprites.push(sprite);
      if (inScene) scene.add(sprite);
    }
    kept.length = 0;
  }
  return decorSprites.length;
`;

// Page-side: 4,000 decor items in view, through the decor module's own
// message handler, kinds in turn.
const SPRITES_IN_VIEW = `
  const [count, cx, cy] = arguments;
  const halfWidth = (camera.right - camera.left) / 2 - 2;
  const halfHeight = (camera.top - camera.bottom) / 2 - 2;
  const items = [];
  for (let i = 0; i < count; i += 1) {
    const x = cx + (((i * 7919) % 1000) / 1000 * 2 - 1) * halfWidth;
    const y = cy + (((i * 104729) % 997) / 997 * 2 - 1) * halfHeight;
    items.push(['bench_' + i, i % 7, x, y, 0]);
  }
  for (const handler of socket.listeners('decor_added')) handler({ items });
  return verdaneDecor.count();
`;

// Page-side, as in bench/world-frame.mjs: blocks through createAnyBlock,
// every (count / torches)-th of them a torch.
const BUILD = `
  const [cx, cy, count, types, owner, columns, torches] = arguments;
  const every = Math.floor(count / torches);
  for (let i = 0; i < count; i += 1) {
    const x = cx + (i % columns - Math.floor(columns / 2)) * 2.5;
    const y = cy + (Math.floor(i / columns) - Math.floor(count / columns / 2)) * 2.5;
    const type = i % every === Math.floor(every / 2) ? 'torch' : types[i % types.length];
    createAnyBlock({ type, x, y, placedBy: owner });
  }
  return placedBlocks.filter((b) => b.userData.type === 'torch').length;
`;
const CLEAR_BLOCKS = 'while (placedBlocks.length) removeBlockObject(placedBlocks[placedBlocks.length - 1]); return placedBlocks.length;';

// Page-side: the mean time of one render of the whole scene through the
// frame call (the lighting's hook included), waiting for the GPU, in ms.
const RENDER_COST = `
  const calls = arguments[0];
  const gl = renderer.getContext();
  gl.finish();
  const start = performance.now();
  for (let i = 0; i < calls; i += 1) {
    renderer.render(scene, camera);
    gl.finish();
  }
  return (performance.now() - start) / calls;
`;

// Page-side: the script time of one render with lighting off, on at noon
// and on at night, in ms: renders into a 1 x 1 drawing buffer, where the
// renderer has next to nothing to fill.
const SCRIPT_COST = `
  const calls = arguments[0];
  const size = renderer.getSize(new THREE.Vector2());
  const gl = renderer.getContext();
  const out = {};
  renderer.setSize(1, 1, false);
  try {
    for (const [when, on, hour] of [['off', false, 12], ['noon', true, 12], ['night', true, 23]]) {
      verdaneLighting.setEnabled(on);
      verdaneLighting.setShadows(on);
      verdaneLighting.setHour(hour);
      renderer.render(scene, camera);
      gl.finish();
      const start = performance.now();
      for (let i = 0; i < calls; i += 1) renderer.render(scene, camera);
      gl.finish();
      out[when] = (performance.now() - start) / calls;
    }
  } finally {
    renderer.setSize(size.x, size.y, false);
  }
  return out;
`;

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const watchdog = setTimeout(() => {
    console.error(`benchmark stopped after its ${HARD_LIMIT_MS / 60000} min bound`);
    process.exit(2);
  }, HARD_LIMIT_MS);
  const server = await startGameServer();
  let host = null;
  let bots = null;
  const out = { window: null, frames: [], ratios: {}, costs: {} };
  const log = (line) => { if (!options.json) console.log(line); };
  try {
    const accounts = await registerBots(server, PLAYERS);
    const token = await server.register('observer');
    await server.api('/save-character', { method: 'POST', body: { character: 'male' }, token });
    const setNodes = async (present) => {
      const requests = [];
      let i = 0;
      for (let x = HOME.x - 25; x < HOME.x + 25; x += 5) {
        for (let y = HOME.y - 25; y < HOME.y + 25; y += 5) {
          const kind = ['stone', 'wood', 'iron', 'mech'][i % 4];
          for (const k of ['stone', 'wood', 'iron', 'mech']) {
            requests.push(server.api('/test/node', { method: 'POST', body: { kind: k, x, y, present: present && k === kind } }));
          }
          i += 1;
        }
      }
      await Promise.all(requests);
    };
    await setNodes(false);

    const env = { ...serverEnv(server) };
    if (options.pixelRatio) env.VERDANE_DEBUG_PIXEL_RATIO = options.pixelRatio;
    host = await startHost({ env });
    await enterGame(host, { username: 'observer', token });
    // Every region around the spawn in: the count stands still for 2 s.
    await host.waitUntil(`const count = verdaneDecor.count();
      if (count !== window.benchDecorCount) { window.benchDecorCount = count; window.benchDecorSince = performance.now(); }
      return count > 5000 && performance.now() - window.benchDecorSince > 2000`, { timeoutMs: 40000, what: 'the decor regions' });
    out.window = await host.eval('return [innerWidth, innerHeight, renderer.getPixelRatio()]');
    out.worldDecor = await host.eval('return [verdaneDecor.count(), decorSprites.filter((s) => s.visible && s.parent).length]');
    log(`decor from the server: ${out.worldDecor[0]} items, ${out.worldDecor[1]} within the culling reach at the spawn`);

    const record = (label, summary) => {
      out.frames.push({ label, ...summary });
      log(`${label.padEnd(44)}: ${summary.fps.toFixed(1)} fps, JS ${summary.jsMsPerFrame.toFixed(2)} ms/frame, `
        + `render ${summary.renderMsPerFrame.toFixed(2)} ms/frame, ${summary.drawCalls} draw calls, ${summary.sceneObjects} scene objects`);
      return summary;
    };

    const bare = async () => {
      await host.eval(LIGHTING, false, 12);
      await host.eval(DECOR, false, 'world');
      await host.eval(CLEAR_BLOCKS);
      await setNodes(false);
      await host.waitUntil('return stones.size + woods.size + irons.size + mechs.size === 0');
      return record('bare page', await measure(host, options.seconds));
    };
    // `during(…)` runs while the whole world stands, players walking.
    const world = async (during = null) => {
      await host.eval(DECOR, true, 'world');
      await host.eval(BUILD, HOME.x, HOME.y, BLOCKS, BLOCK_TYPES, 'bench', 50, TORCHES);
      await setNodes(true);
      await host.waitUntil('return stones.size + woods.size + irons.size + mechs.size === 100', { timeoutMs: 20000 });
      await host.eval(LIGHTING, true, 23);
      bots = startBots({ url: server.url, accounts, durationMs: (options.seconds * 3 + 60) * 1000 });
      await bots.ready;
      await host.waitUntil(`return Object.keys(otherClients).length === ${PLAYERS}`, { timeoutMs: 20000 });
      const summary = record(`whole world, ${PLAYERS} players, night`, await measure(host, options.seconds));
      if (during) await during();
      await bots.stop();
      bots = null;
      await host.waitUntil('return Object.keys(otherClients).length === 0', { timeoutMs: 20000 });
      return summary;
    };

    // 1. Bare page against the whole world, in turn; then, in the whole
    // world, one render with lighting off, on at noon and on at night.
    const renderCosts = async () => {
      for (const [when, on, hour] of [['off', false, 12], ['noon', true, 12], ['night', true, 23]]) {
        await host.eval(LIGHTING, on, hour);
        out.costs[when] = await host.eval(RENDER_COST, 10);
      }
      out.scriptCosts = await host.eval(SCRIPT_COST, 50);
      await host.eval(LIGHTING, true, 23);
    };
    out.ratios.world = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const b = await bare();
      const w = await world(round === ROUNDS - 1 ? renderCosts : null);
      out.ratios.world.push(w.fps / b.fps);
    }
    log(`whole world / bare frame rate: ${out.ratios.world.map((r) => r.toFixed(2)).join(', ')} (goal 0.6 or more)`);
    log(`one render of the whole world: lighting off ${out.costs.off.toFixed(1)} ms, `
      + `on at noon ${out.costs.noon.toFixed(1)} ms, on at night ${out.costs.night.toFixed(1)} ms`);
    const sc = out.scriptCosts;
    log(`script time of one render of the whole world (1 x 1 pixel): lighting off ${sc.off.toFixed(2)} ms, `
      + `on at noon ${sc.noon.toFixed(2)} ms, on at night ${sc.night.toFixed(2)} ms`);

    // 2. 4,000 sprites in view, lighting and shadows off and on.
    await host.eval(CLEAR_BLOCKS);
    await setNodes(false);
    await host.eval(DECOR, false, 'world');
    await host.eval(SPRITES_IN_VIEW, SPRITES, HOME.x, HOME.y);
    // A frame takes seconds here (the software renderer fills every sprite):
    // the frame rate's one decimal says little, the time of a render says
    // more.
    out.ratios.night = [];
    out.ratios.noon = [];
    out.sprites = [];
    for (let round = 0; round < 2; round += 1) {
      const times = {};
      for (const [when, on, hour] of [['off', false, 12], ['night', true, 23], ['noon', true, 12]]) {
        await host.eval(LIGHTING, on, hour);
        times[when] = await host.eval(RENDER_COST, 2);
      }
      out.sprites.push(times);
      out.ratios.night.push(times.off / times.night);
      out.ratios.noon.push(times.off / times.noon);
      log(`${SPRITES} sprites in view, one render: lighting off ${times.off.toFixed(0)} ms, on at night ${times.night.toFixed(0)} ms, `
        + `on at noon ${times.noon.toFixed(0)} ms`);
    }
    await host.eval(LIGHTING, false, 12);
    record(`${SPRITES} sprites in view, lighting off`, await measure(host, options.seconds));
    await host.eval(LIGHTING, true, 23);
    record(`${SPRITES} sprites in view, lighting on, night`, await measure(host, options.seconds));
    log(`lighting and shadows on / off, frame time ratio, night: ${out.ratios.night.map((r) => r.toFixed(2)).join(', ')}; `
      + `noon: ${out.ratios.noon.map((r) => r.toFixed(2)).join(', ')} (goal 0.7 or more)`);
    log(`window ${out.window[0]}x${out.window[1]}, pixel ratio ${out.window[2]}`);
    if (options.json) console.log(JSON.stringify(out, null, 2));
  } finally {
    clearTimeout(watchdog);
    await bots?.stop();
    await host?.stop();
    await server.stop();
  }
}

await main();
