'use strict';
// Gold: a supply of 10,000,000 shared by the treasury and the players, 500
// for each new account, and stored worlds made under the earlier figures
// (a supply of 1,000,000 and 50 to start) brought up to date.

const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const Database = require('better-sqlite3');
const { MIGRATIONS } = require('../src/db');
const {
  startServer, request, newAccount, playerState, setPlayer, tempDataPath,
} = require('../testing/harness');

const economy = async (server) => (await request(server, '/test/economy')).json;

describe('gold', { timeout: 60000 }, () => {
  const data = tempDataPath();
  let server;
  after(async () => {
    if (server) await server.stop();
    data.remove();
  });

  it('endows each new account with 500 from the treasury, and admin changes go through it', async () => {
    server = await startServer();
    assert.deepEqual(await economy(server), {
      supply: 10000000, treasury: 10000000, circulation: 0, balanced: true, listings: [], items: {},
    });
    const [a, b] = [await newAccount(server), await newAccount(server)];
    assert.deepEqual([(await playerState(server, a.username)).gold, (await playerState(server, b.username)).gold], [500, 500]);
    await setPlayer(server, a.username, { gold: 1234 });
    await setPlayer(server, b.username, { gold: 0 });
    const after = await economy(server);
    assert.deepEqual([after.treasury, after.circulation, after.balanced], [10000000 - 1234, 1234, true]);
    await server.stop();
    server = null;
  });

  it('brings a world stored under the earlier figures up to date, once', async () => {
    // The schema and content of a world that today's server had saved.
    const db = new Database(data.file);
    for (let v = 0; v < 2; v += 1) db.exec(MIGRATIONS[v]);
    db.pragma('user_version = 2');
    const insert = db.prepare(`INSERT INTO users (username, password_hash, gold, created_at) VALUES (?, 'x', ?, '2024-01-01')`);
    // Two as they started, one who was given 30 more by an admin.
    for (const [name, gold] of [['ada', 50], ['bea', 50], ['cyd', 80]]) insert.run(name, gold);
    db.prepare(`INSERT INTO world_state (key, value) VALUES ('treasury', ?)`).run(String(1000000 - 180));
    db.close();

    for (let run = 0; run < 2; run += 1) {
      server = await startServer({ dataPath: data.file });
      const golds = [];
      for (const name of ['ada', 'bea', 'cyd']) golds.push((await playerState(server, name)).gold);
      assert.deepEqual(golds, [500, 500, 530], `run ${run}`);
      const state = await economy(server);
      assert.deepEqual([state.treasury, state.balanced], [10000000 - 1530, true], `run ${run}`);
      await server.stop();
      server = null;
    }
  });
});
