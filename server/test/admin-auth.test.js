'use strict';
// Routes declared for admins (the admin panel's calls will be) answer 401
// without a session, 403 to players, and run for admins. In-process.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { createApp } = require('../src/app');
const { request, newAccount } = require('../testing/harness');

describe('admin routes', { timeout: 30000 }, () => {
  let app;
  let server;
  before(async () => {
    app = createApp({ port: 0, dataPath: ':memory:', log: { info() {}, warn() {}, error() {}, debug() {} } });
    app.route('GET', '/admin/whoami', ({ user }) => ({ username: user.username }), { auth: 'admin' });
    const { url, port } = await app.listen();
    server = { url, port };
  });
  after(() => app.close());

  it('answers 401, 403, then 200 once the account is an admin', async () => {
    const account = await newAccount(server);
    assert.equal((await request(server, '/admin/whoami')).status, 401);
    const refused = await request(server, '/admin/whoami', { token: account.token });
    assert.equal(refused.status, 403);
    assert.equal(refused.json.error, 'Admin only');
    app.ctx.accounts.setRole(app.ctx.accounts.findByName(account.username).id, 'admin');
    const allowed = await request(server, '/admin/whoami', { token: account.token });
    assert.deepEqual([allowed.status, allowed.json], [200, { username: account.username }]);
  });
});
