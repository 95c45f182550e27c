'use strict';
// Staff notices: a kick ends the session for good, maintenance keeps
// non-admins out (also across a restart), announcements reach everyone.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, request, newAccount, connect, connected, player, waitFor, settle, setPlayer, tempDataPath,
} = require('../testing/harness');

describe('notices', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const post = (s, path, body) => request(s, path, { method: 'POST', body });

  // Resolves when the server closed the socket.
  function closedByServer(socket) {
    if (!socket.connected) return Promise.resolve();
    return new Promise((resolve) => socket.once('disconnect', (reason) => resolve(reason)));
  }

  // Connects and authenticates; resolves with the first answer among the
  // state push, an auth error and a maintenance refusal.
  async function tryToJoin(s, account) {
    const socket = connect(s);
    await connected(socket);
    socket.emit('authenticate', { token: account.token });
    const event = await Promise.race(['all_players_positions', 'auth_error', 'maintenance_kick']
      .map((name) => waitFor(socket, name).then((payload) => ({ event: name, payload }))));
    return { socket, ...event };
  }

  it('a kick ends every page of the account and its token, until the player logs in again', async () => {
    const account = await newAccount(server);
    const pages = [await player(server, account), await player(server, account)];
    const bystander = await player(server, await newAccount(server));
    const closed = pages.map(closedByServer);
    const answer = await post(server, '/test/kick', { username: account.username, reason: 'Calme-toi <b>un peu</b>' });
    assert.deepEqual(answer.json, { kicked: 2 });
    for (const page of pages) assert.deepEqual(await waitFor(page, 'kicked'), { message: 'Calme-toi <b>un peu</b>' });
    assert.deepEqual(await Promise.all(closed), ['io server disconnect', 'io server disconnect']);
    assert.equal(bystander.connected, true);
    assert.equal(bystander.received.some((m) => m.event === 'kicked'), false);

    // The old token opens nothing any more.
    const again = await tryToJoin(server, account);
    assert.equal(again.event, 'auth_error');
    again.socket.close();
    assert.equal((await request(server, '/check-ban', { token: account.token })).status, 401);
    // A new login plays again.
    const login = await post(server, '/login', { username: account.username, password: account.password });
    const back = await tryToJoin(server, { token: login.json.token });
    assert.equal(back.event, 'all_players_positions');
    back.socket.close();

    // Without a reason the page shows its own text.
    const quiet = await player(server, await newAccount(server));
    await post(server, '/test/kick', { username: quiet.account.username });
    assert.deepEqual(await waitFor(quiet, 'kicked'), {});
    bystander.close();
  });

  it('maintenance disconnects and refuses non-admins, keeps admins, and lasts across a restart', async () => {
    const data = tempDataPath();
    let own = await startServer({ dataPath: data.file });
    try {
      const admin = await newAccount(own);
      await setPlayer(own, admin.username, { role: 'admin' });
      const user = await newAccount(own);
      const adminPage = await player(own, admin);
      const userPage = await player(own, user);
      const closed = closedByServer(userPage);
      assert.deepEqual((await post(own, '/test/maintenance', { enabled: true, message: 'Mise à jour' })).json, { kicked: 1 });
      assert.deepEqual(await waitFor(userPage, 'maintenance_kick'), { message: 'Mise à jour' });
      await closed;
      await settle(adminPage);
      assert.equal(adminPage.connected, true);
      adminPage.close();

      await own.stop();
      own = await startServer({ dataPath: data.file });
      const refused = await tryToJoin(own, user);
      assert.deepEqual([refused.event, refused.payload], ['maintenance_kick', { message: 'Mise à jour' }]);
      await closedByServer(refused.socket);
      const adminJoins = await tryToJoin(own, admin);
      assert.equal(adminJoins.event, 'all_players_positions');
      adminJoins.socket.close();

      await post(own, '/test/maintenance', { enabled: false });
      const userJoins = await tryToJoin(own, user);
      assert.equal(userJoins.event, 'all_players_positions', 'the token still works after maintenance');
      userJoins.socket.close();
    } finally {
      await own.stop();
      data.remove();
    }
  });

  it('announcements show a banner and a chat line; plain messages only the line', async () => {
    const socket = await player(server, await newAccount(server));
    const cases = [
      { type: 'announcement', message: 'Événement ce soir', banner: true, line: '📢 Événement ce soir' },
      { type: 'warning', message: '  Redémarrage\u0007 dans 5 min ', banner: true, line: '⚠️ Redémarrage  dans 5 min', text: 'Redémarrage  dans 5 min' },
      { type: 'normal', message: 'Bonjour à tous', banner: false, line: 'Bonjour à tous' },
    ];
    for (const { type, message, banner, line, text = message } of cases) {
      socket.received.length = 0;
      assert.equal((await post(server, '/test/announce', { message, type })).status, 200);
      const chat = await waitFor(socket, 'chat_message');
      assert.deepEqual([chat.username, chat.message, chat.isSystem], ['System', line, true], type);
      await settle(socket);
      const banners = socket.received.filter((m) => m.event === 'admin_announcement').map((m) => m.payload);
      assert.deepEqual(banners, banner ? [{ message: text, type }] : [], type);
    }
    const long = await post(server, '/test/announce', { message: 'x'.repeat(600) });
    assert.equal(long.status, 200);
    assert.equal((await waitFor(socket, 'admin_announcement', (p) => p.message.startsWith('xxx'))).message.length, 500);
    for (const body of [{ message: '   ' }, { message: 'a', type: 'shout' }, { type: 'warning' }]) {
      assert.equal((await post(server, '/test/announce', body)).status, 400, JSON.stringify(body));
    }
    socket.close();
  });
});
