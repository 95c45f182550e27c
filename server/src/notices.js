'use strict';
// Notices from the staff to players: kicks, maintenance and announcements.
// The admin tools drive them through ctx.notices.
//
// - kick(userId, reason): the player's game pages get `kicked` {message?}
//   and are disconnected; every session token of the account is forgotten,
//   so a page cannot come back with it: the player logs in again.
// - setMaintenance({ enabled, message }): while it is on, non-admins are
//   refused at `authenticate` with `maintenance_kick` {message?}, and those
//   online when it starts get the same and are disconnected. It is kept in
//   world_state, so a restart does not end it.
// - announce(message, type): "announcement" and "warning" show a banner
//   (`admin_announcement` {message, type}) and a chat line; "normal" is the
//   chat line alone.

const v = require('./validate');

const MAX_NOTICE_CHARS = 500;
const MAX_REASON_CHARS = 200;
const ANNOUNCE_TYPES = Object.freeze(['normal', 'announcement', 'warning']);
const CHAT_PREFIX = Object.freeze({ normal: '', announcement: '📢 ', warning: '⚠️ ' });

// Control characters become spaces.
function cleanNotice(text, max) {
  return text.replace(/\p{Cc}/gu, ' ').trim().slice(0, max);
}

function register(app, io, ctx) {
  const q = {
    dropSessions: ctx.db.prepare('DELETE FROM sessions WHERE user_id = ?'),
    getState: ctx.db.prepare('SELECT value FROM world_state WHERE key = ?'),
    setState: ctx.db.prepare(`INSERT INTO world_state (key, value) VALUES (?, ?)
                              ON CONFLICT(key) DO UPDATE SET value = excluded.value`),
  };

  function loadMaintenance() {
    const row = q.getState.get('maintenance');
    try {
      const stored = row ? JSON.parse(row.value) : null;
      if (stored && typeof stored.enabled === 'boolean' && typeof stored.message === 'string') return stored;
    } catch {
      ctx.log.warn('stored maintenance state unreadable: maintenance off');
    }
    return { enabled: false, message: '' };
  }
  let maintenance = loadMaintenance();

  const withMessage = (message) => (message ? { message } : {});

  // Returns how many game connections were closed.
  function kick(userId, reason = '') {
    const message = cleanNotice(v.check(v.string({ max: 10 * MAX_REASON_CHARS }), reason, 'reason'), MAX_REASON_CHARS);
    ctx.tx(() => q.dropSessions.run(userId));
    const sessions = ctx.sessionsOfUser(userId);
    for (const session of sessions) {
      session.socket.emit('kicked', withMessage(message));
      session.socket.disconnect();
    }
    ctx.log.info(`user ${userId} kicked${message ? `: ${message}` : ''} (${sessions.length} connections)`);
    return sessions.length;
  }

  // Returns how many game connections were closed.
  function setMaintenance({ enabled, message = '' }) {
    v.check(v.boolean(), enabled, 'enabled');
    const text = cleanNotice(v.check(v.string({ max: 10 * MAX_NOTICE_CHARS }), message, 'message'), MAX_NOTICE_CHARS);
    maintenance = { enabled, message: text };
    ctx.tx(() => q.setState.run('maintenance', JSON.stringify(maintenance)));
    ctx.log.info(`maintenance ${enabled ? 'on' : 'off'}`);
    if (!enabled) return 0;
    const leaving = [...ctx.players.values()].filter((session) => session.role !== 'admin');
    for (const session of leaving) {
      session.socket.emit('maintenance_kick', withMessage(text));
      session.socket.disconnect();
    }
    return leaving.length;
  }

  function announce(message, type = 'announcement') {
    v.check(v.oneOf(ANNOUNCE_TYPES), type, 'type');
    const text = cleanNotice(v.check(v.string({ min: 1, max: 10 * MAX_NOTICE_CHARS }), message, 'message'), MAX_NOTICE_CHARS);
    if (text === '') throw new v.ValidationError('message is required');
    if (type !== 'normal') ctx.emitToPlayers('admin_announcement', { message: text, type });
    const line = CHAT_PREFIX[type] + text;
    if (ctx.chat && typeof ctx.chat.announce === 'function') {
      ctx.chat.announce(line);
    } else {
      ctx.emitToPlayers('chat_message', { username: 'System', message: line, isAdmin: false, isSystem: true, isReport: false });
    }
    ctx.log.info(`announcement (${type}): ${text}`);
  }

  ctx.notices = {
    kick,
    setMaintenance,
    maintenance: () => ({ ...maintenance }),
    announce,
    ANNOUNCE_TYPES,
    MAX_NOTICE_CHARS,
  };

  ctx.onAdmission((user) => (maintenance.enabled && user.role !== 'admin'
    ? { event: 'maintenance_kick', payload: withMessage(maintenance.message) }
    : null));

  // Tests only: the notices as the admin tools will give them.
  if (ctx.config.testHooks) {
    const userOf = (name) => {
      const user = ctx.accounts.findByName(v.check(v.string({ max: 100 }), name, 'username'));
      if (!user) throw new v.ValidationError('username is unknown');
      return user;
    };
    app.route('POST', '/test/kick', ({ body }) => {
      const input = v.check(v.object({ username: v.string({ max: 100 }), reason: v.optional(v.string(), '') }), body, 'body');
      return { kicked: kick(userOf(input.username).id, input.reason) };
    });
    app.route('POST', '/test/maintenance', ({ body }) => {
      const input = v.check(v.object({ enabled: v.boolean(), message: v.optional(v.string(), '') }), body, 'body');
      return { kicked: setMaintenance(input) };
    });
    app.route('POST', '/test/announce', ({ body }) => {
      const input = v.check(v.object({ message: v.string(), type: v.optional(v.string(), 'announcement') }), body, 'body');
      announce(input.message, input.type);
      return { success: true };
    });
  }
}

module.exports = { register };
