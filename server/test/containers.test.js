'use strict';
// Ovens and chests on the real server: cooking on the server's clock, one
// food at a time, the lit look for everybody, what each viewer sees,
// refusals, and destruction spilling the content for 15 minutes.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, setPlayer, playerState, ask,
} = require('../testing/harness');

const MINUTE = 60 * 1000;

describe('ovens and chests', { timeout: 90000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const clock = (advanceMs) => request(server, '/test/clock', { method: 'POST', body: { advanceMs } });
  const block = (type, x, y, placedBy = '') => request(server, '/test/block', { method: 'POST', body: { type, x, y, placedBy } });
  const drops = async (x, y) => (await request(server, '/test/drops')).json
    .filter((d) => Math.hypot(d.x - x, d.y - y) <= 2).map((d) => [d.type, d.count]).sort();
  const inventory = async (account) => (await playerState(server, account.username)).inventory;

  // A player standing at (x, y) with `items` in the bag.
  async function cook(x, y, items) {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { inventory: items });
    const socket = await player(server, account, { position: { x, y } });
    return { account, socket };
  }

  it('cooks one leg after another on the server clock, for a viewer and without one', async () => {
    await block('four', 200, 200, 'chef');
    const { account, socket } = await cook(200, 205, { cuisses: 5 });
    const watcher = await player(server, await newAccount(server), { position: { x: 0, y: 0 } });

    const opened = await ask(socket, 'oven_open', { x: 200, y: 200 }, ['oven_contents', 'oven_closed']);
    assert.deepEqual(opened.payload, {
      x: 200, y: 200, lit: false, input: null, output: {}, recipes: { cuisses: { result: 'cuissesCuites', ms: 10000 } }, cookMs: 0, elapsedMs: 0,
    });
    const put = await ask(socket, 'oven_put', { x: 200, y: 200, type: 'cuisses', count: 3 }, ['oven_contents', 'oven_error']);
    assert.equal(put.event, 'oven_contents');
    assert.deepEqual([put.payload.lit, put.payload.input, put.payload.cookMs, put.payload.elapsedMs], [true, { type: 'cuisses', count: 3 }, 10000, 0]);
    assert.deepEqual(await waitFor(watcher, 'oven_lit'), { x: 200, y: 200, lit: true });
    assert.equal((await inventory(account)).cuisses, 2);

    // 25 s later: two pieces done, the third half way, told to the viewer.
    await clock(25000);
    const state = await waitFor(socket, 'oven_contents', (s) => s.output.cuissesCuites === 2);
    assert.deepEqual(state.input, { type: 'cuisses', count: 1 });
    assert.ok(state.elapsedMs >= 5000 && state.elapsedMs < 6000, `half way: ${state.elapsedMs}`);
    // Closed, the oven goes on; the last piece is told to everybody as the
    // oven going out.
    socket.emit('oven_close');
    await settle(socket);
    const before = socket.received.length;
    await clock(5000);
    assert.deepEqual(await waitFor(watcher, 'oven_lit', (m) => m.lit === false), { x: 200, y: 200, lit: false });
    await settle(socket);
    assert.ok(!socket.received.slice(before).some((m) => m.event === 'oven_contents'), 'a closed window hears nothing');

    const late = await newAccount(server);
    const lateSocket = await player(server, late, { position: { x: 1, y: 1 } });
    assert.deepEqual(await waitFor(lateSocket, 'ovens_lit'), []);

    const taken = await ask(socket, 'oven_take', { x: 200, y: 200, what: 'output' }, ['oven_contents', 'oven_error']);
    assert.deepEqual(taken.payload.output, {});
    assert.deepEqual([(await inventory(account)).cuisses, (await inventory(account)).cuissesCuites], [2, 2 + 3]);
    for (const s of [socket, watcher, lateSocket]) s.close();
  });

  it('refuses what an oven cannot do, and changes nothing then', async () => {
    await block('four', 300, 200);
    await block('four', 400, 200);
    const { account, socket } = await cook(300, 205, { cuisses: 60, baies: 4 });
    await ask(socket, 'oven_put', { x: 300, y: 200, type: 'cuisses', count: 2 }, ['oven_contents']);
    const cases = [
      ['a food that does not cook', { x: 300, y: 200, type: 'baies', count: 1 }, /ne se cuit pas/],
      ['more than owned', { x: 300, y: 200, type: 'cuisses', count: 59 }, /pas autant/],
      ['no oven there', { x: 302.5, y: 200, type: 'cuisses', count: 1 }, /n'existe plus/],
      ['an oven too far', { x: 400, y: 200, type: 'cuisses', count: 1 }, /Approche-toi/],
      ['nothing cooked yet to take', { x: 300, y: 200, what: 'output' }, /Rien de cuit/, 'oven_take'],
    ];
    for (const [what, payload, message, event = 'oven_put'] of cases) {
      const answer = await ask(socket, event, payload, ['oven_contents', 'oven_error']);
      assert.deepEqual([answer.event, message.test(answer.payload.message)], ['oven_error', true], what);
    }
    // Not even an answer for counts that are no positive integer.
    for (const count of [0, -1, 1.5, null, '3', 1e12]) socket.emit('oven_put', { x: 300, y: 200, type: 'cuisses', count });
    await settle(socket);
    assert.equal((await inventory(account)).cuisses, 58);

    // 50 at most: "Tout" with 58 puts 48 more and says so.
    const full = await ask(socket, 'oven_put', { x: 300, y: 200, type: 'cuisses', count: 58 }, ['oven_contents']);
    assert.deepEqual(full.payload.input, { type: 'cuisses', count: 50 });
    assert.match((await waitFor(socket, 'oven_error', (e) => /plein/.test(e.message))).message, /10 pièce/);
    assert.equal((await inventory(account)).cuisses, 10);
    // Taking the raw legs back gives them all, the one cooking too.
    const back = await ask(socket, 'oven_take', { x: 300, y: 200, what: 'input' }, ['oven_contents']);
    assert.deepEqual([back.payload.input, back.payload.lit], [null, false]);
    assert.equal((await inventory(account)).cuisses, 60);
    socket.close();
  });

  it('spills a destroyed oven for 15 minutes and closes it for its viewers', async () => {
    const { account, socket } = await cook(-200, 205, { cuisses: 4, four: 1 });
    socket.emit('place_four_block', { x: -200, y: 200 });
    await waitFor(socket, 'block_placed', (b) => b.type === 'four');
    const viewer = await player(server, await newAccount(server), { position: { x: -195, y: 200 } });
    await ask(viewer, 'oven_open', { x: -200, y: 200 }, ['oven_contents']);
    await ask(socket, 'oven_put', { x: -200, y: 200, type: 'cuisses', count: 4 }, ['oven_contents']);
    await clock(15000);
    await waitFor(viewer, 'oven_contents', (s) => s.output.cuissesCuites === 1);

    socket.emit('remove_block', { x: -200, y: 200, type: 'four' });
    assert.deepEqual(await waitFor(viewer, 'oven_closed'), { x: -200, y: 200, reason: 'Le four a été détruit.' });
    await waitFor(viewer, 'oven_lit', (m) => m.lit === false);
    assert.deepEqual(await drops(-200, 200), [['cuisses', 3], ['cuissesCuites', 1]]);
    assert.equal((await inventory(account)).four, 1, 'the oven itself back to its owner');
    await clock(15 * MINUTE);
    await waitFor(viewer, 'drop_removed');
    assert.deepEqual(await drops(-200, 200), []);
    for (const s of [socket, viewer]) s.close();
  });

  it('keeps a chest for everybody, water aside, 24 kinds at most, and lets only its owner destroy it', async () => {
    const owner = await newAccount(server);
    const visitor = await newAccount(server);
    const kinds = ['stones', 'woods', 'irons', 'mechs', 'stoneBlocks', 'woodBlocks', 'smoothStoneBlocks', 'woodPlanks', 'sand',
      'cuisses', 'cuissesCuites', 'baies', 'axes', 'pickaxes', 'torches', 'paneau', 'chaise', 'table', 'four', 'bainoir', 'pui',
      'homebasic', 'mairie', 'scnene', 'coffre'];
    await setPlayer(server, owner.username, { inventory: Object.fromEntries(kinds.map((k) => [k, 3])) });
    await setPlayer(server, visitor.username, { inventory: { watter: 2, stones: 5 }, creative: true });
    const mine = await player(server, owner, { position: { x: 300, y: -300 } });
    const theirs = await player(server, visitor, { position: { x: 302, y: -300 } });
    mine.emit('place_coffre_block', { x: 300, y: -295 });
    await waitFor(theirs, 'block_placed', (b) => b.type === 'coffre');

    const opened = await ask(theirs, 'chest_open', { x: 300, y: -295 }, ['chest_contents', 'chest_closed']);
    assert.deepEqual(opened.payload, { x: 300, y: -295, items: {}, owner: owner.username });
    await ask(mine, 'chest_open', { x: 300, y: -295 }, ['chest_contents']);
    // Each put of the owner reaches the visitor's open window.
    for (const kind of kinds.slice(0, 24)) {
      const answer = await ask(mine, 'chest_put', { x: 300, y: -295, type: kind, count: kind === 'stones' ? 3 : 1 }, ['chest_contents', 'chest_error']);
      assert.equal(answer.event, 'chest_contents', kind);
    }
    const seen = await waitFor(theirs, 'chest_contents', (c) => Object.keys(c.items).length === 24);
    assert.deepEqual(Object.keys(seen.items), kinds.slice(0, 24), 'in catalogue order');
    const refusals = [
      [mine, 'chest_put', { type: 'coffre', count: 1 }, /24 sortes/],
      [theirs, 'chest_put', { type: 'watter', count: 1 }, /ne se range pas/],
      [theirs, 'chest_take', { type: 'stones', count: 4 }, /pas autant/],
      [mine, 'chest_put', { type: 'woods', count: 3 }, /pas autant/],
    ];
    for (const [socket, event, payload, message] of refusals) {
      const answer = await ask(socket, event, { x: 300, y: -295, ...payload }, ['chest_contents', 'chest_error']);
      assert.deepEqual([answer.event, message.test(answer.payload.message)], ['chest_error', true], `${event} ${payload.type}`);
    }
    const took = await ask(theirs, 'chest_take', { x: 300, y: -295, type: 'stones', count: 2 }, ['chest_contents']);
    assert.equal(took.payload.items.stones, 1);
    assert.equal((await inventory(visitor)).stones, 7);

    // Even in creative mode the visitor cannot destroy it.
    const refused = await ask(theirs, 'remove_block', { x: 300, y: -295, type: 'coffre' }, ['chest_error', 'block_removed']);
    assert.match(refused.payload.message, /Seul le joueur qui a posé ce coffre/);
    mine.emit('remove_block', { x: 300, y: -295, type: 'coffre' });
    assert.deepEqual(await waitFor(theirs, 'chest_closed'), { x: 300, y: -295, reason: 'Le coffre a été détruit.' });
    const spilled = await drops(300, -295);
    assert.equal(spilled.length, 24);
    assert.deepEqual(spilled.find(([type]) => type === 'stones'), ['stones', 1]);
    for (const s of [mine, theirs]) s.close();
  });
});
