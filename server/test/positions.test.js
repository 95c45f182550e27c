'use strict';
// Positions: update_position is tracked (finite numbers, clamped to the
// world, held to the walking speed) and relayed to everybody in
// all_players_positions.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, sleep, playerState, once, setPlayer,
} = require('../testing/harness');
const world = require('../src/rules/world');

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
    const socket = await player(server, await newAccount(server), { position: { x: 990, y: -995 } });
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

  const teleports = (socket) => socket.received.filter((m) => m.event === 'teleport').map((m) => m.payload);
  const near = (a, b, within = 1e-6) => Math.hypot(a.x - b.x, a.y - b.y) <= within;

  it('follows a walking player, also when lag delivers the reports in a bunch', async () => {
    // 12 units a second, reported about every frame, for 6 s; the reports of
    // one and a half seconds are held back and arrive together.
    const start = { x: -500, y: 500 };
    const socket = await player(server, await newAccount(server), { position: start });
    const began = Date.now();
    const held = [];
    let at = { ...start };
    while (Date.now() - began < 6000) {
      await sleep(15);
      const t = Date.now() - began;
      at = { x: start.x + (t / 1000) * 12, y: start.y };
      if (t > 1000 && t < 2500) {
        held.push(at);
        continue;
      }
      for (const report of held.splice(0)) socket.emit('update_position', report);
      socket.emit('update_position', at);
    }
    await settle(socket);
    assert.ok(at.x - start.x > world.MOVE_BURST, `walked ${at.x - start.x} units`);
    assert.deepEqual(await heldPosition(socket), at);
    assert.deepEqual(teleports(socket), []);
    socket.close();
  });

  it('refuses a forged far position: the player gets no further than a walk allows, and is sent back', async () => {
    const start = { x: 400, y: -400 };
    const thief = await player(server, await newAccount(server), { position: start });
    const owner = await player(server, await newAccount(server), { position: { x: -400, y: 400 } });
    owner.emit('drop_item', { type: 'torches', count: 1, x: -400, y: 400 });
    const drop = await waitFor(thief, 'drop_spawned', (d) => d.type === 'torches' && d.x === -400);

    thief.emit('update_position', { x: -400, y: 400 });
    thief.emit('pickup_drop', { id: drop.id });
    await settle(thief);
    const held = await heldPosition(thief);
    const moved = Math.hypot(held.x - start.x, held.y - start.y);
    assert.ok(moved <= world.MOVE_BURST + 1e-6 && moved > 0, `moved ${moved} units`);
    assert.ok(Math.abs((held.x - start.x) + (held.y - start.y)) < 1e-6, 'towards the claimed point');
    assert.deepEqual(teleports(thief), [held], 'sent back where the server has it');
    assert.ok((await request(server, '/test/drops')).json.some((d) => d.id === drop.id), 'the drop stays on the ground');

    // Reports still on their way from the forged place are ignored; the
    // first one from where the player was sent counts, and walking goes on.
    thief.emit('update_position', { x: -399, y: 399 });
    thief.emit('update_position', { x: held.x + 1, y: held.y });
    thief.emit('update_position', { x: held.x + 2, y: held.y });
    await settle(thief);
    assert.deepEqual(await heldPosition(thief), { x: held.x + 2, y: held.y });
    assert.equal(teleports(thief).length, 1);
    thief.close();
    owner.close();
  });

  it('a teleport by the server moves the reference: old reports are ignored for a moment, then judged from the new place', async () => {
    const socket = await player(server, await newAccount(server), { position: { x: 100, y: 100 } });
    const target = { x: -700, y: -700 };
    await setPlayer(server, socket.account.username, { position: target });
    await waitFor(socket, 'teleport', (p) => near(p, target));
    socket.emit('update_position', { x: 100.5, y: 100 }); // sent before the jump
    await settle(socket);
    assert.deepEqual(await heldPosition(socket), target);
    socket.emit('update_position', { x: -695, y: -700 });
    await settle(socket);
    assert.deepEqual(await heldPosition(socket), { x: -695, y: -700 });

    // Once the client has jumped, a report from the old place is a forgery.
    await setPlayer(server, socket.account.username, { position: { x: 0, y: 700 } });
    await sleep(world.TELEPORT_SETTLE_MS + 200);
    socket.received.length = 0;
    socket.emit('update_position', { x: 100, y: 100 });
    await settle(socket);
    const held = await heldPosition(socket);
    assert.ok(near(held, { x: 0, y: 700 }, world.MOVE_BURST + 1e-6), JSON.stringify(held));
    assert.deepEqual(teleports(socket), [held]);
    socket.close();
  });

  it('takes the first report of a game from the spawn point (a new page) or near where the player was (a reconnection)', async () => {
    const saved = { x: 300, y: 300 };
    const cases = [
      { report: { x: 0, y: 0 }, held: { x: 0, y: 0 } },
      { report: { x: 2, y: -1.5 }, held: { x: 2, y: -1.5 } },
      { report: { x: 310, y: 290 }, held: { x: 310, y: 290 } },
      { report: { x: 700, y: 300 }, held: { x: 300 + world.MOVE_BURST, y: 300 }, sentBack: true },
    ];
    for (const { report, held, sentBack } of cases) {
      const account = await newAccount(server);
      await setPlayer(server, account.username, { position: saved });
      const socket = await player(server, account, { position: null });
      socket.emit('update_position', report);
      await settle(socket);
      assert.deepEqual(await heldPosition(socket), held, JSON.stringify(report));
      assert.deepEqual(teleports(socket), sentBack ? [held] : [], JSON.stringify(report));
      socket.close();
    }
  });
});
