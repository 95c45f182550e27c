'use strict';
// Quests: the list, progress decided by the server from what it saw
// (actions and positions), the client's own reports ignored, and claims
// that reward once.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, player, waitFor, settle, playerState, setPlayer,
} = require('../testing/harness');
const { QUESTS, WATCH } = require('../src/rules/quests');

describe('quests', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  async function questList(socket) {
    socket.received = socket.received.filter((m) => m.event !== 'quest_list');
    socket.emit('get_quests');
    const list = await waitFor(socket, 'quest_list');
    return new Map(list.map((quest) => [quest.id, quest]));
  }

  // A player who has just crafted a stone block: its first craft quest waits.
  async function playerWithClaim() {
    const account = await newAccount(server);
    const socket = await player(server, account);
    await setPlayer(server, account.username, { inventory: { stones: 5 } });
    await waitFor(socket, 'inventory_update', (p) => p.stones === 5);
    socket.emit('craft_stone_block');
    await waitFor(socket, 'quest_update', (p) => p.id === 'craft_stone_block_1' && p.canClaim === true);
    return socket;
  }

  it('lists the twenty quests of the guide, in order, each with its goal and reward', async () => {
    const socket = await player(server, await newAccount(server));
    const list = await waitFor(socket, 'quest_list');
    assert.equal(list.length, 20);
    assert.deepEqual(list.map((q) => q.id), QUESTS.map((q) => q.id));
    assert.deepEqual(list.map((q) => [q.title, q.goal, q.xpReward]).slice(0, 3), [
      ['Ramasse 5 pierres', 5, 100], ['Ramasse 5 bois', 5, 100], ['Fabrique 1 bloc de pierre', 1, 150],
    ]);
    assert.deepEqual(list[0], {
      id: 'collect_stone_5', title: 'Ramasse 5 pierres', description: 'Récolte 5 pierres.', progress: 0, goal: 5,
      completed: false, canClaim: false, xpReward: 100, unit: 'pierres',
    });
    socket.close();
  });

  it('gives a reward once, however often and from however many pages it is claimed', async () => {
    const socket = await playerWithClaim();
    const { username } = socket.account;
    const second = await player(server, socket.account);
    const before = await playerState(server, username);
    socket.received.length = 0;
    second.received.length = 0;
    socket.emit('claim_quest_reward', { questId: 'craft_stone_block_1' });
    second.emit('claim_quest_reward', { questId: 'craft_stone_block_1' });
    socket.emit('claim_quest_reward', { questId: 'craft_stone_block_1' });
    await settle(socket);
    await settle(second);
    // Only this player's own news count (positions and blocks go to all).
    const own = ['quest_reward_claimed', 'quest_update', 'xp_update', 'inventory_update'];
    const events = socket.received.map((m) => m.event).filter((e) => own.includes(e));
    assert.deepEqual(events.slice(0, 3), ['quest_reward_claimed', 'quest_update', 'xp_update'], 'the reward comes first');
    for (const s of [socket, second]) {
      const claims = s.received.filter((m) => m.event === 'quest_reward_claimed');
      assert.equal(claims.length, 1, 'every page of the account hears of the one claim');
      assert.deepEqual(claims[0].payload, {
        questId: 'craft_stone_block_1', reward: {}, xp: 150, message: 'Quête « Fabrique 1 bloc de pierre » terminée : +150 XP',
      });
    }
    const after = await playerState(server, username);
    assert.equal(totalXp(after) - totalXp(before), 150, '150 points, once');
    // Refused claims answer with the quest over.
    const finished = second.received.filter((m) => m.event === 'quest_update' && m.payload.id === 'craft_stone_block_1');
    assert.ok(finished.every((m) => m.payload.finished === true));
    assert.ok(!(await questList(socket)).has('craft_stone_block_1'), 'a claimed quest leaves the list');
    socket.close();
    second.close();
  });

  it('refuses a claim of a quest not done, or unknown, answering with the quest as it stands', async () => {
    const socket = await player(server, await newAccount(server));
    const before = await playerState(server, socket.account.username);
    socket.received.length = 0;
    socket.emit('claim_quest_reward', { questId: 'collect_wood_100' });
    const answer = await waitFor(socket, 'quest_update', (p) => p.id === 'collect_wood_100');
    assert.deepEqual([answer.id, answer.progress, answer.canClaim, answer.finished], ['collect_wood_100', 0, false, undefined]);
    for (const payload of [{ questId: 'no-such-quest' }, { questId: '' }, {}, null, 'collect_wood_5', { questId: { id: 1 } }]) {
      socket.emit('claim_quest_reward', payload);
    }
    await settle(socket);
    assert.deepEqual(socket.received.filter((m) => m.event === 'quest_reward_claimed'), []);
    const after = await playerState(server, socket.account.username);
    assert.deepEqual([after.level, after.xp], [before.level, before.xp]);
    socket.close();
  });

  it("ignores the client's own progress reports", async () => {
    // The first area and the first level are real.
    const socket = await player(server, await newAccount(server));
    for (const type of ['collect_stone', 'craft_stone_block', 'chat_message', 'idle']) {
      socket.emit('quest_progress', { type, amount: 1000 });
    }
    await settle(socket);
    const list = await questList(socket);
    assert.deepEqual([...list.values()].filter((q) => q.progress > 0 && !['explore_20', 'level_5'].includes(q.id)).map((q) => q.id), []);
    socket.close();
  });

  it('follows the level for the level quest', async () => {
    const socket = await player(server, await newAccount(server));
    await setPlayer(server, socket.account.username, { level: 4 });
    assert.deepEqual(pick((await questList(socket)).get('level_5')), [4, false]);
    await setPlayer(server, socket.account.username, { level: 6 });
    assert.deepEqual(pick((await questList(socket)).get('level_5')), [5, true]);
    socket.close();
  });

  it('sees new areas and the secret zone in the positions', async () => {
    const socket = await player(server, await newAccount(server), { position: { x: 10, y: 10 } });
    const size = WATCH.AREA_SIZE;
    // Taken there by the server, the player reports from there, as the page does.
    const go = async (position) => {
      await setPlayer(server, socket.account.username, { position });
      socket.emit('update_position', position);
    };
    // Back and forth over three areas; the first one is where the player stood.
    const explored = waitFor(socket, 'quest_update', (p) => p.id === 'explore_20' && p.progress === 3);
    for (const x of [10, size + 10, 10, 2 * size + 10, size + 10]) await go({ x, y: 10 });
    await explored;
    const zone = WATCH.SECRET_ZONE;
    const found = waitFor(socket, 'quest_update', (p) => p.id === 'secret_zone');
    await go({ x: zone.x + zone.radius + 1, y: zone.y });
    socket.emit('update_position', { x: zone.x, y: zone.y + zone.radius - 1 });
    socket.emit('update_position', { x: zone.x, y: zone.y });
    assert.deepEqual(pick(await found), [1, true]);
    const list = await questList(socket);
    assert.equal(list.get('explore_20').progress, 4, 'the zone lies in one more area');
    socket.close();
  });

  it('counts standing still until the player sits as one idle stop', async () => {
    const socket = await player(server, await newAccount(server), { position: { x: 3, y: 3 } });
    const clock = (advanceMs) => request(server, '/test/clock', { method: 'POST', body: { advanceMs } });
    // The page reports its position every frame, with a standing player's jitter.
    const stand = async (x) => {
      for (let i = 0; i < 3; i += 1) socket.emit('update_position', { x: x + (i - 1) * WATCH.STILL_DISTANCE * 0.4, y: 3 });
      await settle(socket);
    };
    await stand(3);
    await clock(WATCH.IDLE_MS - 1000);
    await stand(3);
    await clock(1000);
    await stand(3);
    await clock(WATCH.IDLE_MS);
    await stand(3);
    await stand(8); // up and away: a new stop may count
    await clock(WATCH.IDLE_MS);
    await stand(8);
    const updates = socket.received.filter((m) => m.event === 'quest_update' && m.payload.id === 'idle_5');
    assert.deepEqual(updates.map((m) => m.payload.progress), [1, 2], 'each stop counted once');
    socket.close();
  });

  it('counts the blocks placed and taken back and the stones broken, as the world saw them', async () => {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { inventory: { torches: 2, woodBlocks: 1 } });
    const socket = await player(server, account, { position: { x: 0, y: 400 } });
    await request(server, '/test/node', { method: 'POST', body: { kind: 'stone', x: 10, y: 400, present: true } });
    socket.emit('place_torch_block', { x: 5, y: 400 });
    socket.emit('place_torch_block', { x: 5, y: 402.5 });
    socket.emit('place_wood_block', { x: 7.5, y: 400 });
    socket.emit('remove_block', { x: 5, y: 400, type: 'torch' });
    socket.emit('destroy_stone', { x: 10, y: 400 });
    await settle(socket);
    const list = await questList(socket);
    assert.deepEqual(['place_torch_10', 'place_block_50', 'destroy_block_25', 'collect_stone_5'].map((id) => list.get(id).progress),
      [2, 3, 1, 2]);
    socket.close();
  });
});

function pick(quest) {
  return [quest.progress, quest.canClaim];
}

// Every point earned: those spent on the levels passed (50 per level) and
// those within the level.
function totalXp({ level, xp }) {
  let sum = xp;
  for (let l = 1; l < level; l += 1) sum += 50 * l;
  return sum;
}
