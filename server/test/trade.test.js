'use strict';
// Player trade on the real server: request and answer, offers checked
// against the bags, confirmations cleared by any change, the swap done at
// once or not at all, and every way a trade ends early.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, setPlayer, playerState, ask, sleep,
} = require('../testing/harness');

describe('player trade', { timeout: 90000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const bag = async (p) => (await playerState(server, p.account.username)).inventory;
  let spot = 0;

  // Two players side by side with these bags, far from the other tests'.
  async function pair(itemsA, itemsB) {
    spot += 1;
    const at = { x: -600 + spot * 100, y: 600 };
    const make = async (items, dx) => {
      const account = await newAccount(server);
      await setPlayer(server, account.username, { inventory: items });
      const socket = await player(server, account, { position: { x: at.x + dx, y: at.y } });
      await settle(socket); // its position is known
      return { account, socket };
    };
    return [await make(itemsA, 0), await make(itemsB, 3)];
  }

  // a asks b, b accepts: both get trade_open.
  async function open(a, b) {
    for (const p of [a, b]) p.socket.received.length = 0;
    const sent = await ask(a.socket, 'trade_request', { to: b.socket.id }, ['trade_request_sent', 'trade_error']);
    assert.deepEqual(sent.payload, { username: b.account.username });
    const asked = await waitFor(b.socket, 'trade_request');
    assert.deepEqual(asked, { from: a.socket.id, username: a.account.username });
    b.socket.emit('trade_respond', { from: a.socket.id, accept: true });
    const [forA, forB] = await Promise.all([waitFor(a.socket, 'trade_open'), waitFor(b.socket, 'trade_open')]);
    assert.deepEqual([forA.partner, forA.partnerName, forB.partner, forB.partnerName],
      [b.socket.id, b.account.username, a.socket.id, a.account.username]);
    assert.equal(forA.tradeId, forB.tradeId);
    return forA.tradeId;
  }

  const offer = (p, items) => ask(p.socket, 'trade_offer', { items }, ['trade_update', 'trade_error']);
  const ready = (p, value = true) => p.socket.emit('trade_ready', { ready: value });

  it('swaps both offers when both confirm, and a change clears both confirmations', async () => {
    const [a, b] = await pair({ stones: 10, axes: 1 }, { woods: 7, cuisses: 2 });
    const tradeId = await open(a, b);
    await offer(a, { stones: 4 });
    const update = await offer(b, { woods: 7, cuisses: 0 });
    assert.deepEqual(update.payload, {
      tradeId, offers: { [a.socket.id]: { stones: 4 }, [b.socket.id]: { woods: 7 } }, ready: { [a.socket.id]: false, [b.socket.id]: false },
    });
    ready(a);
    await waitFor(b.socket, 'trade_update', (u) => u.ready[a.socket.id] === true);
    // b changes its offer: a's confirmation is gone.
    const changed = await offer(b, { woods: 6 });
    assert.deepEqual(changed.payload.ready, { [a.socket.id]: false, [b.socket.id]: false });
    ready(b);
    await waitFor(a.socket, 'trade_update', (u) => u.ready[b.socket.id] === true && u.offers[b.socket.id].woods === 6);
    ready(a);
    const [doneA, doneB] = await Promise.all([waitFor(a.socket, 'trade_done'), waitFor(b.socket, 'trade_done')]);
    assert.deepEqual(doneA, { tradeId, received: { woods: 6 }, partnerName: b.account.username });
    assert.deepEqual(doneB, { tradeId, received: { stones: 4 }, partnerName: a.account.username });
    const [bagA, bagB] = [await bag(a), await bag(b)];
    assert.deepEqual([bagA.stones, bagA.woods, bagB.stones, bagB.woods], [6, 6, 4, 1]);
    // Free again: a new trade opens.
    await open(b, a);
    b.socket.emit('trade_cancel');
    assert.deepEqual(await waitFor(a.socket, 'trade_closed'), { tradeId: tradeId + 1, reason: `${b.account.username} a annulé l'échange.` });
    assert.deepEqual(await waitFor(b.socket, 'trade_closed'), { tradeId: tradeId + 1, reason: 'Échange annulé.' });
    for (const p of [a, b]) p.socket.close();
  });

  it('refuses requests and offers it must, and changes nothing then', async () => {
    const [a, b] = await pair({ stones: 3 }, { woods: 2 });
    const [c] = await pair({}, {});
    const far = await newAccount(server);
    const farSocket = await player(server, far, { position: { x: 900, y: 900 } });
    const refusal = async (p, event, payload) => (await ask(p.socket, event, payload, ['trade_error', 'trade_request_sent', 'trade_update'])).payload.message;

    assert.match(await refusal(a, 'trade_request', { to: 'nobody' }), /n'est plus là/);
    assert.match(await refusal(a, 'trade_request', { to: a.socket.id }), /toi-même/);
    assert.match(await refusal(a, 'trade_request', { to: farSocket.id }), /Approche-toi/);
    assert.match(await refusal(a, 'trade_respond', { from: b.socket.id, accept: true }), /n'est plus valable/);
    assert.match(await refusal(a, 'trade_offer', { items: { stones: 1 } }), /pas d'échange en cours/);
    await open(a, b);
    assert.match(await refusal(c, 'trade_request', { to: a.socket.id }), /déjà en train/);
    assert.match(await refusal(a, 'trade_offer', { items: { stones: 4 } }), /pas autant/);
    assert.match(await refusal(a, 'trade_offer', { items: { gold: 1 } }), /ne peut pas être échangé/);
    // Not even an answer for malformed offers.
    for (const items of [{ stones: -1 }, { stones: 1.5 }, { stones: null }, [], null]) a.socket.emit('trade_offer', { items });
    await settle(a.socket);
    assert.ok(!a.socket.received.some((m) => m.event === 'trade_update'));
    socketsClose([a, b, c].map((p) => p.socket).concat(farSocket));
  });

  function socketsClose(sockets) {
    for (const s of sockets) s.close();
  }

  it('ends early for both, moving nothing: a disconnect, walking apart, or a bag that no longer holds the offer', async () => {
    const [a, b] = await pair({ stones: 5 }, { woods: 5 });
    const tradeId = await open(a, b);
    await offer(a, { stones: 5 });
    await offer(b, { woods: 5 });
    ready(a);
    await waitFor(b.socket, 'trade_update', (u) => u.ready[a.socket.id]);
    // a drops its stones meanwhile: the swap cannot happen, the trade stays.
    a.socket.emit('drop_item', { type: 'stones', count: 1, x: -600 + spot * 100, y: 600 });
    await settle(a.socket);
    ready(b);
    assert.match((await waitFor(b.socket, 'trade_error')).message, /n'a pas eu lieu/);
    await waitFor(b.socket, 'trade_update', (u) => !u.ready[a.socket.id] && !u.ready[b.socket.id]);
    assert.deepEqual([(await bag(a)).stones, (await bag(b)).woods, (await bag(b)).stones], [4, 5, 0]);

    // The partner's connection ends (a reconnection would too).
    a.socket.close();
    assert.deepEqual(await waitFor(b.socket, 'trade_closed'), { tradeId, reason: `${a.account.username} s'est déconnecté : échange annulé.` });
    const again = { account: a.account, socket: await player(server, a.account, { position: { x: -600 + spot * 100, y: 600 } }) };
    await settle(again.socket);
    await open(again, b);
    b.socket.emit('update_position', { x: -600 + spot * 100 + 31, y: 600 });
    const [closedA, closedB] = await Promise.all([waitFor(again.socket, 'trade_closed'), waitFor(b.socket, 'trade_closed', (c) => /éloignés/.test(c.reason))]);
    assert.match(closedA.reason, /trop éloignés/);
    assert.match(closedB.reason, /trop éloignés/);
    assert.deepEqual([(await bag(a)).stones, (await bag(b)).woods], [4, 5]);
    socketsClose([again.socket, b.socket]);
  });

  it('tells the asker a refusal, and lets an unanswered request lapse after 30 seconds', async () => {
    const [a, b] = await pair({}, {});
    a.socket.emit('trade_request', { to: b.socket.id });
    await waitFor(b.socket, 'trade_request');
    b.socket.emit('trade_respond', { from: a.socket.id, accept: false });
    assert.deepEqual(await waitFor(a.socket, 'trade_error'), { message: `${b.account.username} a refusé l'échange.` });
    b.socket.received.length = 0;
    a.socket.emit('trade_request', { to: b.socket.id });
    await waitFor(b.socket, 'trade_request');
    await request(server, '/test/clock', { method: 'POST', body: { advanceMs: 31 * 1000 } });
    b.socket.emit('trade_respond', { from: a.socket.id, accept: true });
    assert.match((await waitFor(b.socket, 'trade_error')).message, /n'est plus valable/);
    await sleep(50);
    assert.ok(!a.socket.received.some((m) => m.event === 'trade_open'));
    socketsClose([a.socket, b.socket]);
  });
});
