'use strict';
// The HTTP API: status codes and answer shapes of every public and player
// route, CORS, skins, the forum, the leaderboard, and malformed bodies.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  APP_ORIGIN, startServer, request, newAccount, uniqueName, setPlayer, playerState,
} = require('../testing/harness');

describe('HTTP API', { timeout: 60000 }, () => {
  let server;
  let alice; // a plain user
  let banned; // logged in, then banned
  before(async () => {
    server = await startServer();
    alice = await newAccount(server);
    banned = await newAccount(server);
    await setPlayer(server, banned.username, { ban: { reason: 'griefing', by: 'modo' } });
  });
  after(() => server && server.stop());

  const post = (path, body, token) => request(server, path, { method: 'POST', body, token });

  // [name, request, expected status, check of the JSON answer]
  const matrix = [
    ['HEAD /api', () => request(server, '/api', { method: 'HEAD' }), 200, (r) => assert.equal(r.text, '')],
    ['GET /api', () => request(server, '/api'), 200, (r) => assert.equal(typeof r.json.message, 'string')],
    ['update check', () => request(server, '/updates/native/latest.json'), 204, (r) => assert.equal(r.text, '')],
    ['GET /api/leaderboard', () => request(server, '/api/leaderboard'), 200, (r) => {
      assert.ok(Array.isArray(r.json));
      for (const e of r.json) assert.deepEqual(Object.keys(e).sort(), ['level', 'username', 'xp']);
    }],
    ['login, good credentials', () => post('/login', { username: alice.username, password: alice.password }), 200, (r) => {
      assert.equal(r.json.success, true);
      assert.match(r.json.token, /^[\w-]{32,}$/);
    }],
    ['login, wrong password', () => post('/login', { username: alice.username, password: 'wrong-pass' }), 401, (r) => assert.equal(r.json.success, false)],
    ['login, unknown user', () => post('/login', { username: 'nobody_here', password: 'whatever1' }), 401, (r) => assert.equal(r.json.success, false)],
    ['login, name in another case', () => post('/login', { username: alice.username.toUpperCase(), password: alice.password }), 401, () => {}],
    ['login, banned account', () => post('/login', { username: banned.username, password: banned.password }), 403, (r) => {
      assert.equal(r.json.banned, true);
      assert.equal(r.json.token, undefined);
      assert.equal(r.json.ban.reason, 'griefing');
      assert.equal(r.json.ban.bannedBy, 'modo');
      assert.ok(!Number.isNaN(Date.parse(r.json.ban.bannedAt)));
    }],
    ['login, banned account with a wrong password tells nothing', () => post('/login', { username: banned.username, password: 'wrong-pass' }), 401, (r) => assert.equal(r.json.banned, undefined)],
    // The login page takes anything but 401 for an outage.
    ['login, missing password', () => post('/login', { username: alice.username }), 401, (r) => assert.equal(r.json.success, false)],
    ['login, empty user name', () => post('/login', { username: '', password: alice.password }), 401, (r) => assert.equal(r.json.success, false)],
    ['login, password too long', () => post('/login', { username: alice.username, password: 'p'.repeat(201) }), 401, () => {}],
    ['login, a number for the name', () => post('/login', { username: 42, password: alice.password }), 401, () => {}],
    ['register, new name', () => post('/register', { username: uniqueName('new'), password: 'secret-pass', email: 'a@b.fr', discordId: '123' }), 201, (r) => assert.equal(r.json.success, true)],
    ['register, taken name', () => post('/register', { username: alice.username, password: 'secret-pass', email: '', discordId: '' }), 400, (r) => assert.equal(r.json.message, 'Username already taken')],
    ['register, taken name in another case', () => post('/register', { username: alice.username.toUpperCase(), password: 'secret-pass' }), 400, (r) => assert.equal(r.json.message, 'Username already taken')],
    ['register, missing name', () => post('/register', { password: 'secret-pass' }), 400, (r) => assert.match(r.json.message, /username is required/)],
    ['register, missing password', () => post('/register', { username: uniqueName() }), 400, (r) => assert.match(r.json.message, /password is required/)],
    ['register, short password', () => post('/register', { username: uniqueName(), password: '123' }), 400, (r) => assert.match(r.json.message, /password/)],
    ['register, name with a slash', () => post('/register', { username: 'a/b?c d', password: 'secret-pass' }), 400, (r) => assert.match(r.json.message, /username/)],
    ['register, the name of server notices', () => post('/register', { username: 'SYSTEM', password: 'secret-pass' }), 400, (r) => assert.equal(r.json.message, 'This username is reserved')],
    ['register, bad e-mail', () => post('/register', { username: uniqueName(), password: 'secret-pass', email: 'not an email' }), 400, (r) => assert.match(r.json.message, /email/)],
    ['get-character without token', () => post('/get-character', {}), 401, () => {}],
    ['get-character with an unknown token', () => post('/get-character', {}, 'not-a-token'), 401, () => {}],
    ['get-character', () => post('/get-character', {}, alice.token), 200, (r) => {
      assert.ok('character' in r.json);
      assert.deepEqual(r.json.choices, ['male', 'female']);
    }],
    ['get-character of a banned account', () => post('/get-character', {}, banned.token), 200, () => {}],
    ['save-character, base skin', () => post('/save-character', { character: 'female' }, alice.token), 200, (r) => assert.equal(r.json.success, true)],
    ['save-character, special skin not granted', () => post('/save-character', { character: 'kesta' }, alice.token), 403, (r) => assert.equal(r.json.success, false)],
    ['save-character, unknown skin', () => post('/save-character', { character: 'dragon' }, alice.token), 400, (r) => assert.equal(r.json.success, false)],
    ['save-character without token', () => post('/save-character', { character: 'male' }), 401, () => {}],
    ['save-character of a banned account', () => post('/save-character', { character: 'male' }, banned.token), 403, (r) => assert.equal(r.json.banned, true)],
    ['check-ban', () => request(server, '/check-ban', { token: alice.token }), 200, (r) => assert.equal(r.json.banned, false)],
    ['check-ban of a banned account', () => request(server, '/check-ban', { token: banned.token }), 200, (r) => assert.equal(r.json.banned, true)],
    ['check-ban without token', () => request(server, '/check-ban'), 401, () => {}],
    ['forum list', () => request(server, '/forum/threads'), 200, (r) => assert.ok(Array.isArray(r.json))],
    ['forum post without token', () => post('/forum/threads', { title: 't', content: 'c' }), 401, () => {}],
    ['forum post', () => post('/forum/threads', { title: 'Bug', content: 'It broke', author: 'x' }, alice.token), 201, (r) => assert.equal(r.json.success, true)],
    ['forum post, blank title', () => post('/forum/threads', { title: '   ', content: 'c' }, alice.token), 400, () => {}],
    ['forum post of a banned account', () => post('/forum/threads', { title: 't', content: 'c' }, banned.token), 403, () => {}],
    ['unknown path', () => request(server, '/nothing-here'), 404, () => {}],
    ['wrong method', () => request(server, '/login', { method: 'DELETE' }), 405, (r) => assert.equal(r.headers.get('allow'), 'POST')],
  ];

  for (const [name, send, status, checkAnswer] of matrix) {
    it(`${name} -> ${status}`, async () => {
      const res = await send();
      assert.equal(res.status, status, res.text);
      if (res.text) {
        assert.match(res.headers.get('content-type'), /^application\/json/);
        if (status >= 400) {
          assert.equal(typeof res.json.error, 'string');
          assert.equal(typeof res.json.message, 'string');
        }
      }
      checkAnswer(res);
    });
  }

  it('keeps a saved skin and offers special skins to admins and to granted accounts', async () => {
    const bob = await newAccount(server);
    assert.equal((await post('/save-character', { character: 'male' }, bob.token)).status, 200);
    assert.deepEqual((await post('/get-character', {}, bob.token)).json, { character: 'male', choices: ['male', 'female'] });

    await setPlayer(server, bob.username, { skinGrant: 'orla' });
    assert.deepEqual((await post('/get-character', {}, bob.token)).json.choices, ['male', 'female', 'orla']);
    assert.equal((await post('/save-character', { character: 'orla' }, bob.token)).status, 200);
    assert.equal((await post('/save-character', { character: 'tobin' }, bob.token)).status, 403);

    await setPlayer(server, bob.username, { role: 'admin' });
    assert.deepEqual((await post('/get-character', {}, bob.token)).json,
      { character: 'orla', choices: ['male', 'female', 'kesta', 'orla', 'tobin', 'newtobin'] });
  });

  it('takes the forum author from the token, and lists the newest thread first', async () => {
    const title = `Spoof ${uniqueName()}`;
    await post('/forum/threads', { title, content: 'hello <b>there</b>', author: 'someone_else' }, alice.token);
    await post('/forum/threads', { title: `${title} 2`, content: 'second' }, alice.token);
    const list = (await request(server, '/forum/threads')).json;
    assert.equal(list[0].title, `${title} 2`);
    assert.deepEqual({ ...list[1], id: undefined }, { id: undefined, title, content: 'hello <b>there</b>', author: alice.username, date: list[1].date });
    assert.ok(!Number.isNaN(Date.parse(list[1].date)));
  });

  it('orders the leaderboard by level then experience, without banned accounts', async () => {
    const [low, high, top] = [await newAccount(server), await newAccount(server), await newAccount(server)];
    await setPlayer(server, low.username, { level: 40, xp: 5 });
    await setPlayer(server, high.username, { level: 40, xp: 30 });
    await setPlayer(server, top.username, { level: 41, xp: 0 });
    await setPlayer(server, banned.username, { level: 99 });
    const board = (await request(server, '/api/leaderboard')).json;
    assert.deepEqual(board.slice(0, 3), [
      { username: top.username, level: 41, xp: 0 },
      { username: high.username, level: 40, xp: 30 },
      { username: low.username, level: 40, xp: 5 },
    ]);
    assert.ok(board.length <= 10);
  });

  describe('CORS', () => {
    for (const path of ['/login', '/register', '/get-character', '/save-character', '/check-ban', '/forum/threads', '/api', '/api/leaderboard', '/admin/stats']) {
      it(`answers the preflight of ${path}`, async () => {
        const res = await request(server, path, {
          method: 'OPTIONS',
          headers: { Origin: APP_ORIGIN, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization, content-type' },
        });
        assert.equal(res.status, 204);
        assert.equal(res.headers.get('access-control-allow-origin'), APP_ORIGIN);
        assert.match(res.headers.get('access-control-allow-headers'), /Authorization/);
        assert.match(res.headers.get('access-control-allow-headers'), /Content-Type/);
        assert.match(res.headers.get('access-control-allow-methods'), /POST/);
      });
    }

    it('sends Access-Control-Allow-Origin on answers and on errors', async () => {
      for (const res of [
        await request(server, '/api', { headers: { Origin: APP_ORIGIN } }),
        await request(server, '/login', { method: 'POST', body: {}, headers: { Origin: APP_ORIGIN } }),
        await request(server, '/nothing', { headers: { Origin: APP_ORIGIN } }),
      ]) {
        assert.equal(res.headers.get('access-control-allow-origin'), APP_ORIGIN);
      }
    });

    it('refuses pages of other sites, and accepts loopback pages', async () => {
      const evil = await request(server, '/login', { method: 'POST', body: { username: alice.username, password: alice.password }, headers: { Origin: 'https://evil.example' } });
      assert.equal(evil.status, 403);
      assert.equal(evil.headers.get('access-control-allow-origin'), null);
      const local = await request(server, '/api', { headers: { Origin: 'http://localhost:8080' } });
      assert.equal(local.status, 200);
      assert.equal(local.headers.get('access-control-allow-origin'), 'http://localhost:8080');
    });
  });

  describe('malformed bodies', () => {
    const huge = 'x'.repeat(100000);
    // [name, path, raw body or JSON body, token?]
    const cases = [
      ['invalid JSON', '/register', { raw: '{"username": "zz' }],
      ['a JSON array', '/register', { raw: '["a", "b"]' }],
      ['a JSON string', '/login', { raw: '"hello"' }],
      ['null', '/register', { raw: 'null' }],
      ['numbers for strings', '/register', { body: { username: 12345, password: 1234567 } }],
      ['objects for strings', '/login', { body: { username: { $ne: null }, password: { $gt: '' } } }],
      ['a huge user name', '/register', { body: { username: 'y'.repeat(5000), password: 'secret-pass' } }],
      ['a body over the size limit', '/register', { body: { username: 'hugebody', password: huge } }],
      ['a NaN-like skin', '/save-character', { body: { character: NaN }, token: true }],
      ['a skin list', '/save-character', { body: { character: ['kesta'] }, token: true }],
      ['a huge forum thread', '/forum/threads', { body: { title: 'ok', content: 'z'.repeat(60000) }, token: true }],
      ['a forum thread with numbers', '/forum/threads', { body: { title: 1, content: 2 }, token: true }],
      ['get-character with an array', '/get-character', { raw: '[]', token: true }],
    ];
    for (const [name, path, { raw, body, token }] of cases) {
      it(`${name} on ${path} gets a 4xx JSON error`, async () => {
        const res = await request(server, path, {
          method: 'POST', raw, body, token: token ? alice.token : undefined,
          headers: raw !== undefined ? { 'Content-Type': 'application/json' } : {},
        });
        assert.ok(res.status >= 400 && res.status < 500, `${res.status} ${res.text}`);
        assert.equal(res.json.success, false);
        assert.equal(typeof res.json.error, 'string');
      });
    }

    it('survives callers that go away in the middle of a body', async () => {
      const net = require('node:net');
      for (let i = 0; i < 20; i++) {
        await new Promise((resolve) => {
          const raw = net.connect(server.port, '127.0.0.1', () => {
            raw.write('POST /register HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 5000\r\n\r\n{"username": "half');
            setTimeout(() => { raw.destroy(); resolve(); }, 5);
          });
        });
      }
      assert.equal((await request(server, '/api')).status, 200);
    });

    it('changed nothing', async () => {
      const state = await playerState(server, alice.username);
      assert.equal(state.skin, 'female');
      for (const name of ['hugebody', 'y'.repeat(5000), '12345']) {
        assert.equal((await request(server, `/test/player/${name}`)).status, 404);
      }
      const threads = (await request(server, '/forum/threads')).json;
      assert.ok(threads.every((t) => t.content.length < 60000 && typeof t.title === 'string'));
      const login = await post('/login', { username: alice.username, password: alice.password });
      assert.equal(login.status, 200);
    });
  });
});
