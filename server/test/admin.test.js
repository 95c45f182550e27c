'use strict';
// The admin panel's routes on the real server: refused to players, and for
// admins each action reaches the player who is in game at once; the log
// with its cursor, the console, backups (restore puts the world back) and
// the restart as a clean exit.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startServer, request, newAccount, player, waitFor, settle, setPlayer, playerState, tempDataPath, runCli,
} = require('../testing/harness');

const HOSTILE = '<img src=x onerror=alert(1)>';

// Resolves once the server has closed the socket.
function gone(socket, timeout = 3000) {
  if (!socket.connected) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('still connected')), timeout);
    socket.once('disconnect', () => { clearTimeout(timer); resolve(); });
  });
}

describe('admin routes', { timeout: 120000 }, () => {
  let data;
  let server;
  let admin;
  const call = (urlPath, method = 'GET', body) => request(server, urlPath, { method, body, token: admin.token });

  before(async () => {
    data = tempDataPath();
    server = await startServer({ dataPath: data.file });
    admin = await newAccount(server);
    await setPlayer(server, admin.username, { role: 'admin' });
  });
  after(async () => {
    await server?.stop();
    data?.remove();
  });

  it('answers 401 without a session and 403 to a player, changing nothing', async () => {
    const someone = await newAccount(server);
    const routes = [
      ['GET', '/admin/stats'], ['GET', '/admin/users'], ['GET', `/admin/user/${someone.username}`],
      ['PUT', `/admin/user/${someone.username}`, { role: 'admin', job: null, level: 9, xp: 0 }],
      ['POST', '/admin/gold', { username: someone.username, amount: 900 }],
      ['POST', '/admin/player-action', { username: someone.username, action: 'give', type: 'stones', count: 5 }],
      ['POST', '/admin/ban', { username: someone.username }], ['POST', '/admin/unban', { username: someone.username }],
      ['DELETE', '/admin/delete-user', { username: someone.username }], ['GET', '/admin/economy'],
      ['DELETE', '/admin/auction/1'], ['POST', '/admin/mass-message', { message: 'x', type: 'normal' }],
      ['POST', '/admin/world', { action: 'time', value: 'noon' }], ['GET', '/admin/maintenance'],
      ['POST', '/admin/maintenance', { enabled: true, message: '' }], ['POST', '/admin/regenerate-resources'],
      ['POST', '/admin/clear-cache'], ['POST', '/admin/restart'], ['GET', '/admin/logs?after=0'],
      ['POST', '/admin/console', { command: '/banlist' }], ['GET', '/admin/backups'], ['POST', '/admin/backup/create'],
      ['POST', '/admin/backup/restore', { backupId: 'x' }], ['DELETE', '/admin/backup/delete', { backupId: 'x' }],
    ];
    for (const [method, urlPath, body] of routes) {
      assert.equal((await request(server, urlPath, { method, body })).status, 401, `${method} ${urlPath}`);
      assert.equal((await request(server, urlPath, { method, body, token: someone.token })).status, 403, `${method} ${urlPath}`);
    }
    const state = await playerState(server, someone.username);
    const { startGold } = (await call('/admin/economy')).json;
    assert.deepEqual([state.role, state.level, state.gold, state.banned ?? false], ['user', 1, startGold, false]);
  });

  it('reaches the player in game at once: profile, skin, inventory, gold, moves, message, give', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    const name = encodeURIComponent(account.username);
    const before = (await call('/admin/economy')).json;

    assert.equal((await call(`/admin/user/${name}`, 'PUT', { role: 'admin', job: 'mineur', level: 7, xp: 30 })).status, 200);
    assert.deepEqual(await waitFor(socket, 'role_update', (p) => p.role === 'admin'), { role: 'admin' });
    assert.deepEqual(await waitFor(socket, 'job_update', (p) => p.job === 'mineur'), { job: 'mineur' });
    assert.deepEqual(await waitFor(socket, 'xp_update', (p) => p.level === 7), { xp: 30, level: 7 });

    assert.equal((await call(`/admin/user/${name}`, 'PUT', { skin: 'kesta' })).status, 200);
    assert.deepEqual(await waitFor(socket, 'skin_update', (p) => p.character === 'kesta'), { character: 'kesta' });
    const choices = await request(server, '/get-character', { method: 'POST', body: {}, token: account.token });
    assert.ok(choices.json.choices.includes('kesta'), 'a special skin given by an admin stays in the selector');

    assert.equal((await call(`/admin/user/${name}`, 'PUT', { inventory: { stones: 12, irons: 0 } })).status, 200);
    await waitFor(socket, 'inventory_update', (p) => p.stones === 12);
    assert.equal((await call(`/admin/user/${name}`, 'PUT', { inventory: { stones: -1 } })).status, 400);

    const gold = await call('/admin/gold', 'POST', { username: account.username, amount: 400 });
    assert.deepEqual([gold.json.gold, gold.json.treasury], [400, before.treasury - (400 - before.startGold)]);
    await waitFor(socket, 'gold_update', (p) => p.gold === 400);

    for (const [action, fields, expected] of [
      ['teleport', { x: 120.5, y: -40 }, { x: 120.5, y: -40 }],
      ['spawn', {}, { x: 0, y: 0 }],
    ]) {
      socket.received.length = 0;
      assert.equal((await call('/admin/player-action', 'POST', { username: account.username, action, ...fields })).status, 200);
      assert.deepEqual(await waitFor(socket, 'teleport'), expected);
    }
    assert.equal((await call('/admin/player-action', 'POST', { username: account.username, action: 'teleport', x: 'a', y: 0 })).status, 400);

    socket.received.length = 0;
    await call('/admin/player-action', 'POST', { username: account.username, action: 'message', text: HOSTILE });
    const line = await waitFor(socket, 'chat_message');
    assert.equal(line.message, `✉️ ${admin.username} : ${HOSTILE}`);
    assert.equal(line.isSystem, true);

    for (const [count, stones] of [[5, 17], [-3, 14], [-100, 0], [0, 0]]) {
      socket.received.length = 0;
      const res = await call('/admin/player-action', 'POST', { username: account.username, action: 'give', type: 'stones', count });
      assert.equal(res.status, 200, res.text);
      assert.equal((await waitFor(socket, 'inventory_update')).stones, stones, `give ${count}`);
    }
    const record = (await call(`/admin/user/${name}`)).json;
    assert.equal(record.online, true);
    assert.deepEqual([record.role, record.job, record.level, record.xp, record.gold, record.skin, record.inventory.stones], ['admin', 'mineur', 7, 30, 400, 'kesta', 0]);
    socket.close();
  });

  it('kicks, bans and unbans; maintenance and announcements reach the players', async () => {
    const account = await newAccount(server);
    let socket = await player(server, account);
    await call('/admin/player-action', 'POST', { username: account.username, action: 'kick', reason: '' });
    assert.deepEqual(await waitFor(socket, 'kicked'), {});
    await gone(socket);

    const again = await newAccount(server, { username: `${account.username}b` });
    socket = await player(server, again);
    assert.equal((await call('/admin/ban', 'POST', { username: again.username, reason: 'triche' })).status, 200);
    await gone(socket);
    const refused = await request(server, '/login', { method: 'POST', body: { username: again.username, password: again.password } });
    assert.deepEqual([refused.status, refused.json.ban.reason, refused.json.ban.bannedBy], [403, 'triche', admin.username]);
    const users = (await call('/admin/users')).json;
    assert.deepEqual(users.find((u) => u.username === again.username).banned, true);
    assert.equal((await call('/admin/unban', 'POST', { username: again.username })).status, 200);
    const fresh = await newAccount(server, { username: again.username, password: again.password }).catch(() => null);
    assert.equal(fresh, null, 'the name stays taken');
    const login = await request(server, '/login', { method: 'POST', body: { username: again.username, password: again.password } });
    assert.equal(login.status, 200);

    socket = await player(server, { ...again, token: login.json.token });
    await call('/admin/world', 'POST', { action: 'time', value: 'noon' }).then((r) => assert.equal(r.json.worldTime, '12:00'));
    // The clock's push after authenticate came first; the admin's follows.
    const hourOf = (t) => ((((t.serverNow + t.offsetMs) % t.dayLengthMs) / t.dayLengthMs) * 24);
    const time = await waitFor(socket, 'world_time', (t) => Math.abs(hourOf(t) - 12) < 0.1);
    assert.ok(Math.abs(hourOf(time) - 12) < 0.1, `world hour ${hourOf(time)}`);
    for (const bad of ['25', '12:75', 'midi', '', '../x']) {
      assert.equal((await call('/admin/world', 'POST', { action: 'time', value: bad })).status, 400, bad);
    }
    await call('/admin/mass-message', 'POST', { message: HOSTILE, type: 'announcement' });
    assert.deepEqual(await waitFor(socket, 'admin_announcement'), { message: HOSTILE, type: 'announcement' });
    assert.equal((await call('/admin/mass-message', 'POST', { message: 'x'.repeat(501), type: 'normal' })).status, 400);

    assert.equal((await call('/admin/maintenance', 'POST', { enabled: true, message: 'Pause café' })).status, 200);
    assert.deepEqual(await waitFor(socket, 'maintenance_kick'), { message: 'Pause café' });
    assert.deepEqual((await call('/admin/maintenance')).json, { enabled: true, message: 'Pause café' });
    assert.equal((await call('/admin/stats')).json.game.maintenance.enabled, true);
    await call('/admin/maintenance', 'POST', { enabled: false, message: '' });
    assert.equal((await call('/admin/maintenance')).json.enabled, false);
  });

  it('keeps the gold whole: a deleted account gives its gold back to the treasury', async () => {
    const account = await newAccount(server);
    await call('/admin/gold', 'POST', { username: account.username, amount: 777 });
    const before = (await call('/admin/economy')).json;
    assert.equal(before.treasury + before.circulating, before.supply);
    assert.ok(before.richest.some((r) => r.username === account.username && r.gold === 777));
    assert.ok(before.startGold > 0 && before.supply > 0);
    const own = await call('/admin/delete-user', 'DELETE', { username: admin.username });
    assert.equal(own.status, 400);
    assert.equal((await call('/admin/delete-user', 'DELETE', { username: account.username })).status, 200);
    const afterwards = (await call('/admin/economy')).json;
    assert.equal(afterwards.treasury, before.treasury + 777);
    assert.equal(afterwards.treasury + afterwards.circulating, afterwards.supply);
    assert.equal((await call(`/admin/user/${account.username}`)).status, 404);
  });

  it('gives the log from a cursor, always with `last`, marks admin actions and never logs secrets', async () => {
    const first = (await call('/admin/logs?after=0')).json;
    assert.ok(Number.isSafeInteger(first.last) && first.last > 0);
    assert.ok(first.logs.every((l) => typeof l.t === 'number' && typeof l.level === 'string' && typeof l.message === 'string'));
    for (const cursor of ['undefined', '', '-4', 'abc']) {
      const res = (await call(`/admin/logs?after=${cursor}`)).json;
      assert.equal(res.last, first.last + 0 || res.last);
      assert.ok(res.logs.length > 0, `after=${cursor} reads from the start`);
    }
    const next = (await call(`/admin/logs?after=${first.last}`)).json;
    assert.ok(next.logs.every((l) => l.id > first.last));
    assert.ok(next.logs.length <= 3, 'only the lines since the cursor');
    const all = (await call('/admin/logs?after=0')).json.logs.map((l) => l.message).join('\n');
    assert.match(all, /\[ADMIN\] .+: gold of .+ set to 777/);
    assert.ok(!all.includes(admin.token) && !all.includes('secret-pass'), 'no token or password in the log');
    const future = (await call(`/admin/logs?after=${first.last + 100000}`)).json;
    assert.ok(future.logs.length > 0, 'a cursor from before a restart starts over');
  });

  it('runs console commands as the admin, and broadcasts a line without "/"', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account);
    const help = (await call('/admin/console', 'POST', { command: '/help' })).json.output;
    assert.match(help, /Commandes administrateur :/);
    const time = (await call('/admin/console', 'POST', { command: '/time noon' })).json.output;
    assert.equal(time, 'Heure du monde réglée sur 12:00.');
    const spawn = (await call('/admin/console', 'POST', { command: '/spawn' })).json.output;
    assert.equal(spawn, 'Commande réservée aux joueurs en jeu.');
    const done = (await call('/admin/console', 'POST', { command: 'rm -rf / ; echo $HOME' })).json.output;
    assert.equal(done, 'Message envoyé à tous les joueurs.');
    const line = await waitFor(socket, 'chat_message', (p) => p.isSystem);
    assert.equal(line.message, 'rm -rf / ; echo $HOME');
    assert.equal((await call('/admin/console', 'POST', { command: '   ' })).status, 400);
    socket.close();
  });

  it('restores a backup: the world is back, admins stay logged in, players are asked to reconnect', async () => {
    const account = await newAccount(server);
    await setPlayer(server, account.username, { inventory: { stones: 3 } });
    assert.equal((await request(server, '/test/block', { method: 'POST', body: { type: 'stone', x: 500, y: 500 } })).status, 201);
    const made = await call('/admin/backup/create', 'POST');
    assert.equal(made.status, 200, made.text);
    const { id } = made.json.backup;
    const list = (await call('/admin/backups')).json;
    assert.ok(list.some((b) => b.id === id && b.size > 0 && typeof b.date === 'string'));

    // The world changes after the backup.
    await setPlayer(server, account.username, { inventory: { stones: 90 } });
    await request(server, '/test/block', { method: 'DELETE', body: { x: 500, y: 500 } });
    await request(server, '/test/block', { method: 'POST', body: { type: 'wood', x: 510, y: 500 } });
    const later = await newAccount(server);
    const socket = await player(server, account);

    const restored = await call('/admin/backup/restore', 'POST', { backupId: id });
    assert.equal(restored.status, 200, restored.text);
    await waitFor(socket, 'kicked');
    await gone(socket);
    assert.equal((await playerState(server, account.username)).inventory.stones, 3);
    const blocks = (await request(server, '/test/blocks')).json;
    assert.ok(blocks.some((b) => b.x === 500 && b.y === 500 && b.type === 'stone'));
    assert.ok(!blocks.some((b) => b.x === 510));
    assert.equal((await call(`/admin/user/${later.username}`)).status, 404, 'accounts made after the backup are gone');
    assert.equal((await call('/admin/stats')).status, 200, 'the admin is still logged in');
    const back = await player(server, account);
    assert.equal((await waitFor(back, 'inventory_update')).stones, 3);
    back.close();
  });

  it('takes backup ids only from its own list and deletes backups', async () => {
    const { id } = (await call('/admin/backup/create', 'POST')).json.backup;
    fs.writeFileSync(path.join(data.dir, 'secret.db'), 'x');
    for (const bad of ['../world', '../secret', `${id}/..`, `backups/${id}`, '', 'world-20990101-000000', 42, null]) {
      for (const [method, route] of [['POST', '/admin/backup/restore'], ['DELETE', '/admin/backup/delete']]) {
        const res = await call(route, method, { backupId: bad });
        assert.ok([400, 404].includes(res.status), `${method} ${JSON.stringify(bad)}: ${res.status}`);
      }
    }
    assert.ok(fs.existsSync(path.join(data.dir, 'secret.db')) && fs.existsSync(data.file));
    assert.equal((await call('/admin/backup/delete', 'DELETE', { backupId: id })).status, 200);
    assert.ok(!(await call('/admin/backups')).json.some((b) => b.id === id));
  });

  it('fills the stats record', async () => {
    const account = await newAccount(server);
    const socket = await player(server, account, { position: { x: 12, y: -8 } });
    await settle(socket);
    const stats = (await call('/admin/stats')).json;
    const { startGold } = (await call('/admin/economy')).json;
    const row = stats.players.find((p) => p.username === account.username);
    assert.deepEqual({ ...row }, { username: account.username, role: 'user', x: 12, y: -8, level: 1, job: null, gold: startGold, voice: false, trading: false });
    for (const key of ['totalUsers', 'bannedUsers', 'connections', 'uptime', 'cpuLoad', 'eventLoopLag', 'eventLoopMax']) {
      assert.ok(Number.isFinite(stats[key]), key);
    }
    assert.equal(stats.loadAvg.length, 3);
    assert.ok(stats.memory.heapUsed > 0 && stats.systemMemory.total > 0);
    assert.ok(Number.isFinite(stats.network.rx) && Number.isFinite(stats.network.tx));
    assert.match(stats.game.worldTime, /^\d\d:\d\d$/);
    assert.equal(stats.game.quackleasTotal, 150);
    socket.close();
  });

  it('restart is only logged under the test hooks', async () => {
    assert.equal((await call('/admin/restart', 'POST')).status, 200);
    assert.equal((await request(server, '/api')).status, 200);
  });
});

describe('admin restart', { timeout: 60000 }, () => {
  it('closes the server cleanly 10 s later with the code the launcher restarts on', async () => {
    const data = tempDataPath();
    const server = await startServer({ dataPath: data.file, testHooks: false });
    try {
      const account = await newAccount(server);
      assert.equal((await runCli(['admin', account.username, '--data', data.file])).code, 0);
      const asked = Date.now();
      assert.equal((await request(server, '/admin/restart', { method: 'POST', token: account.token })).status, 200);
      const { code } = await server.exited;
      assert.equal(code, 75);
      assert.ok(Date.now() - asked >= 9500, 'not before 10 s');
    } finally {
      await server.stop();
      data.remove();
    }
  });
});
