'use strict';
// Placed blocks: load_cells answers cells_data; players place blocks for
// their items and remove their own; everybody sees both; a refused
// placement is taken back on the placer's screen.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, playerState, setPlayer, answersIn,
} = require('../testing/harness');

const BLOCK_TYPES = ['stone', 'wood', 'woodPlank', 'smoothStone', 'sand', 'torch', 'homebasic', 'bainoir',
  'chaise', 'coffre', 'pui', 'table', 'four', 'paneau', 'watter', 'mairie', 'scnene'];

describe('world blocks', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const place = (block) => request(server, '/test/block', { method: 'POST', body: block });

  it('sends the blocks of the requested loading cells', async () => {
    assert.equal((await place({ type: 'stone', x: 5, y: 2.5, placedBy: 'bob' })).status, 201);
    assert.equal((await place({ type: 'wood', x: -2.5, y: -40 })).status, 201);
    assert.equal((await place({ type: 'torch', x: 100, y: 100 })).status, 201);
    assert.equal((await place({ type: 'stone', x: 5, y: 2.5 })).status, 409);
    assert.equal((await place({ type: 'lava', x: 0, y: 0 })).status, 400);

    const socket = await player(server, await newAccount(server));
    socket.emit('load_cells', ['0_0', '-1_-2', '9_9']);
    const blocks = await waitFor(socket, 'cells_data');
    assert.deepEqual(blocks.sort((a, b) => a.x - b.x), [
      { type: 'wood', x: -2.5, y: -40, placedBy: '' },
      { type: 'stone', x: 5, y: 2.5, placedBy: 'bob' },
    ]);
    socket.close();
  });

  it('tells connected players about a placed and a removed block', async () => {
    const socket = await player(server, await newAccount(server));
    await place({ type: 'stone', x: 7.5, y: 0 });
    assert.deepEqual(await waitFor(socket, 'block_placed', (b) => b.x === 7.5), { type: 'stone', x: 7.5, y: 0, placedBy: '' });
    await request(server, '/test/block', { method: 'DELETE', body: { x: 7.5, y: 0 } });
    assert.deepEqual(await waitFor(socket, 'block_removed', (b) => b.x === 7.5), { x: 7.5, y: 0, type: 'stone' });
    socket.close();
  });

  it('ignores malformed cell requests', async () => {
    const socket = await player(server, await newAccount(server));
    socket.received.length = 0;
    for (const payload of ['0_0', [0], ['0_0; DROP TABLE blocks'], ['1.5_2'], Array(100).fill('0_0'), {}, null, ['99999_0'], ['40_0']]) {
      socket.emit('load_cells', payload);
    }
    await settle(socket);
    const answers = socket.received.filter((m) => m.event === 'cells_data');
    // Only the last request is well formed: a cell far outside the world.
    assert.deepEqual(answers.map((m) => m.payload), [[]]);
    socket.close();
  });

  const blockAt = async (x, y) => (await request(server, '/test/blocks')).json.find((b) => b.x === x && b.y === y);
  const others = (socket) => answersIn(socket);

  describe('placing', () => {
    // Each case: a fresh player standing at `at` with `inventory` (and
    // `role`, `creative`), placing `type` at `point`.
    const FAR = { x: 300, y: 300 };
    const cases = [
      { what: 'a stone block for a stone block', at: FAR, point: [302.5, 297.5], inventory: { stoneBlocks: 2 }, placed: true, left: { stoneBlocks: 1 } },
      { what: 'a chest for a chest', type: 'coffre', at: FAR, point: [295, 300], inventory: { coffre: 1 }, placed: true, left: { coffre: 0 } },
      { what: 'nothing without the item', at: FAR, point: [300, 305], inventory: { stoneBlocks: 0, stones: 9 }, placed: false, left: { stones: 9 } },
      { what: 'nothing for a non-admin in the protected zone', at: { x: 100, y: 100 }, point: [102.5, 97.5], inventory: { stoneBlocks: 1 }, placed: false, left: { stoneBlocks: 1 } },
      { what: 'a block for an admin in the protected zone', role: 'admin', at: { x: 100, y: 95 }, point: [100, 95], inventory: { stoneBlocks: 1 }, placed: true, left: { stoneBlocks: 0 } },
      { what: 'a block just outside the protected zone', at: { x: 110, y: 110 }, point: [110, 110], inventory: { stoneBlocks: 1 }, placed: true, left: { stoneBlocks: 0 } },
      { what: 'nothing outside the world', at: { x: 1000, y: 500 }, point: [1002.5, 500], inventory: { stoneBlocks: 1 }, placed: false, left: { stoneBlocks: 1 } },
      { what: 'nothing out of reach', at: FAR, point: [330, 300], inventory: { stoneBlocks: 1 }, placed: false, left: { stoneBlocks: 1 } },
      { what: 'nothing off the grid', at: FAR, point: [301, 300], inventory: { stoneBlocks: 1 }, placed: false, left: { stoneBlocks: 1 } },
      { what: 'a free block in creative mode', creative: true, at: { x: -300, y: 300 }, point: [-300, 302.5], inventory: { stoneBlocks: 0 }, placed: true, left: { stoneBlocks: 0 } },
    ];
    for (const c of cases) {
      it(`places ${c.what}`, async () => {
        const type = c.type || 'stone';
        const account = await newAccount(server);
        await setPlayer(server, account.username, {
          inventory: c.inventory, ...(c.role ? { role: c.role } : {}), ...(c.creative ? { creative: true } : {}),
        });
        const socket = await player(server, account, { position: c.at });
        const watcher = await player(server, await newAccount(server), { position: c.at });
        await settle(socket);
        socket.received.length = 0;
        const [x, y] = c.point;
        socket.emit(`place_${type}_block`, { x, y });
        await settle(socket);
        await settle(watcher);
        const inventory = (await playerState(server, account.username)).inventory;
        for (const [key, count] of Object.entries(c.left)) assert.equal(inventory[key], count, key);
        if (c.placed) {
          const block = { type, x, y, placedBy: account.username };
          assert.deepEqual(await waitFor(watcher, 'block_placed', (b) => b.x === x && b.y === y), block);
          assert.deepEqual(await waitFor(socket, 'block_placed', (b) => b.x === x && b.y === y), block);
          assert.deepEqual(await blockAt(x, y), { ...block, paid: !c.creative });
          assert.equal(others(socket).some((m) => m.event === 'block_removed'), false);
        } else {
          assert.deepEqual(others(socket).filter((m) => m.event.startsWith('block_')), [{ event: 'block_removed', payload: { x, y, type } }]);
          assert.equal(watcher.received.some((m) => m.event.startsWith('block_')), false, 'nobody else hears of it');
          assert.equal(await blockAt(x, y), undefined);
        }
        socket.close();
        watcher.close();
      });
    }

    it('leaves a block of the same type that stands there alone, and answers for another type', async () => {
      const account = await newAccount(server);
      await setPlayer(server, account.username, { inventory: { stoneBlocks: 5, woodBlocks: 5 } });
      await place({ type: 'stone', x: 400, y: 400, placedBy: 'someone' });
      const socket = await player(server, account, { position: { x: 400, y: 400 } });
      await settle(socket);
      socket.received.length = 0;
      socket.emit('place_stone_block', { x: 400, y: 400 });
      socket.emit('place_wood_block', { x: 400, y: 400 });
      await settle(socket);
      assert.deepEqual(others(socket), [{ event: 'block_removed', payload: { x: 400, y: 400, type: 'wood' } }]);
      assert.deepEqual((await playerState(server, account.username)).inventory.stoneBlocks, 5);
      socket.close();
    });

    it(`has a placing message for each of the ${BLOCK_TYPES.length} block types`, async () => {
      const account = await newAccount(server);
      await setPlayer(server, account.username, { creative: true });
      const socket = await player(server, account, { position: { x: -400, y: -400 } });
      BLOCK_TYPES.forEach((type, i) => socket.emit(`place_${type}_block`, { x: -410 + (i % 6) * 5, y: -410 + Math.floor(i / 6) * 5 }));
      await settle(socket);
      const placed = socket.received.filter((m) => m.event === 'block_placed').map((m) => m.payload.type);
      assert.deepEqual(placed, BLOCK_TYPES);
      socket.emit('place_iron_block', { x: -380, y: -380 });
      socket.emit('place_lava_block', { x: -380, y: -380 });
      await settle(socket);
      assert.equal(await blockAt(-380, -380), undefined);
      socket.close();
    });
  });

  describe('removing', () => {
    it('gives the owner back the block it paid for, and everybody sees it go', async () => {
      const owner = await newAccount(server);
      await setPlayer(server, owner.username, { inventory: { woodBlocks: 1 } });
      const socket = await player(server, owner, { position: { x: 500, y: 500 } });
      const watcher = await player(server, await newAccount(server), { position: { x: 500, y: 500 } });
      socket.emit('place_wood_block', { x: 505, y: 500 });
      await waitFor(socket, 'block_placed', (b) => b.x === 505);
      await waitFor(socket, 'inventory_update', (p) => p.woodBlocks === 0);
      socket.emit('remove_block', { x: 505, y: 500, type: 'wood' });
      assert.deepEqual(await waitFor(watcher, 'block_removed', (b) => b.x === 505), { x: 505, y: 500, type: 'wood' });
      await waitFor(socket, 'inventory_update', (p) => p.woodBlocks === 1);
      assert.equal(await blockAt(505, 500), undefined);
      socket.close();
      watcher.close();
    });

    it('lets only the owner or a creative player remove a block; a creative one gets nothing back', async () => {
      await place({ type: 'torch', x: 600, y: 600, placedBy: 'builder' });
      const stranger = await player(server, await newAccount(server), { position: { x: 600, y: 600 } });
      await settle(stranger);
      stranger.received.length = 0;
      stranger.emit('remove_block', { x: 600, y: 600, type: 'torch' });
      await settle(stranger);
      assert.deepEqual(others(stranger), []);
      assert.ok(await blockAt(600, 600));

      const creative = await newAccount(server);
      await setPlayer(server, creative.username, { creative: true });
      const socket = await player(server, creative, { position: { x: 600, y: 600 } });
      const before = (await playerState(server, creative.username)).inventory.torches;
      socket.emit('remove_block', { x: 600, y: 600, type: 'torch' });
      assert.deepEqual(await waitFor(stranger, 'block_removed', (b) => b.x === 600), { x: 600, y: 600, type: 'torch' });
      assert.equal((await playerState(server, creative.username)).inventory.torches, before);
      stranger.close();
      socket.close();
    });

    it('answers a removal of a block that is not there with block_removed to the asker alone', async () => {
      await place({ type: 'sand', x: 700, y: 700, placedBy: 'builder' });
      const socket = await player(server, await newAccount(server), { position: { x: 700, y: 700 } });
      const watcher = await player(server, await newAccount(server), { position: { x: 700, y: 700 } });
      await settle(socket);
      socket.received.length = 0;
      socket.emit('remove_block', { x: 702.5, y: 700, type: 'sand' });
      socket.emit('remove_block', { x: 700, y: 700, type: 'stone' });
      socket.emit('remove_block', { x: 700, y: 700, type: 'lava' });
      socket.emit('remove_block', { x: 760, y: 700, type: 'sand' }); // out of reach
      await settle(socket);
      await settle(watcher);
      assert.deepEqual(others(socket).map((m) => m.payload), [{ x: 702.5, y: 700, type: 'sand' }, { x: 700, y: 700, type: 'stone' }]);
      assert.equal(watcher.received.some((m) => m.event === 'block_removed'), false);
      assert.ok(await blockAt(700, 700));
      socket.close();
      watcher.close();
    });
  });
});
