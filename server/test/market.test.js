'use strict';
// The market on the real server: listings in escrow, the two-sided sale
// with its tax to the treasury, withdrawal, refusals, the town hall's
// range, and expiry on the server's clock for a seller who is away.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, setPlayer, playerState, ask,
} = require('../testing/harness');

const DAY = 24 * 3600 * 1000;
const HALL = { x: 400, y: 400 };

describe('the market', { timeout: 90000 }, () => {
  let server;
  before(async () => {
    server = await startServer();
    await request(server, '/test/block', { method: 'POST', body: { type: 'mairie', ...HALL } });
  });
  after(() => server && server.stop());

  const clock = (advanceMs) => request(server, '/test/clock', { method: 'POST', body: { advanceMs } });
  const state = (account) => playerState(server, account.username);
  const answers = ['ah_notice', 'ah_error'];

  // A player at the town hall with its market open.
  async function trader(fields) {
    const account = await newAccount(server);
    await setPlayer(server, account.username, fields);
    const socket = await player(server, account, { position: { x: HALL.x + 10, y: HALL.y } });
    const opened = await ask(socket, 'ah_open', HALL, ['ah_opened', 'ah_error']);
    assert.equal(opened.event, 'ah_opened');
    await waitFor(socket, 'ah_listings');
    return { account, socket };
  }

  it('opens within 22 units of a town hall only, with its rules and the server time', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account, { position: { x: HALL.x + 23, y: HALL.y } });
    const far = await ask(socket, 'ah_open', HALL, ['ah_opened', 'ah_error']);
    assert.deepEqual(far, { event: 'ah_error', payload: { message: "Approche-toi de la mairie pour utiliser l'hôtel des ventes." } });
    // Working in it without opening it is refused too.
    const listing = await ask(socket, 'ah_list', { type: 'baies', count: 1, price: 5 }, answers);
    assert.equal(listing.event, 'ah_error');
    socket.emit('update_position', { x: HALL.x + 21, y: HALL.y });
    const near = await ask(socket, 'ah_open', HALL, ['ah_opened', 'ah_error']);
    const { serverNow, ...rules } = near.payload;
    assert.deepEqual(rules, { tax: 0.05, maxListings: 10, maxPrice: 1000000, durationMs: 3 * DAY });
    assert.ok(Math.abs(serverNow - Date.now()) < 5000);
    assert.equal((await state(account)).gold, 500, 'a new account starts with 500 gold');
    socket.close();
  });

  it('sells: items in escrow, the price less 5 % to the seller, the tax to the treasury, notices to both', async () => {
    const seller = await trader({ inventory: { stones: 30 } });
    const buyer = await trader({ gold: 2000 });
    const { treasury: treasuryBefore } = (await request(server, '/test/economy')).json;

    const listed = await ask(seller.socket, 'ah_list', { type: 'stones', count: 20, price: 1999 }, answers);
    assert.deepEqual(listed.payload, { message: '{item} mis en vente pour 1\u202f999 or.', type: 'stones', count: 20 });
    const [listing] = (await waitFor(buyer.socket, 'ah_listings', (l) => l.length > 0)).filter((l) => l.seller === seller.account.username);
    assert.deepEqual([listing.type, listing.count, listing.price], ['stones', 20, 1999]);
    assert.equal((await state(seller.account)).inventory.stones, 10, 'held by the listing');

    // The seller cannot buy its own; the buyer can.
    assert.match((await ask(seller.socket, 'ah_buy', { id: listing.id }, answers)).payload.message, /propre vente/);
    const bought = await ask(buyer.socket, 'ah_buy', { id: listing.id }, answers);
    assert.deepEqual(bought.payload, { message: 'Tu as acheté {item} pour 1\u202f999 or.', type: 'stones', count: 20 });
    assert.deepEqual(await waitFor(seller.socket, 'ah_notice', (n) => /vendu/.test(n.message)), {
      message: `{item} vendu à ${buyer.account.username} : tu reçois 1\u202f900 or (taxe 99 or).`, type: 'stones', count: 20,
    });
    await waitFor(seller.socket, 'gold_update', (g) => g.gold === 500 + 1900);
    await waitFor(buyer.socket, 'gold_update', (g) => g.gold === 1);
    assert.deepEqual(await waitFor(seller.socket, 'ah_listings', (l) => !l.some((x) => x.id === listing.id)), []);
    assert.equal((await state(buyer.account)).inventory.stones, 20);
    const economy = (await request(server, '/test/economy')).json;
    assert.deepEqual([economy.treasury - treasuryBefore, economy.balanced], [99, true]);
    // Gone: a second buyer finds nothing.
    assert.match((await ask(buyer.socket, 'ah_buy', { id: listing.id }, answers)).payload.message, /n'existe plus/);
    for (const s of [seller.socket, buyer.socket]) s.close();
  });

  it('refuses bad lots, the 11th listing, and a price the buyer cannot pay; withdrawing gives the items back', async () => {
    const seller = await trader({ inventory: { woods: 40, watter: 3 } });
    const poor = await trader({ gold: 49 });
    const refusals = [
      [{ type: 'watter', count: 1, price: 5 }, /ne peut pas être vendu/],
      [{ type: 'woods', count: null, price: null }, /quantité/],
      [{ type: 'woods', count: 0, price: 5 }, /quantité/],
      [{ type: 'woods', count: 2.5, price: 5 }, /quantité/],
      [{ type: 'woods', count: 1, price: 0 }, /prix/],
      [{ type: 'woods', count: 1, price: 1000001 }, /prix/],
      [{ type: 'woods', count: 41, price: 5 }, /pas autant de \{item\}/],
    ];
    for (const [payload, message] of refusals) {
      const answer = await ask(seller.socket, 'ah_list', payload, answers);
      assert.deepEqual([answer.event, message.test(answer.payload.message)], ['ah_error', true], JSON.stringify(payload));
    }
    for (let i = 0; i < 10; i += 1) {
      assert.equal((await ask(seller.socket, 'ah_list', { type: 'woods', count: 1, price: 50 + i }, answers)).event, 'ah_notice');
    }
    assert.match((await ask(seller.socket, 'ah_list', { type: 'woods', count: 1, price: 5 }, answers)).payload.message, /déjà 10 ventes/);
    const listings = (await waitFor(poor.socket, 'ah_listings', (l) => l.filter((x) => x.seller === seller.account.username).length === 10))
      .filter((x) => x.seller === seller.account.username);
    const tooDear = await ask(poor.socket, 'ah_buy', { id: listings[0].id }, answers);
    assert.deepEqual(tooDear.payload, { message: "Pas assez d'or pour acheter {item}.", type: 'woods', count: 1 });
    // Only its seller withdraws a listing.
    assert.match((await ask(poor.socket, 'ah_cancel', { id: listings[0].id }, answers)).payload.message, /n'existe plus/);
    const withdrawn = await ask(seller.socket, 'ah_cancel', { id: listings[0].id }, answers);
    assert.match(withdrawn.payload.message, /retiré de la vente/);
    const after = await state(seller.account);
    assert.deepEqual([after.inventory.woods, after.gold, (await state(poor.account)).gold], [31, 500, 49]);
    for (const id of listings.slice(1).map((l) => l.id)) await ask(seller.socket, 'ah_cancel', { id }, answers);
    for (const s of [seller.socket, poor.socket]) s.close();
  });

  it('gives unsold items back after 3 days of server time, to a seller who is away too, and tells it at its return', async () => {
    const seller = await trader({ inventory: { torches: 9 } });
    const watcher = await trader({});
    await ask(seller.socket, 'ah_list', { type: 'torches', count: 5, price: 100 }, answers);
    const id = (await waitFor(watcher.socket, 'ah_listings', (l) => l.some((x) => x.seller === seller.account.username)))
      .find((x) => x.seller === seller.account.username).id;
    seller.socket.close();
    await clock(3 * DAY - 60 * 1000);
    await settle(watcher.socket);
    assert.ok((await request(server, '/test/economy')).json.listings.some((l) => l.id === id), 'still there a minute before');
    await clock(60 * 1000);
    await waitFor(watcher.socket, 'ah_listings', (l) => !l.some((x) => x.id === id));
    assert.equal((await state(seller.account)).inventory.torches, 9);
    // Back in the game, the seller learns it once.
    const again = await player(server, seller.account);
    assert.deepEqual(await waitFor(again, 'ah_notice'), {
      message: 'Ta vente de {item} a expiré : les objets sont revenus dans ton inventaire.', type: 'torches', count: 5,
    });
    const second = await player(server, seller.account);
    await settle(second);
    assert.ok(!second.received.some((m) => m.event === 'ah_notice'));
    for (const s of [again, second, watcher.socket]) s.close();
  });
});
