'use strict';
// Abuse limits: login and sign-up rate limits (429 with the wait), the Host
// header rule against DNS rebinding, and what the test routes may show.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const {
  startServer, request, newAccount, uniqueName, connect, connected, settle, runCli, player, sleep,
} = require('../testing/harness');
const { createLimiter, clientAddress, createHostPolicy } = require('../src/limits');

const MINUTE = 60 * 1000;

const login = (server, username, password) => request(server, '/login', { method: 'POST', body: { username, password } });
const signUp = (server, username) => request(server, '/register', {
  method: 'POST', body: { username, password: 'secret-pass', email: '', discordId: '' },
});
const advance = (server, ms) => request(server, '/test/clock', { method: 'POST', body: { advanceMs: ms } });

function assertTooMany(res, what) {
  assert.equal(res.status, 429, `${what}: ${res.status} ${res.text}`);
  assert.equal(res.json.success, false);
  assert.ok(Number.isInteger(res.json.retryAfter) && res.json.retryAfter > 0, res.text);
  assert.equal(res.headers.get('retry-after'), String(res.json.retryAfter));
}

// A raw request, for headers fetch will not send as given (Host).
function rawGet(server, path, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: server.port, path, headers, setHost: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('login and sign-up limits', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer({ rateLimits: true }); });
  after(() => server.stop());

  it('stops guessing one account\'s password, and only that account', async () => {
    const target = await newAccount(server);
    const other = await newAccount(server);
    for (let i = 0; i < 10; i++) assert.equal((await login(server, target.username, `wrong-${i}`)).status, 401);
    // Even the right password waits now; the name counts whatever its case.
    assertTooMany(await login(server, target.username, target.password), 'right password');
    assertTooMany(await login(server, target.username.toUpperCase(), 'wrong'), 'other case');
    assert.equal((await login(server, other.username, other.password)).status, 200);
    await advance(server, 15 * MINUTE);
    assert.equal((await login(server, target.username, target.password)).status, 200);
  });

  it('limits login attempts from one address, then lets them in again', async () => {
    await advance(server, 15 * MINUTE);
    const account = await newAccount(server); // one attempt
    for (let i = 1; i < 30; i++) assert.equal((await login(server, uniqueName('nobody'), 'x')).status, 401, `attempt ${i}`);
    const refused = await login(server, account.username, account.password);
    assertTooMany(refused, '31st attempt');
    assert.ok(refused.json.retryAfter <= 600, refused.text);
    await advance(server, 10 * MINUTE);
    assert.equal((await login(server, account.username, account.password)).status, 200);
  });

  it('caps new accounts per address and day, and sign-up attempts per ten minutes', async () => {
    await advance(server, 24 * 60 * MINUTE);
    // Two accounts were made above, by this address, a day ago or more.
    for (let i = 0; i < 10; i++) assert.equal((await signUp(server, uniqueName('daily'))).status, 201, `account ${i}`);
    const eleventh = await signUp(server, uniqueName('daily'));
    assertTooMany(eleventh, 'eleventh account');
    assert.ok(eleventh.json.retryAfter > 23 * 3600, eleventh.text);
    await advance(server, 24 * 60 * MINUTE);
    // Refused attempts count as attempts too.
    for (let i = 0; i < 20; i++) assert.equal((await signUp(server, 'x')).status, 400, `attempt ${i}`);
    assertTooMany(await signUp(server, uniqueName('late')), 'attempt 21');
    await advance(server, 10 * MINUTE);
    assert.equal((await signUp(server, uniqueName('later'))).status, 201);
  });
});

describe('host names and test routes', { timeout: 30000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server.stop());

  it('answers loopback names and addresses, and refuses other host names', async () => {
    const cases = [
      [`127.0.0.1:${server.port}`, 200],
      [`localhost:${server.port}`, 200],
      ['LOCALHOST', 200],
      [`[::1]:${server.port}`, 200],
      ['192.168.1.20:6660', 200],
      ['attacker.example', 421],
      [`attacker.example:${server.port}`, 421],
      ['localhost.attacker.example', 421],
      ['bad host', 421],
    ];
    for (const [host, status] of cases) {
      assert.equal(await rawGet(server, '/api', { Host: host }), status, `Host ${host}`);
    }
    // The game connection too.
    assert.equal(await rawGet(server, '/socket.io/?EIO=4&transport=polling', { Host: 'attacker.example' }), 403);
    assert.equal(await rawGet(server, '/socket.io/?EIO=4&transport=polling', { Host: `localhost:${server.port}` }), 200);
  });

  it('records no session token', async () => {
    const account = await newAccount(server);
    const socket = connect(server);
    await connected(socket);
    socket.emit('authenticate', { token: account.token });
    await settle(socket);
    socket.close();
    const { json } = await request(server, `/test/connections?username=${account.username}`);
    const auth = json[0].messages.find((m) => m.event === 'authenticate');
    assert.deepEqual(auth.payload, { token: '<hidden>' });
    assert.ok(!JSON.stringify(json).includes(account.token));
  });

  it('will not open the test routes on an address other machines reach', async () => {
    const { code, stderr } = await runCli(['--test-hooks', '--host', '0.0.0.0', '--port', '0', '--data', ':memory:']);
    assert.equal(code, 2);
    assert.match(stderr, /loopback/);
  });
});

describe('what one connection may send', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server.stop());

  it('passes what a playing client sends', async () => {
    const socket = await player(server, await newAccount(server));
    // Two seconds of a frame-rate position and heartbeat, and the spawn
    // checks of 100 grid points for four kinds every 500 ms.
    for (let tick = 0; tick < 4; tick++) {
      for (let i = 0; i < 60; i++) socket.emit('update_position', { x: tick + i / 100, y: 0 });
      for (let i = 0; i < 100; i++) {
        for (const kind of ['stone', 'wood', 'mech', 'iron']) socket.emit(`check_${kind}_spawn`, { x: 500 + (i % 10) * 5, y: 500 + Math.floor(i / 10) * 5 });
      }
      await sleep(500);
    }
    await settle(socket);
    socket.close();
    assert.doesNotMatch(server.stderr, /sends too fast/);
  });

  it('drops a flood, answers its acknowledgements with a refusal, and keeps the connection', async () => {
    const socket = await player(server, await newAccount(server));
    const answers = await Promise.all(Array.from({ length: 600 }, () => new Promise((resolve) => socket.emit('ping', resolve))));
    const refused = answers.filter((a) => a && a.success === false).length;
    assert.ok(refused >= 300 && refused <= 400, `${refused} refused of 600`);
    assert.deepEqual(answers.find((a) => a), { success: false, error: 'Too many requests' });
    await sleep(1100);
    assert.equal(await new Promise((resolve) => socket.emit('ping', resolve)), undefined);
    assert.ok(socket.connected);
    assert.match(server.stderr, /sends too fast: \d+ message\(s\) dropped, last ping/);
    socket.close();
  });

  it('closes a connection that does not authenticate', async () => {
    const socket = connect(server);
    await connected(socket);
    const started = Date.now();
    await new Promise((resolve) => socket.once('disconnect', resolve));
    const waited = Date.now() - started;
    assert.ok(waited > 6000 && waited < 15000, `closed after ${waited} ms`);
  });
});

describe('limit bookkeeping', () => {
  it('counts in a sliding window, says how long to wait, and stays bounded', () => {
    let t = 0;
    const limiter = createLimiter({ limit: 2, windowMs: 1000, now: () => t, maxKeys: 3 });
    assert.equal(limiter.take('a'), 0);
    t = 400;
    assert.equal(limiter.take('a'), 0);
    t = 500;
    assert.equal(limiter.take('a'), 500);
    t = 1000;
    assert.equal(limiter.take('a'), 0);
    assert.equal(limiter.waitFor('a'), 400);
    for (const key of ['b', 'c', 'd', 'e']) limiter.take(key);
    assert.equal(limiter.size, 3);
  });

  it('keys addresses by machine', () => {
    assert.equal(clientAddress('::ffff:127.0.0.1'), '127.0.0.1');
    assert.equal(clientAddress('2001:db8:1:2:3:4:5:6'), clientAddress('2001:db8:1:2:ffff::1'));
    assert.notEqual(clientAddress('2001:db8:1:2::1'), clientAddress('2001:db8:1:3::1'));
    assert.equal(clientAddress(undefined), 'unknown');
  });

  it('answers the name it was started on and the names it was given', () => {
    const policy = createHostPolicy({ host: 'farm.lan', extraHosts: ['Verdane.example'] });
    assert.equal(policy.isAllowed('farm.lan:6660'), true);
    assert.equal(policy.isAllowed('verdane.example'), true);
    assert.equal(policy.isAllowed('other.lan'), false);
  });
});
