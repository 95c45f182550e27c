'use strict';
// Backups: `/backupON` copies the live world into the folder beside the
// database with SQLite's online backup API while the game goes on, and
// `/backup` reports them; a world in memory has none.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');
const {
  startServer, newAccount, player, waitFor, settle, setPlayer, tempDataPath,
} = require('../testing/harness');

async function admin(server) {
  const account = await newAccount(server);
  await setPlayer(server, account.username, { role: 'admin' });
  return player(server, account);
}

const systemLines = (socket) => socket.received.filter((m) => m.event === 'chat_message' && m.payload.isSystem).map((m) => m.payload.message);

describe('backups', { timeout: 60000 }, () => {
  let data;
  let server;
  before(async () => {
    data = tempDataPath();
    server = await startServer({ dataPath: data.file });
  });
  after(async () => {
    await server?.stop();
    data?.remove();
  });

  it('/backupON makes a complete copy of the world beside it, which /backup then counts', async () => {
    const socket = await admin(server);
    const someone = await newAccount(server);
    socket.emit('chat_message', { message: '/backupON' });
    const done = await waitFor(socket, 'chat_message', (p) => p.message.startsWith('Sauvegarde terminée'), 10000);
    const [, id] = /^Sauvegarde terminée : (world-\d{8}-\d{6}) \([\d,]+ Ko\)\.$/.exec(done.message) || [];
    assert.ok(id, done.message);
    assert.equal(systemLines(socket).find((l) => l.startsWith('Sauvegarde lancée')), 'Sauvegarde lancée…');
    const folder = path.join(data.dir, 'backups');
    assert.deepEqual(fs.readdirSync(folder), [`${id}.db`]);
    const copy = new Database(path.join(folder, `${id}.db`), { readonly: true });
    try {
      assert.equal(copy.prepare('SELECT username FROM users WHERE username = ?').get(someone.username).username, someone.username);
      assert.equal(copy.pragma('integrity_check', { simple: true }), 'ok');
    } finally {
      copy.close();
    }

    socket.received.length = 0;
    socket.emit('chat_message', { message: '/backup' });
    await settle(socket);
    const [first, second] = systemLines(socket);
    assert.match(first, /^Sauvegardes : 1 \([\d,]+ Ko\), dernière le .+\.$/);
    assert.equal(second, 'Sauvegarde automatique toutes les 6 h, les 20 plus récentes sont gardées.');
    socket.close();
  });

  it('says so when the world is kept in memory', async () => {
    const memory = await startServer();
    try {
      const socket = await admin(memory);
      for (const line of ['/backup', '/backupON']) socket.emit('chat_message', { message: line });
      await settle(socket);
      assert.deepEqual(systemLines(socket), Array(2).fill('Sauvegardes indisponibles : le monde du serveur est en mémoire.'));
      socket.close();
    } finally {
      await memory.stop();
    }
  });
});
