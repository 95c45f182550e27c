'use strict';
// Resource nodes: where the generator puts them, the spawn checks, breaking
// a node for its material (the pickaxe's wear and its chance of iron),
// coming back after 3 minutes, and nodes placed in creative mode.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, playerState, setPlayer, answersIn,
} = require('../testing/harness');
const { generatedKind, NODE_KINDS } = require('../src/rules/resources');

describe('the node generator', () => {
  it('is a function of the seed and the point, on the 5-unit grid only', () => {
    const layout = (seed) => {
      const out = [];
      for (let x = -200; x <= 200; x += 5) for (let y = -200; y <= 200; y += 5) out.push(generatedKind(seed, x, y));
      return out.join();
    };
    assert.equal(layout(42), layout(42));
    assert.notEqual(layout(42), layout(43));
    for (const [x, y] of [[2.5, 0], [1, 5], [1005, 0], [0, -1005], [NaN, 0]]) assert.equal(generatedKind(42, x, y), null, `${x}, ${y}`);
  });

  it('gives each kind its share of the grid points', () => {
    const counts = { stone: 0, wood: 0, iron: 0, mech: 0, none: 0 };
    let total = 0;
    for (let x = -1000; x <= 1000; x += 5) {
      for (let y = -1000; y <= 1000; y += 5) {
        counts[generatedKind(7, x, y) || 'none'] += 1;
        total += 1;
      }
    }
    for (const [kind, rule] of Object.entries(NODE_KINDS)) {
      const share = counts[kind] / total;
      assert.ok(Math.abs(share - rule.share) < rule.share * 0.1, `${kind}: ${share} for ${rule.share}`);
    }
  });
});

describe('resource nodes', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const setNode = (kind, x, y, present = true) => request(server, '/test/node', { method: 'POST', body: { kind, x, y, present } });
  const nodesAround = async (x, y, reach = 25) => (await request(server, `/test/nodes?x=${x}&y=${y}&reach=${reach}`)).json;
  const clock = (advanceMs) => request(server, '/test/clock', { method: 'POST', body: { advanceMs } });
  const inventoryOf = async (account) => (await playerState(server, account.username)).inventory;
  const events = (socket, name) => socket.received.filter((m) => m.event === name).map((m) => m.payload);

  // A player alone in an emptied patch of the world around `at`.
  async function clearedPlayer(at, options = {}) {
    for (const node of await nodesAround(at.x, at.y, 40)) await setNode(node.kind, node.x, node.y, false);
    const account = await newAccount(server);
    if (options.set) await setPlayer(server, account.username, options.set);
    const socket = await player(server, account, { position: at });
    await settle(socket);
    return socket;
  }

  it('answers spawn checks where a node stands, near the player only', async () => {
    const socket = await clearedPlayer({ x: 100, y: -200 });
    await setNode('stone', 105, -200);
    await setNode('iron', 60, -200); // 40 units away: the edge of what is checked
    await setNode('wood', 55, -200); // beyond it
    socket.received.length = 0;
    const checks = [
      ['stone', 105, -200], ['wood', 105, -200], ['stone', 110, -200], ['iron', 60, -200], ['wood', 55, -200],
      ['stone', 105.5, -200], ['stone', 102.5, -200],
    ];
    for (const [kind, x, y] of checks) socket.emit(`check_${kind}_spawn`, { x, y });
    for (const payload of [{ x: '105', y: -200 }, { x: 105 }, null, [105, -200], { x: Infinity, y: 0 }]) {
      socket.emit('check_stone_spawn', payload);
    }
    await settle(socket);
    assert.deepEqual(socket.received.filter((m) => m.event.endsWith('_spawned')), [
      { event: 'stone_spawned', payload: { x: 105, y: -200 } },
      { event: 'iron_spawned', payload: { x: 60, y: -200 } },
    ]);
    socket.close();
  });

  it('tells a new connection about the nodes around it', async () => {
    const at = { x: -300, y: -300 };
    const first = await clearedPlayer(at);
    first.close();
    await setNode('mech', -280, -325);
    await setNode('wood', -320, -280);
    await setNode('stone', -275, -300); // px + 25: outside the block the client checks
    // The server knows where the account last stood when it authenticates.
    const account = await newAccount(server);
    await setPlayer(server, account.username, { position: at });
    const again = await player(server, account, { position: at });
    assert.deepEqual(await waitFor(again, 'initial_mechs'), [['-280,-325', true]]);
    assert.deepEqual(await waitFor(again, 'initial_woods'), [['-320,-280', true]]);
    assert.deepEqual(await waitFor(again, 'initial_stones'), []);
    assert.deepEqual(await waitFor(again, 'initial_irons'), []);
    again.close();
  });

  const yields = [
    { kind: 'stone', gains: { stones: 2 }, xp: 4 },
    { kind: 'wood', gains: { woods: 2 }, xp: 4 },
    { kind: 'iron', gains: { irons: 1 }, xp: 5 },
    { kind: 'mech', gains: { mechs: 1 }, xp: 10 },
  ];
  for (const { kind, gains, xp } of yields) {
    it(`breaking a ${kind} node gives ${JSON.stringify(gains)} and its experience, removes it for all, and it comes back after 3 minutes`, async () => {
      const at = { x: 400, y: yields.findIndex((c) => c.kind === kind) * 100 - 150 };
      const socket = await clearedPlayer(at);
      const watcher = await player(server, await newAccount(server), { position: at });
      const x = at.x + 10;
      const { y } = at;
      await setNode(kind, x, y);
      const before = await inventoryOf(socket.account);
      socket.received.length = 0;
      socket.emit(`destroy_${kind}`, { x, y });
      assert.deepEqual(await waitFor(watcher, `${kind}_removed`), { x, y });
      const inventory = await waitFor(socket, 'inventory_update');
      for (const [item, count] of Object.entries(gains)) assert.equal(inventory[item], before[item] + count, item);
      assert.deepEqual(await waitFor(socket, 'xp_update', (p) => p.xp > 0), { xp, level: 1 });

      // Gone until it comes back: checks are not answered, a second break
      // gives nothing.
      socket.received.length = 0;
      socket.emit(`check_${kind}_spawn`, { x, y });
      socket.emit(`destroy_${kind}`, { x, y });
      await settle(socket);
      assert.deepEqual(events(socket, `${kind}_spawned`), []);
      assert.deepEqual(events(socket, `${kind}_removed`), [{ x, y }], 'the asker is told it is gone');
      assert.equal(events(socket, 'inventory_update').length, 0);

      await clock(3 * 60 * 1000 - 2000);
      socket.emit(`check_${kind}_spawn`, { x, y });
      await settle(socket);
      assert.deepEqual(events(socket, `${kind}_spawned`), [], 'not yet');
      await clock(2000);
      socket.emit(`check_${kind}_spawn`, { x, y });
      assert.deepEqual(await waitFor(socket, `${kind}_spawned`), { x, y });
      socket.close();
      watcher.close();
    });
  }

  it('with the pickaxe in hand a stone wears it by one use and finds iron one time in five', async () => {
    const at = { x: -500, y: 500 };
    const socket = await clearedPlayer(at, { set: { inventory: { irons: 0, stones: 0 } } });
    socket.emit('equip_tool', { tool: 'pickaxe' });
    await waitFor(socket, 'tool_equipped', (p) => p.tool === 'pickaxe');
    // The chance rolls: below 1/5 finds iron.
    await request(server, '/test/random', { method: 'POST', body: { values: [0.19, 0.2, 0.7] } });
    for (const [i, x] of [-510, -505, -495].entries()) {
      await setNode('stone', x, 500);
      socket.emit('destroy_stone', { x, y: 500 });
      await waitFor(socket, 'inventory_update', (p) => p.pickaxeDurability === 49 - i);
    }
    const inventory = await inventoryOf(socket.account);
    assert.deepEqual([inventory.stones, inventory.irons, inventory.pickaxeDurability], [6, 1, 47]);

    // Without the tool in hand: no wear, no roll.
    socket.emit('equip_tool', { tool: null });
    await waitFor(socket, 'tool_equipped', (p) => p.tool === null);
    await request(server, '/test/random', { method: 'POST', body: { values: [0] } });
    await setNode('stone', -490, 500);
    socket.emit('destroy_stone', { x: -490, y: 500 });
    await waitFor(socket, 'inventory_update', (p) => p.stones === 8);
    assert.deepEqual([(await inventoryOf(socket.account)).irons, (await inventoryOf(socket.account)).pickaxeDurability], [1, 47]);
    socket.close();
  });

  it('refuses to break a node out of reach, off the grid, or with a malformed request', async () => {
    const at = { x: 600, y: -600 };
    const socket = await clearedPlayer(at);
    await setNode('stone', 640, -600);
    const before = await inventoryOf(socket.account);
    socket.received.length = 0;
    for (const payload of [{ x: 640, y: -600 }, { x: 602.5, y: -600 }, { x: '640', y: -600 }, {}, null]) socket.emit('destroy_stone', payload);
    await settle(socket);
    assert.deepEqual(answersIn(socket), []);
    assert.deepEqual(await inventoryOf(socket.account), before);
    assert.ok((await nodesAround(640, -600, 0)).some((n) => n.kind === 'stone'));
    socket.close();
  });

  it('places a collectible on the 5-unit grid for a player allowed to, once per point', async () => {
    const at = { x: 700, y: 700 };
    const allowed = await clearedPlayer(at, { set: { creative: true, canPlaceCollectibles: true } });
    const creativeOnly = await player(server, await newAccount(server), { position: at });
    await setPlayer(server, creativeOnly.account.username, { creative: true });
    creativeOnly.emit('place_collectible', { type: 'stone', x: 690, y: 690 });
    await settle(creativeOnly);
    assert.deepEqual(await nodesAround(690, 690, 0), [], 'creative mode alone does not place nodes');

    // The panel's types and the kinds they place; points between grid
    // points go to the nearest one.
    const placed = [
      { type: 'stone', x: 702.4, y: 697.6, kind: 'stone', at: [700, 700] },
      { type: 'wood', x: 707.5, y: 700, kind: 'wood', at: [710, 700] },
      { type: 'irons', x: 700, y: 710, kind: 'iron', at: [700, 710] },
      { type: 'mech', x: 690, y: 705, kind: 'mech', at: [690, 705] },
    ];
    for (const { type, x, y, kind, at: [px, py] } of placed) {
      allowed.emit('place_collectible', { type, x, y });
      assert.deepEqual(await waitFor(allowed, `${kind}_spawned`, (p) => p.x === px && p.y === py), { x: px, y: py });
      assert.deepEqual(await waitFor(creativeOnly, `${kind}_spawned`, (p) => p.x === px && p.y === py), { x: px, y: py });
    }
    allowed.received.length = 0;
    allowed.emit('place_collectible', { type: 'wood', x: 700, y: 700 }); // a stone stands there
    allowed.emit('place_collectible', { type: 'gold', x: 695, y: 695 });
    allowed.emit('place_collectible', { type: 'stone', x: 760, y: 700 }); // out of reach
    await settle(allowed);
    assert.deepEqual(allowed.received.filter((m) => m.event.endsWith('_spawned')), []);
    assert.deepEqual((await nodesAround(700, 700, 0)).map((n) => n.kind), ['stone']);
    allowed.close();
    creativeOnly.close();
  });
});
