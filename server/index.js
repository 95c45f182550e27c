#!/usr/bin/env node
'use strict';
// Command line of the local Verdane game server.
//
//   node server [--port N] [--host H] [--data PATH] [--test-hooks] [--record N]
//               [--allow-origin ORIGIN]... [--allow-host NAME]... [--no-rate-limits]
//               [--verbose]
//   node server admin NAME [--revoke] [--data PATH]
//   node server creative NAME [--collectibles] [--revoke] [--data PATH]

const { createApp, isLoopback } = require('./src/app');
const { openDatabase, defaultDataPath } = require('./src/db');

const USAGE = `usage:
  node server [options]            run the game server
  node server admin NAME [--revoke] make an account an admin (or a user again)
  node server creative NAME [--collectibles] [--revoke]
                                   put an account in creative mode (build for free,
                                   remove any block); --collectibles also lets it
                                   place resource nodes; --revoke ends both

options:
  --port N             port to listen on (default 6660; 0 picks a free port)
  --host H             address to listen on (default 127.0.0.1)
  --data PATH          world database (default ${defaultDataPath()}; :memory: for a throwaway world)
  --allow-origin O     also accept pages from origin O (repeatable)
  --allow-host NAME    also answer requests addressed to host name NAME (repeatable;
                       loopback names and IP addresses are always answered)
  --no-rate-limits     no limits on logins and sign-ups per address (benchmarks, tests)
  --test-hooks         enable the /test routes and the message recorder (tests only;
                       loopback --host only)
  --record N           messages recorded per connection with --test-hooks (default 50)
  --verbose            log every event to standard error
`;

class UsageError extends Error {}

function parseArgs(argv) {
  const opts = { command: 'serve', allowOrigins: [], allowHosts: [] };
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
      case '--allow-host': opts.allowHosts.push(value()); break;
      case '--no-rate-limits': opts.rateLimits = false; break;
      case '--test-hooks': opts.testHooks = true; break;
      case '--record': {
        const text = value();
        if (!/^\d+$/.test(text) || Number(text) < 1) throw new UsageError(`invalid --record: ${text}`);
        opts.recordLimit = Number(text);
        break;
      }
      case '--verbose': opts.verbose = true; break;
      case '--revoke': opts.revoke = true; break;
      case '--collectibles': opts.collectibles = true; break;
      case '-h': case '--help': opts.command = 'help'; break;
      default:
        if (flag.startsWith('-')) throw new UsageError(`unknown option: ${flag}`);
        rest.push(arg);
    }
  }
  if (opts.command !== 'help' && rest.length) {
    if (rest[0] !== 'admin' && rest[0] !== 'creative') throw new UsageError(`unknown command: ${rest[0]}`);
    if (rest.length !== 2) throw new UsageError(`${rest[0]} needs exactly one account name`);
    opts.command = rest[0];
    opts.name = rest[1];
  }
  if (opts.revoke && opts.command !== 'admin' && opts.command !== 'creative') {
    throw new UsageError('--revoke goes with admin or creative');
  }
  if (opts.testHooks && opts.host !== undefined && !isLoopback(opts.host)) {
    throw new UsageError('--test-hooks only goes with a loopback --host');
  }
  if (opts.collectibles && (opts.command !== 'creative' || opts.revoke)) {
    throw new UsageError('--collectibles goes with creative');
  }
  return opts;
}

// Runs `change(db, user)` on the named account of the world database;
// what it returns is printed.
function changeAccount(opts, change) {
  const dataPath = opts.dataPath || defaultDataPath();
  if (dataPath === ':memory:') throw new UsageError(`${opts.command} needs a --data file`);
  const db = openDatabase(dataPath);
  try {
    const user = db.prepare('SELECT id, username FROM users WHERE username = ?').get(opts.name);
    if (!user) {
      process.stderr.write(`no account named ${opts.name}\n`);
      return 1;
    }
    process.stdout.write(`${change(db, user)}\n`);
    return 0;
  } finally {
    db.close();
  }
}

function runAdmin(opts) {
  return changeAccount(opts, (db, user) => {
    const role = opts.revoke ? 'user' : 'admin';
    db.prepare('UPDATE users SET role = ? WHERE id = ?').run(role, user.id);
    return `${user.username} is now ${role === 'admin' ? 'an admin' : 'a user'}`;
  });
}

// Creative mode counts for the game rules at once; the player's screen
// shows it from its next connection.
function runCreative(opts) {
  return changeAccount(opts, (db, user) => {
    if (opts.revoke) {
      db.prepare('UPDATE users SET creative = 0, can_place_collectibles = 0 WHERE id = ?').run(user.id);
      return `${user.username} is no longer in creative mode`;
    }
    db.prepare('UPDATE users SET creative = 1, can_place_collectibles = ? WHERE id = ?').run(opts.collectibles ? 1 : 0, user.id);
    return `${user.username} is now in creative mode${opts.collectibles ? ' and may place resources' : ''}`;
  });
}

async function serve(opts) {
  let stop = null;
  // An admin's restart: a clean exit whose code tells scripts/play.sh to
  // start the server again.
  const requestRestart = (code) => stop(code);
  const app = createApp({ ...opts, dataPath: opts.dataPath || defaultDataPath(), requestRestart });
  const { url } = await app.listen();

  let stopping = false;
  stop = (code) => {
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
    if (opts.command === 'creative') return runCreative(opts);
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
