'use strict';
// Resource nodes: stone, wood, iron and mech on the 5-unit grid.
//
// Where nodes stand comes from the seeded generator (rules/resources.js)
// and the world's seed, kept in world_state; the table resource_nodes
// holds only what differs from it: broken nodes until they come back
// (`gone_until`), and nodes placed in creative mode (`placed`). The table
// is mirrored in memory, because clients ask about up to 800 points a
// second each.
//
// Messages: `check_<kind>_spawn` {x, y} is answered with `<kind>_spawned`
// {x, y} where a node stands; `destroy_<kind>` {x, y} gives the material
// and sends `<kind>_removed` to everybody; `place_collectible`
// {type, x, y} places a node for a player allowed to. After `authenticate`
// the nodes around the player go out as `initial_<kind>s` [[key, true]].
//
// Service (ctx.resources): seed, nodeAt(x, y), setNode(kind, x, y, present).

const crypto = require('node:crypto');
const v = require('./validate');
const world = require('./rules/world');
const {
  NODE_KINDS, NODE_KIND_NAMES, COLLECT_ACTIONS, RESPAWN_MS, COLLECTIBLE_KINDS,
  generatedKind, isGridPoint, snapToGrid, nodeKey,
} = require('./rules/resources');

const pointSchema = v.object({ x: v.number(), y: v.number() });
const collectibleSchema = v.object({ type: v.oneOf(Object.keys(COLLECTIBLE_KINDS)), x: v.number(), y: v.number() });
// The block of grid points around the player that the client checks:
// from floor(position / 5) * 5 - 25, 10 points on each axis.
const INITIAL_HALF = 25;
const CLEANUP_MS = 60 * 1000;
// "Gone" for good: how tests and admins take a node out of the world.
const NEVER = Number.MAX_SAFE_INTEGER;

const within = (position, x, y, reach) => Math.abs(position.x - x) <= reach && Math.abs(position.y - y) <= reach;

function register(app, io, ctx) {
  const q = {
    getState: ctx.db.prepare('SELECT value FROM world_state WHERE key = ?'),
    setState: ctx.db.prepare('INSERT INTO world_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO NOTHING'),
    all: ctx.db.prepare('SELECT kind, x, y, placed, gone_until AS goneUntil FROM resource_nodes'),
    upsert: ctx.db.prepare(`INSERT INTO resource_nodes (kind, x, y, placed, gone_until) VALUES (?, ?, ?, ?, ?)
                            ON CONFLICT(kind, x, y) DO UPDATE SET placed = excluded.placed, gone_until = excluded.gone_until`),
    remove: ctx.db.prepare('DELETE FROM resource_nodes WHERE kind = ? AND x = ? AND y = ?'),
  };

  // The world's seed: drawn once, then kept with the world.
  const seed = ctx.tx(() => {
    q.setState.run('resource_seed', String(crypto.randomInt(0, 2 ** 32)));
    return Number(q.getState.get('resource_seed').value) >>> 0;
  });

  // kind|x|y -> { placed, goneUntil } for the rows of resource_nodes.
  const changed = new Map();
  const rowKey = (kind, x, y) => `${kind}|${x}|${y}`;
  for (const row of q.all.all()) {
    changed.set(rowKey(row.kind, row.x, row.y), { placed: Boolean(row.placed), goneUntil: row.goneUntil });
  }

  function isWaiting(row, now) {
    return row !== undefined && row.goneUntil !== null && now < row.goneUntil;
  }

  function exists(kind, x, y, now = ctx.now()) {
    const row = changed.get(rowKey(kind, x, y));
    if (isWaiting(row, now)) return false;
    if (row && row.placed) return true;
    return generatedKind(seed, x, y) === kind;
  }

  function nodeAt(x, y) {
    return NODE_KIND_NAMES.find((kind) => exists(kind, x, y)) || null;
  }

  // Writes a row inside the caller's transaction; returns the change to
  // mirror once that transaction has committed.
  function writeRow(kind, x, y, placed, goneUntil) {
    q.upsert.run(kind, x, y, placed ? 1 : 0, goneUntil);
    return () => changed.set(rowKey(kind, x, y), { placed, goneUntil });
  }

  function emitNear(x, y, event, payload) {
    for (const session of ctx.players.values()) {
      if (within(session.position, x, y, world.SPAWN_CHECK_REACH)) session.socket.emit(event, payload);
    }
  }

  // Puts a node of `kind` at (x, y) for good, or takes it out for good.
  function setNode(kind, x, y, present) {
    if (!NODE_KINDS[kind] || !isGridPoint(x, y)) throw new v.ValidationError('not a node kind and grid point');
    const mirror = ctx.tx(() => writeRow(kind, x, y, present, present ? null : NEVER));
    mirror();
    if (present) emitNear(x, y, `${kind}_spawned`, { x, y });
    else ctx.emitToPlayers(`${kind}_removed`, { x, y });
  }

  // Re-reads the stored nodes (after a backup replaced the world).
  function reload() {
    changed.clear();
    for (const row of q.all.all()) {
      changed.set(rowKey(row.kind, row.x, row.y), { placed: Boolean(row.placed), goneUntil: row.goneUntil });
    }
  }

  // Brings back at once every broken node that would come back by itself
  // (not those taken out for good); returns how many.
  function regenerate() {
    const now = ctx.now();
    const back = [];
    for (const [key, row] of changed) {
      if (isWaiting(row, now) && row.goneUntil !== NEVER) back.push(key.split('|'));
    }
    ctx.tx(() => {
      for (const [kind, x, y] of back) {
        if (changed.get(rowKey(kind, x, y)).placed) q.upsert.run(kind, Number(x), Number(y), 1, null);
        else q.remove.run(kind, Number(x), Number(y));
      }
    });
    for (const [kind, x, y] of back) {
      const row = changed.get(rowKey(kind, x, y));
      if (row.placed) changed.set(rowKey(kind, x, y), { placed: true, goneUntil: null });
      else changed.delete(rowKey(kind, x, y));
      emitNear(Number(x), Number(y), `${kind}_spawned`, { x: Number(x), y: Number(y) });
    }
    return back.length;
  }

  ctx.resources = { seed, nodeAt, exists, setNode, reload, regenerate };

  ctx.onAuthenticated((session) => {
    const px = Math.floor(session.position.x / world.RESOURCE_GRID) * world.RESOURCE_GRID;
    const py = Math.floor(session.position.y / world.RESOURCE_GRID) * world.RESOURCE_GRID;
    const lists = Object.fromEntries(NODE_KIND_NAMES.map((kind) => [kind, []]));
    const now = ctx.now();
    for (let x = px - INITIAL_HALF; x < px + INITIAL_HALF; x += world.RESOURCE_GRID) {
      for (let y = py - INITIAL_HALF; y < py + INITIAL_HALF; y += world.RESOURCE_GRID) {
        for (const kind of NODE_KIND_NAMES) {
          if (exists(kind, x + 0, y + 0, now)) lists[kind].push([nodeKey(x + 0, y + 0), true]);
        }
      }
    }
    for (const kind of NODE_KIND_NAMES) session.socket.emit(`initial_${kind}s`, lists[kind]);
  });

  for (const kind of NODE_KIND_NAMES) {
    ctx.onSocket(`check_${kind}_spawn`, (session, payload) => {
      const { x, y } = v.check(pointSchema, payload);
      if (!isGridPoint(x, y) || !within(session.position, x, y, world.SPAWN_CHECK_REACH)) return;
      if (exists(kind, x, y)) session.socket.emit(`${kind}_spawned`, { x: x + 0, y: y + 0 });
    });

    ctx.onSocket(`destroy_${kind}`, (session, payload) => destroyNode(session, kind, payload));
  }

  function destroyNode(session, kind, payload) {
    const { x: rawX, y: rawY } = v.check(pointSchema, payload);
    if (!isGridPoint(rawX, rawY)) return;
    const x = rawX + 0;
    const y = rawY + 0;
    if (!within(session.position, x, y, world.INTERACT_REACH)) return;
    const rule = NODE_KINDS[kind];
    const now = ctx.now();
    const result = ctx.tx(() => {
      if (!exists(kind, x, y, now)) return null;
      const row = changed.get(rowKey(kind, x, y));
      const mirror = writeRow(kind, x, y, Boolean(row && row.placed), now + RESPAWN_MS);
      const gains = { ...rule.yield };
      if (rule.tool && session.equippedTool === rule.tool) {
        const wear = ctx.inventory.wearTool(session.userId, rule.tool);
        if (wear.used && rule.bonus && ctx.random() < rule.bonus.chance) {
          gains[rule.bonus.item] = (gains[rule.bonus.item] || 0) + rule.bonus.count;
        }
      }
      ctx.inventory.change(session.userId, gains);
      return { mirror, gains };
    });
    if (!result) {
      // Already broken (or never there): the client may still show it.
      session.socket.emit(`${kind}_removed`, { x, y });
      return;
    }
    result.mirror();
    ctx.emitToPlayers(`${kind}_removed`, { x, y });
    ctx.inventory.send(session.userId);
    for (const [item, count] of Object.entries(result.gains)) {
      if (COLLECT_ACTIONS[item]) ctx.recordAction(session.userId, COLLECT_ACTIONS[item], count);
    }
  }

  ctx.onSocket('place_collectible', (session, payload) => {
    const { type, x: rawX, y: rawY } = v.check(collectibleSchema, payload);
    if (!ctx.world.creativeMode(session.userId).canPlaceCollectibles) return;
    const kind = COLLECTIBLE_KINDS[type];
    // Nodes stand on the 5-unit grid only: a point between is taken to the
    // nearest one.
    const x = snapToGrid(rawX);
    const y = snapToGrid(rawY);
    if (!isGridPoint(x, y) || !within(session.position, x, y, world.BUILD_REACH)) return;
    const now = ctx.now();
    // One node per point, and none where one is about to come back.
    const comingBack = (row) => isWaiting(row, now) && row.goneUntil !== NEVER;
    const taken = NODE_KIND_NAMES.some((k) => exists(k, x, y, now) || comingBack(changed.get(rowKey(k, x, y))));
    if (taken) return;
    const mirror = ctx.tx(() => writeRow(kind, x, y, true, null));
    mirror();
    emitNear(x, y, `${kind}_spawned`, { x, y });
  });

  // Forgets the rows that no longer differ from the generated world.
  ctx.every(CLEANUP_MS, () => {
    const now = ctx.now();
    const back = [];
    for (const [key, row] of changed) {
      if (row.goneUntil !== null && row.goneUntil <= now) back.push([key, row]);
    }
    if (back.length === 0) return;
    ctx.tx(() => {
      for (const [key, row] of back) {
        const [kind, x, y] = key.split('|');
        if (row.placed) q.upsert.run(kind, Number(x), Number(y), 1, null);
        else q.remove.run(kind, Number(x), Number(y));
      }
    });
    for (const [key, row] of back) {
      if (row.placed) changed.set(key, { placed: true, goneUntil: null });
      else changed.delete(key);
    }
  });
}

module.exports = { register };
