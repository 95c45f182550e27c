'use strict';
// The world's placed blocks and creative mode. Clients ask for the blocks of
// the loading cells around them with `load_cells` and get `cells_data`.
// Pushes `creative_mode`. Placing and removing blocks by players comes with
// the building rules; `ctx.world.placeBlock` is what they will call.

const v = require('./validate');
const world = require('./rules/world');
const { isBlockType } = require('./rules/blocks');

const CELL_KEY = /^-?\d{1,4}_-?\d{1,4}$/;
const MAX_CELL_INDEX = Math.ceil(world.WORLD_BOUND / world.LOADING_CELL);

const cellKeysSchema = v.arrayOf(
  v.string({ max: 12, pattern: CELL_KEY, patternText: 'is not a cell key' }),
  { max: world.MAX_CELLS_PER_REQUEST },
);

function cellKeyOf(x, y) {
  return `${Math.floor(x / world.LOADING_CELL)}_${Math.floor(y / world.LOADING_CELL)}`;
}

function register(app, io, ctx) {
  const q = {
    insert: ctx.db.prepare('INSERT INTO blocks (type, x, y, cell, placed_by, placed_at) VALUES (?, ?, ?, ?, ?, ?)'),
    at: ctx.db.prepare('SELECT type, x, y, placed_by AS placedBy FROM blocks WHERE x = ? AND y = ?'),
    remove: ctx.db.prepare('DELETE FROM blocks WHERE x = ? AND y = ?'),
    inCell: ctx.db.prepare('SELECT type, x, y, placed_by AS placedBy FROM blocks WHERE cell = ?'),
    creative: ctx.db.prepare('SELECT creative, can_place_collectibles FROM users WHERE id = ?'),
  };

  // Places a block and tells every player; false when the spot is taken.
  function placeBlock({ type, x, y, placedBy = '' }) {
    if (!isBlockType(type)) throw new v.ValidationError('type is not a block type');
    const placed = ctx.tx(() => {
      if (q.at.get(x, y)) return false;
      q.insert.run(type, x, y, cellKeyOf(x, y), placedBy, ctx.now());
      return true;
    });
    if (placed) ctx.emitToPlayers('block_placed', { type, x, y, placedBy });
    return placed;
  }

  // Removes the block at (x, y) and tells every player; false when none.
  function removeBlock(x, y) {
    const block = q.at.get(x, y);
    if (!block) return false;
    ctx.tx(() => q.remove.run(x, y));
    ctx.emitToPlayers('block_removed', { x: block.x, y: block.y, type: block.type });
    return true;
  }

  function creativeMode(userId) {
    const row = q.creative.get(userId);
    return { enabled: Boolean(row && row.creative), canPlaceCollectibles: Boolean(row && row.can_place_collectibles) };
  }

  function sendCreativeMode(userId) {
    ctx.emitToUser(userId, 'creative_mode', creativeMode(userId));
  }

  ctx.world = { placeBlock, removeBlock, blockAt: (x, y) => q.at.get(x, y) || null, cellKeyOf, sendCreativeMode };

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
}

module.exports = { register, cellKeyOf };
