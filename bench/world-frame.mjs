// The world's cost on the game page, in one run of the real host in
// diagnostic mode against the local game server (loopback only, bounded in
// time):
//  1. frame rate, script time per frame and draw calls of the bare page
//     (no block, no resource node around the player) and of the loaded
//     world: 2,000 placed blocks around the player and 400 resource nodes
//     (all four kinds on each of the 100 grid points the client checks) or
//     100 (one on each, the most the server gives), standing, in turn
//     twice (the machine's load drifts), then walking;
//  2. draw calls against the number of blocks of one type on screen;
//  3. the cost per call of the block visibility pass, the loading-cell
//     check, the batch upkeep and the spawn check.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/world-frame.mjs [--seconds 9] [--json]
//
// The blocks are built on the page through createAnyBlock, the path every
// block of cells_data takes (the server keeps one block per grid point and
// the 3 x 3 loaded cells hold fewer than 2,000 points). They belong to a
// player ("bench"), so the visibility rule applies as in a built world;
// the "all shown" line gives them no owner, so none is ever hidden.

import { setTimeout as sleep } from 'node:timers/promises';

import { enterGame, moveTo } from '../tests/e2e/lib/game-page.mjs';
import { startHost } from '../tests/e2e/lib/host.mjs';
import { serverEnv, startGameServer } from '../tests/e2e/lib/server.mjs';
import { measure, START_WALKING, STOP_WALKING } from './lib/frame-stats.mjs';

const HARD_LIMIT_MS = 10 * 60 * 1000;
const HOME = { x: -600, y: 600 };
const BLOCKS = 2000;
const BLOCK_TYPES = ['stone', 'wood', 'woodPlank', 'smoothStone', 'sand', 'torch'];

function parseArgs(argv) {
  const options = { seconds: 9, json: false };
  for (let i = 0; i < argv.length; i += 1) {
    switch (argv[i]) {
      case '--seconds': options.seconds = Number(argv[++i]); break;
      case '--json': options.json = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!(options.seconds >= 3 && options.seconds <= 60)) throw new Error('bad --seconds (3 to 60)');
  return options;
}

// Page-side: `count` blocks on the 2.5 grid around (cx, cy), row by row,
// of `types` in turn, owned by `owner`.
const BUILD = `
  const [cx, cy, count, types, owner, columns] = arguments;
  for (let i = 0; i < count; i += 1) {
    const x = cx + (i % columns - Math.floor(columns / 2)) * 2.5;
    const y = cy + (Math.floor(i / columns) - Math.floor(count / columns / 2)) * 2.5;
    createAnyBlock({ type: types[i % types.length], x, y, placedBy: owner });
  }
  return placedBlocks.length;
`;
const CLEAR_BLOCKS = 'while (placedBlocks.length) removeBlockObject(placedBlocks[placedBlocks.length - 1]); return placedBlocks.length;';

// Page-side: the mean time of `calls` calls of each operation, in µs.
const COSTS = `
  const calls = arguments[0];
  const time = (fn) => {
    const start = performance.now();
    for (let i = 0; i < calls; i += 1) fn();
    return ((performance.now() - start) / calls) * 1000;
  };
  const result = {
    blocks: placedBlocks.length,
    visibility: time(updateBlocksVisibility),
    cellCheck: time(updateCells),
    cellDecision: time(() => { currentCellKey = null; updateCells(); }),
    batchUpkeep: time(syncDrawBatches),
  };
  const connected = socket.connected;
  result.spawnCheckFull = time(checkCollectibleSpawns);
  result.nodes = stones.size + woods.size + irons.size + mechs.size;
  result.connected = connected;
  return result;
`;

async function drawCallsAfterFrames(host) {
  // The diagnostics count draw calls per 3 s; one render's calls are read
  // from the renderer once a few frames have gone by.
  await sleep(300);
  return host.eval('return renderer.info.render.calls');
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const watchdog = setTimeout(() => {
    console.error(`benchmark stopped after its ${HARD_LIMIT_MS / 60000} min bound`);
    process.exit(2);
  }, HARD_LIMIT_MS);
  const server = await startGameServer();
  let host = null;
  const out = { window: null, frames: [], drawCalls: [], costs: null };
  const log = (line) => { if (!options.json) console.log(line); };
  try {
    const token = await server.register('observer');
    await server.api('/save-character', { method: 'POST', body: { character: 'male' }, token });
    await server.api('/test/player/observer', { method: 'POST', body: { position: HOME } });
    // An empty patch: no generated node within reach of the walk.
    const { data: generated } = await server.api(`/test/nodes?x=${HOME.x}&y=${HOME.y}&reach=60`);
    for (const node of generated) {
      await server.api('/test/node', { method: 'POST', body: { kind: node.kind, x: node.x, y: node.y, present: false } });
    }

    host = await startHost({ env: serverEnv(server) });
    await enterGame(host, { username: 'observer', token });
    const goHome = () => moveTo(server, host, { username: 'observer' }, HOME.x, HOME.y);
    await goHome();
    out.window = await host.eval('return [innerWidth, innerHeight, renderer.getPixelRatio()]');

    const record = (label, state, summary) => {
      out.frames.push({ world: label, state, ...summary });
      log(`${label.padEnd(28)} ${state.padEnd(8)}: ${summary.fps.toFixed(1)} fps, JS ${summary.jsMsPerFrame.toFixed(2)} ms/frame, `
        + `render ${summary.renderMsPerFrame.toFixed(2)} ms/frame, ${summary.drawCalls} draw calls, ${summary.sceneObjects} scene objects`);
      return summary;
    };
    const walk = async (label) => {
      await host.eval(START_WALKING);
      const summary = await measure(host, options.seconds);
      await host.eval(STOP_WALKING);
      await goHome();
      return record(label, 'walking', summary);
    };

    // The nodes on the 100 grid points the client checks: all four kinds on
    // each (400), or one kind on each (100, the most the server gives: it
    // keeps one node per point).
    const px = Math.floor(HOME.x / 5) * 5;
    const py = Math.floor(HOME.y / 5) * 5;
    const KINDS = ['stone', 'wood', 'iron', 'mech'];
    const setNodes = async (perPoint) => {
      const requests = [];
      let i = 0;
      for (let x = px - 25; x < px + 25; x += 5) {
        for (let y = py - 25; y < py + 25; y += 5) {
          KINDS.forEach((kind, k) => {
            const present = perPoint === 4 || (perPoint === 1 && k === i % 4);
            requests.push(server.api('/test/node', { method: 'POST', body: { kind, x, y, present } }));
          });
          i += 1;
        }
      }
      await Promise.all(requests);
      await host.waitUntil(`return stones.size + woods.size + irons.size + mechs.size === ${perPoint * 100}`,
        { timeoutMs: 20000, what: `${perPoint * 100} nodes` });
    };
    const load = async (owner, nodesPerPoint) => {
      await setNodes(nodesPerPoint);
      await host.eval(CLEAR_BLOCKS);
      await host.eval(BUILD, HOME.x, HOME.y, BLOCKS, BLOCK_TYPES, owner, 50);
    };
    const unload = async () => {
      await setNodes(0);
      await host.eval(CLEAR_BLOCKS);
    };

    // 1. Bare and loaded in turn, twice (the machine's load drifts).
    const ratios = { 400: [], 100: [] };
    for (let round = 0; round < 2; round += 1) {
      await unload();
      const bare = record('bare page', 'standing', await measure(host, options.seconds));
      for (const perPoint of [4, 1]) {
        await load('bench', perPoint);
        const loaded = record(`2000 blocks + ${perPoint * 100} nodes`, 'standing', await measure(host, options.seconds));
        ratios[perPoint * 100].push(loaded.fps / bare.fps);
      }
    }
    out.fpsRatio = ratios;
    for (const [nodes, values] of Object.entries(ratios)) {
      log(`2000 blocks + ${nodes} nodes / bare frame rate: ${values.map((r) => r.toFixed(2)).join(', ')} (goal 0.8 or more)`);
    }
    await load('bench', 4);
    await walk('2000 blocks + 400 nodes');
    out.costs = await host.eval(COSTS, 200);
    await load('', 4);
    record('2000 blocks all shown + 400', 'standing', await measure(host, options.seconds));
    await unload();
    // Where no node stands, a spawn check asks about all 400 kinds and points.
    out.costs.spawnCheckEmpty = await host.eval(`
      const start = performance.now();
      for (let i = 0; i < 10; i += 1) checkCollectibleSpawns();
      return ((performance.now() - start) / 10) * 1000;
    `);
    await walk('bare page');

    // 2. Draw calls against blocks of one type on screen (a 21 x 12 patch
    // fills the view; more blocks stack beyond it).
    for (const count of [0, 250, 1000, 2000]) {
      await host.eval(CLEAR_BLOCKS);
      if (count) await host.eval(BUILD, HOME.x, HOME.y, count, ['stone'], '', count <= 250 ? 21 : 50);
      // The placement effects end, the blocks join their batch.
      await host.waitUntil('return placedBlocks.every(isDrawnByBatch)', { what: 'the blocks at rest' });
      out.drawCalls.push({ stoneBlocks: count, drawCalls: await drawCallsAfterFrames(host) });
    }
    log(`draw calls by stone blocks in the scene: ${out.drawCalls.map((d) => `${d.stoneBlocks} -> ${d.drawCalls}`).join(', ')}`);
    const c = out.costs;
    log(`per call with ${c.blocks} blocks and ${c.nodes} nodes: visibility ${c.visibility.toFixed(1)} µs, cell check ${c.cellCheck.toFixed(2)} µs, `
      + `cell decision (new cell, nothing to unload) ${c.cellDecision.toFixed(1)} µs, batch upkeep ${c.batchUpkeep.toFixed(1)} µs, `
      + `spawn check ${c.spawnCheckFull.toFixed(1)} µs (nothing to ask), ${c.spawnCheckEmpty.toFixed(1)} µs (400 requests)`);
    log(`window ${out.window[0]}x${out.window[1]}, pixel ratio ${out.window[2]}`);
    if (options.json) console.log(JSON.stringify(out, null, 2));
  } finally {
    clearTimeout(watchdog);
    await host?.stop();
    await server.stop();
  }
}

await main();
