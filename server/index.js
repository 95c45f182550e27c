#!/usr/bin/env node
'use strict';
// Command line of the local Verdane game server.
//
//   node server [--port N] [--host H] [--data PATH] [--test-hooks] [--record N]
//               [--allow-origin ORIGIN]... [--verbose]
//   node server admin NAME [--revoke] [--data PATH]

const { createApp } = require('./src/app');
const { openDatabase, defaultDataPath } = require('./src/db');

const USAGE = `usage:
  node server [options]            run the game server
  node server admin NAME [--revoke] make an account an admin (or a user again)

options:
  --port N             port to listen on (default 6660; 0 picks a free port)
  --host H             address to listen on (default 127.0.0.1)
  --data PATH          world database (default ${defaultDataPath()}; :memory: for a throwaway world)
  --allow-origin O     also accept pages from origin O (repeatable)
  --test-hooks         enable the /test routes and the message recorder (tests only)
  --record N           messages recorded per connection with --test-hooks (default 50)
  --verbose            log every event to standard error
`;

class UsageError extends Error {}

function parseArgs(argv) {
  const opts = { command: 'serve', allowOrigins: [] };
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const [flag, inline] = arg.startsWith('--') && arg.includes('=') ? [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)] : [arg, undefined];
    const value = () => {
      if (inline !== undefined) return inline;
      if (i + 1 >= argv.length) throw new UsageError(`${flag} needs a value`);
      return argv[++i];
    };
    switch (flag) {
      case '--port': {
        const text = value();
        const port = Number(text);
        if (!/^\d+$/.test(text) || port > 65535) throw new UsageError(`invalid port: ${text}`);
        opts.port = port;
        break;
      }
      case '--host': opts.host = value(); break;
      case '--data': opts.dataPath = value(); break;
      case '--allow-origin': opts.allowOrigins.push(value()); break;
      case '--test-hooks': opts.testHooks = true; break;
      case '--record': {
        const text = value();
        if (!/^\d+$/.test(text) || Number(text) < 1) throw new UsageError(`invalid --record: ${text}`);
        opts.recordLimit = Number(text);
        break;
      }
      case '--verbose': opts.verbose = true; break;
      case '--revoke': opts.revoke = true; break;
      case '-h': case '--help': opts.command = 'help'; break;
      default:
        if (flag.startsWith('-')) throw new UsageError(`unknown option: ${flag}`);
        rest.push(arg);
    }
  }
  if (opts.command !== 'help' && rest.length) {
    if (rest[0] !== 'admin') throw new UsageError(`unknown command: ${rest[0]}`);
    if (rest.length !== 2) throw new UsageError('admin needs exactly one account name');
    opts.command = 'admin';
    opts.name = rest[1];
  }
  if (opts.revoke && opts.command !== 'admin') throw new UsageError('--revoke goes with admin');
  return opts;
}

function runAdmin(opts) {
  const dataPath = opts.dataPath || defaultDataPath();
  if (dataPath === ':memory:') throw new UsageError('admin needs a --data file');
  const db = openDatabase(dataPath);
  try {
    const user = db.prepare('SELECT id, username FROM users WHERE username = ?').get(opts.name);
    if (!user) {
      process.stderr.write(`no account named ${opts.name}\n`);
      return 1;
    }
    const role = opts.revoke ? 'user' : 'admin';
    db.prepare('UPDATE users SET role = ? WHERE id = ?').run(role, user.id);
    process.stdout.write(`${user.username} is now ${role === 'admin' ? 'an admin' : 'a user'}\n`);
    return 0;
  } finally {
    db.close();
  }
}

async function serve(opts) {
  const app = createApp({ ...opts, dataPath: opts.dataPath || defaultDataPath() });
  const { url } = await app.listen();

  let stopping = false;
  const stop = (code) => {
    if (stopping) return;
    stopping = true;
    const force = setTimeout(() => {
      process.stderr.write('verdane-server: shutdown took too long, exiting\n');
      process.exit(1);
    }, 5000);
    app.close().then(
      () => { clearTimeout(force); process.exit(code); },
      (err) => { process.stderr.write(`verdane-server: shutdown failed: ${err.stack || err}\n`); process.exit(1); },
    );
  };
  process.once('SIGINT', () => stop(0));
  process.once('SIGTERM', () => stop(0));
  process.on('uncaughtException', (err) => {
    process.stderr.write(`verdane-server: unexpected error: ${err.stack || err}\n`);
    stop(1);
  });

  process.stdout.write(`verdane-server listening on ${url}\n`);
}

async function main(argv) {
  let opts;
  try {
    opts = parseArgs(argv);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`verdane-server: ${err.message}\n${USAGE}`);
    return 2;
  }
  if (opts.command === 'help') {
    process.stdout.write(USAGE);
    return 0;
  }
  try {
    if (opts.command === 'admin') return runAdmin(opts);
    await serve(opts);
    return null; // keeps running
  } catch (err) {
    if (err instanceof UsageError) {
      process.stderr.write(`verdane-server: ${err.message}\n`);
      return 2;
    }
    process.stderr.write(`verdane-server: ${err.code === 'EADDRINUSE' ? `address in use: ${err.address}:${err.port}` : err.stack || err}\n`);
    return 1;
  }
}

if (require.main === module) {
  main(process.argv.slice(2)).then((code) => {
    if (code !== null) process.exitCode = code;
  });
}

module.exports = { parseArgs, main };
