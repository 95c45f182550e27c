'use strict';
// What the world offers other server modules, driven in-process: a removed
// chest spills what its module says it held as drops that last 15 minutes,
// and ctx.drops.spawn lays an item on the ground for everybody.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { createApp } = require('../src/app');
const { createLog } = require('../src/log');
const {
  request, newAccount, player, waitFor, settle, setPlayer,
} = require('../testing/harness');

describe('world services', { timeout: 60000 }, () => {
  let app;
  let server;
  // What the chest module of this test says each chest holds.
  const chestContents = new Map();
  // The game actions recorded, as quests would hear them.
  const actions = [];

  before(async () => {
    app = createApp({ port: 0, dataPath: ':memory:', testHooks: true, log: createLog({ verbose: false }) });
    app.ctx.world.onBlockRemoved((block) => {
      if (block.type !== 'coffre') return [];
      const items = chestContents.get(`${block.x},${block.y}`) || [];
      chestContents.delete(`${block.x},${block.y}`);
      return items;
    });
    app.ctx.onAction((userId, type, amount, detail) => actions.push([userId, type, amount, detail]));
    server = await app.listen();
  });
  after(() => app && app.close());

  const clock = (advanceMs) => request(server, '/test/clock', { method: 'POST', body: { advanceMs } });
  const dropsAt = async (x, y) => (await request(server, '/test/drops')).json.filter((d) => Math.hypot(d.x - x, d.y - y) <= 2);

  it('spills a removed chest around it, for 15 minutes', async () => {
    const owner = await newAccount(server);
    await setPlayer(server, owner.username, { inventory: { coffre: 1 } });
    const socket = await player(server, owner, { position: { x: 300, y: 300 } });
    const watcher = await player(server, await newAccount(server), { position: { x: 300, y: 300 } });
    socket.emit('place_coffre_block', { x: 305, y: 300 });
    await waitFor(watcher, 'block_placed', (b) => b.type === 'coffre');
    chestContents.set('305,300', [{ type: 'cuisses', count: 4 }, { type: 'stones', count: 12 }]);

    socket.emit('remove_block', { x: 305, y: 300, type: 'coffre' });
    await waitFor(watcher, 'block_removed', (b) => b.type === 'coffre');
    await settle(watcher);
    const spilled = watcher.received.filter((m) => m.event === 'drop_spawned').map((m) => m.payload);
    assert.deepEqual(spilled.map((d) => [d.type, d.count]), [['cuisses', 4], ['stones', 12]]);
    for (const drop of spilled) assert.ok(Math.hypot(drop.x - 305, drop.y - 300) <= 1.5 + 1e-9, 'around the chest');
    assert.equal((await dropsAt(305, 300)).length, 2);

    await clock(14 * 60 * 1000);
    assert.equal((await dropsAt(305, 300)).length, 2, 'still there after 14 minutes');
    await clock(60 * 1000);
    await waitFor(watcher, 'drop_removed', (d) => d.id === spilled[1].id);
    assert.equal((await dropsAt(305, 300)).length, 0);
    socket.close();
    watcher.close();
  });

  it('keeps the chest when its module fails, and loses nothing', async () => {
    const owner = await newAccount(server);
    await setPlayer(server, owner.username, { inventory: { coffre: 1 } });
    const socket = await player(server, owner, { position: { x: -300, y: 300 } });
    socket.emit('place_coffre_block', { x: -300, y: 305 });
    await waitFor(socket, 'block_placed', (b) => b.type === 'coffre');
    // Water cannot lie on the ground: the removal is refused as a whole.
    chestContents.set('-300,305', [{ type: 'cuisses', count: 2 }, { type: 'watter', count: 1 }]);
    socket.received.length = 0;
    socket.emit('remove_block', { x: -300, y: 305, type: 'coffre' });
    await settle(socket);
    assert.deepEqual(socket.received.filter((m) => m.event === 'block_removed' || m.event === 'drop_spawned'), []);
    assert.deepEqual(app.ctx.world.blockAt(-300, 305), { type: 'coffre', x: -300, y: 305, placedBy: owner.username });
    assert.equal((await dropsAt(-300, 305)).length, 0);
    socket.close();
  });

  it('records placing, removing one\'s own block and collecting for the quests and experience', async () => {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { inventory: { torches: 1 }, creative: false });
    const socket = await player(server, account, { position: { x: 0, y: 300 } });
    const userId = app.ctx.accounts.findByName(account.username).id;
    await request(server, '/test/block', { method: 'POST', body: { type: 'sand', x: 10, y: 300, placedBy: 'other' } });
    await request(server, '/test/node', { method: 'POST', body: { kind: 'mech', x: -10, y: 300, present: true } });
    actions.length = 0;
    socket.emit('place_torch_block', { x: 5, y: 300 });
    socket.emit('remove_block', { x: 5, y: 300, type: 'torch' });
    socket.emit('destroy_mech', { x: -10, y: 300 });
    await settle(socket);
    await setPlayer(server, account.username, { creative: true });
    socket.emit('remove_block', { x: 10, y: 300, type: 'sand' }); // somebody else's
    await waitFor(socket, 'block_removed', (b) => b.type === 'sand');
    assert.deepEqual(actions.filter(([id]) => id === userId).map(([, type, amount]) => [type, amount]),
      [['place_block', 1], ['destroy_block', 1], ['collect_mech', 1]]);
    assert.deepEqual(actions.find(([id, type]) => id === userId && type === 'place_block')[3], { block: 'torch' }, 'which block');
    socket.close();
  });

  it('lays what another module spawns on the ground for everybody, for the time it asks', async () => {
    const watcher = await player(server, await newAccount(server));
    const drop = app.ctx.drops.spawn({ type: 'cuisses', count: 2, x: 12.3, y: -4, lifetimeMs: 60 * 1000 });
    assert.deepEqual(await waitFor(watcher, 'drop_spawned', (d) => d.id === drop.id), { id: drop.id, type: 'cuisses', x: 12.3, y: -4, count: 2 });
    for (const bad of [{ type: 'watter', count: 1, x: 0, y: 0 }, { type: 'cuisses', count: 0, x: 0, y: 0 }, { type: 'gold', count: 1, x: 0, y: 0 }]) {
      assert.throws(() => app.ctx.drops.spawn(bad), /cannot be dropped|count|type/);
    }
    assert.throws(() => app.ctx.tx(() => app.ctx.drops.spawn({ type: 'cuisses', count: 1, x: 0, y: 0 })), /inside a transaction/);
    await clock(60 * 1000);
    await waitFor(watcher, 'drop_removed', (d) => d.id === drop.id);
    watcher.close();
  });
});
