'use strict';
// Ground drops: `drop_item` throws items from the inventory onto the ground
// (at most DROPS.MAX_THROW_DISTANCE from the thrower), `pickup_drop` takes a
// drop back into an inventory. Everybody hears `drop_spawned` and
// `drop_removed`; a new connection gets `initial_drops`. Every drop has its
// own end of life: a thrown item lies DROPS.LIFETIME_MS, what a chest or an
// oven spills DROPS.SPILL_LIFETIME_MS.
//
// Service for other modules (ctx.drops):
//   spawn({type, count, x, y, lifetimeMs?, droppedBy?}) -> drop
//       commits a new drop and announces it (not inside a transaction);
//   create(wanted) -> drop, then announce(drop)
//       for a caller that makes drops inside its own transaction and
//       announces them after it has committed;
//   all(), count(), removeDrop(id).

const v = require('./validate');
const world = require('./rules/world');
const { DROPS, MAX_STACK, isDroppable } = require('./rules/items');

const dropSchema = v.object({
  type: v.string({ max: 40 }),
  count: v.integer({ min: 1, max: MAX_STACK }),
  x: v.number(),
  y: v.number(),
});
const pickupSchema = v.object({ id: v.integer({ min: 1 }) });
const spawnSchema = v.object({
  type: v.string({ max: 40 }),
  count: v.integer({ min: 1, max: MAX_STACK }),
  x: v.number(),
  y: v.number(),
  lifetimeMs: v.optional(v.integer({ min: 1, max: DROPS.MAX_LIFETIME_MS }), DROPS.LIFETIME_MS),
  droppedBy: v.optional(v.nullable(v.integer({ min: 1 })), null),
});

const clampToWorld = (n) => Math.max(-world.WORLD_BOUND, Math.min(world.WORLD_BOUND, n));

// The drop point: the aimed point, pulled back onto the circle of radius
// MAX_THROW_DISTANCE around the player when aimed farther.
function landingPoint(from, aim) {
  const dx = aim.x - from.x;
  const dy = aim.y - from.y;
  const d = Math.hypot(dx, dy);
  const k = d > DROPS.MAX_THROW_DISTANCE ? DROPS.MAX_THROW_DISTANCE / d : 1;
  return { x: clampToWorld(from.x + dx * k), y: clampToWorld(from.y + dy * k) };
}

function register(app, io, ctx) {
  const q = {
    all: ctx.db.prepare('SELECT id, type, x, y, count FROM ground_drops ORDER BY id'),
    one: ctx.db.prepare('SELECT id, type, x, y, count FROM ground_drops WHERE id = ?'),
    insert: ctx.db.prepare(`INSERT INTO ground_drops (type, count, x, y, dropped_by, created_at, expires_at)
                            VALUES (?, ?, ?, ?, ?, ?, ?)`),
    remove: ctx.db.prepare('DELETE FROM ground_drops WHERE id = ?'),
    expired: ctx.db.prepare('SELECT id FROM ground_drops WHERE expires_at <= ?'),
    count: ctx.db.prepare('SELECT COUNT(*) AS n FROM ground_drops'),
  };

  // Inserts a drop (inside the caller's transaction, if any) and returns
  // it as clients see it. Throws a ValidationError for a bad request or an
  // item that cannot lie on the ground.
  function create(wanted) {
    const s = v.check(spawnSchema, wanted, 'drop');
    if (!isDroppable(s.type)) throw new v.ValidationError(`${s.type} cannot be dropped`);
    const x = clampToWorld(s.x);
    const y = clampToWorld(s.y);
    const now = ctx.now();
    const { lastInsertRowid } = ctx.tx(() => q.insert.run(s.type, s.count, x, y, s.droppedBy, now, now + s.lifetimeMs));
    return { id: Number(lastInsertRowid), type: s.type, x, y, count: s.count };
  }

  function announce(drop) {
    ctx.emitToPlayers('drop_spawned', drop);
  }

  function spawn(wanted) {
    // Announcing from inside a transaction could tell players about a drop
    // that is then rolled back.
    if (ctx.db.inTransaction) throw new Error('drops.spawn inside a transaction: use create, then announce after it');
    const drop = create(wanted);
    announce(drop);
    return drop;
  }

  function removeDrop(id) {
    const removed = ctx.tx(() => q.remove.run(id)).changes > 0;
    if (removed) ctx.emitToPlayers('drop_removed', { id });
    return removed;
  }

  ctx.drops = {
    all: () => q.all.all(), count: () => q.count.get().n, create, announce, spawn, removeDrop,
  };

  ctx.onAuthenticated((session) => {
    session.socket.emit('initial_drops', q.all.all());
  });

  ctx.onSocket('drop_item', (session, payload) => {
    const { type, count, x, y } = v.check(dropSchema, payload);
    if (!isDroppable(type)) throw new v.ValidationError('type cannot be dropped');
    const at = landingPoint(session.position, { x, y });
    const drop = ctx.tx(() => {
      ctx.inventory.change(session.userId, { [type]: -count });
      return create({ type, count, x: at.x, y: at.y, droppedBy: session.userId });
    });
    ctx.inventory.send(session.userId);
    announce(drop);
  });

  ctx.onSocket('pickup_drop', (session, payload) => {
    const { id } = v.check(pickupSchema, payload);
    const taken = ctx.tx(() => {
      const drop = q.one.get(id);
      if (!drop) return null;
      const { x, y } = session.position;
      if (Math.hypot(drop.x - x, drop.y - y) > DROPS.PICKUP_RANGE) return null;
      ctx.inventory.change(session.userId, { [drop.type]: drop.count });
      q.remove.run(id);
      return drop;
    });
    if (!taken) return;
    ctx.inventory.send(session.userId);
    ctx.emitToPlayers('drop_removed', { id });
  });

  ctx.every(DROPS.SWEEP_MS, () => {
    for (const { id } of q.expired.all(ctx.now())) removeDrop(id);
  });
}

module.exports = { register, landingPoint };
