'use strict';
// The world clock: a 20-minute day, answered through get_world_time's
// acknowledgement and pushed as world_time after authenticate.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, newAccount, connect, connected, waitFor,
} = require('../testing/harness');

describe('world clock', { timeout: 30000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  it('answers get_world_time before and after authenticate, and pushes world_time after it', async () => {
    const socket = connect(server);
    await connected(socket);
    const sentAt = Date.now();
    const early = await new Promise((resolve) => socket.emit('get_world_time', resolve));
    assert.deepEqual(Object.keys(early).sort(), ['dayLengthMs', 'offsetMs', 'serverNow']);
    assert.equal(early.dayLengthMs, 20 * 60 * 1000);
    assert.ok(Number.isFinite(early.offsetMs));
    assert.ok(Math.abs(early.serverNow - sentAt) < 2000, 'the server tells its own time');

    socket.emit('authenticate', { token: (await newAccount(server)).token });
    const pushed = await waitFor(socket, 'world_time');
    assert.equal(pushed.dayLengthMs, 20 * 60 * 1000);
    assert.equal(pushed.offsetMs, early.offsetMs);
    assert.ok(pushed.serverNow >= early.serverNow);
    // A payload or extra arguments change nothing; no acknowledgement, no answer.
    socket.emit('get_world_time', { x: 1 });
    const again = await new Promise((resolve) => socket.emit('get_world_time', 'junk', resolve));
    assert.equal(again.offsetMs, early.offsetMs);
    socket.close();
  });
});
