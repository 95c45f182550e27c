'use strict';
// Accounts: registration, login with opaque session tokens, bans, roles,
// and the bearer authentication used by every player and admin route.
//
// Routes: POST /register, POST /login, GET /check-ban.
// Service: ctx.accounts.

const crypto = require('node:crypto');
const v = require('./validate');
const { HttpError, reply, errorBody } = require('./http');
const { createLimiter, clientAddress } = require('./limits');
const { hashPassword, verifyPassword, decoyHash } = require('./passwords');
// Clients treat chat lines from "System" as server notices (a ban notice
// among them), so nobody may play under that name, a look-alike of it, or
// look like staff.
const { isReservedName } = require('./names');
const { STARTING_INVENTORY } = require('./rules/items');
const economy = require('./rules/economy');

const USERNAME_PATTERN = /^[\p{L}\p{N}_.-]+$/u;
const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const SESSION_LIFETIME_MS = 30 * 24 * 3600 * 1000; // since last use
const SESSION_TOUCH_MS = 3600 * 1000; // last use is written at most hourly
const ROLES = ['admin', 'user'];
// Against password guessing and scripted sign-ups (each new account takes
// its starting gold from the treasury). Login attempts count per address;
// failed ones also per account name, so that guessing from many addresses
// stops too. New accounts count per address and day.
const LIMITS = {
  loginPerAddress: { limit: 30, windowMs: 10 * 60 * 1000 },
  loginFailuresPerName: { limit: 10, windowMs: 15 * 60 * 1000 },
  registerPerAddress: { limit: 20, windowMs: 10 * 60 * 1000 },
  accountsPerAddress: { limit: 10, windowMs: 24 * 3600 * 1000 },
};

const registerSchema = v.object({
  username: v.string({ min: 3, max: 20, pattern: USERNAME_PATTERN, patternText: "may only hold letters, digits, '.', '_' and '-'" }),
  password: v.string({ min: 6, max: 200 }),
  email: v.optional(v.string({ max: 254, pattern: /^$|^[^\s@]+@[^\s@]+\.[^\s@]+$/, patternText: 'is not a valid address' }), ''),
  discordId: v.optional(v.string({ max: 64, trim: true }), ''),
});

const loginSchema = v.object({
  username: v.string({ min: 1, max: 100 }),
  password: v.string({ min: 1, max: 200 }),
});

function hashToken(token) {
  return crypto.createHash('sha256').update(token).digest('hex');
}

function banDetails(user) {
  return { reason: user.ban_reason || '', bannedBy: user.banned_by || '', bannedAt: user.banned_at || '' };
}

// The chat line that ends a banned player's game on the client.
function banNotice(reason) {
  return {
    username: 'System',
    message: `You are banned from this server.${reason ? ` Reason: ${reason}` : ''}`,
    isAdmin: false,
    isSystem: true,
    isReport: false,
  };
}

function register(app, io, ctx) {
  const { db } = ctx;
  const q = {
    byName: db.prepare('SELECT * FROM users WHERE username = ?'),
    byId: db.prepare('SELECT * FROM users WHERE id = ?'),
    insertUser: db.prepare(`INSERT INTO users (username, password_hash, email, discord_id, gold, created_at)
                            VALUES (@username, @passwordHash, @email, @discordId, @gold, @createdAt)`),
    insertItem: db.prepare('INSERT INTO inventory (user_id, item, count) VALUES (?, ?, ?)'),
    insertSession: db.prepare('INSERT INTO sessions (token_hash, user_id, created_at, last_seen) VALUES (?, ?, ?, ?)'),
    sessionUser: db.prepare(`SELECT u.*, s.last_seen AS session_last_seen FROM sessions s
                             JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?`),
    touchSession: db.prepare('UPDATE sessions SET last_seen = ? WHERE token_hash = ?'),
    dropSession: db.prepare('DELETE FROM sessions WHERE token_hash = ?'),
    dropExpired: db.prepare('DELETE FROM sessions WHERE last_seen < ?'),
    lastLogin: db.prepare('UPDATE users SET last_login = ? WHERE id = ?'),
    setRole: db.prepare('UPDATE users SET role = ? WHERE id = ?'),
    ban: db.prepare('UPDATE users SET banned = 1, ban_reason = ?, banned_by = ?, banned_at = ? WHERE id = ?'),
    unban: db.prepare('UPDATE users SET banned = 0, ban_reason = NULL, banned_by = NULL, banned_at = NULL WHERE id = ?'),
    getState: db.prepare('SELECT value FROM world_state WHERE key = ?'),
    setState: db.prepare('INSERT INTO world_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value'),
  };

  const limited = ctx.config.rateLimits !== false;
  const limiters = {};
  for (const [name, rule] of Object.entries(LIMITS)) limiters[name] = createLimiter({ ...rule, now: () => ctx.now() });

  // A 429 answer that says how long to wait, in whole seconds.
  function tooMany(what, waitMs) {
    const seconds = Math.max(1, Math.ceil(waitMs / 1000));
    ctx.log.info(`${what}: refused for ${seconds} s`);
    return reply(429, errorBody(`Too many ${what}; try again in ${seconds} s`, { retryAfter: seconds }),
      { 'Retry-After': String(seconds) });
  }

  // The treasury starts with the whole gold supply.
  ctx.tx(() => {
    if (!q.getState.get('treasury')) q.setState.run('treasury', String(economy.SUPPLY));
  });

  function userFromToken(token) {
    if (typeof token !== 'string' || token.length === 0 || token.length > 200) return null;
    const hash = hashToken(token);
    const row = q.sessionUser.get(hash);
    if (!row) return null;
    const now = ctx.now();
    if (row.session_last_seen < now - SESSION_LIFETIME_MS) {
      q.dropSession.run(hash);
      return null;
    }
    if (row.session_last_seen < now - SESSION_TOUCH_MS) q.touchSession.run(now, hash);
    delete row.session_last_seen;
    return row;
  }

  // Used by the router for routes declared with `auth`.
  function authenticateRequest(req, { auth, allowBanned = false }) {
    const header = req.headers.authorization;
    const m = typeof header === 'string' ? /^Bearer +(\S+)$/i.exec(header.trim()) : null;
    if (!m) throw new HttpError(401, 'Missing bearer token');
    const user = userFromToken(m[1]);
    if (!user) throw new HttpError(401, 'Invalid or expired session');
    if (user.banned && !allowBanned) throw new HttpError(403, 'This account is banned', { banned: true, ban: banDetails(user) });
    if (auth === 'admin' && user.role !== 'admin') throw new HttpError(403, 'Admin only');
    return user;
  }

  // Bans an account and ends its game connections; `by` is the admin's name.
  function ban(userId, { reason = '', by = '' } = {}) {
    ctx.tx(() => q.ban.run(reason, by, new Date(ctx.now()).toISOString(), userId));
    for (const session of ctx.sessionsOfUser(userId)) {
      session.socket.emit('chat_message', banNotice(reason));
      session.socket.disconnect();
    }
  }

  function unban(userId) {
    ctx.tx(() => q.unban.run(userId));
  }

  function setRole(userId, role) {
    if (!ROLES.includes(role)) throw new v.ValidationError(`role must be one of ${ROLES.join(', ')}`);
    ctx.tx(() => q.setRole.run(role, userId));
    for (const session of ctx.sessionsOfUser(userId)) {
      session.role = role;
      session.socket.emit('role_update', { role });
    }
  }

  ctx.accounts = {
    findByName: (name) => q.byName.get(name) || null,
    findById: (id) => q.byId.get(id) || null,
    userFromToken,
    authenticateRequest,
    banDetails,
    banNotice,
    ban,
    unban,
    setRole,
    ROLES,
  };

  ctx.every(3600 * 1000, () => q.dropExpired.run(ctx.now() - SESSION_LIFETIME_MS));

  app.route('POST', '/register', async ({ req, body }) => {
    const address = clientAddress(req.socket.remoteAddress);
    if (limited) {
      const wait = Math.max(limiters.accountsPerAddress.waitFor(address), limiters.registerPerAddress.take(address));
      if (wait > 0) return tooMany('registrations from this address', wait);
    }
    const input = v.check(registerSchema, body, 'body');
    if (input.email && !EMAIL_PATTERN.test(input.email)) throw new v.ValidationError('email is not a valid address');
    if (isReservedName(input.username)) return reply(400, errorBody('This username is reserved'));
    if (q.byName.get(input.username)) return reply(400, errorBody('Username already taken'));
    const passwordHash = await hashPassword(input.password);
    try {
      ctx.tx(() => {
        const treasury = Number(q.getState.get('treasury').value);
        const gold = Math.min(economy.START_GOLD, treasury);
        q.setState.run('treasury', String(treasury - gold));
        const { lastInsertRowid: userId } = q.insertUser.run({
          username: input.username,
          passwordHash,
          email: input.email,
          discordId: input.discordId,
          gold,
          createdAt: new Date(ctx.now()).toISOString(),
        });
        for (const [item, count] of Object.entries(STARTING_INVENTORY)) q.insertItem.run(userId, item, count);
      });
    } catch (err) {
      // Two registrations of one name at once: the second loses here.
      if (err && err.code === 'SQLITE_CONSTRAINT_UNIQUE') return reply(400, errorBody('Username already taken'));
      throw err;
    }
    limiters.accountsPerAddress.record(address);
    ctx.log.info(`account created: ${input.username}`);
    return reply(201, { success: true, message: 'Account created' });
  });

  app.route('POST', '/login', async ({ req, body }) => {
    if (limited) {
      const wait = limiters.loginPerAddress.take(clientAddress(req.socket.remoteAddress));
      if (wait > 0) return tooMany('login attempts from this address', wait);
    }
    // The login page reads any refusal but 401 as an outage: credentials
    // that cannot be valid (missing, empty, too long, not text) are wrong
    // credentials. A body that is no JSON object at all stays a 400.
    if (!v.isPlainObject(body)) v.check(loginSchema, body, 'body');
    let input;
    try {
      input = v.check(loginSchema, body, 'body');
    } catch (err) {
      if (err instanceof v.ValidationError) return reply(401, errorBody('Invalid username or password'));
      throw err;
    }
    const nameKey = input.username.toLowerCase();
    if (limited) {
      const wait = limiters.loginFailuresPerName.waitFor(nameKey);
      if (wait > 0) return tooMany('failed logins for this account', wait);
    }
    const user = q.byName.get(input.username);
    // Names are unique without regard to case, but a login must type the
    // name as registered: the client keeps the typed name as the player's.
    const known = user && user.username === input.username;
    const ok = await verifyPassword(input.password, known ? user.password_hash : await decoyHash());
    if (!known || !ok) {
      limiters.loginFailuresPerName.record(nameKey);
      return reply(401, errorBody('Invalid username or password'));
    }
    if (user.banned) {
      return reply(403, { success: false, banned: true, ban: banDetails(user), message: 'This account is banned', error: 'This account is banned' });
    }
    const token = crypto.randomBytes(32).toString('base64url');
    const now = ctx.now();
    ctx.tx(() => {
      q.insertSession.run(hashToken(token), user.id, now, now);
      q.lastLogin.run(new Date(now).toISOString(), user.id);
    });
    ctx.log.info(`login: ${user.username}`);
    return { success: true, token, username: user.username, role: user.role };
  });

  app.route('GET', '/check-ban', ({ user }) => (
    user.banned ? { banned: true, ban: banDetails(user) } : { banned: false }
  ), { auth: 'player', allowBanned: true });
}

module.exports = { register, hashToken, LIMITS };
