'use strict';
// Positions: update_position is tracked (finite numbers, clamped to the
// world) and relayed to everybody in all_players_positions.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, sleep, playerState, once,
} = require('../testing/harness');

describe('positions', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const heldPosition = async (socket) => (await playerState(server, socket.account.username)).sessions.find((s) => s.id === socket.id).position;

  it('relays every player, the receiver included, several times a second', async () => {
    const a = await player(server, await newAccount(server), { position: { x: 12.5, y: -3.25 } });
    const b = await player(server, await newAccount(server), { position: { x: -7, y: 8 } });
    b.received.length = 0;
    await sleep(1000);
    const lists = b.received.filter((m) => m.event === 'all_players_positions').map((m) => m.payload);
    assert.ok(lists.length >= 5, `${lists.length} lists in a second`);
    const last = lists[lists.length - 1];
    assert.deepEqual(last.find((p) => p.id === a.id), {
      id: a.id, position: { x: 12.5, y: -3.25 }, username: a.account.username, isAdmin: false, gender: 'male',
    });
    assert.deepEqual(last.find((p) => p.id === b.id).position, { x: -7, y: 8 });

    a.emit('update_position', { x: 13, y: -3.25 });
    await waitFor(b, 'all_players_positions', (list) => list.some((p) => p.id === a.id && p.position.x === 13));

    // A player who leaves is missing from the next list.
    a.close();
    await waitFor(b, 'all_players_positions', (list) => !list.some((p) => p.id === a.id));
    b.close();
  });

  it('shows the saved skin as gender and tells the player with skin_update', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    await request(server, '/save-character', { method: 'POST', body: { character: 'female' }, token: account.token });
    await waitFor(socket, 'all_players_positions', (list) => list.some((p) => p.id === socket.id && p.gender === 'female'));
    assert.deepEqual(await waitFor(socket, 'skin_update'), { character: 'female' }, 'the player is told too');
    socket.close();
  });

  it('clamps positions to the world', async () => {
    const socket = await player(server, await newAccount(server));
    socket.emit('update_position', { x: 5000, y: -99999.5 });
    await settle(socket);
    assert.deepEqual(await heldPosition(socket), { x: 1000, y: -1000 });
    socket.close();
  });

  it('keeps only finite numbers', async () => {
    const socket = await player(server, await newAccount(server), { position: { x: 4, y: 5 } });
    for (const payload of [
      { x: NaN, y: 1 }, { x: Infinity, y: 1 }, { x: 1, y: -Infinity }, { x: '5', y: '6' }, { x: null, y: 1 },
      { x: 1 }, {}, [1, 2], 'x=1', null, undefined, { x: { valueOf: 1 }, y: 2 }, { x: 'z'.repeat(100000), y: 1 },
    ]) {
      socket.emit('update_position', payload);
    }
    await settle(socket);
    assert.deepEqual(await heldPosition(socket), { x: 4, y: 5 });
    socket.close();
  });

  it('stores the last position when the player leaves', async () => {
    const socket = await player(server, await newAccount(server), { position: { x: 77, y: -66 } });
    await settle(socket);
    const gone = once(socket, 'disconnect');
    socket.close();
    await gone;
    await sleep(100);
    assert.deepEqual((await playerState(server, socket.account.username)).position, { x: 77, y: -66 });
  });
});
