'use strict';
// The admin panel's routes (`/admin/...`, admin accounts only, 403 to the
// others): server and world figures, accounts and their live effects on
// connected players, gold, notices, the world clock and tools, the log
// with its cursor, the console, backups (restore included) and a restart.
// Every action an admin takes is logged with the prefix "[ADMIN]".
//
// Restart: 10 s after the request the server closes cleanly and exits with
// RESTART_EXIT_CODE, which scripts/play.sh takes as "start me again"; with
// the test hooks the request is only logged.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { monitorEventLoopDelay } = require('node:perf_hooks');
const v = require('./validate');
const { HttpError } = require('./http');
const { openDatabase } = require('./db');
const { isItemKey, WEAR_KEYS, MAX_STACK } = require('./rules/items');
const { SKIN_IDS } = require('./rules/skins');
const { JOB_IDS } = require('./rules/jobs');
const economyRules = require('./rules/economy');
const world = require('./rules/world');

const RESTART_DELAY_MS = 10 * 1000;
const RESTART_EXIT_CODE = 75;
const MAX_CONSOLE_CHARS = 500;
const MAX_LOG_LINES = 2000;
const RICHEST = 10;
const NAMED_TIMES = ['day', 'noon', 'sunset', 'night'];
const ADMIN = { auth: 'admin' };

const nameSchema = v.string({ min: 1, max: 100 });
const coordinate = () => v.number({ min: -world.WORLD_BOUND, max: world.WORLD_BOUND });
const profileSchema = v.object({
  role: v.oneOf(['admin', 'user']),
  job: v.nullable(v.oneOf(JOB_IDS)),
  level: v.integer({ min: 1, max: 1000 }),
  xp: v.integer({ min: 0, max: MAX_STACK }),
});

function register(app, io, ctx) {
  const q = {
    users: ctx.db.prepare(`SELECT username, role, banned, ban_reason, level, job, gold, last_login
                           FROM users ORDER BY username COLLATE NOCASE`),
    counts: ctx.db.prepare('SELECT COUNT(*) AS total, COALESCE(SUM(banned), 0) AS banned FROM users'),
    setJob: ctx.db.prepare('UPDATE users SET job = ? WHERE id = ?'),
    setProgress: ctx.db.prepare('UPDATE users SET level = ?, xp = ? WHERE id = ?'),
    setGrant: ctx.db.prepare('UPDATE users SET skin_grant = ? WHERE id = ?'),
    resetHome: ctx.db.prepare('UPDATE users SET home_x = NULL, home_y = NULL WHERE id = ?'),
    deleteUser: ctx.db.prepare('DELETE FROM users WHERE id = ?'),
    state: ctx.db.prepare('SELECT value FROM world_state WHERE key = ?'),
    setState: ctx.db.prepare(`INSERT INTO world_state (key, value) VALUES (?, ?)
                              ON CONFLICT(key) DO UPDATE SET value = excluded.value`),
    circulation: ctx.db.prepare('SELECT COALESCE(SUM(gold), 0) AS total, COUNT(CASE WHEN gold > 0 THEN 1 END) AS holders FROM users'),
    richest: ctx.db.prepare(`SELECT username, gold FROM users WHERE gold > 0 ORDER BY gold DESC, username LIMIT ${RICHEST}`),
    chests: ctx.db.prepare("SELECT COUNT(*) AS n FROM blocks WHERE type = 'coffre'"),
    hasTable: ctx.db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
  };
  const hasTable = (name) => Boolean(q.hasTable.get(name));

  const adminLog = (user, text) => ctx.log.info(`[ADMIN] ${user.username}: ${text}`);

  function userNamed(name) {
    const user = ctx.accounts.findByName(v.check(nameSchema, name, 'username'));
    if (!user) throw new HttpError(404, 'Joueur introuvable');
    return user;
  }

  // --- gold (through the economy service when there is one) ---
  function treasury() {
    if (ctx.economy && typeof ctx.economy.treasury === 'function') return ctx.economy.treasury();
    const row = q.state.get('treasury');
    return row ? Number(row.value) : 0;
  }
  function setGold(user, value) {
    if (ctx.economy && typeof ctx.economy.setGold === 'function') {
      ctx.economy.setGold(user.id, value);
      return;
    }
    ctx.tx(() => {
      const have = ctx.accounts.findById(user.id).gold;
      const reserve = treasury();
      if (value - have > reserve) throw new v.ValidationError('la réserve ne suffit pas');
      q.setState.run('treasury', String(reserve - (value - have)));
      ctx.db.prepare('UPDATE users SET gold = ? WHERE id = ?').run(value, user.id);
    });
  }
  const supply = () => (ctx.economy && Number.isFinite(ctx.economy.supply) ? ctx.economy.supply : economyRules.SUPPLY);
  const marketTax = () => (economyRules.MARKET && Number.isFinite(economyRules.MARKET.TAX) ? economyRules.MARKET.TAX : 0);

  function listings() {
    if (!hasTable('market_listings')) return [];
    return ctx.db.prepare(`SELECT l.id, l.type, l.count, l.price, u.username AS seller, l.created_at AS createdAt
                           FROM market_listings l JOIN users u ON u.id = l.seller_id ORDER BY l.id DESC`).all();
  }

  // --- server figures ---
  const loopDelay = monitorEventLoopDelay({ resolution: 20 });
  loopDelay.enable();
  ctx.onClose(() => loopDelay.disable());
  let cpuMark = { usage: process.cpuUsage(), at: process.hrtime.bigint() };
  let cpuLoad = 0;
  const traffic = { rx: 0, tx: 0, rate: { rx: 0, tx: 0 }, sockets: new Set(), closed: { rx: 0, tx: 0 } };
  if (io.httpServer) {
    io.httpServer.on('connection', (socket) => {
      traffic.sockets.add(socket);
      socket.on('close', () => {
        traffic.closed.rx += socket.bytesRead;
        traffic.closed.tx += socket.bytesWritten;
        traffic.sockets.delete(socket);
      });
    });
  }
  const SAMPLE_MS = 3000;
  ctx.every(SAMPLE_MS, () => {
    const at = process.hrtime.bigint();
    const used = process.cpuUsage(cpuMark.usage);
    const elapsedUs = Number(at - cpuMark.at) / 1000;
    cpuLoad = elapsedUs > 0 ? ((used.user + used.system) / elapsedUs) * 100 : 0;
    cpuMark = { usage: process.cpuUsage(), at };
    let rx = traffic.closed.rx;
    let tx = traffic.closed.tx;
    for (const s of traffic.sockets) { rx += s.bytesRead; tx += s.bytesWritten; }
    traffic.rate = { rx: Math.max(0, (rx - traffic.rx) / (SAMPLE_MS / 1000)), tx: Math.max(0, (tx - traffic.tx) / (SAMPLE_MS / 1000)) };
    traffic.rx = rx;
    traffic.tx = tx;
  });

  const worldTime = () => (ctx.clock && typeof ctx.clock.format === 'function' ? ctx.clock.format(ctx.clock.hour()) : '—');
  const voiceUsers = () => {
    const voice = ctx.voice;
    if (!voice) return 0;
    if (typeof voice.count === 'function') return voice.count();
    if (typeof voice.users === 'function') return voice.users().length;
    return 0;
  };
  const inVoice = (session) => Boolean(ctx.voice && typeof ctx.voice.has === 'function' && ctx.voice.has(session.id));
  const trading = (session) => Boolean(ctx.trade && typeof ctx.trade.isTrading === 'function' && ctx.trade.isTrading(session.userId));

  app.route('GET', '/admin/stats', () => {
    const seen = new Set();
    const players = [];
    for (const s of ctx.players.values()) {
      if (seen.has(s.userId)) continue;
      seen.add(s.userId);
      const user = ctx.accounts.findById(s.userId);
      if (!user) continue;
      players.push({
        username: user.username,
        role: user.role,
        x: s.position ? s.position.x : null,
        y: s.position ? s.position.y : null,
        level: user.level,
        job: user.job,
        gold: user.gold,
        voice: inVoice(s),
        trading: trading(s),
      });
    }
    const counts = q.counts.get();
    const mem = process.memoryUsage();
    const gold = q.circulation.get();
    const lag = loopDelay.mean / 1e6;
    const max = loopDelay.max / 1e6;
    loopDelay.reset();
    return {
      players,
      totalUsers: counts.total,
      bannedUsers: counts.banned,
      connections: io.of('/').sockets.size,
      uptime: Math.floor(process.uptime()),
      cpuLoad: Number.isFinite(cpuLoad) ? cpuLoad : 0,
      eventLoopLag: Number.isFinite(lag) ? lag : 0,
      eventLoopMax: Number.isFinite(max) ? max : 0,
      loadAvg: os.loadavg(),
      memory: { heapUsed: mem.heapUsed, heapTotal: mem.heapTotal },
      systemMemory: { total: os.totalmem(), free: os.freemem() },
      network: { rx: traffic.rate.rx, tx: traffic.rate.tx },
      game: {
        worldTime: worldTime(),
        maintenance: { enabled: ctx.notices.maintenance().enabled },
        goldCirculating: gold.total,
        goldTreasury: treasury(),
        auctionListings: listings().length,
        chests: hasTable('chest_items')
          ? ctx.db.prepare('SELECT COUNT(*) AS n FROM (SELECT DISTINCT x, y FROM chest_items WHERE count > 0)').get().n
          : q.chests.get().n,
        groundDrops: ctx.drops.count(),
        quackleasAlive: ctx.creatures ? ctx.creatures.aliveCount() : 0,
        quackleasTotal: ctx.creatures ? ctx.creatures.vudavize.length : 0,
        zidovovov: ctx.creatures ? ctx.creatures.rerevoza.length : 0,
        trades: ctx.trade && typeof ctx.trade.active === 'function' ? ctx.trade.active() : 0,
        voiceUsers: voiceUsers(),
      },
    };
  }, ADMIN);

  // --- accounts ---
  const online = (userId) => ctx.sessionsOfUser(userId).length > 0;

  app.route('GET', '/admin/users', () => q.users.all().map((u) => {
    const user = ctx.accounts.findByName(u.username);
    return {
      username: u.username,
      online: online(user.id),
      role: u.role === 'admin' ? 'admin' : 'user',
      banned: Boolean(u.banned),
      banReason: u.ban_reason || '',
      level: u.level,
      job: u.job,
      gold: u.gold,
      lastLogin: u.last_login,
    };
  }), ADMIN);

  app.route('GET', '/admin/user/:name', ({ params }) => {
    const user = userNamed(params.name);
    const session = ctx.sessionsOfUser(user.id)[0];
    const inventory = { ...ctx.inventory.snapshot(user.id) };
    return {
      username: user.username,
      online: Boolean(session),
      role: user.role,
      ban: user.banned ? ctx.accounts.banDetails(user) : null,
      lastLogin: user.last_login,
      position: session ? { x: session.position.x, y: session.position.y } : null,
      home: user.home_x === null || user.home_x === undefined ? null : { x: user.home_x, y: user.home_y },
      email: user.email || '',
      discordId: user.discord_id || '',
      listings: listings().filter((l) => l.seller === user.username),
      level: user.level,
      xp: user.xp,
      job: user.job,
      gold: user.gold,
      skin: user.skin,
      skinGrant: user.skin_grant,
      inventory,
    };
  }, ADMIN);

  // Sets counts {item: count}; entries not named keep theirs. Wear keys
  // are set as they are; an item's count as the difference to what is held.
  function setInventory(user, wanted) {
    for (const key of Object.keys(wanted)) {
      if (!isItemKey(key) && !WEAR_KEYS.includes(key)) throw new v.ValidationError(`${key} is not an inventory key`);
    }
    ctx.tx(() => {
      const deltas = {};
      for (const [key, value] of Object.entries(wanted)) deltas[key] = value - ctx.inventory.count(user.id, key);
      ctx.inventory.change(user.id, deltas);
    });
    ctx.inventory.send(user.id);
  }

  app.route('PUT', '/admin/user/:name', ({ params, body, user: admin }) => {
    const user = userNamed(params.name);
    if (!v.isPlainObject(body)) throw new v.ValidationError('body must be an object');
    const keys = Object.keys(body);
    if (keys.includes('skin') && keys.length === 1) {
      const skin = v.check(v.nullable(v.oneOf(SKIN_IDS)), body.skin, 'skin');
      // A special skin given here stays among the player's choices.
      if (skin && !['male', 'female'].includes(skin)) ctx.tx(() => q.setGrant.run(skin, user.id));
      ctx.characters.applySkin(user.id, skin);
      adminLog(admin, `skin of ${user.username} set to ${skin}`);
    } else if (keys.includes('inventory') && keys.length === 1) {
      const wanted = v.check(v.record(v.integer({ min: 0, max: MAX_STACK }), { maxKeys: 200 }), body.inventory, 'inventory');
      setInventory(user, wanted);
      adminLog(admin, `inventory of ${user.username} replaced`);
    } else {
      const input = v.check(profileSchema, body, 'body');
      if (user.id === admin.id && input.role !== 'admin') throw new HttpError(400, 'Tu ne peux pas retirer ton propre rôle d’administrateur');
      ctx.tx(() => {
        q.setJob.run(input.job, user.id);
        q.setProgress.run(input.level, input.xp, user.id);
      });
      if (input.role !== user.role) ctx.accounts.setRole(user.id, input.role);
      ctx.emitToUser(user.id, 'job_update', { job: input.job });
      ctx.emitToUser(user.id, 'xp_update', ctx.experience.current(user.id));
      adminLog(admin, `profile of ${user.username}: role ${input.role}, job ${input.job}, level ${input.level}, xp ${input.xp}`);
    }
    return { success: true };
  }, ADMIN);

  app.route('POST', '/admin/gold', ({ body, user: admin }) => {
    const input = v.check(v.object({ username: nameSchema, amount: v.integer({ min: 0, max: MAX_STACK }) }), body, 'body');
    const user = userNamed(input.username);
    setGold(user, input.amount);
    if (ctx.economy && typeof ctx.economy.sendGold === 'function') ctx.economy.sendGold(user.id);
    adminLog(admin, `gold of ${user.username} set to ${input.amount}`);
    return { success: true, gold: ctx.accounts.findById(user.id).gold, treasury: treasury() };
  }, ADMIN);

  function gameSession(user) {
    const session = ctx.sessionsOfUser(user.id)[0];
    if (!session) throw new HttpError(409, "Le joueur n'est pas connecté");
    return session;
  }

  const ACTIONS = {
    message(user, input, admin) {
      const text = v.check(v.string({ min: 1, max: 500, trim: true }), input.text, 'text').replace(/\p{Cc}/gu, ' ');
      if (text === '') throw new v.ValidationError('text is required');
      const sessions = ctx.sessionsOfUser(user.id);
      if (sessions.length === 0) throw new HttpError(409, "Le joueur n'est pas connecté");
      ctx.emitToUser(user.id, 'chat_message', {
        username: 'System', message: `✉️ ${admin.username} : ${text}`, isAdmin: false, isSystem: true, isReport: false,
      });
      return 'private message';
    },
    spawn(user) {
      ctx.presence.teleport(gameSession(user), world.SPAWN);
      return 'sent to the spawn';
    },
    summon(user, input, admin) {
      const target = gameSession(user);
      const own = ctx.sessionsOfUser(admin.id)[0];
      if (!own) throw new HttpError(409, "Tu n'es pas en jeu");
      ctx.presence.teleport(target, own.position);
      return 'summoned';
    },
    teleport(user, input) {
      const x = v.check(coordinate(), input.x, 'x');
      const y = v.check(coordinate(), input.y, 'y');
      ctx.presence.teleport(gameSession(user), { x, y });
      return `teleported to ${x}, ${y}`;
    },
    give(user, input) {
      const type = v.check(v.string({ max: 40 }), input.type, 'type');
      if (!isItemKey(type)) throw new v.ValidationError('type is not an item');
      const count = v.check(v.integer({ min: -MAX_STACK, max: MAX_STACK }), input.count, 'count');
      // Removing more than held empties the stack.
      const delta = Math.max(count, -ctx.inventory.count(user.id, type));
      const have = ctx.inventory.count(user.id, type);
      if (have + delta > MAX_STACK) throw new v.ValidationError('too many items');
      if (delta !== 0) ctx.inventory.change(user.id, { [type]: delta });
      ctx.inventory.send(user.id);
      return `${count >= 0 ? 'gave' : 'took'} ${Math.abs(delta)} ${type}`;
    },
    'reset-home'(user) {
      ctx.tx(() => q.resetHome.run(user.id));
      return 'home removed';
    },
    kick(user, input) {
      const reason = v.check(v.optional(v.string({ max: 2000 }), ''), input.reason, 'reason');
      ctx.notices.kick(user.id, reason);
      return `kicked${reason ? ` (${reason})` : ''}`;
    },
  };

  app.route('POST', '/admin/player-action', ({ body, user: admin }) => {
    if (!v.isPlainObject(body)) throw new v.ValidationError('body must be an object');
    const user = userNamed(body.username);
    const action = v.check(v.oneOf(Object.keys(ACTIONS)), body.action, 'action');
    const done = ACTIONS[action](user, body, admin);
    adminLog(admin, `${user.username} ${done}`);
    return { success: true };
  }, ADMIN);

  app.route('POST', '/admin/ban', ({ body, user: admin }) => {
    const input = v.check(v.object({ username: nameSchema, reason: v.optional(v.string({ max: 2000 }), '') }), body, 'body');
    const user = userNamed(input.username);
    if (user.id === admin.id) throw new HttpError(400, 'Tu ne peux pas te bannir toi-même');
    if (user.role === 'admin') throw new HttpError(400, 'Impossible de bannir un administrateur');
    const reason = input.reason.replace(/\p{Cc}/gu, ' ').trim().slice(0, 200);
    ctx.accounts.ban(user.id, { reason, by: admin.username });
    adminLog(admin, `banned ${user.username}${reason ? ` (${reason})` : ''}`);
    return { success: true };
  }, ADMIN);

  app.route('POST', '/admin/unban', ({ body, user: admin }) => {
    const input = v.check(v.object({ username: nameSchema }), body, 'body');
    const user = userNamed(input.username);
    ctx.accounts.unban(user.id);
    adminLog(admin, `lifted the ban of ${user.username}`);
    return { success: true };
  }, ADMIN);

  app.route('DELETE', '/admin/delete-user', ({ body, user: admin }) => {
    const input = v.check(v.object({ username: nameSchema }), body, 'body');
    const user = userNamed(input.username);
    if (user.id === admin.id) throw new HttpError(400, 'Tu ne peux pas supprimer ton propre compte');
    for (const session of ctx.sessionsOfUser(user.id)) {
      session.socket.emit('kicked', { message: 'Compte supprimé.' });
      session.socket.disconnect();
    }
    // The account's gold goes back to the treasury in the same transaction.
    ctx.tx(() => {
      const gold = ctx.accounts.findById(user.id).gold;
      q.setState.run('treasury', String(treasury() + gold));
      q.deleteUser.run(user.id);
    });
    adminLog(admin, `deleted the account ${user.username}`);
    return { success: true };
  }, ADMIN);

  // --- economy ---
  app.route('GET', '/admin/economy', () => {
    const gold = q.circulation.get();
    return {
      supply: supply(),
      treasury: treasury(),
      circulating: gold.total,
      players: gold.holders,
      startGold: economyRules.START_GOLD,
      tax: marketTax(),
      listings: listings(),
      richest: q.richest.all(),
    };
  }, ADMIN);

  app.route('DELETE', '/admin/auction/:id', ({ params, user: admin }) => {
    const id = Number(params.id);
    if (!Number.isSafeInteger(id) || id < 1 || !hasTable('market_listings')) throw new HttpError(404, 'Vente introuvable');
    // The items go back to the seller.
    const listing = ctx.tx(() => {
      const row = ctx.db.prepare('SELECT * FROM market_listings WHERE id = ?').get(id);
      if (!row) return null;
      ctx.db.prepare('DELETE FROM market_listings WHERE id = ?').run(id);
      ctx.inventory.change(row.seller_id, { [row.type]: row.count });
      return row;
    });
    if (!listing) throw new HttpError(404, 'Vente introuvable');
    ctx.inventory.send(listing.seller_id);
    if (ctx.market && typeof ctx.market.changed === 'function') ctx.market.changed();
    adminLog(admin, `withdrew listing ${id} (${listing.count} ${listing.type})`);
    return { success: true };
  }, ADMIN);

  // --- world ---
  app.route('POST', '/admin/mass-message', ({ body, user: admin }) => {
    const input = v.check(v.object({
      message: v.string({ min: 1, max: 500 }),
      type: v.optional(v.oneOf(['normal', 'announcement', 'warning']), 'normal'),
    }), body, 'body');
    ctx.notices.announce(input.message, input.type);
    adminLog(admin, `message to all (${input.type})`);
    return { success: true };
  }, ADMIN);

  function setTime(value) {
    const text = v.check(v.string({ min: 1, max: 10, trim: true }), value, 'value');
    const hour = ctx.clock.parseHour(text);
    if (hour === null || (!NAMED_TIMES.includes(text.toLowerCase()) && !/^\d{1,2}(:\d{2})?$/.test(text))) {
      throw new HttpError(400, 'Heure invalide : 0-23 ou HH:MM');
    }
    ctx.clock.setHour(hour);
    return worldTime();
  }

  app.route('POST', '/admin/world', ({ body, user: admin }) => {
    if (!v.isPlainObject(body)) throw new v.ValidationError('body must be an object');
    const action = v.check(v.oneOf(['time', 'respawn-quackleas', 'clear-drops']), body.action, 'action');
    if (action === 'time') {
      const shown = setTime(body.value);
      adminLog(admin, `world time set to ${shown}`);
      return { success: true, worldTime: shown };
    }
    if (action === 'respawn-quackleas') {
      const respawned = ctx.creatures ? ctx.creatures.respawnAll() : 0;
      adminLog(admin, `${respawned} creatures respawned`);
      return { success: true, respawned };
    }
    let removed = 0;
    for (const drop of ctx.drops.all()) if (ctx.drops.removeDrop(drop.id)) removed += 1;
    adminLog(admin, `${removed} ground drops removed`);
    return { success: true, removed };
  }, ADMIN);

  app.route('GET', '/admin/maintenance', () => ctx.notices.maintenance(), ADMIN);
  app.route('POST', '/admin/maintenance', ({ body, user: admin }) => {
    const input = v.check(v.object({ enabled: v.boolean(), message: v.optional(v.string({ max: 5000 }), '') }), body, 'body');
    const kicked = ctx.notices.setMaintenance(input);
    adminLog(admin, `maintenance ${input.enabled ? 'on' : 'off'}${kicked ? ` (${kicked} disconnected)` : ''}`);
    return { success: true };
  }, ADMIN);

  app.route('POST', '/admin/regenerate-resources', ({ user: admin }) => {
    const count = ctx.resources && typeof ctx.resources.regenerate === 'function' ? ctx.resources.regenerate() : 0;
    adminLog(admin, `${count} resource nodes regenerated`);
    return { success: true, regenerated: count };
  }, ADMIN);

  app.route('POST', '/admin/clear-cache', ({ user: admin }) => {
    // The server's only caches are SQLite's: its page cache and the WAL.
    ctx.db.pragma('shrink_memory');
    if (ctx.config.dataPath !== ':memory:') ctx.db.pragma('wal_checkpoint(TRUNCATE)');
    adminLog(admin, 'cache cleared');
    return { success: true };
  }, ADMIN);

  let restartTimer = null;
  app.route('POST', '/admin/restart', ({ user: admin }) => {
    if (restartTimer) return { success: true };
    adminLog(admin, `restart in ${RESTART_DELAY_MS / 1000} s`);
    if (ctx.config.testHooks || typeof ctx.config.requestRestart !== 'function') {
      ctx.log.info('restart not carried out: no supervisor for this server');
      return { success: true };
    }
    ctx.notices.announce('Le serveur redémarre dans 10 secondes.', 'warning');
    restartTimer = setTimeout(() => ctx.config.requestRestart(RESTART_EXIT_CODE), RESTART_DELAY_MS);
    return { success: true };
  }, ADMIN);
  ctx.onClose(() => clearTimeout(restartTimer));

  // --- log and console ---
  app.route('GET', '/admin/logs', ({ query }) => {
    const raw = query.get('after');
    let after = raw === null || raw === '' ? 0 : Number(raw);
    if (!Number.isSafeInteger(after) || after < 0) after = 0;
    const last = ctx.log.last();
    // A cursor past the newest line comes from before a restart: start over.
    if (after > last) after = 0;
    const logs = ctx.log.since(after).slice(-MAX_LOG_LINES).map(({ id, t, level, message }) => ({ id, t, level, message }));
    return { logs, last };
  }, ADMIN);

  app.route('POST', '/admin/console', async ({ body, user: admin }) => {
    const { command } = v.check(v.object({ command: v.string({ min: 1, max: MAX_CONSOLE_CHARS, trim: true }) }), body, 'body');
    if (command === '') throw new v.ValidationError('command is required');
    adminLog(admin, `console: ${command.startsWith('/') ? command.split(/\s+/, 1)[0] : 'message to all'}`);
    if (!command.startsWith('/')) {
      ctx.notices.announce(command, 'normal');
      return { success: true, output: 'Message envoyé à tous les joueurs.' };
    }
    const lines = [];
    let answered = true;
    const reply = (text) => {
      if (answered) lines.push(text);
      else ctx.log.info(`[ADMIN] console answer: ${text}`);
    };
    ctx.commands.run({ userId: admin.id, username: admin.username, role: 'admin', session: null }, command, reply);
    // Commands that finish later (a backup) answer within a short while.
    if (/^\/backupon\b/i.test(command) && ctx.backups.stats().running) {
      await Promise.race([
        ctx.backups.create({ by: admin.username }).catch(() => {}),
        new Promise((resolve) => { setTimeout(resolve, 5000).unref(); }),
      ]);
      await new Promise((resolve) => setImmediate(resolve));
    }
    answered = false;
    return { success: true, output: lines.join('\n') };
  }, ADMIN);

  // --- backups ---
  const backupOf = (id) => {
    v.check(v.string({ min: 1, max: 100 }), id, 'backupId');
    // Only ids of the server's own list reach the file system.
    const backup = ctx.backups.list().find((b) => b.id === id);
    if (!backup) throw new HttpError(404, 'Sauvegarde introuvable');
    return backup;
  };

  app.route('GET', '/admin/backups', () => ctx.backups.list(), ADMIN);

  app.route('POST', '/admin/backup/create', async ({ user: admin }) => {
    if (!ctx.backups.stats().available) throw new HttpError(409, 'Sauvegardes indisponibles : le monde est en mémoire');
    const backup = await ctx.backups.create({ by: admin.username });
    adminLog(admin, `backup ${backup.id} created`);
    return { success: true, backup };
  }, ADMIN);

  app.route('DELETE', '/admin/backup/delete', ({ body, user: admin }) => {
    const input = v.check(v.object({ backupId: v.string({ max: 100 }) }), body, 'body');
    const backup = backupOf(input.backupId);
    ctx.backups.remove(backup.id);
    adminLog(admin, `backup ${backup.id} deleted`);
    return { success: true };
  }, ADMIN);

  app.route('POST', '/admin/backup/restore', ({ body, user: admin }) => {
    const input = v.check(v.object({ backupId: v.string({ max: 100 }) }), body, 'body');
    const backup = backupOf(input.backupId);
    restore(path.join(ctx.backups.folder, `${backup.id}.db`));
    adminLog(admin, `backup ${backup.id} restored`);
    return { success: true };
  }, ADMIN);

  // Replaces the live world by a backup's, in one transaction: the copy is
  // first brought to the current schema, then every table is emptied and
  // refilled from it. Session tokens are kept for the accounts that exist in
  // both, so nobody is logged out by a restore; players in game are asked to
  // reconnect and get the restored world's state.
  function restore(file) {
    const work = path.join(ctx.backups.folder, `.restore-${process.pid}.db`);
    fs.copyFileSync(file, work);
    try {
      openDatabase(work).close();
      for (const session of [...ctx.players.values()]) {
        session.socket.emit('kicked', { message: 'Le monde a été restauré depuis une sauvegarde : reconnecte-toi.' });
        session.socket.disconnect();
      }
      const db = ctx.db;
      const tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'").all().map((r) => r.name);
      const sessions = db.prepare('SELECT s.*, u.username FROM sessions s JOIN users u ON u.id = s.user_id').all();
      db.pragma('foreign_keys = OFF');
      db.prepare('ATTACH DATABASE ? AS restored').run(work);
      try {
        ctx.tx(() => {
          for (const table of tables) {
            const columns = db.pragma(`table_info("${table}")`).map((c) => `"${c.name}"`).join(', ');
            db.exec(`DELETE FROM main."${table}"`);
            if (table !== 'sessions') db.exec(`INSERT INTO main."${table}" (${columns}) SELECT ${columns} FROM restored."${table}"`);
          }
          if (hasTable('sqlite_sequence')) {
            db.exec('DELETE FROM main.sqlite_sequence');
            db.exec('INSERT INTO main.sqlite_sequence SELECT * FROM restored.sqlite_sequence');
          }
          const byName = db.prepare('SELECT id FROM users WHERE username = ?');
          const keep = db.prepare('INSERT INTO sessions (token_hash, user_id, created_at, last_seen) VALUES (?, ?, ?, ?)');
          for (const s of sessions) {
            const user = byName.get(s.username);
            if (user) keep.run(s.token_hash, user.id, s.created_at, s.last_seen);
          }
          if (db.pragma('foreign_key_check').length > 0) throw new Error('the backup does not hold together');
        });
      } finally {
        db.exec('DETACH DATABASE restored');
        db.pragma('foreign_keys = ON');
      }
    } finally {
      fs.rmSync(work, { force: true });
      fs.rmSync(`${work}-wal`, { force: true });
      fs.rmSync(`${work}-shm`, { force: true });
    }
    // What modules keep in memory follows the restored world.
    if (ctx.resources && typeof ctx.resources.reload === 'function') ctx.resources.reload();
    const stored = q.state.get('maintenance');
    try {
      const m = stored ? JSON.parse(stored.value) : null;
      ctx.notices.setMaintenance(m && typeof m.enabled === 'boolean' ? { enabled: m.enabled, message: String(m.message || '') } : { enabled: false });
    } catch {
      ctx.notices.setMaintenance({ enabled: false });
    }
  }
}

module.exports = { register, RESTART_EXIT_CODE, RESTART_DELAY_MS };
