// The game page against a hostile game server: the real local server, in
// its test mode, sends every message the page handles with every payload of
// its hostile table (wrong types, missing fields, NaN and Infinity, huge
// arrays and texts, markup, prototype keys, deep nesting) over the page's
// real connection. The page throws nothing, runs no markup, keeps drawing
// and playing, and still takes genuine messages afterwards.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { io } from 'socket.io-client';

import { enterGame, hold, newPlayer } from './lib/game-page.mjs';
import { startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

// socket.io's own events, which a server cannot send.
const LIBRARY_EVENTS = ['connect', 'disconnect', 'connect_error'];
// Events whose genuine meaning is to leave the game: a well-formed one may
// end the session, a malformed one must be ignored.
const LEAVING_EVENTS = ['auth_error', 'kicked', 'maintenance_kick'];
const DONE = 'hostile_done';
// Odd values that are texts: `fields:<name>` gives a well-formed message.
const TEXT_VALUES = ['emptyText', 'text', 'numericText', 'protoText', 'constructorText', 'markupImage', 'markupScript'];
const HELD_MS = 4000;
const NOT_OBJECTS = ['no-argument', 'long-text', 'huge-zeros', 'huge-junk', 'huge-entries', 'huge-pairs'];

// Page-side probes: uncaught errors, unhandled rejections, warnings,
// frames, and at the end marker of each hostile batch a mark with the
// counts so far and the longest time between two frames since the last
// mark (how long the page was held).
const INSTALL_PROBES = `
  const probe = { errors: [], rejections: [], warnings: 0, frames: 0, marks: [] };
  window.hostileProbe = probe;
  window.addEventListener('error', (event) => probe.errors.push(String(event.message || event.error)));
  window.addEventListener('unhandledrejection', (event) => probe.rejections.push(String(event.reason && (event.reason.stack || event.reason))));
  const warn = console.warn;
  console.warn = function countWarning(...args) { probe.warnings += 1; return warn.apply(console, args); };
  let lastFrame = performance.now();
  let longestGap = 0;
  function noteGap(now) {
    longestGap = Math.max(longestGap, now - lastFrame);
    lastFrame = now;
  }
  (function countFrame(now) { probe.frames += 1; noteGap(now); requestAnimationFrame(countFrame); })(performance.now());
  function mark() {
    noteGap(performance.now());
    probe.marks.push({ warnings: probe.warnings, errors: probe.errors.length + probe.rejections.length, longestGap });
    longestGap = 0;
  }
  mark();
  socket.on('${DONE}', mark);
`;

const MARKUP_LEFT = `return {
  pwned: window.__pwned !== undefined,
  images: document.querySelectorAll('img[src="x"]').length,
  scripts: [...document.scripts].filter((s) => s.textContent.includes('__pwned')).length,
}`;

describe('a hostile game server', () => {
  let server;
  let host;
  let account;
  let neighbour;
  let kinds;
  let handled;

  // Sends each of `events` with `kindsToSend` (all when absent), one
  // request each, the next one while the page still reads the previous;
  // waits until the page has had them all. Returns, per event, the number
  // of messages, the warnings and errors they caused and the longest time
  // the page went without a frame meanwhile.
  async function sendHostile(events, kindsToSend) {
    const first = await host.eval('return hostileProbe.marks.length');
    const waitFor = (count) => host.waitUntil(`return hostileProbe.marks.length >= ${first + count}`,
      { timeoutMs: 60000, intervalMs: 50, what: `the page through ${events.slice(0, count).join(', ')}` });
    const sent = [];
    for (const [i, event] of events.entries()) {
      if (process.env.VERDANE_E2E_VERBOSE) process.stderr.write(`hostile: sending ${event}\n`);
      const answer = await server.api('/test/hostile', {
        method: 'POST', body: { username: account.username, events: [event], kinds: kindsToSend, done: DONE },
      });
      assert.equal(answer.status, 200, JSON.stringify(answer.data));
      assert.equal(answer.data.sessions, 1);
      sent.push(answer.data.sent);
      if (i >= 1) await waitFor(i);
    }
    await waitFor(events.length);
    // The mark before the first batch, then one per event.
    const marks = await host.eval(`return hostileProbe.marks.slice(${first - 1})`);
    return events.map((event, i) => ({
      event,
      sent: sent[i],
      warnings: marks[i + 1].warnings - marks[i].warnings,
      errors: marks[i + 1].errors - marks[i].errors,
      longestGap: Math.round(marks[i + 1].longestGap),
    }));
  }

  async function assertUnharmed(what) {
    const state = await host.eval(`return { errors: hostileProbe.errors, rejections: hostileProbe.rejections,
      connected: socket.connected, path: location.pathname }`);
    assert.deepEqual(state.errors, [], `${what}: uncaught errors`);
    assert.deepEqual(state.rejections, [], `${what}: unhandled rejections`);
    assert.equal(state.path, '/public/index.html', `${what}: still on the game page`);
    assert.equal(state.connected, true, `${what}: still connected`);
    assert.deepEqual(await host.eval(MARKUP_LEFT), { pwned: false, images: 0, scripts: 0 }, `${what}: markup stayed text`);
  }

  before(async () => {
    server = await startGameServer();
    host = await startHost({ env: serverEnv(server) });
    account = await newPlayer(server, 'cible');
    neighbour = await newPlayer(server, 'voisin');
    await enterGame(host, account);
    await host.eval(INSTALL_PROBES);
    kinds = (await server.api('/test/hostile')).data.kinds;
    // The events the page listens to, as the client library keeps them.
    handled = await host.eval(`return Object.keys(socket._callbacks || {})
      .filter((key) => key.startsWith('$')).map((key) => key.slice(1))`);
  });
  after(async () => {
    await host?.stop();
    await server?.stop();
  });

  test('the test server refuses what it cannot send', async () => {
    const cases = [
      { body: { username: account.username, events: ['connect'] }, status: 400 },
      { body: { username: account.username, events: ['chat_message'], kinds: ['no-such-kind'] }, status: 400 },
      { body: { username: 'personne', events: ['chat_message'] }, status: 404 },
      { body: { username: account.username, events: 'chat_message' }, status: 400 },
    ];
    for (const { body, status } of cases) {
      assert.equal((await server.api('/test/hostile', { method: 'POST', body })).status, status, JSON.stringify(body));
    }
    assert.ok(kinds.length > 60, `a table of kinds (${kinds.length})`);
    for (const expected of ['no-argument', 'value:nan', 'fields:markupImage', 'huge-entries', 'long-text', 'proto-keys', 'nested-deep']) {
      assert.ok(kinds.includes(expected), expected);
    }
  });

  test('every event the page handles, with every hostile payload: nothing thrown, the game goes on', { timeout: 300000 }, async () => {
    // The page's own handlers: the core's and every feature script's.
    for (const event of ['inventory_update', 'all_players_positions', 'chat_message', 'ah_listings', 'trade_open', 'decor_region', 'world_time']) {
      assert.ok(handled.includes(event), `the page handles ${event}`);
    }
    const events = handled.filter((e) => !LIBRARY_EVENTS.includes(e) && !LEAVING_EVENTS.includes(e) && e !== DONE);
    const results = await sendHostile(events);
    if (process.env.VERDANE_E2E_VERBOSE) {
      for (const r of results) process.stderr.write(`hostile ${r.event}: ${r.warnings} warnings, ${r.longestGap} ms without a frame\n`);
    }
    assert.deepEqual(results.filter((r) => r.errors > 0).map((r) => r.event), [], 'events after which errors were seen');
    await assertUnharmed('after the whole table');
    // One warning at most per ignored message, never one per entry.
    assert.deepEqual(results.filter((r) => r.warnings > r.sent * 2).map((r) => `${r.event}: ${r.warnings} for ${r.sent}`), [],
      'warnings stay bounded');
    // Layout of a megabyte of text or thousands of new objects would hold
    // it for many seconds; a loaded machine, for a second or two.
    assert.deepEqual(results.filter((r) => r.longestGap > HELD_MS).map((r) => `${r.event}: ${r.longestGap} ms`), [],
      'no event holds the page for long');

    // Still drawing.
    const frames = await host.eval('return [hostileProbe.frames, renderer.info.render.frame]');
    await host.waitUntil(`return hostileProbe.frames > ${frames[0] + 10} && renderer.info.render.frame > ${frames[1] + 10}`,
      { what: 'frames after the hostile messages' });

    // Still walking with the keyboard.
    const start = await host.eval('return square.position.x');
    await hold(host, 'd', 600);
    await host.waitUntil(`return square.position.x > ${start + 1}`, { what: 'the player walking right' });

    // Genuine messages still work: another player's move and chat line.
    const other = io(server.url, { transports: ['websocket'], reconnection: false });
    try {
      await new Promise((resolve, reject) => { other.once('connect', resolve); other.once('connect_error', reject); });
      other.emit('authenticate', { token: neighbour.token });
      const at = await host.eval('return [Math.round(square.position.x), Math.round(square.position.y)]');
      other.emit('update_position', { x: at[0] + 3, y: at[1] });
      const otherId = JSON.stringify(other.id);
      await host.waitUntil(`const record = otherClients[${otherId}];
        return record !== undefined && record.username === ${JSON.stringify(neighbour.username)}`, { what: 'the neighbour shown' });
      other.emit('chat_message', { message: 'bonjour après la tempête' });
      await host.waitUntil(`return [...document.querySelectorAll('.chat-line')]
        .some((line) => line.textContent === ${JSON.stringify(`${neighbour.username}: bonjour après la tempête`)})`,
      { what: "the neighbour's chat line" });
    } finally {
      other.close();
    }
    await assertUnharmed('after the genuine messages');
  });

  test('events that end the session ignore malformed payloads, and a genuine one ends it with its text as text', async () => {
    const malformed = kinds.filter((kind) => NOT_OBJECTS.includes(kind)
      || (kind.startsWith('value:') && kind !== 'value:emptyObject')
      || (kind.startsWith('fields:') && !TEXT_VALUES.includes(kind.slice('fields:'.length))));
    assert.ok(malformed.length > 40);
    for (const event of LEAVING_EVENTS) {
      const [{ sent, warnings }] = await sendHostile([event], malformed);
      assert.ok(warnings >= sent, `${event}: each malformed message is warned about (${warnings} for ${sent})`);
      await assertUnharmed(event);
      assert.equal(await host.eval("return localStorage.getItem('token')"), account.token, `${event}: the session is kept`);
      assert.equal(await host.eval("return document.getElementById('admin-kick')"), null, `${event}: no session end shown`);
    }

    // A well-formed kick whose message is markup: shown as text, and the
    // session ends.
    // The page leaves at once: the end marker never reaches it.
    const answer = await server.api('/test/hostile', {
      method: 'POST', body: { username: account.username, events: ['kicked'], kinds: ['markup-fields'] },
    });
    assert.equal(answer.data.sent, 1);
    await host.waitUntil(`const overlay = document.getElementById('admin-kick');
      return overlay !== null && overlay.textContent.includes('<img src=x onerror=') && !socket.connected`, { what: 'the kick notice' });
    assert.deepEqual(await host.eval(MARKUP_LEFT), { pwned: false, images: 0, scripts: 0 });
    assert.deepEqual(await host.eval('return hostileProbe.errors.concat(hostileProbe.rejections)'), []);
  });
});
