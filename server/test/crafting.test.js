'use strict';
// Crafting: every recipe of the table, refusals (short of materials, admin
// only), creative mode, and what a craft counts for quests and experience.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, newAccount, player, waitFor, settle, playerState, setPlayer,
} = require('../testing/harness');
const { RECIPES } = require('../src/rules/recipes');
const { ITEM_KEYS } = require('../src/rules/items');

const recipe = (id) => RECIPES.find((r) => r.id === id);
const zeroes = Object.fromEntries(ITEM_KEYS.map((key) => [key, 0]));

describe('crafting', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  // Sets the inventory, crafts once, and returns the answer.
  async function craftWith(socket, inventory, message) {
    await setPlayer(server, socket.account.username, { inventory: { ...zeroes, ...inventory } });
    await waitFor(socket, 'inventory_update', (p) => Object.entries(inventory).every(([k, n]) => p[k] === n));
    socket.received.length = 0;
    socket.emit(message);
    return waitFor(socket, 'inventory_update');
  }

  it('makes every recipe of the table from exactly its ingredients', async () => {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { role: 'admin' });
    const socket = await player(server, account);
    assert.equal(RECIPES.length, 19);
    for (const r of RECIPES) {
      const after = await craftWith(socket, r.ingredients, r.message);
      for (const item of Object.keys(r.ingredients)) assert.equal(after[item], 0, `${r.id}: ${item} taken`);
      assert.equal(after[r.result], 1, `${r.id}: ${r.result} made`);
    }
    socket.close();
  });

  it('refuses without taking anything, and still answers with the whole inventory', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    const cases = [
      { what: 'one stone short', id: 'stone-block', inventory: { stones: 4 } },
      { what: 'wood but no stone for an oven', id: 'four-block', inventory: { woods: 3, stones: 5 } },
      { what: 'a house for a player who has the wood', id: 'homebasic-block', inventory: { woods: 100 } },
      { what: 'a town hall for a player', id: 'mairie-block', inventory: { woods: 100 } },
      { what: 'water for a player', id: 'watter-block', inventory: { stones: 1 } },
    ];
    for (const { what, id, inventory } of cases) {
      const answer = await craftWith(socket, inventory, recipe(id).message);
      assert.deepEqual(ITEM_KEYS.filter((key) => answer[key] !== (inventory[key] || 0)), [], `${what}: nothing changed`);
      assert.equal(answer[recipe(id).result], 0, what);
      assert.equal(typeof answer.axeDurability, 'number', `${what}: the whole inventory`);
    }
    await settle(socket);
    assert.deepEqual(countedFor(socket), [], 'a refusal counts for nothing');
    // The same player made admin crafts the house at once.
    await setPlayer(server, account.username, { role: 'admin' });
    await waitFor(socket, 'role_update', (p) => p.role === 'admin');
    const house = await craftWith(socket, { woods: 100 }, 'craft_homebasic_block');
    assert.deepEqual([house.woods, house.homebasic], [0, 1]);
    socket.close();
  });

  it('counts a batch of five crafts as five for quests and experience', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    await setPlayer(server, account.username, { inventory: { stones: 25 } });
    await waitFor(socket, 'inventory_update', (p) => p.stones === 25);
    const before = await playerState(server, account.username);
    socket.received.length = 0;
    for (let i = 0; i < 5; i += 1) socket.emit('craft_stone_block');
    await waitFor(socket, 'quest_update', (p) => p.id === 'craft_stone_block_50' && p.progress === 5);
    await settle(socket);
    const answers = socket.received.filter((m) => m.event === 'inventory_update').map((m) => [m.payload.stones, m.payload.stoneBlocks]);
    assert.deepEqual(answers, [[20, 1], [15, 2], [10, 3], [5, 4], [0, 5]], 'one whole inventory per craft');
    const list = new Map((await listQuests(socket)).map((quest) => [quest.id, quest]));
    assert.equal(list.get('craft_stone_block_1').canClaim, true);
    assert.equal(list.get('craft_stone_block_50').progress, 5);
    assert.equal(list.get('collect_stone_5').progress, 0, 'crafting collects nothing');
    const after = await playerState(server, account.username);
    assert.equal(after.xp - before.xp, 5 * 5, 'five crafts of 5 points');
    socket.close();
  });

  it('crafts for free in creative mode, counting for nothing', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    await setPlayer(server, account.username, { creative: true });
    await waitFor(socket, 'creative_mode', (p) => p.enabled === true);
    socket.received.length = 0;
    socket.emit('craft_pui_block');
    const answer = await waitFor(socket, 'inventory_update');
    assert.deepEqual([answer.stones, answer.pui], [0, 1]);
    await settle(socket);
    assert.deepEqual(countedFor(socket), []);
    socket.close();
  });

  // What the socket heard of quests and experience, but for the first
  // area, which a new player discovers on arrival.
  function countedFor(socket) {
    return socket.received.filter((m) => (m.event === 'quest_update' && m.payload.id !== 'explore_20') || m.event === 'xp_update');
  }

  async function listQuests(socket) {
    socket.received.length = 0;
    socket.emit('get_quests');
    return waitFor(socket, 'quest_list');
  }
});
