'use strict';
// Builds the server: storage, the HTTP router, Socket.IO, the shared context
// `ctx`, and every feature module. Each module exposes
// `register(app, io, ctx)`: `app.route(...)` adds HTTP routes, `ctx.onSocket`
// socket handlers, `ctx.onAuthenticated` what is pushed after `authenticate`,
// `ctx.onAction` what follows a player's game action (experience, quests),
// and it may publish its own service on `ctx` for later modules.

const http = require('node:http');
const { Server } = require('socket.io');
const { openDatabase } = require('./db');
const { createRouter, createOriginPolicy } = require('./http');
const { createLog } = require('./log');
const { createHostPolicy, createSocketBudget } = require('./limits');
const { ValidationError } = require('./validate');

// Registration order is also the order of the state pushed after
// `authenticate`.
const MODULES = [
  require('./status'),
  require('./accounts'),
  require('./characters'),
  require('./forum'),
  require('./players'),
  require('./world'),
  require('./resources'),
  require('./inventory'),
  require('./experience'),
  require('./economy'),
  require('./jobs'),
  require('./quests'),
  require('./crafting'),
  require('./notices'),
  require('./drops'),
  require('./clock'),
  require('./backups'),
  require('./chat'),
  require('./commands'),
  require('./creatures'),
  require('./voice'),
  require('./ovens'),
  require('./chests'),
  require('./market'),
  require('./trade'),
  require('./decor'),
  require('./admin'),
];

const MAX_SOCKET_MESSAGE_BYTES = 256 * 1024;
// A page authenticates as soon as it connects; a connection that has not
// after this long is not a player and is closed.
const AUTH_TIMEOUT_MS = 8000;
// Dropped messages are logged at most this often per connection.
const DROP_LOG_MS = 10000;

function createContext({ db, config, log, io }) {
  const socketHandlers = [];
  const authenticatedHooks = [];
  const disconnectHooks = [];
  const connectionHooks = [];
  const closeHooks = [];
  const actionHooks = [];
  const admissionChecks = [];
  const timers = [];
  const periodic = [];
  // Online players: socket id -> session. A session exists once the socket
  // has authenticated; see players.js.
  const players = new Map();

  const ctx = {
    db,
    config,
    log,
    io,
    players,
    now: () => Date.now(),
    // Chance rolls of the game rules, in [0, 1).
    random: () => Math.random(),

    // Runs fn inside one SQLite transaction and returns its result.
    tx(fn) {
      return db.transaction(fn)();
    },

    // Registers a socket message handler: handler(session, payload, ack, socket).
    // With `{ auth: false }` it also runs before authentication (session null);
    // otherwise messages from unauthenticated sockets are ignored.
    onSocket(event, handler, { auth = true } = {}) {
      socketHandlers.push({ event, handler, auth });
    },
    onAuthenticated(fn) { authenticatedHooks.push(fn); },
    onDisconnect(fn) { disconnectHooks.push(fn); },
    onConnection(fn) { connectionHooks.push(fn); },
    onClose(fn) { closeHooks.push(fn); },

    // Game actions the server saw a player do ('collect_stone', 'craft_…',
    // 'place_block', …), `amount` times; `detail` says more where a hook
    // may care ({ block: 'torch' } for a placed block). Call it after the
    // action's transaction has committed; each hook (experience, quests)
    // keeps its own books. A failing hook never undoes the action.
    onAction(fn) { actionHooks.push(fn); },
    recordAction(userId, type, amount = 1, detail = {}) {
      if (!Number.isSafeInteger(amount) || amount <= 0) return;
      for (const hook of actionHooks) {
        try { hook(userId, type, amount, detail); } catch (err) { log.error(`action hook failed: ${err.stack || err}`); }
      }
    },
    // Checks an account must pass to join the game (maintenance): fn(user)
    // returns null, or the refusal { event, payload } sent before the
    // socket is closed.
    onAdmission(fn) { admissionChecks.push(fn); },
    admissionRefusal(user) {
      for (const check of admissionChecks) {
        const refusal = check(user);
        if (refusal) return refusal;
      }
      return null;
    },
    every(ms, fn) {
      const run = () => {
        try { fn(); } catch (err) { log.error(`timer failed: ${err.stack || err}`); }
      };
      const t = setInterval(run, ms);
      t.unref();
      timers.push(t);
      periodic.push(run);
      return t;
    },

    // Makes `session` (built by players.js on authenticate) the account of
    // its socket, then pushes the account's state with every
    // onAuthenticated hook, in module order.
    bind(session) {
      players.set(session.id, session);
      session.socket.join('players');
      for (const hook of authenticatedHooks) {
        try { hook(session); } catch (err) { log.error(`state push failed: ${err.stack || err}`); }
      }
    },

    sessionsOfUser(userId) {
      const out = [];
      for (const s of players.values()) if (s.userId === userId) out.push(s);
      return out;
    },
    emitToUser(userId, event, payload) {
      for (const s of players.values()) if (s.userId === userId) s.socket.emit(event, payload);
    },
    // Every authenticated socket.
    emitToPlayers(event, payload) {
      io.to('players').emit(event, payload);
    },

    _internal: {
      socketHandlers, authenticatedHooks, disconnectHooks, connectionHooks, closeHooks, actionHooks, admissionChecks, timers, periodic,
    },
  };
  return ctx;
}

function attachSocket(io, ctx) {
  const { socketHandlers, disconnectHooks, connectionHooks } = ctx._internal;
  io.on('connection', (socket) => {
    for (const hook of connectionHooks) hook(socket);
    const authTimer = setTimeout(() => {
      if (!ctx.players.has(socket.id)) socket.disconnect(true);
    }, ctx.config.authTimeoutMs);
    authTimer.unref();
    const budget = createSocketBudget({ now: () => ctx.now() });
    let dropped = 0;
    let droppedLoggedAt = -Infinity;
    for (const { event, handler, auth } of socketHandlers) {
      socket.on(event, (...args) => {
        const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
        const session = ctx.players.get(socket.id) || null;
        if (auth && !session) return;
        if (!budget.allow(event)) {
          dropped += 1;
          if (ctx.now() - droppedLoggedAt >= DROP_LOG_MS) {
            droppedLoggedAt = ctx.now();
            ctx.log.warn(`${session ? session.username : socket.id} sends too fast: ${dropped} message(s) dropped, last ${event}`);
          }
          if (ack) ack({ success: false, error: 'Too many requests' });
          return;
        }
        try {
          handler(session, args[0], ack, socket);
        } catch (err) {
          if (err instanceof ValidationError) {
            ctx.log.debug(`ignored ${event} from ${session ? session.username : socket.id}: ${err.message}`);
          } else {
            ctx.log.error(`socket ${event} failed: ${err.stack || err}`);
          }
        }
      });
    }
    socket.on('disconnect', (reason) => {
      clearTimeout(authTimer);
      const session = ctx.players.get(socket.id);
      if (!session) return;
      for (const hook of disconnectHooks) {
        try { hook(session, reason); } catch (err) { ctx.log.error(`disconnect hook failed: ${err.stack || err}`); }
      }
      ctx.players.delete(socket.id);
    });
  });
}

function isLoopback(host) {
  return host === 'localhost' || host === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

// Creates a server that is not yet listening. `options`: dataPath,
// host, port, testHooks, recordLimit, allowOrigins, allowHosts, rateLimits,
// verbose, log.
function createApp(options = {}) {
  const config = {
    host: options.host || '127.0.0.1',
    port: options.port === undefined ? 6660 : options.port,
    dataPath: options.dataPath || ':memory:',
    testHooks: Boolean(options.testHooks),
    rateLimits: options.rateLimits !== false,
    authTimeoutMs: options.authTimeoutMs || AUTH_TIMEOUT_MS,
    recordLimit: options.recordLimit || 50,
    positionsIntervalMs: options.positionsIntervalMs || require('./rules/world').POSITIONS_INTERVAL_MS,
    // Asked by the admin restart: close cleanly and exit with this code.
    requestRestart: options.requestRestart,
  };
  const log = options.log || createLog({ verbose: options.verbose });
  const db = openDatabase(config.dataPath);
  const originPolicy = createOriginPolicy(options.allowOrigins || []);
  const hostPolicy = createHostPolicy({ host: config.host, extraHosts: options.allowHosts || [] });
  if (config.testHooks && !isLoopback(config.host)) {
    throw new Error('the test hooks are for loopback servers only');
  }

  let ctx;
  const router = createRouter({
    originPolicy,
    hostPolicy,
    log,
    authenticate: (req, routeOptions) => ctx.accounts.authenticateRequest(req, routeOptions),
  });
  const httpServer = http.createServer((req, res) => {
    router.handle(req, res).catch((err) => {
      log.error(`HTTP ${req.method} failed while answering: ${err.stack || err}`);
      res.destroy();
    });
  });
  const io = new Server(httpServer, {
    serveClient: false,
    maxHttpBufferSize: MAX_SOCKET_MESSAGE_BYTES,
    cors: {
      origin: (origin, cb) => cb(null, originPolicy.isAllowed(origin)),
      methods: ['GET', 'POST'],
      allowedHeaders: ['Authorization', 'Content-Type'],
    },
    allowRequest: (req, cb) => cb(null, hostPolicy.isAllowed(req.headers.host) && originPolicy.isAllowed(req.headers.origin)),
  });

  ctx = createContext({ db, config, log, io });
  const app = { route: router.route };
  for (const mod of MODULES) mod.register(app, io, ctx);
  if (config.testHooks) require('./testhooks').register(app, io, ctx);
  attachSocket(io, ctx);

  const sockets = new Set();
  httpServer.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  let closing = null;
  return {
    ctx,
    httpServer,
    io,
    route: app.route,
    listen() {
      return new Promise((resolve, reject) => {
        httpServer.once('error', reject);
        httpServer.listen(config.port, config.host, () => {
          httpServer.off('error', reject);
          const { address, port } = httpServer.address();
          resolve({ host: address, port, url: `http://${address.includes(':') ? `[${address}]` : address}:${port}` });
        });
      });
    },
    // Stops accepting, disconnects everybody, saves what is only in memory,
    // and closes the database.
    close() {
      if (closing) return closing;
      closing = (async () => {
        for (const t of ctx._internal.timers) clearInterval(t);
        // io.close() drops every socket at once (the disconnect hooks run
        // now) without a disconnect packet, so clients reconnect by
        // themselves when the server comes back; it also closes httpServer.
        const ioClosed = new Promise((resolve) => io.close(() => resolve()));
        for (const s of sockets) s.destroy();
        await ioClosed;
        for (const hook of ctx._internal.closeHooks) {
          try { hook(); } catch (err) { log.error(`close hook failed: ${err.stack || err}`); }
        }
        db.close();
      })();
      return closing;
    },
  };
}

module.exports = { createApp, isLoopback };
