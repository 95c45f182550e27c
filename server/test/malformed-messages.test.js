'use strict';
// Every socket message with payloads of every wrong shape: the server
// stays up, answers the others, and changes nothing.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, newAccount, player, connect, connected, once, settle, sleep, playerState,
} = require('../testing/harness');

function deeplyNested(depth) {
  let v = {};
  for (let i = 0; i < depth; i++) v = { x: v };
  return v;
}

const EVENTS = [
  'authenticate', 'update_position', 'equip_tool', 'drop_item', 'pickup_drop', 'load_cells',
  'get_xp', 'update_xp', 'get_quests', 'get_job', 'choose_job', 'chat_message', 'no_such_message',
  'place_stone_block', 'place_coffre_block', 'remove_block', 'place_collectible',
  'check_stone_spawn', 'check_iron_spawn', 'destroy_stone', 'destroy_mech',
  'hit_vudavize', 'scare_rerevoza', 'get_world_time',
  'oven_open', 'oven_put', 'oven_take', 'oven_close', 'chest_open', 'chest_put', 'chest_take', 'chest_close',
  'ah_open', 'ah_close', 'ah_list', 'ah_buy', 'ah_cancel',
  'trade_request', 'trade_respond', 'trade_offer', 'trade_ready', 'trade_cancel',
];
const PAYLOADS = [
  undefined, null, 0, -1, NaN, Infinity, -1e308, true, '', 'text', 'x'.repeat(150000),
  [], [1, 2, 3], {}, { x: {} }, { type: [], count: {}, x: [], y: null, id: {}, tool: [], job: {} },
  JSON.parse('{"__proto__": {"count": 1}, "constructor": {"prototype": {"x": 1}}}'),
  deeplyNested(2000),
];

describe('malformed socket messages', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  it(`survive ${EVENTS.length} messages × ${PAYLOADS.length} payloads and change nothing`, async () => {
    const account = await newAccount(server);
    const socket = await player(server, account, { position: { x: 3, y: 4 } });
    await settle(socket);
    const before = await playerState(server, account.username);
    const watcher = await player(server, await newAccount(server));

    for (const event of EVENTS) {
      for (const payload of PAYLOADS) socket.emit(event, payload);
      // Several arguments and an acknowledgement where none is expected.
      socket.emit(event, { x: 1 }, 'extra', () => {});
    }
    await settle(socket);

    const after = await playerState(server, account.username);
    assert.deepEqual(after, before);
    assert.ok(socket.connected && watcher.connected);
    assert.equal(server.proc.exitCode, null);
    assert.doesNotMatch(server.stderr, /\[error\]/);
    assert.ok(!watcher.received.some((m) => m.event === 'drop_spawned'));
    socket.close();
    watcher.close();
  });

  it('drop a client whose message is over the size limit, and only that one', async () => {
    const big = await player(server, await newAccount(server));
    const other = await player(server, await newAccount(server));
    const gone = once(big, 'disconnect', 5000);
    big.emit('update_position', { x: 1, y: 2, pad: 'p'.repeat(400 * 1024) });
    assert.equal(await gone, 'transport close');
    await sleep(50);
    await settle(other);
    assert.ok(other.connected);
    other.close();
  });

  it('survive a client that goes away in the middle of its messages', async () => {
    for (let i = 0; i < 5; i++) {
      const socket = connect(server);
      await connected(socket);
      socket.emit('authenticate', { token: 'nope' });
      socket.emit('drop_item', { type: 'torches', count: 1, x: 0, y: 0 });
      socket.close();
    }
    const probe = await player(server, await newAccount(server));
    await settle(probe);
    probe.close();
    assert.equal(server.proc.exitCode, null);
  });
});
