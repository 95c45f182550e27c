'use strict';
// Experience and levels: `xp_update` after authenticate and on `get_xp`,
// the leaderboard (GET /api/leaderboard), and the points of the game actions
// recorded with ctx.recordAction.
// Clients may still report their own points with `update_xp`; the server is
// the judge of experience, so that report changes nothing: a client whose
// figures differ from the server's gets the server's back.

const v = require('./validate');
const { reply, errorBody } = require('./http');
const { XP_PER_ACTION, addXp } = require('./rules/progression');

const LEADERBOARD_SIZE = 10;

function register(app, io, ctx) {
  const q = {
    get: ctx.db.prepare('SELECT level, xp FROM users WHERE id = ?'),
    set: ctx.db.prepare('UPDATE users SET level = ?, xp = ? WHERE id = ?'),
    top: ctx.db.prepare(`SELECT username, level, xp FROM users WHERE banned = 0
                         ORDER BY level DESC, xp DESC, id ASC LIMIT ${LEADERBOARD_SIZE}`),
  };

  function current(userId) {
    const row = q.get.get(userId);
    return row ? { xp: row.xp, level: row.level } : { xp: 0, level: 1 };
  }

  // Gives the points of `amount` actions of `type` and tells the player.
  function grant(userId, type, amount = 1) {
    const each = XP_PER_ACTION[type] || 0;
    if (each <= 0 || !Number.isSafeInteger(amount) || amount <= 0) return current(userId);
    const next = ctx.tx(() => {
      const after = addXp(current(userId), each * amount);
      q.set.run(after.level, after.xp, userId);
      return after;
    });
    ctx.emitToUser(userId, 'xp_update', { xp: next.xp, level: next.level });
    return next;
  }

  ctx.experience = { current, grant };
  ctx.onAction((userId, type, amount) => { if (XP_PER_ACTION[type]) grant(userId, type, amount); });

  ctx.onAuthenticated((session) => {
    session.socket.emit('xp_update', current(session.userId));
  });

  ctx.onSocket('update_xp', (session, payload) => {
    const truth = current(session.userId);
    const claimed = v.isPlainObject(payload) ? payload : {};
    if (claimed.xp !== truth.xp || claimed.level !== truth.level) session.socket.emit('xp_update', truth);
  });

  ctx.onSocket('get_xp', (session) => {
    session.socket.emit('xp_update', current(session.userId));
  });

  app.route('GET', '/api/leaderboard', () => q.top.all());

  // Tests only: an action as if the player had done it.
  if (ctx.config.testHooks) {
    const actionSchema = v.object({
      username: v.string({ max: 100 }),
      type: v.string({ max: 60 }),
      amount: v.optional(v.integer({ min: 1, max: 1_000_000 }), 1),
    });
    app.route('POST', '/test/action', ({ body }) => {
      const { username, type, amount } = v.check(actionSchema, body, 'body');
      const user = ctx.accounts.findByName(username);
      if (!user) return reply(404, errorBody('No such user'));
      ctx.recordAction(user.id, type, amount);
      return current(user.id);
    });
  }
}

module.exports = { register };
