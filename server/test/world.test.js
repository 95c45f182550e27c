'use strict';
// Placed blocks reach the clients: load_cells answers cells_data, and a
// block placed while a player is connected arrives as block_placed.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle,
} = require('../testing/harness');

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
});
