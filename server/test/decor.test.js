'use strict';
// Decor regions, trees and berry plants on the real server: what a region
// holds, felling with and without the axe, regrowth, picking, planting and
// pulling up berries, the refusals, and what survives a restart.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, setPlayer, playerState, tempDataPath,
} = require('../testing/harness');
const rules = require('../src/rules/decor');

const KINDS = rules.DECOR_KINDS.map((k) => k.name);

async function decorNear(server, x, y, radius = 60) {
  const res = await request(server, `/test/decor?x=${x}&y=${y}&radius=${radius}`);
  assert.equal(res.status, 200, res.text);
  return res.json;
}

// Moves the server's clock on and runs its timed work (regrowth among it).
async function advance(server, advanceMs) {
  const res = await request(server, '/test/clock', { method: 'POST', body: { advanceMs } });
  assert.equal(res.status, 200, res.text);
}

async function regionItems(socket, rx, ry) {
  socket.emit('decor_request', { regions: [[rx, ry]] });
  const msg = await waitFor(socket, 'decor_region', (m) => m.region[0] === rx && m.region[1] === ry);
  socket.received = socket.received.filter((m) => m.event !== 'decor_region');
  return msg.items;
}

async function equip(socket, tool) {
  socket.emit('equip_tool', { tool });
  await waitFor(socket, 'tool_equipped', (m) => m.tool === tool);
  socket.received = socket.received.filter((m) => m.event !== 'tool_equipped');
}

// The next `event` after now.
function next(socket, event, predicate = () => true) {
  socket.received = socket.received.filter((m) => m.event !== event);
  return waitFor(socket, event, predicate);
}

describe('decor', { timeout: 90000 }, () => {
  let server;
  let data;
  before(async () => {
    data = tempDataPath();
    server = await startServer({ dataPath: data.file });
  });
  after(async () => {
    if (server) await server.stop();
    data.remove();
  });

  it('sends the whole content of each region, the same for everybody', async () => {
    const a = await player(server, await newAccount(server));
    const b = await player(server, await newAccount(server));
    a.emit('decor_request', { regions: [[0, 0], [-1, 0], [0, 0], [7, 7]] });
    const fromA = [];
    for (const region of [[0, 0], [-1, 0], [7, 7]]) {
      fromA.push(await waitFor(a, 'decor_region', (m) => m.region[0] === region[0] && m.region[1] === region[1]));
    }
    await settle(a);
    assert.equal(a.received.filter((m) => m.event === 'decor_region').length, 3, 'a region asked twice is sent once');
    assert.deepEqual(fromA[2].items, [], 'a region outside the world is empty');

    const items = [...fromA[0].items, ...fromA[1].items];
    assert.ok(fromA[0].items.length > 300, `a region is full of plants (${fromA[0].items.length})`);
    const ids = new Set(items.map((it) => it[0]));
    assert.equal(ids.size, items.length, 'ids are unique');
    for (const [id, kind, x, y, felled] of fromA[0].items) {
      assert.ok(Number.isInteger(kind) && kind >= 0 && kind < KINDS.length, `kind of ${id}`);
      assert.ok(x >= 0 && x < rules.REGION && y >= 0 && y < rules.REGION, `${id} lies in its region`);
      assert.ok(Math.hypot(x, y) >= rules.CLEAR_AROUND_SPAWN, `${id} keeps the spawn clear`);
      assert.equal(felled, 0);
    }
    for (const kind of KINDS) assert.ok(items.some((it) => KINDS[it[1]] === kind), `some ${kind}`);

    assert.deepEqual(await regionItems(b, 0, 0), fromA[0].items, 'another player sees the same region');
    // Regions of the world's edge hold nothing outside it.
    for (const [, , x, y] of await regionItems(b, 2, -3)) assert.ok(x <= 1000 && y >= -1000);

    b.received.length = 0;
    for (const payload of [null, {}, { regions: 'x' }, { regions: [[0]] }, { regions: [[0, 0.5]] },
      { regions: [['0', 0]] }, { regions: Array(26).fill([0, 0]) }]) {
      b.emit('decor_request', payload);
    }
    await settle(b);
    assert.deepEqual(b.received.filter((m) => m.event === 'decor_region'), [], 'malformed requests are ignored');
    a.close();
    b.close();
  });

  it('fells a tree in three blows by hand, one with the axe, and grows it back', async () => {
    const trees = (await decorNear(server, 300, 300)).filter((it) => it.kind === 'tree' && !it.felled);
    assert.ok(trees.length >= 2, 'trees near (300, 300)');
    const [handTree, axeTree] = trees;
    const chopper = await player(server, await newAccount(server), { position: { x: handTree.x, y: handTree.y - 3 } });
    const watcher = await player(server, await newAccount(server), { position: { x: 0, y: 0 } });
    const woodBefore = (await playerState(server, chopper.account.username)).inventory.woods;

    chopper.emit('tree_chop', { id: handTree.id });
    assert.deepEqual(await waitFor(watcher, 'tree_hit', (m) => m.id === handTree.id), { id: handTree.id });
    chopper.emit('tree_chop', { id: handTree.id });
    chopper.emit('tree_chop', { id: handTree.id });
    assert.deepEqual(await waitFor(watcher, 'tree_felled', (m) => m.id === handTree.id), { id: handTree.id });
    await waitFor(chopper, 'tree_felled', (m) => m.id === handTree.id);
    const hits = watcher.received.filter((m) => m.event === 'tree_hit' && m.payload.id === handTree.id);
    assert.equal(hits.length, 2, 'two blows shake it, the third fells it');
    const inv = await waitFor(chopper, 'inventory_update', (m) => m.woods === woodBefore + 10);
    assert.equal(inv.axeDurability, 50, 'no axe in hand, no wear');

    // Felled for everybody, in the region too, and a blow on it changes nothing.
    const [rx, ry] = rules.regionOf(handTree.x, handTree.y);
    const stored = (await regionItems(watcher, rx, ry)).find((it) => it[0] === handTree.id);
    assert.equal(stored[4], 1);
    chopper.emit('tree_chop', { id: handTree.id });
    await settle(chopper);
    assert.equal((await playerState(server, chopper.account.username)).inventory.woods, woodBefore + 10);

    // With the axe in hand: one blow, one use of the axe.
    await equip(chopper, 'axe');
    chopper.emit('update_position', { x: axeTree.x + 2, y: axeTree.y });
    chopper.emit('tree_chop', { id: axeTree.id });
    await waitFor(watcher, 'tree_felled', (m) => m.id === axeTree.id);
    const afterAxe = await waitFor(chopper, 'inventory_update', (m) => m.woods === woodBefore + 20);
    assert.equal(afterAxe.axeDurability, 49);
    assert.equal(watcher.received.filter((m) => m.event === 'tree_hit' && m.payload.id === axeTree.id).length, 0);

    // Five minutes later both stand again.
    await advance(server, 4 * 60 * 1000);
    await settle(watcher);
    assert.equal(watcher.received.filter((m) => m.event === 'tree_regrown').length, 0, 'not before five minutes');
    await advance(server, 60 * 1000);
    await waitFor(watcher, 'tree_regrown', (m) => m.id === handTree.id);
    await waitFor(watcher, 'tree_regrown', (m) => m.id === axeTree.id);
    assert.equal((await regionItems(watcher, rx, ry)).find((it) => it[0] === handTree.id)[4], 0);
    chopper.close();
    watcher.close();
  });

  it('refuses a pink tree without the axe, fells it in two blows with it for twice the wood', async () => {
    const pink = (await decorNear(server, -300, 300, 200)).find((it) => it.kind === 'pinktree' && !it.felled);
    assert.ok(pink, 'a pink tree near (-300, 300)');
    const chopper = await player(server, await newAccount(server), { position: { x: pink.x, y: pink.y } });
    const before = (await playerState(server, chopper.account.username)).inventory.woods;
    chopper.emit('tree_chop', { id: pink.id });
    const refusal = await waitFor(chopper, 'tree_error');
    assert.match(refusal.message, /hache/);
    await equip(chopper, 'axe');
    chopper.emit('tree_chop', { id: pink.id });
    await waitFor(chopper, 'tree_hit', (m) => m.id === pink.id);
    chopper.emit('tree_chop', { id: pink.id });
    await waitFor(chopper, 'tree_felled', (m) => m.id === pink.id);
    const inv = await waitFor(chopper, 'inventory_update', (m) => m.woods === before + 20);
    assert.equal(inv.axeDurability, 48);

    // Too far: refused, nothing counted.
    const far = (await decorNear(server, 300, -300, 80)).find((it) => it.kind === 'tree' && !it.felled);
    chopper.emit('tree_chop', { id: far.id });
    assert.match((await next(chopper, 'tree_error')).message, /trop loin/i);
    for (const payload of [null, {}, { id: 5 }, { id: 'n9_9_1' }, { id: 'x'.repeat(41) }]) chopper.emit('tree_chop', payload);
    await settle(chopper);
    assert.equal(chopper.received.filter((m) => m.event === 'tree_felled').length, 1);
    chopper.close();
  });

  it('picks 2 to 4 berries, then the plant is empty for three minutes', async () => {
    const berries = (await decorNear(server, 250, -250, 100)).filter((it) => it.kind === 'baie' && !it.felled);
    assert.ok(berries.length >= 1);
    const plant = berries[0];
    const picker = await player(server, await newAccount(server), { position: { x: plant.x, y: plant.y } });
    const watcher = await player(server, await newAccount(server));
    const before = (await playerState(server, picker.account.username)).inventory.baies;
    // The highest roll gives 4, the lowest 2.
    await request(server, '/test/random', { method: 'POST', body: { values: [0.999] } });
    picker.emit('berry_pick', { id: plant.id });
    const { count } = await waitFor(picker, 'berry_picked');
    assert.equal(count, 4);
    await waitFor(picker, 'inventory_update', (m) => m.baies === before + count);
    await waitFor(watcher, 'tree_felled', (m) => m.id === plant.id);

    picker.emit('berry_pick', { id: plant.id });
    assert.match((await next(picker, 'tree_error')).message, /plus de baies/);
    assert.equal((await playerState(server, picker.account.username)).inventory.baies, before + count);

    await advance(server, 3 * 60 * 1000);
    await waitFor(watcher, 'tree_regrown', (m) => m.id === plant.id);
    await request(server, '/test/random', { method: 'POST', body: { values: [0] } });
    picker.emit('berry_pick', { id: plant.id });
    assert.deepEqual(await next(picker, 'berry_picked'), { count: 2 });
    // A tree is not a berry plant.
    const tree = (await decorNear(server, plant.x, plant.y, 80)).find((it) => it.kind === 'tree');
    picker.emit('berry_pick', { id: tree.id });
    await settle(picker);
    assert.equal(picker.received.filter((m) => m.event === 'berry_picked').length, 1, 'only the second pick since');
    picker.close();
    watcher.close();
  });

  it('plants a berry for everybody, refuses crowded, protected and far spots, and lets only the planter pull it up', async () => {
    // Near a wild plant (the world is drawn anew for every run)...
    const wild = (await decorNear(server, 600, 600, 150)).find((it) => it.kind === 'baie' && !it.id.startsWith('p_'));
    assert.ok(wild, 'a wild berry plant near (600, 600)');
    const spot = { x: wild.x, y: wild.y };
    // ...a free spot: no berry plant within twice the spacing.
    const near = await decorNear(server, spot.x, spot.y, 40);
    const free = [];
    for (let dx = -15; dx <= 15 && free.length < 1; dx += 5) {
      for (let dy = -15; dy <= 15 && free.length < 1; dy += 5) {
        const p = { x: spot.x + dx, y: spot.y + dy };
        if (!near.some((it) => it.kind === 'baie' && Math.hypot(it.x - p.x, it.y - p.y) < 2 * rules.BERRIES.spacing)) free.push(p);
      }
    }
    const [at] = free;
    const planter = await player(server, await newAccount(server), { position: at });
    const other = await player(server, await newAccount(server), { position: at });
    const before = (await playerState(server, planter.account.username)).inventory.baies;

    planter.emit('berry_plant', at);
    const added = await waitFor(other, 'decor_added');
    assert.equal(added.items.length, 1);
    const [id, kind, x, y, felled] = added.items[0];
    assert.match(id, /^p_\d+$/);
    assert.deepEqual([kind, x, y, felled], [rules.KIND_INDEX.baie, at.x, at.y, 1], 'a new plant has no berries yet');
    await waitFor(planter, 'berry_planted');
    await waitFor(planter, 'inventory_update', (m) => m.baies === before - 1);

    const refusals = [
      ['touching the new plant', { x: at.x + 2, y: at.y }, /Trop près/],
      ['in the spawn area', { x: 100, y: 100 }, /spawn/],
      ['far from the player', { x: at.x + 25, y: at.y }, /Trop loin/],
      ['not a point', { x: 'a', y: 0 }, null],
    ];
    for (const [what, point, expected] of refusals) {
      planter.emit('berry_plant', point);
      await settle(planter);
      const errors = planter.received.filter((m) => m.event === 'tree_error');
      if (expected) assert.match(errors.pop()?.payload.message || '', expected, what);
      else assert.equal(errors.length, 3, what);
    }
    assert.equal((await playerState(server, planter.account.username)).inventory.baies, before - 1, 'refusals cost nothing');

    // The region holds it; it fruits three minutes later.
    const [rx, ry] = rules.regionOf(at.x, at.y);
    assert.deepEqual((await regionItems(other, rx, ry)).find((it) => it[0] === id), [id, kind, x, y, 1]);
    await advance(server, 3 * 60 * 1000);
    await waitFor(other, 'tree_regrown', (m) => m.id === id);

    // Only the planter pulls it up; wild plants stay.
    other.emit('berry_remove', { id });
    assert.match((await waitFor(other, 'tree_error')).message, /Seul le joueur/);
    planter.emit('berry_remove', { id: wild.id });
    assert.match((await next(planter, 'tree_error')).message, /sauvages/);
    const baiesNow = (await playerState(server, planter.account.username)).inventory.baies;
    planter.emit('berry_remove', { id });
    assert.deepEqual(await waitFor(other, 'decor_removed'), { id });
    await waitFor(planter, 'inventory_update', (m) => m.baies === baiesNow + 1);
    assert.equal((await regionItems(other, rx, ry)).find((it) => it[0] === id), undefined);
    planter.close();
    other.close();
  });

  it('limits each player to 100 planted berry plants and needs a berry in the bag', async () => {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { inventory: { baies: 150 } });
    const planter = await player(server, account, { position: { x: -600, y: -600 } });
    const near = await decorNear(server, -600, -600, 120);
    const wild = near.filter((it) => it.kind === 'baie');
    let planted = 0;
    for (let i = 0; i < 20 && planted < 101; i += 1) {
      for (let j = 0; j < 20 && planted < 101; j += 1) {
        const p = { x: -645 + i * 5, y: -645 + j * 5 };
        if (wild.some((it) => Math.hypot(it.x - p.x, it.y - p.y) < rules.BERRIES.spacing)) continue;
        await setPlayer(server, account.username, { position: p });
        planter.emit('berry_plant', p);
        planted += 1;
      }
    }
    await settle(planter);
    const added = planter.received.filter((m) => m.event === 'decor_added');
    assert.equal(added.length, 100);
    assert.match(planter.received.filter((m) => m.event === 'tree_error').pop().payload.message, /100/);
    assert.equal((await playerState(server, account.username)).inventory.baies, 50);

    await setPlayer(server, account.username, { inventory: { baies: 0 } });
    const empty = await player(server, await newAccount(server), { position: { x: 700, y: -700 } });
    await setPlayer(server, empty.account.username, { inventory: { baies: 0 } });
    empty.emit('berry_plant', { x: 700, y: -700 });
    assert.match((await waitFor(empty, 'tree_error')).message, /pas de baies/);
    planter.close();
    empty.close();
  });

  it('keeps felled trees, planted plants and the world itself across a restart', async () => {
    const watcher = await player(server, await newAccount(server));
    const before = await regionItems(watcher, 1, 1);
    const tree = (await decorNear(server, 500, 500, 80)).find((it) => it.kind === 'tree' && !it.felled);
    const account = await newAccount(server);
    const chopper = await player(server, account, { position: { x: tree.x, y: tree.y } });
    await equip(chopper, 'axe');
    chopper.emit('tree_chop', { id: tree.id });
    await waitFor(chopper, 'tree_felled', (m) => m.id === tree.id);
    chopper.emit('berry_plant', { x: tree.x + 3, y: tree.y + 3 });
    const [[plantId]] = (await waitFor(chopper, 'decor_added')).items;
    watcher.close();
    chopper.close();

    await server.stop();
    server = await startServer({ dataPath: data.file });
    const again = await player(server, await newAccount(server));
    const after = await regionItems(again, 1, 1);
    const changed = after.filter((it) => {
      const old = before.find((o) => o[0] === it[0]);
      return !old || JSON.stringify(old) !== JSON.stringify(it);
    }).map((it) => [it[0], it[4]]);
    assert.deepEqual(changed.sort(), [[plantId, 1], [tree.id, 1]].sort());
    again.close();
  });
});
