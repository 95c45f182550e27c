'use strict';
// Nothing of the economy is ever made or lost: three players do hundreds
// of random things at once with ovens, chests, the market, trades and the
// ground, right and wrong, drop their connections, and the server is
// killed and started again in the middle. At the end every item is where
// it was or somewhere else, the ovens having turned raw legs into cooked
// ones one for one, and the balances and the treasury still hold the whole
// gold supply.

const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, settle, setPlayer, tempDataPath, sleep,
} = require('../testing/harness');
const { RECIPES } = require('../src/rules/ovens');
// Seeded, so that a failing run can be replayed with CONSERVATION_SEED.
const { rng: seeded } = require('../../tools/media/lib/rng');

const SEED = Number(process.env.CONSERVATION_SEED || 20240617);
const STEPS = 420;
const RESTART_AT = 210;
const HALL = { x: 500, y: -500 };
const OVENS = [{ x: 505, y: -505 }, { x: 495, y: -505 }];
const CHESTS = [{ x: 505, y: -495 }, { x: 495, y: -495 }];
const GOODS = ['stones', 'woods', 'cuisses', 'cuissesCuites', 'baies', 'torches', 'axes', 'woodPlanks'];
const COUNTS = [1, 1, 2, 3, 5, 10, 25, 60, 0, -2, 2.5, null, 1e12, '4'];

// Item totals with each recipe's result counted as its input: what ovens
// make, one for one, leaves these unchanged.
function conservedTotals(items) {
  const out = {};
  for (const [item, total] of Object.entries(items)) {
    const input = Object.keys(RECIPES).find((key) => RECIPES[key].result === item) || item;
    out[input] = (out[input] || 0) + total;
  }
  return out;
}

describe('conservation of items and gold', { timeout: 240000 }, () => {
  const data = tempDataPath();
  let server;
  after(async () => {
    if (server) await server.stop();
    data.remove();
  });

  it(`holds over ${STEPS} random economy actions by three players, with disconnects and a server killed midway (seed ${SEED})`, async () => {
    const rng = seeded(SEED);
    server = await startServer({ dataPath: data.file });
    const api = (path, options) => request(server, path, options);
    await api('/test/block', { method: 'POST', body: { type: 'mairie', ...HALL } });
    for (const at of OVENS) await api('/test/block', { method: 'POST', body: { type: 'four', ...at } });
    for (const at of CHESTS) await api('/test/block', { method: 'POST', body: { type: 'coffre', ...at, placedBy: 'someone' } });

    const players = [];
    for (let i = 0; i < 3; i += 1) {
      const account = await newAccount(server);
      await setPlayer(server, account.username, {
        gold: 300 + i * 400, inventory: { stones: 40, woods: 30, cuisses: 35, cuissesCuites: 3, baies: 12, torches: 6, woodPlanks: 9 },
      });
      players.push({ account, socket: null, inventory: {}, index: i });
    }
    const start = (await api('/test/economy')).json;
    assert.equal(start.balanced, true);

    // Shared knowledge the random actions draw on: listings and drops seen.
    let listings = [];
    const drops = new Set();
    const tally = {};
    const count = (event) => { tally[event] = (tally[event] || 0) + 1; };

    async function connect(p) {
      const socket = await player(server, p.account, { position: { x: HALL.x - 2 + p.index * 2, y: HALL.y } });
      socket.on('inventory_update', (inv) => { p.inventory = inv; });
      socket.on('ah_listings', (list) => { listings = list; });
      socket.on('drop_spawned', (d) => drops.add(d.id));
      socket.on('drop_removed', (d) => drops.delete(d.id));
      socket.on('trade_request', (r) => { p.askedBy = r.from; });
      socket.onAny((event) => count(event));
      for (const d of (socket.received.find((m) => m.event === 'initial_drops') || { payload: [] }).payload) drops.add(d.id);
      p.inventory = (socket.received.find((m) => m.event === 'inventory_update') || {}).payload || {};
      p.socket = socket;
    }
    for (const p of players) await connect(p);

    const owned = (p) => GOODS.filter((k) => (p.inventory[k] || 0) > 0);
    const someGood = (p) => (owned(p).length && rng.chance(0.85) ? rng.pick(owned(p)) : rng.pick([...GOODS, 'watter', 'gold', '__proto__']));
    const someCount = (p, key) => (rng.chance(0.5) && p.inventory[key] > 0 ? Math.max(1, Math.floor(p.inventory[key] * rng())) : rng.pick(COUNTS));
    const other = (p) => players[(p.index + 1 + Math.floor(rng() * 2)) % 3];

    const actions = [
      [3, (p) => { const at = rng.pick(OVENS); p.socket.emit('oven_open', at); }],
      [6, (p) => { const at = rng.pick(OVENS); p.socket.emit('oven_put', { ...at, type: rng.chance(0.8) ? 'cuisses' : someGood(p), count: someCount(p, 'cuisses') }); }],
      [3, (p) => { const at = rng.pick(OVENS); p.socket.emit('oven_take', { ...at, what: rng.pick(['output', 'output', 'input', 'both']) }); }],
      [3, (p) => { const at = rng.pick(CHESTS); p.socket.emit('chest_open', at); }],
      [6, (p) => { const at = rng.pick(CHESTS); const type = someGood(p); p.socket.emit('chest_put', { ...at, type, count: someCount(p, type) }); }],
      [5, (p) => { const at = rng.pick(CHESTS); p.socket.emit('chest_take', { ...at, type: rng.pick(GOODS), count: rng.pick(COUNTS) }); }],
      [3, (p) => p.socket.emit('ah_open', HALL)],
      [5, (p) => { const type = someGood(p); p.socket.emit('ah_list', { type, count: someCount(p, type), price: rng.pick([1, 7, 40, 150, 999, 0, 1e7, null]) }); }],
      [6, (p) => { if (listings.length) p.socket.emit('ah_buy', { id: rng.pick(listings).id }); }],
      [3, (p) => { if (listings.length) p.socket.emit('ah_cancel', { id: rng.pick(listings).id }); }],
      [4, (p) => { const o = other(p); if (o.socket) p.socket.emit('trade_request', { to: o.socket.id }); }],
      [4, (p) => { if (p.askedBy) p.socket.emit('trade_respond', { from: p.askedBy, accept: rng.chance(0.85) }); }],
      [6, (p) => {
        const items = {};
        for (const key of owned(p)) if (rng.chance(0.4)) items[key] = rng.chance(0.8) ? Math.max(1, Math.floor(p.inventory[key] * rng())) : p.inventory[key] + 1;
        p.socket.emit('trade_offer', { items });
      }],
      [7, (p) => p.socket.emit('trade_ready', { ready: rng.chance(0.9) })],
      [1, (p) => p.socket.emit('trade_cancel')],
      [3, (p) => { const type = someGood(p); p.socket.emit('drop_item', { type, count: someCount(p, type), x: HALL.x + rng() * 6 - 3, y: HALL.y - 2 }); }],
      [3, (p) => { if (drops.size) p.socket.emit('pickup_drop', { id: rng.pick([...drops]) }); }],
      [1, () => api('/test/clock', { method: 'POST', body: { advanceMs: 2000 + Math.floor(rng() * 8000) } })],
      [1, async (p) => { p.socket.close(); p.socket = null; await connect(p); }],
    ];
    const weights = actions.reduce((sum, [w]) => sum + w, 0);
    const chooseAction = () => {
      let r = rng() * weights;
      for (const [w, action] of actions) {
        r -= w;
        if (r < 0) return action;
      }
      return actions[0][1];
    };

    // The first of `events` that `socket` receives from now on.
    const next = async (socket, events) => {
      const from = socket.received.length;
      for (let waited = 0; waited < 5000; waited += 10) {
        const found = socket.received.slice(from).find((m) => events.includes(m.event));
        if (found) return found;
        await sleep(10);
      }
      return null;
    };
    // Random trades rarely get both confirmations: one that does, among
    // the random actions of both halves.
    async function wholeTrade() {
      const [a, b] = players;
      for (const p of players) p.socket.emit('trade_cancel');
      for (const p of players) await settle(p.socket);
      const opened = next(b.socket, ['trade_open']);
      a.socket.emit('trade_request', { to: b.socket.id });
      await settle(a.socket);
      b.socket.emit('trade_respond', { from: a.socket.id, accept: true });
      if (!(await opened)) return;
      const give = (p) => Object.fromEntries(owned(p).slice(0, 2).map((k) => [k, 1]));
      a.socket.emit('trade_offer', { items: give(a) });
      b.socket.emit('trade_offer', { items: give(b) });
      for (const p of [a, b]) await settle(p.socket);
      const done = next(a.socket, ['trade_done', 'trade_error', 'trade_closed']);
      a.socket.emit('trade_ready', { ready: true });
      await settle(a.socket);
      b.socket.emit('trade_ready', { ready: true });
      await done;
    }

    for (let step = 0; step < STEPS; step += 1) {
      if (step === RESTART_AT / 2 || step === RESTART_AT + RESTART_AT / 2) await wholeTrade();
      if (step === RESTART_AT) {
        // Killed outright, in the middle of whatever was under way.
        await server.stop('SIGKILL');
        for (const p of players) p.socket.close();
        server = await startServer({ dataPath: data.file });
        listings = [];
        drops.clear();
        for (const p of players) await connect(p);
      }
      await chooseAction()(rng.pick(players));
      // Bursts of actions, then a pause for the answers.
      if (rng.chance(0.25)) await settle(rng.pick(players).socket);
    }
    for (const p of players) await settle(p.socket);
    for (const p of players) p.socket.close();
    await sleep(100);

    const end = (await api('/test/economy')).json;
    assert.equal(end.balanced, true, `gold: treasury ${end.treasury} + balances ${end.circulation} = supply ${end.supply}`);
    assert.deepEqual(conservedTotals(end.items), conservedTotals(start.items));
    assert.ok((end.items.cuissesCuites || 0) > (start.items.cuissesCuites || 0), 'the ovens cooked');
    // The session did what it is meant to test.
    for (const event of ['oven_contents', 'chest_contents', 'trade_done', 'drop_spawned']) {
      assert.ok(tally[event] > 0, `some ${event} happened: ${JSON.stringify(tally)}`);
    }
    assert.ok(Object.keys(tally).some((e) => e === 'ah_notice'), 'some market notices');
    assert.ok(end.treasury > start.treasury, 'some sales were taxed');
    assert.doesNotMatch(server.stderr, /\[error\]/);
  });
});
