// The world on the game page, with two real clients on the real local
// server: resource nodes and harvesting, placed blocks, loading cells,
// creative mode and ground drops.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  MOUSE_AT, clearNodes, enterGame, moveTo as movePlayer, newPlayer, serverPlayer, waitForServer,
} from './lib/game-page.mjs';
import { startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

// Page-side: shift-drags (or drags) an inventory slot out of the closed
// panel and lets go over the canvas at a world point.
const THROW = `function throwItem(itemKey, x, y, shiftKey) {
  if (document.getElementById('inventory-container').classList.contains('inventory-hidden')) toggleInventory();
  const slot = document.querySelector('#inventory-container .inventory-slot[data-key="' + itemKey + '"]');
  const from = slot.getBoundingClientRect();
  slot.dispatchEvent(new MouseEvent('mousedown', { clientX: from.left + 20, clientY: from.top + 20, button: 0, bubbles: true, shiftKey }));
  toggleInventory();
  const point = new THREE.Vector3(x, y, 0).project(camera);
  const rect = canvas.getBoundingClientRect();
  const target = { clientX: rect.left + ((point.x + 1) / 2) * rect.width, clientY: rect.top + ((1 - point.y) / 2) * rect.height, button: 0, bubbles: true, shiftKey };
  window.dispatchEvent(new MouseEvent('mousemove', target));
  canvas.dispatchEvent(new MouseEvent('mouseup', target));
}`;

describe('the world', () => {
  let server;
  let hostA;
  let hostB;
  let alice;
  let bob;

  before(async () => {
    server = await startGameServer();
    [hostA, hostB] = await Promise.all([startHost({ env: serverEnv(server) }), startHost({ env: serverEnv(server) })]);
    alice = await newPlayer(server, 'alice');
    bob = await newPlayer(server, 'bob');
    await Promise.all([enterGame(hostA, alice), enterGame(hostB, bob)]);
  });
  after(async () => {
    await Promise.all([hostA?.stop(), hostB?.stop()]);
    await server?.stop();
  });

  const setPlayer = (account, fields) => server.api(`/test/player/${account.username}`, { method: 'POST', body: fields });
  const setNode = (kind, x, y, present = true) => server.api('/test/node', { method: 'POST', body: { kind, x, y, present } });
  const serverBlocks = async () => (await server.api('/test/blocks')).data;
  const serverNodes = async (x, y, reach = 0) => (await server.api(`/test/nodes?x=${x}&y=${y}&reach=${reach}`)).data;
  const click = (host, x, y, options = {}) => host.eval(`(${MOUSE_AT})(...arguments)`, x, y, 'click', 0, false, Boolean(options.later));
  const rightClick = (host, x, y) => host.eval(`(${MOUSE_AT})(...arguments)`, x, y, 'contextmenu', 2, false, false);
  const throwItem = (host, itemKey, x, y, shiftKey) => host.eval(`(${THROW})(...arguments)`, itemKey, x, y, shiftKey);
  const blockShown = (host, type, x, y) => host.eval(`return findBlockAt('${type}', ${x}, ${y}) !== null`);

  const moveTo = (host, account, x, y) => movePlayer(server, host, account, x, y);

  // Takes an item in hand with a click on its inventory slot.
  async function hold(host, itemKey) {
    await host.eval(`if (document.getElementById('inventory-container').classList.contains('inventory-hidden')) toggleInventory();
      if (selectedInventoryType !== '${itemKey}') document.querySelector('#inventory-container .inventory-slot[data-key="${itemKey}"]').click();`);
    await host.waitUntil(`return selectedInventoryType === '${itemKey}'`);
  }

  test('breaking a stone: it appears, three clicks break it, the stones arrive, it is gone for everybody and comes back', async () => {
    await clearNodes(server, 300, 300);
    await Promise.all([moveTo(hostA, alice, 300, 300), moveTo(hostB, bob, 300, 295)]);
    await setPlayer(alice, { inventory: { stones: 0, irons: 0 } });
    await setNode('stone', 305, 300);
    for (const host of [hostA, hostB]) await host.waitUntil("return stones.has('305,300')", { what: 'the stone on both screens' });

    for (let i = 0; i < 3; i += 1) await click(hostA, 305, 300);
    await hostA.waitUntil('return playerInventory.stones === 2', { what: 'two stones' });
    for (const host of [hostA, hostB]) await host.waitUntil("return !stones.has('305,300')", { what: 'the stone gone on both screens' });
    assert.equal((await serverPlayer(server, alice.username)).inventory.stones, 2);
    assert.deepEqual(await serverNodes(305, 300), []);

    // Three minutes later it stands there again.
    await server.api('/test/clock', { method: 'POST', body: { advanceMs: 3 * 60 * 1000 } });
    await hostA.waitUntil("return stones.has('305,300')", { what: 'the stone back' });

    // With the pickaxe in hand one click does, and a lucky one finds iron.
    await hostA.eval("document.querySelector('#inventory-container .inventory-slot[data-key=\"pickaxes\"]').click()");
    await hostA.waitUntil("return equippedTool === 'pickaxe'");
    await server.api('/test/random', { method: 'POST', body: { values: [0.1] } });
    await click(hostA, 305, 300);
    await hostA.waitUntil('return playerInventory.stones === 4 && playerInventory.irons === 1 && playerInventory.pickaxeDurability === 49',
      { what: 'stones, iron and wear' });
    await hostA.eval("socket.emit('equip_tool', { tool: null })");
    await hostA.waitUntil('return equippedTool === null');
  });

  test('clicks are counted per node, each within a second of the last', async () => {
    await clearNodes(server, 300, 400);
    await moveTo(hostA, alice, 300, 400);
    const nodes = [['stone', 290, 400], ['wood', 295, 405], ['wood', 305, 405], ['iron', 310, 400], ['stone', 300, 390], ['iron', 290, 390]];
    for (const [kind, x, y] of nodes) await setNode(kind, x, y);
    await hostA.waitUntil(`return stones.size === 2 && woods.size === 2 && irons.size === 2`, { what: 'the nodes on screen' });

    // Two clicks, a pause longer than a second, one click: 1, not 3.
    await click(hostA, 290, 400);
    await click(hostA, 290, 400);
    await sleep(1200);
    await click(hostA, 290, 400);
    // Wood A, wood B, wood B: only B breaks.
    for (const [x, y] of [[295, 405], [305, 405], [305, 405]]) await click(hostA, x, y);
    // Three clicks on an iron, then one on a stone: neither breaks.
    for (let i = 0; i < 3; i += 1) await click(hostA, 310, 400);
    await click(hostA, 300, 390);
    // Four clicks on the other iron break it.
    for (let i = 0; i < 4; i += 1) await click(hostA, 290, 390);

    await hostA.waitUntil("return !woods.has('305,405') && !irons.has('290,390')", { what: 'wood B and the iron broken' });
    const standing = (await serverNodes(300, 400, 15)).map((n) => `${n.kind} ${n.x},${n.y}`).sort();
    assert.deepEqual(standing, ['iron 310,400', 'stone 290,400', 'stone 300,390', 'wood 295,405']);
    assert.equal(await hostA.eval("return stones.has('290,400') && stones.has('300,390') && woods.has('295,405') && irons.has('310,400')"), true);
  });

  test('a block one player places and removes appears and disappears for the other', async () => {
    await clearNodes(server, -300, 300);
    await Promise.all([moveTo(hostA, alice, -300, 300), moveTo(hostB, bob, -305, 300)]);
    await setPlayer(alice, { inventory: { stoneBlocks: 2 } });
    await hostA.waitUntil('return playerInventory.stoneBlocks === 2');
    await hold(hostA, 'stoneBlocks');
    await click(hostA, -295.3, 301.1); // snaps to (-295, 300)
    await hostA.waitUntil('return playerInventory.stoneBlocks === 1');
    await hostB.waitUntil("return findBlockAt('stone', -295, 300) !== null", { what: 'the block on the other screen' });
    assert.deepEqual((await serverBlocks()).find((b) => b.x === -295 && b.y === 300), {
      type: 'stone', x: -295, y: 300, placedBy: alice.username, paid: true,
    });
    // Drawn with the other stone blocks once its placement effect is over.
    await hostA.waitUntil("return isDrawnByBatch(findBlockAt('stone', -295, 300)) && blockBatches.get('stone').mesh.count >= 1");
    // Still an object of its own, which other modules may copy.
    assert.equal(await hostA.eval("return findBlockAt('stone', -295, 300).clone().userData.type"), 'stone');

    // The other player cannot remove it; its owner can, and gets it back.
    await rightClick(hostB, -295, 300);
    await sleep(500);
    assert.equal(await blockShown(hostB, 'stone', -295, 300), true);
    await rightClick(hostA, -295, 300);
    for (const host of [hostA, hostB]) await host.waitUntil("return findBlockAt('stone', -295, 300) === null", { what: 'the block gone' });
    await hostA.waitUntil('return playerInventory.stoneBlocks === 2');
    assert.equal((await serverBlocks()).some((b) => b.x === -295 && b.y === 300), false);
  });

  test('a placement the server refuses leaves no block behind', async () => {
    await clearNodes(server, -300, 400);
    await moveTo(hostA, alice, -300, 400);
    await setPlayer(alice, { inventory: { stoneBlocks: 1, stones: 5 } });
    await hostA.waitUntil('return playerInventory.stoneBlocks === 1');
    await server.api('/test/block', { method: 'POST', body: { type: 'torch', x: -290, y: 405, placedBy: 'someone' } });
    await hostA.waitUntil("return findBlockAt('torch', -290, 405) !== null");
    await hold(hostA, 'stoneBlocks');

    const cases = [
      // A torch already stands on the point.
      { what: 'a taken point', clicks: [[-290, 405]], kept: [] },
      // Two blocks before the server's answer, with one in the bag.
      { what: 'a block too many', clicks: [[-300, 410], [-305, 410]], kept: [[-300, 410]] },
    ];
    for (const { what, clicks, kept } of cases) {
      const shownAtOnce = await hostA.eval(`
        const mouseAt = ${MOUSE_AT};
        return arguments[0].map(([x, y]) => {
          mouseAt(x, y, 'click', 0, false, false);
          return findBlockAt('stone', x, y) !== null;
        });
      `, clicks);
      assert.deepEqual(shownAtOnce, clicks.map(() => true), `${what}: shown at once`);
      for (const [x, y] of clicks) {
        const stays = kept.some(([kx, ky]) => kx === x && ky === y);
        await hostA.waitUntil(`return (findBlockAt('stone', ${x}, ${y}) !== null) === ${stays}`, { what: `${what}: (${x}, ${y}) ${stays ? 'kept' : 'taken back'}` });
      }
    }
    assert.equal(await blockShown(hostA, 'torch', -290, 405), true, 'the torch stays');
    assert.deepEqual((await serverBlocks()).filter((b) => b.x <= -290 && b.x >= -305 && b.y >= 405).map((b) => b.type).sort(), ['stone', 'torch']);

    // Raw stones are held as stone but place stone blocks: none left, a
    // notice for the player alone, nothing sent.
    await hostA.eval('window.notices = []; window.showGameToast = (text) => window.notices.push(text);');
    await hold(hostA, 'stones');
    await hostA.waitUntil('return playerInventory.stoneBlocks === 0');
    await click(hostA, -310, 395);
    assert.deepEqual(await hostA.eval('return window.notices'), ['Not enough stone to place.']);
    assert.equal(await blockShown(hostA, 'stone', -310, 395), false);
    await hostA.eval('delete window.showGameToast; releaseHeldItem(); updateInventoryDisplay();');
  });

  test('only admins build in the protected zone around the spawn', async () => {
    await clearNodes(server, 100, 100);
    await moveTo(hostA, alice, 100, 100);
    await setPlayer(alice, { inventory: { woodBlocks: 3 } });
    await hostA.waitUntil('return playerInventory.woodBlocks === 3');
    await hold(hostA, 'woodBlocks');
    await click(hostA, 100, 100, { later: true });
    const alertText = await waitForServer(() => hostA.session.alertText().catch(() => null), { what: 'the alert' });
    assert.equal(alertText, 'Placement interdit dans la zone protégée.');
    await hostA.session.acceptAlert();
    assert.deepEqual(await hostA.eval('return [selectedBlockType, findBlockAt("wood", 100, 100)]'), [null, null], 'the item is put down');

    await hold(hostA, 'woodBlocks');
    await click(hostA, 110, 110); // about 156 from the spawn
    await hostA.waitUntil('return playerInventory.woodBlocks === 2');
    assert.ok((await serverBlocks()).some((b) => b.type === 'wood' && b.x === 110 && b.y === 110));
    await hostA.eval('releaseHeldItem(); updateInventoryDisplay();');
  });

  test('creative mode: infinite counts, free blocks, any block removed, nodes placed from the panel', async () => {
    await clearNodes(server, -300, -300);
    await moveTo(hostA, alice, -300, -300);
    const modes = [
      { enabled: true, collectibles: false, panel: false },
      { enabled: true, collectibles: true, panel: true },
    ];
    for (const { enabled, collectibles, panel } of modes) {
      await setPlayer(alice, { creative: enabled, canPlaceCollectibles: collectibles });
      await hostA.waitUntil(`return isCreativeMode === ${enabled} && canPlaceCollectibles === ${collectibles}`);
      assert.deepEqual(await hostA.eval("return [playerInventory.stoneBlocks === Infinity, document.getElementById('creative-panel').hidden]"), [true, !panel]);
    }
    await setPlayer(alice, { inventory: { stoneBlocks: 0 } });
    await hold(hostA, 'stoneBlocks');
    await click(hostA, -295, -300);
    await waitForServer(async () => (await serverBlocks()).some((b) => b.x === -295 && b.y === -300), { what: 'the free block' });
    assert.equal((await serverPlayer(server, alice.username)).inventory.stoneBlocks, 0);

    // Iron in hand is no block, in creative mode too.
    await hold(hostA, 'irons');
    await click(hostA, -305, -300);
    await sleep(300);
    assert.equal((await serverBlocks()).some((b) => b.x === -305 && b.y === -300), false);
    assert.equal(await hostA.eval('return placedBlocks.some((b) => b.position.x === -305 && b.position.y === -300)'), false);

    // Somebody else's block goes too.
    await server.api('/test/block', { method: 'POST', body: { type: 'chaise', x: -300, y: -295, placedBy: bob.username } });
    await hostA.waitUntil("return findBlockAt('chaise', -300, -295) !== null");
    await hostA.eval('releaseHeldItem(); updateInventoryDisplay();');
    await rightClick(hostA, -300, -295);
    await hostA.waitUntil("return findBlockAt('chaise', -300, -295) === null");

    // The panel: choose the stone, right click between grid points.
    await hostA.eval("document.querySelector('#creative-panel button[data-type=\"stone\"]').click()");
    assert.equal(await hostA.eval("return document.querySelector('#creative-panel button.chosen').textContent"), '🪨');
    await rightClick(hostA, -287.6, -301.4);
    await hostA.waitUntil("return stones.has('-290,-300')", { what: 'the placed stone, on the 5-unit grid' });
    assert.deepEqual(await serverNodes(-290, -300), [{ kind: 'stone', x: -290, y: -300 }]);

    await setPlayer(alice, { creative: false, canPlaceCollectibles: false, inventory: { stoneBlocks: 4 } });
    await hostA.waitUntil("return !isCreativeMode && document.getElementById('creative-panel').hidden && playerInventory.stoneBlocks === 4");
  });

  test("a loading cell's blocks leave when the player walks away and come back with it", async () => {
    await moveTo(hostA, alice, 500, 500);
    await server.api('/test/block', { method: 'POST', body: { type: 'wood', x: 505, y: 505, placedBy: 'builder' } });
    await hostA.waitUntil("return findBlockAt('wood', 505, 505) !== null");
    assert.equal(await hostA.eval("return findBlockAt('wood', 505, 505).userData.cellKey"), '15_15');
    await moveTo(hostA, alice, 600, 500);
    await hostA.waitUntil("return findBlockAt('wood', 505, 505) === null && loadedCells.has('18_15') && !loadedCells.has('15_15')",
      { what: 'the cell unloaded' });
    // A block placed there meanwhile waits for the player's return.
    await server.api('/test/block', { method: 'POST', body: { type: 'sand', x: 505, y: 510, placedBy: 'builder' } });
    await sleep(500);
    assert.equal(await blockShown(hostA, 'sand', 505, 510), false);
    await moveTo(hostA, alice, 500, 500);
    await hostA.waitUntil("return findBlockAt('wood', 505, 505) !== null && findBlockAt('sand', 505, 510) !== null",
      { what: 'both blocks with the cell' });
  });

  test('a block is shown while part of it is within reach of the eye, whatever its size', async () => {
    await moveTo(hostA, alice, 710, 700);
    // Centres 36 units right: the house (20 wide) reaches to 26, the torch
    // to 34.75.
    for (const [type, x, y] of [['homebasic', 746, 700], ['torch', 746.25, 710]]) {
      await server.api('/test/block', { method: 'POST', body: { type, x, y, placedBy: 'builder' } });
    }
    await hostA.waitUntil("return findBlockAt('homebasic', 746, 700) !== null && findBlockAt('torch', 746.25, 710) !== null");
    await sleep(400);
    assert.deepEqual(await hostA.eval("return [findBlockAt('homebasic', 746, 700).visible, findBlockAt('torch', 746.25, 710).visible]"), [true, false]);
  });

  test('a thrown item lies on the ground for the other player, who picks it up', async () => {
    await clearNodes(server, -500, -500);
    await Promise.all([moveTo(hostA, alice, -500, -500), moveTo(hostB, bob, -500, -505)]);
    await setPlayer(alice, { inventory: { torches: 3, baies: 1 } });
    await setPlayer(bob, { inventory: { torches: 0 } });
    await hostA.waitUntil('return playerInventory.torches === 3');
    // Shift-drag the torches out of the panel to a point right of Alice.
    await throwItem(hostA, 'torches', -495, -500, true);
    const dropId = await hostB.waitUntil("for (const [id, s] of groundDrops) if (s.userData.type === 'torches') return id; return null;",
      { what: 'the drop on the other screen' });
    assert.deepEqual(await hostB.eval(`const s = groundDrops.get(arguments[0]); return [s.position.x, s.userData.baseY, s.children.length && s.children[0].userData.dropLabel]`, dropId),
      [-495, -500, '×3']);
    await click(hostB, -495, -500);
    await hostB.waitUntil('return playerInventory.torches === 3', { what: 'the torches picked up' });
    for (const host of [hostA, hostB]) await host.waitUntil(`return !groundDrops.has(${JSON.stringify(dropId)})`);

    // A berry thrown at Alice's feet waits until she has walked away and
    // comes back to her when she returns.
    await throwItem(hostA, 'baies', -500, -500, false);
    const berryId = await hostA.waitUntil("for (const [id, s] of groundDrops) if (s.userData.type === 'baies') return id; return null;");
    assert.equal(await hostA.eval('return groundDrops.get(arguments[0]).userData.armed', berryId), false);
    await sleep(1500);
    assert.equal(await hostA.eval('return groundDrops.has(arguments[0]) && playerInventory.baies', berryId), 0, 'not picked up at once');
    await moveTo(hostA, alice, -490, -500);
    await hostA.waitUntil(`return groundDrops.get(${JSON.stringify(berryId)}).userData.armed`);
    await moveTo(hostA, alice, -500, -500);
    await hostA.waitUntil('return playerInventory.baies === 1', { what: 'the berry picked up by walking over it' });
  });
});
