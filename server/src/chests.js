'use strict';
// Chests: a placed chest (block `coffre`) stores up to CHEST.MAX_KINDS
// kinds of item (anything but water) for whoever opens it; only the player
// who placed it may destroy it, and its content then falls around it.
//
// Messages: `chest_open {x, y}` (within CHEST.OPEN_RANGE) answers
// `chest_contents {x, y, items, owner}` or `chest_closed {x, y, reason}`;
// `chest_put` / `chest_take {x, y, type, count}` answer `chest_contents` to
// the player and every viewer, or `chest_error {message}`; `chest_close`.

const v = require('./validate');
const { CHEST, REACH_SLACK } = require('./rules/economy');
const {
  ITEM_KEYS, MAX_STACK, isStorable, isItemKey,
} = require('./rules/items');
const { createWindows, placeKey, distanceTo } = require('./windows');

const pointSchema = v.object({ x: v.number(), y: v.number() });
const moveSchema = v.object({
  x: v.number(), y: v.number(), type: v.string({ max: 40 }), count: v.integer({ min: 1, max: MAX_STACK }),
});

// A chest shows its items in catalogue order.
const CATALOGUE_ORDER = new Map(ITEM_KEYS.map((key, i) => [key, i]));
const byCatalogue = (a, b) => (CATALOGUE_ORDER.get(a.item) ?? Infinity) - (CATALOGUE_ORDER.get(b.item) ?? Infinity);

function register(app, io, ctx) {
  const q = {
    items: ctx.db.prepare('SELECT item, count FROM chest_items WHERE x = ? AND y = ?'),
    one: ctx.db.prepare('SELECT count FROM chest_items WHERE x = ? AND y = ? AND item = ?'),
    kinds: ctx.db.prepare('SELECT COUNT(*) AS n FROM chest_items WHERE x = ? AND y = ?'),
    set: ctx.db.prepare(`INSERT INTO chest_items (x, y, item, count) VALUES (?, ?, ?, ?)
                         ON CONFLICT(x, y, item) DO UPDATE SET count = excluded.count`),
    removeOne: ctx.db.prepare('DELETE FROM chest_items WHERE x = ? AND y = ? AND item = ?'),
    removeAll: ctx.db.prepare('DELETE FROM chest_items WHERE x = ? AND y = ?'),
  };
  const windows = createWindows(ctx, 'openChest');

  function contents(x, y) {
    const block = ctx.world.blockAt(x, y);
    const items = {};
    for (const { item, count } of q.items.all(x, y).sort(byCatalogue)) items[item] = count;
    return { x, y, items, owner: block && block.placedBy ? block.placedBy : null };
  }

  function refusal(session, x, y, range) {
    const block = ctx.world.blockAt(x, y);
    if (!block || block.type !== 'coffre') return "Ce coffre n'existe plus.";
    if (distanceTo(session, x, y) > range) return 'Approche-toi du coffre.';
    return null;
  }

  // Inside a transaction: the chest's new count of `item`.
  function store(x, y, item, count) {
    if (count === 0) q.removeOne.run(x, y, item);
    else q.set.run(x, y, item, count);
  }

  ctx.onAuthenticated((session) => { session.openChest = null; });

  ctx.onSocket('chest_open', (session, payload) => {
    const { x, y } = v.check(pointSchema, payload);
    const refused = refusal(session, x, y, CHEST.OPEN_RANGE);
    if (refused) {
      session.socket.emit('chest_closed', { x, y, reason: refused });
      return;
    }
    windows.open(session, placeKey(x, y));
    session.socket.emit('chest_contents', contents(x, y));
  });

  ctx.onSocket('chest_close', (session) => windows.close(session));

  // Moves `count` of `type` into the chest (`direction` 1) or out of it
  // (-1), in one transaction; a refusal as text, or null.
  function move(session, { x, y, type, count }, direction) {
    const refused = refusal(session, x, y, CHEST.OPEN_RANGE + REACH_SLACK);
    if (refused) return refused;
    if (direction > 0 && !isStorable(type)) return 'Cet objet ne se range pas dans un coffre.';
    if (direction < 0 && !isItemKey(type)) return "Le coffre n'en contient pas autant.";
    return ctx.tx(() => {
      const stored = (q.one.get(x, y, type) || { count: 0 }).count;
      if (direction > 0) {
        if (ctx.inventory.count(session.userId, type) < count) return "Tu n'en as pas autant.";
        if (stored === 0 && q.kinds.get(x, y).n >= CHEST.MAX_KINDS) return `Le coffre est plein : ${CHEST.MAX_KINDS} sortes d'objets au plus.`;
        if (stored + count > MAX_STACK) return 'Le coffre ne peut pas en contenir autant.';
      } else if (stored < count) {
        return "Le coffre n'en contient pas autant.";
      }
      try {
        ctx.inventory.change(session.userId, { [type]: -direction * count });
      } catch (err) {
        if (err instanceof v.ValidationError) return "Ton inventaire ne peut pas en contenir autant.";
        throw err;
      }
      store(x, y, type, stored + direction * count);
      return null;
    });
  }

  for (const [event, direction] of [['chest_put', 1], ['chest_take', -1]]) {
    ctx.onSocket(event, (session, payload) => {
      const input = v.check(moveSchema, payload);
      const refused = move(session, input, direction);
      if (refused) {
        session.socket.emit('chest_error', { message: refused });
        return;
      }
      ctx.inventory.send(session.userId);
      windows.emit(placeKey(input.x, input.y), 'chest_contents', contents(input.x, input.y), session);
    });
  }

  // Inside the removal's transaction. A player other than its owner cannot
  // destroy a chest, even in creative mode (an admin's removal, with no
  // player, can); its content falls around it.
  ctx.world.onBlockRemoved((block, { userId }) => {
    if (block.type !== 'coffre') return [];
    const { x, y } = block;
    if (userId !== null) {
      const remover = ctx.accounts.findById(userId);
      if (!remover || remover.username !== block.placedBy) {
        ctx.emitToUser(userId, 'chest_error', { message: 'Seul le joueur qui a posé ce coffre peut le détruire.' });
        throw new v.ValidationError('only its owner destroys a chest');
      }
    }
    const items = q.items.all(x, y).map(({ item, count }) => ({ type: item, count }));
    q.removeAll.run(x, y);
    process.nextTick(() => {
      const standing = ctx.world.blockAt(x, y);
      if (standing && standing.type === 'coffre') return;
      windows.closeAll(placeKey(x, y), 'chest_closed', { x, y, reason: 'Le coffre a été détruit.' });
    });
    return items;
  });
}

module.exports = { register };
