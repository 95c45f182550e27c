'use strict';
// The hostile test route: off without the test hooks; with them, it sends
// the chosen payloads over a player's real connection, in order, then the
// end marker, and the payloads arrive as socket.io's encoding makes them.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, once,
} = require('../testing/harness');

describe('hostile test route', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  it('is not there without the test hooks', async () => {
    const plain = await startServer({ testHooks: false });
    try {
      const res = await request(plain, '/test/hostile', { method: 'POST', body: { username: 'x', events: ['chat_message'] } });
      assert.equal(res.status, 404);
    } finally {
      await plain.stop();
    }
  });

  it('sends each payload over the connection, in order, then the marker', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    try {
      const arrived = [];
      socket.on('probe_event', (...args) => arrived.push(args));
      const kinds = ['no-argument', 'value:nan', 'coordinates:infinity', 'proto-keys', 'nested-deep', 'huge-zeros', 'value:markupImage'];
      const done = once(socket, 'probe_done', 10000);
      const res = await request(server, '/test/hostile', {
        method: 'POST', body: { username: account.username, events: ['probe_event'], kinds, done: 'probe_done' },
      });
      assert.equal(res.status, 200, res.text);
      assert.deepEqual(res.json, { sent: kinds.length, sessions: 1, kinds });
      assert.deepEqual(await done, { sent: kinds.length });

      assert.equal(arrived.length, kinds.length);
      const [none, nan, coordinates, proto, nested, zeros, markup] = arrived;
      assert.deepEqual(none, [], 'no argument at all');
      assert.deepEqual(nan, [null], 'NaN arrives as null');
      assert.equal(coordinates[0].x, null, 'Infinity inside an object arrives as null');
      assert.deepEqual(coordinates[0].position, { x: null, y: null });
      assert.ok(Object.prototype.hasOwnProperty.call(proto[0], '__proto__'), 'an own __proto__ key');
      assert.equal({}.polluted, undefined);
      let depth = 0;
      for (let v = nested[0]; v !== null && typeof v === 'object'; v = Array.isArray(v) ? v[0] : v.data) depth += 1;
      assert.ok(depth > 500, `deeply nested (${depth})`);
      assert.equal(zeros[0].length, 100000);
      assert.equal(markup[0], '<img src=x onerror="window.__pwned=1">');
    } finally {
      socket.close();
    }
  });

  it('refuses what it cannot send', async () => {
    const account = await newAccount(server);
    const cases = [
      [{ username: account.username, events: ['disconnect'] }, 400],
      [{ username: account.username, events: ['x'], done: 'connect' }, 400],
      [{ username: account.username, events: ['x'], kinds: ['nope'] }, 400],
      [{ username: account.username, events: ['a b'] }, 400],
      [{ username: 'nobody-here', events: ['x'] }, 404],
    ];
    for (const [body, status] of cases) {
      const res = await request(server, '/test/hostile', { method: 'POST', body });
      assert.equal(res.status, status, JSON.stringify(body));
    }
    const list = await request(server, '/test/hostile');
    assert.ok(list.json.kinds.includes('huge-entries'));
  });
});
