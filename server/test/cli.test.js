'use strict';
// The command line: the ready line, options, the admin subcommand, the
// default data directory, and test hooks off by default.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startServer, request, newAccount, runCli, tempDataPath, player, waitFor,
} = require('../testing/harness');

describe('command line', { timeout: 60000 }, () => {
  let data;
  before(() => { data = tempDataPath(); });
  after(() => data.remove());

  it('makes an account an admin, and a user again', async () => {
    const server = await startServer({ dataPath: data.file });
    const account = await newAccount(server, { username: 'chief', password: 'chief-pass' });
    await server.stop();

    const made = await runCli(['admin', 'chief', '--data', data.file]);
    assert.deepEqual([made.code, made.stdout], [0, 'chief is now an admin\n']);

    const again = await startServer({ dataPath: data.file });
    try {
      const login = await request(again, '/login', { method: 'POST', body: { username: 'chief', password: 'chief-pass' } });
      assert.equal(login.json.role, 'admin');
      const choices = (await request(again, '/get-character', { method: 'POST', body: {}, token: account.token })).json.choices;
      assert.equal(choices.length, 6);
    } finally {
      await again.stop();
    }
    const revoked = await runCli(['admin', 'chief', '--revoke', '--data', data.file]);
    assert.deepEqual([revoked.code, revoked.stdout], [0, 'chief is now a user\n']);
  });

  it('puts an account in creative mode, with or without placing resources, and takes it out', async () => {
    const server = await startServer({ dataPath: data.file });
    const account = await newAccount(server, { username: 'maker', password: 'maker-pass' });
    await server.stop();
    const modes = [
      [['creative', 'maker'], 'maker is now in creative mode\n', { enabled: true, canPlaceCollectibles: false }],
      [['creative', 'maker', '--collectibles'], 'maker is now in creative mode and may place resources\n', { enabled: true, canPlaceCollectibles: true }],
      [['creative', 'maker', '--revoke'], 'maker is no longer in creative mode\n', { enabled: false, canPlaceCollectibles: false }],
    ];
    for (const [args, out, mode] of modes) {
      const run = await runCli([...args, '--data', data.file]);
      assert.deepEqual([run.code, run.stdout], [0, out]);
      const again = await startServer({ dataPath: data.file });
      try {
        const socket = await player(again, account);
        assert.deepEqual(await waitFor(socket, 'creative_mode'), mode);
        socket.close();
      } finally {
        await again.stop();
      }
    }
  });

  const failures = [
    [['creative', 'nobody', '--data', 'DATA'], 1, /no account named nobody/],
    [['creative', 'a', 'b'], 2, /exactly one account name/],
    [['admin', 'chief', '--collectibles', '--data', 'DATA'], 2, /--collectibles goes with creative/],
    [['admin', 'nobody', '--data', 'DATA'], 1, /no account named nobody/],
    [['admin', 'chief', '--data', ':memory:'], 2, /needs a --data file/],
    [['admin'], 2, /exactly one account name/],
    [['--port', 'seventy'], 2, /invalid port/],
    [['--port', '70000'], 2, /invalid port/],
    [['--frobnicate'], 2, /unknown option/],
    [['launch'], 2, /unknown command/],
  ];
  for (const [args, code, message] of failures) {
    it(`node server ${args.join(' ')} exits with ${code}`, async () => {
      const res = await runCli(args.map((a) => (a === 'DATA' ? data.file : a)));
      assert.equal(res.code, code);
      assert.match(res.stderr, message);
    });
  }

  it('prints its options with --help', async () => {
    const res = await runCli(['--help']);
    assert.equal(res.code, 0);
    for (const option of ['--port', '--host', '--data', '--test-hooks']) assert.ok(res.stdout.includes(option));
  });

  it('stores the world under XDG_DATA_HOME by default', async () => {
    const server = await startServer({ dataPath: null, env: { XDG_DATA_HOME: data.dir } });
    await newAccount(server);
    await server.stop();
    assert.ok(fs.existsSync(path.join(data.dir, 'verdane-server', 'world.db')));
  });

  it('has no test routes unless asked, and exits when the port is taken', async () => {
    const server = await startServer({ testHooks: false });
    try {
      assert.equal((await request(server, '/test/connections')).status, 404);
      assert.equal((await request(server, '/test/player/x')).status, 404);
      const clash = await runCli(['--port', String(server.port), '--data', ':memory:']);
      assert.equal(clash.code, 1);
      assert.match(clash.stderr, /address in use/);
    } finally {
      assert.deepEqual(await server.stop(), { code: 0, signal: null });
    }
  });
});
