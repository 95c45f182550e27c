'use strict';
// Connected players: `authenticate` binds a socket to an account, `ping` is
// acknowledged, `update_position` is tracked, and every player receives
// `all_players_positions` several times a second. Pushes `role_update`.

const v = require('./validate');
const world = require('./rules/world');

const authenticateSchema = v.object({ token: v.string({ min: 1, max: 200 }) });
const positionSchema = v.object({ x: v.number(), y: v.number() });

const clamp = (n) => Math.max(-world.WORLD_BOUND, Math.min(world.WORLD_BOUND, n));

function register(app, io, ctx) {
  const savePosition = ctx.db.prepare('UPDATE users SET x = ?, y = ? WHERE id = ?');

  function refuse(socket, message, extra = {}) {
    socket.emit('auth_error', { message, ...extra });
    // A namespace disconnect is sent after the messages above, and tells the
    // client library not to reconnect on its own.
    socket.disconnect();
  }

  ctx.onSocket('authenticate', (session, payload, ack, socket) => {
    if (session) return; // already bound; the first account stays
    let token;
    try {
      ({ token } = v.check(authenticateSchema, payload));
    } catch (err) {
      refuse(socket, 'Invalid or expired session');
      return;
    }
    const user = ctx.accounts.userFromToken(token);
    if (!user) {
      refuse(socket, 'Invalid or expired session');
      return;
    }
    if (user.banned) {
      const ban = ctx.accounts.banDetails(user);
      socket.emit('chat_message', ctx.accounts.banNotice(ban.reason));
      refuse(socket, 'This account is banned', { banned: true, ban });
      return;
    }
    const closed = ctx.admissionRefusal(user);
    if (closed) {
      socket.emit(closed.event, closed.payload);
      socket.disconnect();
      return;
    }
    const bound = {
      id: socket.id,
      socket,
      userId: user.id,
      username: user.username,
      role: user.role,
      skin: user.skin,
      // Until the client reports, the player stands where it was last seen.
      position: user.x === null ? { ...world.SPAWN } : { x: user.x, y: user.y },
      positionDirty: false,
      equippedTool: null,
      connectedAt: ctx.now(),
    };
    ctx.log.info(`${user.username} joined (${socket.id})`);
    ctx.bind(bound);
    socket.emit('all_players_positions', positionsList());
  }, { auth: false });

  // Acknowledged on any socket: the client measures its latency with it.
  ctx.onSocket('ping', (session, payload, ack) => {
    if (ack) ack();
  }, { auth: false });

  ctx.onSocket('update_position', (session, payload) => {
    const { x, y } = v.check(positionSchema, payload);
    session.position = { x: clamp(x), y: clamp(y) };
    session.positionDirty = true;
  });

  ctx.onAuthenticated((session) => {
    session.socket.emit('role_update', { role: session.role });
  });

  function positionsList() {
    const list = [];
    for (const s of ctx.players.values()) {
      list.push({
        id: s.id,
        position: { x: s.position.x, y: s.position.y },
        username: s.username,
        isAdmin: s.role === 'admin',
        gender: s.skin || 'male',
      });
    }
    return list;
  }

  function persist(session) {
    savePosition.run(session.position.x, session.position.y, session.userId);
    session.positionDirty = false;
  }

  function flushPositions() {
    const dirty = [...ctx.players.values()].filter((s) => s.positionDirty);
    if (dirty.length) ctx.tx(() => dirty.forEach(persist));
  }

  ctx.presence = { positionsList };
  ctx.every(ctx.config.positionsIntervalMs, () => {
    if (ctx.players.size > 0) ctx.emitToPlayers('all_players_positions', positionsList());
  });
  ctx.every(world.POSITION_FLUSH_MS, flushPositions);
  ctx.onDisconnect((session) => {
    if (session.positionDirty) ctx.tx(() => persist(session));
    ctx.log.info(`${session.username} left (${session.id})`);
  });
  ctx.onClose(flushPositions);
}

module.exports = { register };
