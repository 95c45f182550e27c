'use strict';
// Proximity voice chat on the real server (in-process, so that the test can
// read ctx.voice): the voice-user list and mute states reach the voice users
// only, voice_data goes only to voice users within hearing range of the
// speaker, malformed and oversized packets are dropped, each speaker has a
// frame budget, and leaving or disconnecting cleans up.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { createApp } = require('../src/app');
const { createLog } = require('../src/log');
const rules = require('../src/rules/voice');
const {
  request, newAccount, player, waitFor, settle, sleep, connect, connected, setPlayer,
} = require('../testing/harness');

describe('voice chat', { timeout: 90000 }, () => {
  let app;
  let server;
  let x0 = 0;
  // Accounts are shared by the tests (each closes its sockets at its end):
  // registering is the slow part.
  const accounts = [];
  let nextAccount = 0;

  before(async () => {
    app = createApp({ port: 0, dataPath: ':memory:', testHooks: true, log: createLog({ verbose: false }) });
    server = await app.listen();
    // One after the other: ten password hashes at once can outlast a
    // request's time bound on a loaded machine.
    for (let i = 0; i < 10; i += 1) accounts.push(await newAccount(server));
  });
  after(() => app && app.close());

  // Each test works at its own place in the world, far from the others,
  // and takes the accounts from the first again.
  function area() {
    x0 += 250;
    nextAccount = 0;
    return x0 - 1150;
  }

  function account() {
    nextAccount += 1;
    return accounts[nextAccount - 1];
  }

  async function voiceUser(at, { muted = false } = {}) {
    const socket = await player(server, account(), { position: at });
    socket.emit('voice_join', { muted });
    await waitFor(socket, 'voice_users', (list) => list.some((u) => u.id === socket.id));
    return socket;
  }

  const frame = (n, fill = 7) => Buffer.alloc(n, fill);
  const packetsOf = (socket) => socket.received.filter((m) => m.event === 'voice_data').map((m) => m.payload);
  const clearReceived = (...sockets) => sockets.forEach((s) => { s.received.length = 0; });
  async function settleAll(speaker, listeners) {
    await settle(speaker);
    await Promise.all(listeners.map((s) => settle(s)));
  }
  const closeAll = (...sockets) => sockets.forEach((s) => s.close());

  it('lists voice users to voice users only, with their names and mute states; leaving and disconnecting remove them', async () => {
    const x = area();
    const a = await voiceUser({ x, y: 0 });
    const b = await voiceUser({ x, y: 1 }, { muted: true });
    const outsider = await player(server, account(), { position: { x, y: 2 } });

    const list = await waitFor(a, 'voice_users', (l) => l.length === 2);
    assert.deepEqual(list.sort((p, q) => p.username.localeCompare(q.username)), [
      { id: a.id, username: a.account.username, muted: false },
      { id: b.id, username: b.account.username, muted: true },
    ].sort((p, q) => p.username.localeCompare(q.username)));
    assert.equal(app.ctx.voice.has(a.id), true);
    assert.equal(app.ctx.voice.has(outsider.id), false);
    assert.equal(app.ctx.voice.count(), 2);
    assert.deepEqual(
      (({ users, muted }) => ({ users, muted }))(app.ctx.voice.counts()),
      { users: 2, muted: 1 },
    );

    b.emit('voice_mute', { muted: false });
    assert.deepEqual(await waitFor(a, 'voice_state', (s) => s.id === b.id), { id: b.id, muted: false });

    clearReceived(a);
    b.emit('voice_leave');
    await waitFor(a, 'voice_users', (l) => l.length === 1 && l[0].id === a.id);
    assert.equal(app.ctx.voice.has(b.id), false);

    b.emit('voice_join', { muted: false });
    await waitFor(a, 'voice_users', (l) => l.length === 2);
    clearReceived(a);
    b.close();
    await waitFor(a, 'voice_users', (l) => l.length === 1);

    await settle(outsider);
    assert.deepEqual(outsider.received.filter((m) => m.event.startsWith('voice_')), [], 'nothing for a player outside the voice chat');
    closeAll(a, outsider);
  });

  it('relays a packet with its speaker only to voice users strictly within hearing range', async () => {
    const x = area();
    const speaker = await voiceUser({ x, y: 0 });
    // [where, heard]: distances 0, 5.9, 23 (diagonal: 3-4-5 triangles), 39.9, 40 exactly, 41, 120
    const cases = [[[0, 0], true], [[5.9, 0], true], [[13.8, 18.4], true], [[0, 39.9], true], [[-24, 32], false],
      [[41, 0], false], [[72, 96], false]];
    const listeners = [];
    for (const [[dx, dy]] of cases) listeners.push(await voiceUser({ x: x + dx, y: dy }));
    const notInVoice = await player(server, account(), { position: { x, y: 1 } });
    await settleAll(speaker, [...listeners, notInVoice]);
    clearReceived(speaker, notInVoice, ...listeners);

    const frames = [frame(60, 1), frame(rules.MAX_FRAME_BYTES, 2), frame(1, 3)];
    speaker.emit('voice_data', { frames });
    await settleAll(speaker, [...listeners, notInVoice]);

    cases.forEach(([at, heard], i) => {
      const d = Math.hypot(...at);
      const packets = packetsOf(listeners[i]);
      if (!heard) {
        assert.deepEqual(packets, [], `nothing at ${d}`);
        return;
      }
      assert.equal(packets.length, 1, `one packet at ${d}`);
      assert.equal(packets[0].from, speaker.id);
      assert.deepEqual(packets[0].frames.map((f) => Buffer.from(f)), frames, `the frames as sent, at ${d}`);
    });
    assert.deepEqual(packetsOf(speaker), [], 'not back to the speaker');
    assert.deepEqual(packetsOf(notInVoice), [], 'not to a player outside the voice chat');

    // The speaker's last reported position counts: walking away silences it.
    await setPlayer(server, speaker.account.username, { position: { x: x + 300, y: 0 } });
    speaker.emit('voice_data', { frames: [frame(50)] });
    await settleAll(speaker, listeners);
    assert.equal(listeners.reduce((n, s) => n + packetsOf(s).length, 0), 4, 'no new packet once far away');
    closeAll(speaker, notInVoice, ...listeners);
  });

  it('drops malformed and oversized packets and keeps relaying good ones', async () => {
    const x = area();
    const speaker = await voiceUser({ x, y: 0 });
    const listener = await voiceUser({ x, y: 3 });
    clearReceived(listener);
    const bad = [
      { frames: [frame(rules.MAX_FRAME_BYTES + 1)] },
      { frames: [frame(10), frame(10), frame(10), frame(10)] },
      { frames: [Buffer.alloc(0)] },
      { frames: [] },
      { frames: ['not audio'] },
      { frames: [12] },
      { frames: [{ type: 'Buffer', data: [1, 2, 3] }] },
      { frames: [frame(10), null] },
      { frames: 'AAAA' },
      { frames: frame(10) },
      { frames: new Array(100000).fill(0) },
      {},
      null,
      'voice',
      [frame(10)],
    ];
    for (const payload of bad) speaker.emit('voice_data', payload);
    speaker.emit('voice_data', { frames: [frame(33, 9)] });
    await settleAll(speaker, [listener]);
    const packets = packetsOf(listener);
    assert.equal(packets.length, 1, 'only the good packet');
    assert.deepEqual(packets[0].frames.map((f) => Buffer.from(f)), [frame(33, 9)]);

    // A packet from a socket that never joined, or has not authenticated.
    const stranger = await player(server, account(), { position: { x, y: 1 } });
    stranger.emit('voice_data', { frames: [frame(20)] });
    const anonymous = connect(server);
    await connected(anonymous);
    anonymous.emit('voice_join', { muted: false });
    anonymous.emit('voice_data', { frames: [frame(20)] });
    await settle(stranger);
    await settle(anonymous);
    await settle(listener);
    assert.equal(packetsOf(listener).length, 1);
    assert.equal(app.ctx.voice.has(anonymous.id), false);
    closeAll(speaker, listener, stranger, anonymous);
  });

  it('holds each speaker to its frame budget; the budget refills with time', async () => {
    const x = area();
    const speaker = await voiceUser({ x, y: 0 });
    const listener = await voiceUser({ x, y: 2 });
    clearReceived(listener);
    const before = app.ctx.voice.counts();

    // Fifty packets of three frames at once: 2.5 s of audio in a few ms.
    for (let i = 0; i < 50; i += 1) speaker.emit('voice_data', { frames: [frame(60), frame(60), frame(60)] });
    await settleAll(speaker, [listener]);
    const relayed = packetsOf(listener).length;
    assert.ok(relayed >= Math.floor(rules.BURST_FRAMES / 3) && relayed <= Math.floor(rules.BURST_FRAMES / 3) + 3, `${relayed} packets relayed`);
    const after1 = app.ctx.voice.counts();
    assert.equal(after1.droppedPackets - before.droppedPackets, 50 - relayed);

    // Real-time speech (a packet of three frames every 60 ms) is never cut.
    await request(server, '/test/clock', { method: 'POST', body: { advanceMs: 1000 } });
    clearReceived(listener);
    for (let i = 0; i < 20; i += 1) {
      speaker.emit('voice_data', { frames: [frame(60), frame(60), frame(60)] });
      await sleep(60);
    }
    await settleAll(speaker, [listener]);
    assert.equal(packetsOf(listener).length, 20);
    assert.equal(app.ctx.voice.counts().speaking >= 1, true);
    closeAll(speaker, listener);
  });

  it('a muted speaker is not relayed; unmuting lets it through again', async () => {
    const x = area();
    const speaker = await voiceUser({ x, y: 0 });
    const listener = await voiceUser({ x, y: 2 });
    speaker.emit('voice_mute', { muted: true });
    await waitFor(listener, 'voice_state', (s) => s.id === speaker.id && s.muted === true);
    clearReceived(listener);
    speaker.emit('voice_data', { frames: [frame(40)] });
    await settleAll(speaker, [listener]);
    assert.deepEqual(packetsOf(listener), []);

    // Malformed mute messages change nothing.
    for (const payload of [null, {}, { muted: 'false' }, { muted: 0 }]) speaker.emit('voice_mute', payload);
    speaker.emit('voice_data', { frames: [frame(40)] });
    await settleAll(speaker, [listener]);
    assert.deepEqual(packetsOf(listener), []);

    speaker.emit('voice_mute', { muted: false });
    await waitFor(listener, 'voice_state', (s) => s.id === speaker.id && s.muted === false);
    speaker.emit('voice_data', { frames: [frame(40)] });
    await settleAll(speaker, [listener]);
    assert.equal(packetsOf(listener).length, 1);
    closeAll(speaker, listener);
  });

  it('announces a burst of changes as a few messages carrying the latest state', async () => {
    const x = area();
    const watcher = await voiceUser({ x, y: 0 });
    const toggler = await voiceUser({ x, y: 1 });
    await sleep(rules.ANNOUNCE_MS * 2);
    clearReceived(watcher);
    for (let i = 0; i < 40; i += 1) {
      toggler.emit('voice_leave');
      toggler.emit('voice_join', { muted: i % 2 === 0 });
    }
    await settle(toggler);
    await sleep(rules.ANNOUNCE_MS * 2);
    await settle(watcher);
    const messages = watcher.received.filter((m) => m.event === 'voice_users' || m.event === 'voice_state');
    assert.ok(messages.length <= 3, `${messages.length} announcements`);
    const last = messages.filter((m) => m.event === 'voice_users').pop().payload;
    assert.deepEqual(last.find((u) => u.id === toggler.id), { id: toggler.id, username: toggler.account.username, muted: false });
    closeAll(watcher, toggler);
  });
});
