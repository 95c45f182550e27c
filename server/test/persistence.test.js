'use strict';
// The world survives restarts: what the server acknowledged before a
// SIGTERM, a SIGINT or even a SIGKILL is there when it starts again.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, tempDataPath, playerState,
} = require('../testing/harness');

describe('persistence across restarts', { timeout: 60000 }, () => {
  let data;
  let server;
  before(() => { data = tempDataPath(); });
  after(async () => {
    if (server) await server.stop();
    data.remove();
  });

  let alice;
  let dropId;
  let nodes;
  it('writes, then stops cleanly on SIGTERM', async () => {
    server = await startServer({ dataPath: data.file });
    alice = await newAccount(server, { username: 'alice', password: 'alice-pass' });
    await request(server, '/save-character', { method: 'POST', body: { character: 'female' }, token: alice.token });
    await request(server, '/forum/threads', { method: 'POST', body: { title: 'Kept', content: 'across restarts' }, token: alice.token });
    const socket = await player(server, alice, { position: { x: 50, y: 60 } });
    socket.emit('drop_item', { type: 'torches', count: 1, x: 51, y: 60 });
    dropId = (await waitFor(socket, 'drop_spawned')).id;
    socket.emit('choose_job', { job: 'affineur' });
    await waitFor(socket, 'job_update', (p) => p.job === 'affineur');
    await request(server, '/test/block', { method: 'POST', body: { type: 'stone', x: 2.5, y: 2.5 } });
    // A node broken just before the stop stays broken; the others stand
    // where they stood.
    await request(server, '/test/node', { method: 'POST', body: { kind: 'wood', x: 55, y: 60, present: true } });
    socket.emit('destroy_wood', { x: 55, y: 60 });
    await waitFor(socket, 'wood_removed');
    nodes = (await request(server, '/test/nodes?x=0&y=0&reach=150')).json;
    assert.ok(nodes.length > 20, `a world with nodes: ${nodes.length}`);

    // Stop while the player is still connected: its position is saved too.
    assert.deepEqual(await server.stop('SIGTERM'), { code: 0, signal: null });
    assert.equal(server.stdout.split('\n').filter(Boolean).length, 1, 'one line on standard output');
  });

  it('finds everything again after the restart', async () => {
    server = await startServer({ dataPath: data.file });
    // The old token is still valid, and the password still works.
    const character = await request(server, '/get-character', { method: 'POST', body: {}, token: alice.token });
    assert.equal(character.json.character, 'female');
    assert.equal((await request(server, '/login', { method: 'POST', body: { username: 'alice', password: 'alice-pass' } })).status, 200);
    assert.equal((await request(server, '/register', { method: 'POST', body: { username: 'alice', password: 'another1' } })).status, 400);

    const state = await playerState(server, 'alice');
    assert.equal(state.inventory.torches, 3);
    assert.equal(state.job, 'affineur');
    assert.deepEqual(state.position, { x: 50, y: 60 });
    assert.equal(state.gold, 500);

    const threads = (await request(server, '/forum/threads')).json;
    assert.deepEqual(threads.map((t) => [t.title, t.author]), [['Kept', 'alice']]);

    const socket = await player(server, alice);
    assert.deepEqual((await waitFor(socket, 'initial_drops')).map((d) => d.id), [dropId]);
    assert.deepEqual((await request(server, '/test/nodes?x=0&y=0&reach=150')).json, nodes);
    socket.emit('check_wood_spawn', { x: 55, y: 60 });
    await settle(socket);
    assert.ok(!socket.received.some((m) => m.event === 'wood_spawned'), 'still broken');
    socket.emit('load_cells', ['0_0']);
    assert.deepEqual(await waitFor(socket, 'cells_data'), [{ type: 'stone', x: 2.5, y: 2.5, placedBy: '' }]);
    socket.close();
    assert.deepEqual(await server.stop('SIGINT'), { code: 0, signal: null });
  });

  it('keeps what it acknowledged even when killed outright', async () => {
    server = await startServer({ dataPath: data.file });
    const bob = await newAccount(server, { username: 'bob', password: 'bob-pass1' });
    const socket = await player(server, bob);
    socket.emit('drop_item', { type: 'baies', count: 5, x: 0, y: 0 });
    await waitFor(socket, 'inventory_update', (p) => p.baies === 0);
    await settle(socket);
    assert.equal((await server.stop('SIGKILL')).signal, 'SIGKILL');

    server = await startServer({ dataPath: data.file });
    assert.equal((await request(server, '/login', { method: 'POST', body: { username: 'bob', password: 'bob-pass1' } })).status, 200);
    assert.equal((await playerState(server, 'bob')).inventory.baies, 0);
    assert.equal((await request(server, '/test/drops')).json.filter((d) => d.type === 'baies').length, 1);
  });
});
