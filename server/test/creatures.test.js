'use strict';
// Creatures: the lists every player hears, two hits kill a Quackléa and
// leave a leg that can be picked up, a hurt one heals, a killed one comes
// back near a player, hits from afar are refused, and a scared Rerevoza
// flees, then charges.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, newAccount, player, waitFor, settle, request, playerState, sleep,
} = require('../testing/harness');

describe('creatures', { timeout: 60000 }, () => {
  let server;
  let hunter;
  before(async () => {
    server = await startServer();
    hunter = await player(server, await newAccount(server), { position: { x: 300, y: 300 } });
  });
  after(async () => {
    hunter?.close();
    await server?.stop();
  });

  const creatures = async () => (await request(server, '/test/creatures')).json;
  const control = async (body) => assert.equal((await request(server, '/test/creatures', { method: 'POST', body })).status, 200);
  const place = (kind, id, x, y) => control({ place: { kind, id, x, y } });
  const vudavize = async (id) => (await creatures()).vudavize[id];

  it('tells a new player where every creature is: 150 Quackléas and the Rerevozas', async () => {
    const lists = Object.fromEntries(hunter.received.filter((m) => m.event.endsWith('_positions') && m.event !== 'all_players_positions')
      .map((m) => [m.event, m.payload]));
    assert.deepEqual(lists.vudavize_positions.map((c) => c.id), Array.from({ length: 150 }, (_, i) => i));
    assert.ok(lists.rerevoza_positions.length > 0);
    for (const c of [...lists.vudavize_positions, ...lists.rerevoza_positions]) {
      assert.deepEqual(Object.keys(c).sort(), ['id', 'x', 'y']);
      assert.ok(Number.isFinite(c.x) && Number.isFinite(c.y) && Math.abs(c.x) <= 1000 && Math.abs(c.y) <= 1000);
    }
  });

  it('two hits kill a Quackléa, which leaves a leg on the ground and the list', async () => {
    await control({ frozen: true });
    await place('vudavize', 7, 303, 300);
    hunter.emit('hit_vudavize', { id: 7 });
    assert.deepEqual(await waitFor(hunter, 'vudavize_hit', (p) => p.id === 7), { id: 7 });
    assert.equal((await vudavize(7)).hits, 1);
    hunter.emit('hit_vudavize', { id: 7 });
    assert.deepEqual(await waitFor(hunter, 'vudavize_killed', (p) => p.id === 7), { id: 7, x: 303, y: 300 });
    const drop = await waitFor(hunter, 'drop_spawned', (p) => p.type === 'cuisses');
    assert.deepEqual({ ...drop, id: 0 }, { id: 0, type: 'cuisses', x: 303, y: 300, count: 1 });
    await waitFor(hunter, 'vudavize_positions', (list) => list.length === 149 && !list.some((c) => c.id === 7));
    // A dead one takes no more hits.
    hunter.emit('hit_vudavize', { id: 7 });
    await settle(hunter);
    assert.equal(hunter.received.filter((m) => m.event === 'vudavize_killed').length, 1);

    const legsBefore = (await playerState(server, hunter.account.username)).inventory.cuisses;
    hunter.emit('pickup_drop', { id: drop.id });
    await waitFor(hunter, 'drop_removed', (p) => p.id === drop.id);
    assert.equal((await playerState(server, hunter.account.username)).inventory.cuisses, legsBefore + 1);
  });

  it('a hurt Quackléa heals after 10 s; a killed one comes back near a player after 2 minutes', async () => {
    await place('vudavize', 8, 298, 301);
    hunter.emit('hit_vudavize', { id: 8 });
    await waitFor(hunter, 'vudavize_hit', (p) => p.id === 8);
    await control({ advanceMs: 9000 });
    await sleep(250);
    assert.equal((await vudavize(8)).hits, 1, 'still hurt before 10 s');
    await control({ advanceMs: 1500 });
    await sleep(250);
    assert.equal((await vudavize(8)).hits, 0, 'healed');

    // Creature 7 died in the previous case.
    await control({ advanceMs: 100 * 1000 });
    await sleep(250);
    assert.equal((await vudavize(7)).alive, false, 'not back before 2 minutes');
    hunter.received.length = 0;
    await control({ advanceMs: 25 * 1000 });
    const back = await waitFor(hunter, 'vudavize_positions', (list) => list.some((c) => c.id === 7));
    const seven = back.find((c) => c.id === 7);
    const d = Math.hypot(seven.x - 300, seven.y - 300);
    assert.ok(d >= 25 && d <= 45, `back near the player: ${d}`);
  });

  it('refuses hits and scares from too far and ids outside the lists', async () => {
    await place('vudavize', 9, 340, 300);
    await place('rerevoza', 2, 340, 300);
    const before = hunter.received.length;
    for (const [event, payload] of [
      ['hit_vudavize', { id: 9 }], ['hit_vudavize', { id: 150 }], ['hit_vudavize', { id: -1 }], ['hit_vudavize', { id: 1.5 }],
      ['scare_rerevoza', { id: 2 }], ['scare_rerevoza', { id: 999 }],
    ]) hunter.emit(event, payload);
    await settle(hunter);
    assert.deepEqual(hunter.received.slice(before).filter((m) => m.event === 'vudavize_hit'), []);
    assert.equal((await vudavize(9)).hits, 0);
    assert.equal((await creatures()).rerevoza[2].mode, 'pause');
  });

  it('a scared Rerevoza flees for 4 s, then charges the one who scared it', async () => {
    await place('rerevoza', 3, 305, 300);
    await control({ frozen: false });
    hunter.emit('scare_rerevoza', { id: 3 });
    await settle(hunter);
    await sleep(600);
    let r = (await creatures()).rerevoza[3];
    assert.equal(r.mode, 'flee');
    assert.ok(r.x > 306, `runs away from the player: ${r.x}`);
    await control({ advanceMs: 4000 });
    await sleep(300);
    r = (await creatures()).rerevoza[3];
    assert.equal(r.mode, 'charge');
    assert.equal(r.prey, hunter.id);
    const far = r.x;
    await sleep(500);
    assert.ok((await creatures()).rerevoza[3].x < far, 'comes back at the player');
    await control({ frozen: true });
  });
});
