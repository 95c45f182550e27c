'use strict';
// Experience belongs to the server: the points of each action, levels that
// need 50 × L points each (several may pass at once), and a client's own
// report (`update_xp`), which changes nothing.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, newAccount, player, waitFor, settle, request, setPlayer, playerState,
} = require('../testing/harness');

describe('experience', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const act = (username, type, amount) => request(server, '/test/action', { method: 'POST', body: { username, type, amount } });

  it('gives the points of each action and passes levels', async () => {
    // [start {level, xp}, action, amount, expected {level, xp}]
    const cases = [
      [{ level: 1, xp: 40 }, 'collect_mech', 2, { level: 2, xp: 10 }],
      [{ level: 1, xp: 0 }, 'collect_mech', 16, { level: 3, xp: 10 }],
      [{ level: 1, xp: 0 }, 'collect_stone', 3, { level: 1, xp: 6 }],
      [{ level: 4, xp: 190 }, 'craft_smooth_stone_block', 1, { level: 5, xp: 0 }],
      [{ level: 2, xp: 0 }, 'craft_wood_plank_block', 1, { level: 2, xp: 8 }],
      [{ level: 1, xp: 0 }, 'collect_iron', 1, { level: 1, xp: 5 }],
      [{ level: 3, xp: 12 }, 'kill_vudavize', 1, { level: 3, xp: 12 }],
      [{ level: 3, xp: 12 }, 'chat_message', 5, { level: 3, xp: 12 }],
    ];
    for (const [start, type, amount, expected] of cases) {
      const account = await newAccount(server);
      await setPlayer(server, account.username, start);
      const socket = await player(server, account);
      const res = await act(account.username, type, amount);
      assert.deepEqual(res.json, expected, `${type} × ${amount} from ${JSON.stringify(start)}`);
      if (expected.level !== start.level || expected.xp !== start.xp) {
        await waitFor(socket, 'xp_update', (p) => p.level === expected.level && p.xp === expected.xp);
      }
      socket.close();
    }
  });

  it('ignores a forged update_xp and answers with the true figures', async () => {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { level: 2, xp: 30 });
    const socket = await player(server, account);
    socket.received.length = 0;
    for (const payload of [{ xp: 99999, level: 500 }, { xp: 10, level: 2 }, { level: 90 }, 'xp', null]) socket.emit('update_xp', payload);
    socket.emit('update_xp', { xp: 30, level: 2 });
    await settle(socket);
    const state = await playerState(server, account.username);
    assert.deepEqual([state.level, state.xp], [2, 30]);
    const answers = socket.received.filter((m) => m.event === 'xp_update').map((m) => m.payload);
    assert.deepEqual(answers, Array(5).fill({ xp: 30, level: 2 }), 'each wrong report is corrected, the right one is not answered');
    socket.close();
  });
});
