'use strict';
// Connected players: `authenticate` binds a socket to an account, `ping` is
// acknowledged, `update_position` is tracked (held to the walking speed),
// and every player receives `all_players_positions` several times a second.
// Pushes `role_update`. Service: ctx.presence (positionsList, teleport, stats).

const v = require('./validate');
const world = require('./rules/world');

const authenticateSchema = v.object({ token: v.string({ min: 1, max: 200 }) });
const positionSchema = v.object({ x: v.number(), y: v.number() });

const clamp = (n) => Math.max(-world.WORLD_BOUND, Math.min(world.WORLD_BOUND, n));
const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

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
      movement: { budget: world.MOVE_BURST, at: ctx.now(), reported: false, teleport: null },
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
    const claimed = { x: clamp(x), y: clamp(y) };
    const moved = judgeMove(session, claimed);
    if (!moved) return;
    session.position = moved;
    session.positionDirty = true;
  });

  // Where a reported position leaves the player: the claim itself while the
  // walking allowance covers it; otherwise as far towards it as the allowance
  // goes, and the client is sent back there once it is far off. Returns null
  // for reports to ignore.
  function judgeMove(session, claimed) {
    const movement = session.movement;
    const now = ctx.now();
    const elapsedS = Math.max(0, now - movement.at) / 1000;
    movement.at = now;
    movement.budget = Math.min(world.MOVE_BURST, movement.budget + elapsedS * world.MOVE_ALLOWANCE_PER_S);

    const jump = movement.teleport;
    if (jump) {
      if (distance(claimed, jump) <= world.MOVE_BURST) {
        movement.teleport = null;
      } else if (now < jump.until) {
        return null; // sent before the client jumped
      } else {
        movement.teleport = null;
      }
    }
    // The page starts every game at the spawn point; a reconnection reports
    // from where the player was.
    if (!movement.reported) {
      movement.reported = true;
      if (distance(claimed, world.SPAWN) <= world.MOVE_BURST) {
        movement.budget = world.MOVE_BURST;
        return claimed;
      }
    }
    const from = session.position;
    const gap = distance(from, claimed);
    if (gap <= movement.budget) {
      movement.budget -= gap;
      return claimed;
    }
    const share = movement.budget / gap;
    const reached = { x: from.x + (claimed.x - from.x) * share, y: from.y + (claimed.y - from.y) * share };
    movement.budget = 0;
    if (distance(reached, claimed) > world.MOVE_BURST) {
      ctx.log.warn(`${session.username}: position refused (${Math.round(gap)} units in one report), sent back`);
      teleport(session, reached);
    }
    return reached;
  }

  ctx.onAuthenticated((session) => {
    session.socket.emit('role_update', { role: session.role });
  });

  // Each session keeps its list entry, updated in place, so a broadcast
  // allocates one array and no per-player objects.
  const broadcast = { ticks: 0, busyNs: 0n };

  function entryOf(session) {
    let entry = session.listEntry;
    if (!entry) {
      entry = { id: session.id, position: { x: 0, y: 0 }, username: session.username, isAdmin: false, gender: 'male' };
      session.listEntry = entry;
    }
    entry.position.x = session.position.x;
    entry.position.y = session.position.y;
    entry.isAdmin = session.role === 'admin';
    entry.gender = session.skin || 'male';
    return entry;
  }

  function positionsList() {
    const list = [];
    for (const s of ctx.players.values()) list.push(entryOf(s));
    return list;
  }

  function broadcastPositions() {
    if (ctx.players.size === 0) return;
    const started = process.hrtime.bigint();
    ctx.emitToPlayers('all_players_positions', positionsList());
    broadcast.ticks += 1;
    broadcast.busyNs += process.hrtime.bigint() - started;
  }

  // Moves a player at once (a command, a rule): the client jumps there and
  // reports the new position.
  function teleport(session, { x, y }) {
    session.position = { x: clamp(x), y: clamp(y) };
    session.positionDirty = true;
    session.movement.teleport = { ...session.position, until: ctx.now() + world.TELEPORT_SETTLE_MS };
    session.movement.reported = true;
    session.movement.budget = world.MOVE_BURST;
    session.socket.emit('teleport', { x: session.position.x, y: session.position.y });
  }

  function persist(session) {
    savePosition.run(session.position.x, session.position.y, session.userId);
    session.positionDirty = false;
  }

  function flushPositions() {
    const dirty = [...ctx.players.values()].filter((s) => s.positionDirty);
    if (dirty.length) ctx.tx(() => dirty.forEach(persist));
  }

  ctx.presence = {
    positionsList,
    teleport,
    stats: () => ({ ticks: broadcast.ticks, busyMs: Number(broadcast.busyNs) / 1e6 }),
  };
  ctx.every(ctx.config.positionsIntervalMs, broadcastPositions);
  ctx.every(world.POSITION_FLUSH_MS, flushPositions);
  ctx.onDisconnect((session) => {
    if (session.positionDirty) ctx.tx(() => persist(session));
    ctx.log.info(`${session.username} left (${session.id})`);
  });
  ctx.onClose(flushPositions);

  // What the periodic broadcasts cost, for the benchmarks.
  if (ctx.config.testHooks) {
    app.route('GET', '/test/stats', () => ({
      positions: ctx.presence.stats(),
      creatures: ctx.creatures ? ctx.creatures.stats() : null,
    }));
  }
}

module.exports = { register };
