'use strict';
// The world's placed blocks and creative mode.
//
// Clients ask for the blocks of the loading cells around them with
// `load_cells` and get `cells_data`. `place_<type>_block` {x, y} places a
// block of the catalogue for its inventory item (free in creative mode);
// `remove_block` {x, y, type} removes one, for its owner or a creative
// player. Everybody hears `block_placed` / `block_removed`; a refused
// placement answers the placer alone with `block_removed` for that point,
// so that its screen drops the block it showed at once. Pushes
// `creative_mode`.
//
// Service (ctx.world): placeBlock, removeBlock, blockAt, cellKeyOf,
// creativeMode, sendCreativeMode, onBlockRemoved(hook).
//
// onBlockRemoved(hook): hook(block, { userId }) runs inside the removal's
// transaction, block = {type, x, y, placedBy}. It may change its own
// tables and return items [{type, count}] that the block held (a chest's
// or an oven's content): they are spilled around the block as ground
// drops that last DROPS.SPILL_LIFETIME_MS, in the same transaction. A hook
// that throws cancels the removal.

const v = require('./validate');
const world = require('./rules/world');
const { BLOCK_TYPES, isBlockType, itemOfBlock } = require('./rules/blocks');
const { DROPS } = require('./rules/items');

const CELL_KEY = /^-?\d{1,4}_-?\d{1,4}$/;
const MAX_CELL_INDEX = Math.ceil(world.WORLD_BOUND / world.LOADING_CELL);
// Spilled drops lie on a small ring around the block, so that each one
// can be clicked.
const SPILL_RING = 1.5;

const cellKeysSchema = v.arrayOf(
  v.string({ max: 12, pattern: CELL_KEY, patternText: 'is not a cell key' }),
  { max: world.MAX_CELLS_PER_REQUEST },
);
const pointSchema = v.object({ x: v.number(), y: v.number() });
const removeSchema = v.object({ x: v.number(), y: v.number(), type: v.oneOf(BLOCK_TYPES) });

function cellKeyOf(x, y) {
  return `${Math.floor(x / world.LOADING_CELL)}_${Math.floor(y / world.LOADING_CELL)}`;
}

// The grid point (x, y) stands for, or null when it is off the grid.
function blockGridPoint(x, y) {
  const gx = x / world.BLOCK_GRID;
  const gy = y / world.BLOCK_GRID;
  if (Math.abs(gx - Math.round(gx)) > 1e-6 || Math.abs(gy - Math.round(gy)) > 1e-6) return null;
  return { x: Math.round(gx) * world.BLOCK_GRID + 0, y: Math.round(gy) * world.BLOCK_GRID + 0 };
}

function inWorld(x, y) {
  return Math.abs(x) <= world.WORLD_BOUND && Math.abs(y) <= world.WORLD_BOUND;
}

function withinReach(position, x, y, reach) {
  return Math.abs(position.x - x) <= reach && Math.abs(position.y - y) <= reach;
}

function inProtectedZone(x, y) {
  return Math.hypot(x - world.SPAWN.x, y - world.SPAWN.y) < world.PROTECTED_RADIUS;
}

function register(app, io, ctx) {
  const q = {
    insert: ctx.db.prepare(`INSERT INTO blocks (type, x, y, cell, placed_by, placed_at, paid)
                            VALUES (?, ?, ?, ?, ?, ?, ?)`),
    at: ctx.db.prepare('SELECT type, x, y, placed_by AS placedBy, paid FROM blocks WHERE x = ? AND y = ?'),
    remove: ctx.db.prepare('DELETE FROM blocks WHERE x = ? AND y = ?'),
    inCell: ctx.db.prepare('SELECT type, x, y, placed_by AS placedBy FROM blocks WHERE cell = ?'),
    creative: ctx.db.prepare('SELECT creative, can_place_collectibles FROM users WHERE id = ?'),
  };
  const removalHooks = [];

  const publicBlock = (row) => ({ type: row.type, x: row.x, y: row.y, placedBy: row.placedBy });

  function creativeMode(userId) {
    const row = q.creative.get(userId);
    return { enabled: Boolean(row && row.creative), canPlaceCollectibles: Boolean(row && row.can_place_collectibles) };
  }

  function sendCreativeMode(userId) {
    ctx.emitToUser(userId, 'creative_mode', creativeMode(userId));
  }

  // Places a block and tells every player; false when the spot is taken.
  // `payer`: the user id that pays the block's item (null: free).
  function placeBlock({ type, x, y, placedBy = '' }, { payer = null } = {}) {
    if (!isBlockType(type)) throw new v.ValidationError('type is not a block type');
    const placed = ctx.tx(() => {
      if (q.at.get(x, y)) return false;
      if (payer !== null) ctx.inventory.change(payer, { [itemOfBlock(type)]: -1 });
      q.insert.run(type, x, y, cellKeyOf(x, y), placedBy, ctx.now(), payer === null ? 0 : 1);
      return true;
    });
    if (placed) ctx.emitToPlayers('block_placed', { type, x, y, placedBy });
    return placed;
  }

  // Inside a transaction: deletes the block, runs the removal hooks and
  // makes the drops of what it held. Returns the drops to announce.
  function deleteBlock(row, userId) {
    q.remove.run(row.x, row.y);
    const block = publicBlock(row);
    const spilled = [];
    for (const hook of removalHooks) {
      const items = hook(block, { userId });
      if (Array.isArray(items)) spilled.push(...items);
    }
    return spilled.filter((item) => item && item.count > 0).map((item, i, all) => {
      const angle = (2 * Math.PI * i) / Math.max(1, all.length);
      return ctx.drops.create({
        type: item.type,
        count: item.count,
        x: row.x + (all.length > 1 ? SPILL_RING * Math.cos(angle) : 0),
        y: row.y + (all.length > 1 ? SPILL_RING * Math.sin(angle) : 0),
        lifetimeMs: DROPS.SPILL_LIFETIME_MS,
      });
    });
  }

  function announceRemoval(row, drops) {
    ctx.emitToPlayers('block_removed', { x: row.x, y: row.y, type: row.type });
    for (const drop of drops) ctx.drops.announce(drop);
  }

  // Removes the block at (x, y), whoever placed it, and tells every
  // player; false when there is none.
  function removeBlock(x, y) {
    const result = ctx.tx(() => {
      const row = q.at.get(x, y);
      return row ? { row, drops: deleteBlock(row, null) } : null;
    });
    if (!result) return false;
    announceRemoval(result.row, result.drops);
    return true;
  }

  ctx.world = {
    placeBlock,
    removeBlock,
    blockAt: (x, y) => {
      const row = q.at.get(x, y);
      return row ? publicBlock(row) : null;
    },
    cellKeyOf,
    creativeMode,
    sendCreativeMode,
    onBlockRemoved(hook) { removalHooks.push(hook); },
  };

  ctx.onAuthenticated((session) => {
    session.socket.emit('creative_mode', creativeMode(session.userId));
  });

  ctx.onSocket('load_cells', (session, payload) => {
    const keys = v.check(cellKeysSchema, payload, 'cells');
    const blocks = [];
    for (const key of new Set(keys)) {
      const [cx, cy] = key.split('_').map(Number);
      if (Math.abs(cx) > MAX_CELL_INDEX || Math.abs(cy) > MAX_CELL_INDEX) continue;
      blocks.push(...q.inCell.all(key));
    }
    session.socket.emit('cells_data', blocks);
  });

  // Why a placement is refused, or null when it may go ahead.
  function placementRefusal(session, type, at, creative) {
    if (!at) return 'off the block grid';
    if (!inWorld(at.x, at.y)) return 'outside the world';
    if (inProtectedZone(at.x, at.y) && session.role !== 'admin') return 'in the protected zone';
    if (!withinReach(session.position, at.x, at.y, world.BUILD_REACH)) return 'out of reach';
    if (!creative && ctx.inventory.count(session.userId, itemOfBlock(type)) < 1) return `no ${itemOfBlock(type)}`;
    return null;
  }

  function placeOwnBlock(session, type, payload) {
    const { x, y } = v.check(pointSchema, payload);
    const at = blockGridPoint(x, y);
    const { enabled: creative } = creativeMode(session.userId);
    const refusal = placementRefusal(session, type, at, creative);
    let placed = false;
    if (!refusal) {
      try {
        placed = placeBlock({ type, x: at.x, y: at.y, placedBy: session.username }, { payer: creative ? null : session.userId });
      } catch (err) {
        if (!(err instanceof v.ValidationError)) throw err;
      }
    }
    if (!placed) {
      ctx.log.debug(`${session.username} cannot place ${type} at ${x}, ${y}: ${refusal || 'the spot is taken'}`);
      const standing = at && q.at.get(at.x, at.y);
      // The same block already there is real: only a block of the placer's
      // own making is taken off its screen.
      if (!(standing && standing.type === type)) session.socket.emit('block_removed', { x, y, type });
      return;
    }
    if (!creative) ctx.inventory.send(session.userId);
    ctx.recordAction(session.userId, 'place_block', 1, { block: type });
  }

  for (const type of BLOCK_TYPES) {
    ctx.onSocket(`place_${type}_block`, (session, payload) => placeOwnBlock(session, type, payload));
  }

  ctx.onSocket('remove_block', (session, payload) => {
    const { x, y, type } = v.check(removeSchema, payload);
    if (!withinReach(session.position, x, y, world.INTERACT_REACH)) return;
    const { enabled: creative } = creativeMode(session.userId);
    const result = ctx.tx(() => {
      const row = q.at.get(x, y);
      if (!row || row.type !== type) return { gone: true };
      if (row.placedBy !== session.username && !creative) return { refused: true };
      const drops = deleteBlock(row, session.userId);
      // A block its owner paid for comes back to the owner's bag.
      const refund = Boolean(row.paid) && row.placedBy === session.username;
      if (refund) ctx.inventory.change(session.userId, { [itemOfBlock(row.type)]: 1 });
      return { row, drops, refund, own: row.placedBy === session.username };
    });
    if (result.gone) {
      // Nothing of that type stands there: the client shows a block that
      // is not (or no longer) in the world.
      session.socket.emit('block_removed', { x, y, type });
      return;
    }
    if (result.refused) return;
    announceRemoval(result.row, result.drops);
    if (result.refund) ctx.inventory.send(session.userId);
    // Counted for the player's own blocks: a creative player clearing
    // somebody else's does not earn it.
    if (result.own) ctx.recordAction(session.userId, 'destroy_block', 1);
  });
}

module.exports = { register, cellKeyOf, blockGridPoint, inProtectedZone };
