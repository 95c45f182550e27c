'use strict';
// The socket session: authenticate (good, bad, banned), the state pushed
// after it, ping, messages before authenticate, origins, and the recorder
// of the test hooks.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, connect, connected, once, waitFor, player, settle, sleep, setPlayer, playerState,
} = require('../testing/harness');
const { ITEM_KEYS } = require('../src/rules/items');

describe('socket session', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  it('binds the connection and pushes the account state', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    try {
      const got = Object.fromEntries(socket.received.map((m) => [m.event, m.payload]));
      assert.deepEqual(got.role_update, { role: 'user' });
      assert.deepEqual(got.creative_mode, { enabled: false, canPlaceCollectibles: false });
      assert.deepEqual(got.tool_equipped, { tool: null });
      assert.deepEqual(got.xp_update, { xp: 0, level: 1 });
      assert.deepEqual(got.gold_update, { gold: 500 }); // a new account's endowment
      assert.deepEqual(got.job_update, { job: null });
      assert.deepEqual(got.initial_drops, []);
      // The whole inventory: every catalogue key, and the wear of both tools.
      for (const key of ITEM_KEYS) assert.equal(typeof got.inventory_update[key], 'number', key);
      assert.equal(got.inventory_update.axes, 1);
      assert.equal(got.inventory_update.pickaxes, 1);
      assert.equal(got.inventory_update.axeDurability, 50);
      assert.equal(got.inventory_update.pickaxeDurability, 50);
      assert.ok(got.quest_list.length > 0);
      for (const quest of got.quest_list) {
        assert.deepEqual(Object.keys(quest).sort(), ['canClaim', 'completed', 'description', 'goal', 'id', 'progress', 'title', 'unit', 'xpReward']);
      }
      const me = got.all_players_positions.find((p) => p.id === socket.id);
      assert.deepEqual(me, { id: socket.id, position: { x: 0, y: 0 }, username: account.username, isAdmin: false, gender: 'male' });
    } finally {
      socket.close();
    }
  });

  it('acknowledges ping', async () => {
    const socket = connect(server);
    await connected(socket);
    const started = Date.now();
    await settle(socket);
    assert.ok(Date.now() - started < 1000);
    socket.close();
  });

  it('answers get_xp, get_quests and get_job again', async () => {
    const socket = await player(server, await newAccount(server));
    socket.received.length = 0;
    socket.emit('get_xp');
    socket.emit('get_quests');
    socket.emit('get_job');
    assert.deepEqual(await waitFor(socket, 'xp_update'), { xp: 0, level: 1 });
    assert.ok(Array.isArray(await waitFor(socket, 'quest_list')));
    assert.deepEqual(await waitFor(socket, 'job_update'), { job: null });
    socket.emit('choose_job', { job: 'mineur' });
    assert.deepEqual(await waitFor(socket, 'job_update', (p) => p.job === 'mineur'), { job: 'mineur' });
    socket.emit('choose_job', { job: 'pirate' });
    await settle(socket);
    assert.equal((await playerState(server, socket.account.username)).job, 'mineur');
    socket.close();
  });

  const badTokens = [
    ['an unknown token', { token: 'a'.repeat(43) }],
    ['an empty token', { token: '' }],
    ['a number', { token: 42 }],
    ['no token field', {}],
    ['no payload', undefined],
    ['a huge token', { token: 't'.repeat(200000) }],
  ];
  for (const [name, payload] of badTokens) {
    it(`refuses ${name} and disconnects`, async () => {
      const socket = connect(server);
      await connected(socket);
      const gone = once(socket, 'disconnect');
      socket.emit('authenticate', payload);
      assert.equal(await gone, 'io server disconnect');
      assert.ok(!socket.received.some((m) => m.event === 'inventory_update' || m.event === 'role_update'));
      socket.close();
    });
  }

  it('refuses a banned account with the ban notice, then disconnects', async () => {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { ban: { reason: 'spam', by: 'modo' } });
    const socket = connect(server);
    await connected(socket);
    const gone = once(socket, 'disconnect');
    socket.emit('authenticate', { token: account.token });
    assert.equal(await gone, 'io server disconnect');
    const notice = socket.received.find((m) => m.event === 'chat_message');
    assert.equal(notice.payload.username, 'System');
    assert.match(notice.payload.message, /You are banned/);
    assert.doesNotMatch(notice.payload.message, /unbanned/);
    assert.ok(!socket.received.some((m) => m.event === 'inventory_update'));
    socket.close();
  });

  it('disconnects a player who is banned while playing', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    const gone = once(socket, 'disconnect');
    await setPlayer(server, account.username, { ban: { reason: 'cheating' } });
    assert.equal(await gone, 'io server disconnect');
    const notice = await waitFor(socket, 'chat_message');
    assert.match(notice.message, /You are banned.*cheating/);
    socket.close();
  });

  it('ignores messages sent before authenticate', async () => {
    const account = await newAccount(server);
    const socket = connect(server);
    await connected(socket);
    socket.emit('update_position', { x: 50, y: 50 });
    socket.emit('equip_tool', { tool: 'axe' });
    socket.emit('drop_item', { type: 'torches', count: 1, x: 0, y: 0 });
    socket.emit('get_xp');
    socket.emit('get_quests');
    socket.emit('load_cells', ['0_0']);
    socket.emit('pickup_drop', { id: 1 });
    await settle(socket);
    await sleep(150);
    assert.deepEqual(socket.received, []);
    assert.ok(socket.connected);
    socket.emit('authenticate', { token: account.token });
    const inventory = await waitFor(socket, 'inventory_update');
    assert.equal(inventory.torches, 4);
    assert.deepEqual(await waitFor(socket, 'tool_equipped'), { tool: null });
    socket.close();
  });

  it('keeps the first account when authenticate comes twice', async () => {
    const [first, second] = [await newAccount(server), await newAccount(server)];
    const socket = await player(server, first);
    socket.emit('authenticate', { token: second.token });
    await settle(socket);
    assert.equal((await playerState(server, first.username)).sessions.length, 1);
    assert.equal((await playerState(server, second.username)).sessions.length, 0);
    socket.close();
  });

  it('accepts the same token on several connections, over websocket too', async () => {
    const account = await newAccount(server);
    const a = await player(server, account);
    const b = connect(server, { transports: ['websocket'] });
    await connected(b);
    b.emit('authenticate', { token: account.token });
    await waitFor(b, 'inventory_update');
    assert.equal((await playerState(server, account.username)).sessions.length, 2);
    a.close();
    b.close();
  });

  it('pushes role_update when the role changes, and marks admins in the positions', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    await setPlayer(server, account.username, { role: 'admin' });
    assert.deepEqual(await waitFor(socket, 'role_update', (p) => p.role === 'admin'), { role: 'admin' });
    const list = await waitFor(socket, 'all_players_positions', (l) => l.some((p) => p.id === socket.id && p.isAdmin));
    assert.equal(list.find((p) => p.id === socket.id).username, account.username);
    socket.close();
  });

  it('refuses sockets from pages of other sites', async () => {
    const socket = connect(server, { origin: 'https://evil.example' });
    await assert.rejects(connected(socket));
    socket.close();
  });

  it('records the first messages of each connection (test hooks)', async () => {
    const account = await newAccount(server);
    const socket = connect(server);
    await connected(socket);
    socket.emit('authenticate', { token: account.token });
    socket.emit('update_position', { x: 1, y: 2 });
    socket.emit('get_quests');
    socket.emit('get_xp');
    socket.emit('equip_tool', { tool: 'axe' });
    await waitFor(socket, 'tool_equipped', (p) => p.tool === 'axe');
    const res = await request(server, `/test/connections?username=${account.username}`);
    assert.equal(res.json.length, 1);
    const [record] = res.json;
    assert.equal(record.id, socket.id);
    const incoming = record.messages.filter((m) => m.dir === 'in').map((m) => m.event);
    assert.deepEqual(incoming, ['authenticate', 'update_position', 'get_quests', 'get_xp', 'equip_tool']);
    assert.deepEqual(record.messages.find((m) => m.event === 'update_position').payload, { x: 1, y: 2 });
    const outgoing = record.messages.filter((m) => m.dir === 'out').map((m) => m.event);
    assert.equal(outgoing[0], 'role_update');
    assert.ok(outgoing.includes('inventory_update'));
    socket.close();
  });
});
