'use strict';
// Inventory rules: equipping tools, tool wear, throwing items on the
// ground and picking them up.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, playerState, setPlayer, answersIn,
} = require('../testing/harness');

describe('inventory', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const equipped = async (socket) => (await playerState(server, socket.account.username)).sessions.find((s) => s.id === socket.id).equippedTool;
  const inventoryOf = async (socket) => (await playerState(server, socket.account.username)).inventory;

  describe('equip_tool', () => {
    it('equips an owned tool, switches, and puts it away', async () => {
      const socket = await player(server, await newAccount(server));
      for (const tool of ['axe', 'pickaxe', null]) {
        socket.emit('equip_tool', { tool });
        assert.deepEqual(await waitFor(socket, 'tool_equipped', (p) => p.tool === tool), { tool });
        assert.equal(await equipped(socket), tool);
      }
      socket.close();
    });

    it('refuses a tool the player does not own, answering with the tool in hand', async () => {
      const socket = await player(server, await newAccount(server));
      socket.emit('equip_tool', { tool: 'pickaxe' });
      await waitFor(socket, 'tool_equipped', (p) => p.tool === 'pickaxe');
      await setPlayer(server, socket.account.username, { inventory: { axes: 0 } });
      socket.received.length = 0;
      socket.emit('equip_tool', { tool: 'axe' });
      assert.deepEqual(await waitFor(socket, 'tool_equipped'), { tool: 'pickaxe' });
      assert.equal(await equipped(socket), 'pickaxe');
      socket.close();
    });

    it('ignores malformed requests', async () => {
      const socket = await player(server, await newAccount(server));
      socket.emit('equip_tool', { tool: 'axe' });
      await waitFor(socket, 'tool_equipped', (p) => p.tool === 'axe');
      socket.received.length = 0;
      for (const payload of [{ tool: 'sword' }, { tool: 5 }, {}, 'axe', null, [{ tool: null }], { tool: 'x'.repeat(100000) }]) {
        socket.emit('equip_tool', payload);
      }
      await settle(socket);
      assert.deepEqual(socket.received.filter((m) => m.event === 'tool_equipped'), []);
      assert.equal(await equipped(socket), 'axe');
      socket.close();
    });

    it('forgets the tool in hand on a new connection', async () => {
      const account = await newAccount(server);
      const first = await player(server, account);
      first.emit('equip_tool', { tool: 'axe' });
      await waitFor(first, 'tool_equipped', (p) => p.tool === 'axe');
      first.close();
      const second = await player(server, account);
      assert.deepEqual(await waitFor(second, 'tool_equipped'), { tool: null });
      second.close();
    });
  });

  describe('tool wear', () => {
    const useAxe = async (username) => (await request(server, '/test/use-tool', { method: 'POST', body: { username, tool: 'axe' } })).json;

    it('counts down the wear of the tool and sends the whole inventory', async () => {
      const socket = await player(server, await newAccount(server));
      socket.received.length = 0;
      assert.deepEqual(await useAxe(socket.account.username), { used: true, broke: false, remaining: 49 });
      const inventory = await waitFor(socket, 'inventory_update');
      assert.equal(inventory.axeDurability, 49);
      assert.equal(inventory.axes, 1);
      assert.equal(inventory.pickaxeDurability, 50);
      assert.equal(inventory.stones, 0);
      socket.close();
    });

    it('breaks one tool of the stack at the last use; the next one is new', async () => {
      const socket = await player(server, await newAccount(server));
      await setPlayer(server, socket.account.username, { inventory: { axes: 2, axeDurability: 1 } });
      assert.deepEqual(await useAxe(socket.account.username), { used: true, broke: true, remaining: 50 });
      const inventory = await waitFor(socket, 'inventory_update', (p) => p.axes === 1);
      assert.equal(inventory.axeDurability, 50);
      socket.close();
    });

    it('puts away a tool in hand that broke for good', async () => {
      const socket = await player(server, await newAccount(server));
      await setPlayer(server, socket.account.username, { inventory: { axeDurability: 1 } });
      socket.emit('equip_tool', { tool: 'axe' });
      await waitFor(socket, 'tool_equipped', (p) => p.tool === 'axe');
      socket.received.length = 0;
      assert.equal((await useAxe(socket.account.username)).broke, true);
      assert.equal((await waitFor(socket, 'inventory_update')).axes, 0);
      assert.deepEqual(await waitFor(socket, 'tool_equipped'), { tool: null });
      assert.deepEqual(await useAxe(socket.account.username), { used: false, broke: false, remaining: 0 });
      socket.close();
    });
  });

  describe('drop_item', () => {
    it('takes the items, and every player sees the drop at the aimed point', async () => {
      const thrower = await player(server, await newAccount(server), { position: { x: 10, y: 20 } });
      const watcher = await player(server, await newAccount(server));
      thrower.emit('drop_item', { type: 'torches', count: 3, x: 12.5, y: 18 });
      const spawned = await waitFor(watcher, 'drop_spawned', (d) => d.type === 'torches');
      assert.deepEqual({ ...spawned, id: 0 }, { id: 0, type: 'torches', x: 12.5, y: 18, count: 3 });
      assert.ok(Number.isInteger(spawned.id));
      assert.equal((await waitFor(thrower, 'inventory_update', (p) => p.torches === 1)).torches, 1);
      assert.equal((await inventoryOf(thrower)).torches, 1);
      thrower.close();
      watcher.close();
    });

    it('lands a throw aimed far away 8 units from the player', async () => {
      const socket = await player(server, await newAccount(server), { position: { x: -100, y: 5 } });
      socket.emit('drop_item', { type: 'baies', count: 1, x: -100, y: 505 });
      const spawned = await waitFor(socket, 'drop_spawned', (d) => d.type === 'baies');
      assert.deepEqual([spawned.x, spawned.y], [-100, 13]);
      socket.close();
    });

    it('puts away the tool in hand when its last one is thrown', async () => {
      const socket = await player(server, await newAccount(server));
      socket.emit('equip_tool', { tool: 'pickaxe' });
      await waitFor(socket, 'tool_equipped', (p) => p.tool === 'pickaxe');
      socket.received.length = 0;
      socket.emit('drop_item', { type: 'pickaxes', count: 1, x: 1, y: 1 });
      await waitFor(socket, 'tool_equipped', (p) => p.tool === null);
      assert.equal(await equipped(socket), null);
      socket.close();
    });

    // Counts of the starting inventory: torches 4, axes 1.
    const refused = [
      ['a zero count', { type: 'torches', count: 0, x: 0, y: 0 }],
      ['a negative count', { type: 'torches', count: -2, x: 0, y: 0 }],
      ['a fractional count', { type: 'torches', count: 1.5, x: 0, y: 0 }],
      ['a NaN count', { type: 'torches', count: NaN, x: 0, y: 0 }],
      ['an infinite count (creative mode)', { type: 'torches', count: Infinity, x: 0, y: 0 }],
      ['a count as text', { type: 'torches', count: '2', x: 0, y: 0 }],
      ['more than owned', { type: 'torches', count: 5, x: 0, y: 0 }],
      ['an item not owned', { type: 'irons', count: 1, x: 0, y: 0 }],
      ['an unknown item', { type: 'gold', count: 1, x: 0, y: 0 }],
      ['a wear key', { type: 'axeDurability', count: 1, x: 0, y: 0 }],
      ['an inherited key', { type: '__proto__', count: 1, x: 0, y: 0 }],
      ['water, which never lies on the ground', { type: 'watter', count: 1, x: 0, y: 0 }],
      ['a missing point', { type: 'torches', count: 1 }],
      ['an infinite point', { type: 'torches', count: 1, x: Infinity, y: 0 }],
      ['a point as text', { type: 'torches', count: 1, x: '1', y: '2' }],
      ['a huge type', { type: 't'.repeat(100000), count: 1, x: 0, y: 0 }],
      ['no object', 'torches'],
      ['nothing', undefined],
    ];
    it(`refuses ${refused.map(([name]) => name).join(', ')}`, async () => {
      const account = await newAccount(server);
      await setPlayer(server, account.username, { inventory: { watter: 2 } });
      const socket = await player(server, account);
      const before = await inventoryOf(socket);
      const dropsBefore = (await request(server, '/test/drops')).json.length;
      socket.received.length = 0;
      for (const [, payload] of refused) socket.emit('drop_item', payload);
      await settle(socket);
      assert.deepEqual(answersIn(socket), []);
      assert.deepEqual(await inventoryOf(socket), before);
      assert.equal((await request(server, '/test/drops')).json.length, dropsBefore);
      assert.ok(socket.connected);
      socket.close();
    });
  });

  it('lets a thrown item lie 5 minutes, then takes it away for everybody', async () => {
    const thrower = await player(server, await newAccount(server), { position: { x: 800, y: 800 } });
    const watcher = await player(server, await newAccount(server));
    thrower.emit('drop_item', { type: 'cuissesCuites', count: 1, x: 800, y: 800 });
    const { id } = await waitFor(watcher, 'drop_spawned', (d) => d.type === 'cuissesCuites' && d.x === 800);
    const clock = (advanceMs) => request(server, '/test/clock', { method: 'POST', body: { advanceMs } });
    await clock(5 * 60 * 1000 - 1000);
    await settle(watcher);
    assert.ok((await request(server, '/test/drops')).json.some((d) => d.id === id), 'still there just before');
    await clock(1000);
    assert.deepEqual(await waitFor(watcher, 'drop_removed', (d) => d.id === id), { id });
    assert.ok(!(await request(server, '/test/drops')).json.some((d) => d.id === id));
    thrower.close();
    watcher.close();
  });

  describe('pickup_drop', () => {
    it('gives the drop to the first player who takes it, once, and everybody sees it go', async () => {
      const thrower = await player(server, await newAccount(server), { position: { x: 300, y: 300 } });
      const taker = await player(server, await newAccount(server), { position: { x: 302, y: 300 } });
      thrower.emit('drop_item', { type: 'woodBlocks', count: 4, x: 301, y: 300 });
      const { id } = await waitFor(taker, 'drop_spawned', (d) => d.type === 'woodBlocks');
      taker.emit('pickup_drop', { id });
      taker.emit('pickup_drop', { id });
      await settle(taker);
      thrower.emit('pickup_drop', { id });
      await settle(thrower);
      assert.deepEqual(await waitFor(thrower, 'drop_removed', (d) => d.id === id), { id });
      assert.equal((await inventoryOf(taker)).woodBlocks, 14);
      assert.equal((await inventoryOf(thrower)).woodBlocks, 6);
      thrower.close();
      taker.close();
    });

    it('refuses a drop out of reach, an unknown drop and malformed ids', async () => {
      const thrower = await player(server, await newAccount(server), { position: { x: -500, y: -500 } });
      const far = await player(server, await newAccount(server), { position: { x: -400, y: -500 } });
      thrower.emit('drop_item', { type: 'baies', count: 2, x: -500, y: -500 });
      const { id } = await waitFor(far, 'drop_spawned', (d) => d.type === 'baies' && d.x === -500);
      for (const payload of [{ id }, { id: 999999 }, { id: String(id) }, { id: -1 }, { id: 1.5 }, {}, null]) far.emit('pickup_drop', payload);
      await settle(far);
      assert.equal((await inventoryOf(far)).baies, 5);
      assert.ok((await request(server, '/test/drops')).json.some((d) => d.id === id));

      // A new connection gets the drops lying on the ground.
      const late = await player(server, await newAccount(server));
      assert.ok((await waitFor(late, 'initial_drops')).some((d) => d.id === id && d.type === 'baies' && d.count === 2));
      for (const s of [thrower, far, late]) s.close();
    });
  });
});
