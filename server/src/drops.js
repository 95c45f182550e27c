'use strict';
// Ground drops: `drop_item` throws items from the inventory onto the ground
// (at most DROPS.MAX_THROW_DISTANCE from the thrower), `pickup_drop` takes a
// drop back into an inventory. Everybody hears `drop_spawned` and
// `drop_removed`; a new connection gets `initial_drops`. Drops left alone
// vanish after DROPS.LIFETIME_MS.

const v = require('./validate');
const world = require('./rules/world');
const { DROPS, MAX_STACK, isItemKey } = require('./rules/items');

const dropSchema = v.object({
  type: v.string({ max: 40 }),
  count: v.integer({ min: 1, max: MAX_STACK }),
  x: v.number(),
  y: v.number(),
});
const pickupSchema = v.object({ id: v.integer({ min: 1 }) });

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
    insert: ctx.db.prepare('INSERT INTO ground_drops (type, count, x, y, dropped_by, created_at) VALUES (?, ?, ?, ?, ?, ?)'),
    remove: ctx.db.prepare('DELETE FROM ground_drops WHERE id = ?'),
    expired: ctx.db.prepare('SELECT id FROM ground_drops WHERE created_at < ?'),
    count: ctx.db.prepare('SELECT COUNT(*) AS n FROM ground_drops'),
  };

  // Puts items on the ground for a game rule (a creature's loot) and tells
  // everybody. Not for use inside a transaction: the announce would go out
  // before the commit.
  function spawn({ type, count, x, y, droppedBy = null }) {
    if (!isItemKey(type)) throw new v.ValidationError('type is not an item');
    if (!Number.isSafeInteger(count) || count < 1 || count > MAX_STACK) throw new v.ValidationError('count must be a positive integer');
    if (!Number.isFinite(x) || !Number.isFinite(y)) throw new v.ValidationError('x and y must be finite numbers');
    const at = { x: clampToWorld(x), y: clampToWorld(y) };
    const drop = ctx.tx(() => {
      const { lastInsertRowid } = q.insert.run(type, count, at.x, at.y, droppedBy, ctx.now());
      return { id: Number(lastInsertRowid), type, x: at.x, y: at.y, count };
    });
    ctx.emitToPlayers('drop_spawned', drop);
    return drop;
  }

  function removeDrop(id) {
    ctx.tx(() => q.remove.run(id));
    ctx.emitToPlayers('drop_removed', { id });
  }

  ctx.drops = { all: () => q.all.all(), count: () => q.count.get().n, spawn, removeDrop };

  ctx.onAuthenticated((session) => {
    session.socket.emit('initial_drops', q.all.all());
  });

  ctx.onSocket('drop_item', (session, payload) => {
    const { type, count, x, y } = v.check(dropSchema, payload);
    if (!isItemKey(type)) throw new v.ValidationError('type is not an item');
    const at = landingPoint(session.position, { x, y });
    const drop = ctx.tx(() => {
      ctx.inventory.change(session.userId, { [type]: -count });
      const { lastInsertRowid } = q.insert.run(type, count, at.x, at.y, session.userId, ctx.now());
      return { id: Number(lastInsertRowid), type, x: at.x, y: at.y, count };
    });
    ctx.inventory.send(session.userId);
    ctx.emitToPlayers('drop_spawned', drop);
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
    for (const { id } of q.expired.all(ctx.now() - DROPS.LIFETIME_MS)) removeDrop(id);
  });
}

module.exports = { register, landingPoint };
