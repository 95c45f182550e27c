'use strict';
// Test hooks, registered only with --test-hooks: a recorder of the first
// messages of each connection, and routes that read or set an account's
// state directly or place blocks. Never enabled by default.
//
//   GET    /test/connections[?username=NAME]  recorded connections, oldest first
//   DELETE /test/connections                  forget them
//   GET    /test/player/NAME                  stored state and live sessions
//   POST   /test/player/NAME                  set fields (see setSchema)
//   POST   /test/use-tool    {username, tool} one use of a tool's wear
//   POST   /test/block       {type, x, y, placedBy?}
//   DELETE /test/block       {x, y}
//   GET    /test/drops                         ground drops
//   GET    /test/blocks                        every placed block
//   GET    /test/nodes?x=X&y=Y[&reach=R]       resource nodes around a point
//   POST   /test/node   {kind, x, y, present}  put a node there, or take it away, for good
//   POST   /test/clock  {advanceMs}            move the server's clock on, then run its timed work
//   POST   /test/random {values: [0..1)}       the next chance rolls of the game rules
//   GET    /test/economy                       gold (supply, treasury, balances), listings,
//                                              and every item's total wherever it is
//   GET    /test/hostile                       the kinds of hostile payloads
//   POST   /test/hostile {username, events, kinds?, done?}
//                                              sends each event with each hostile payload
//                                              (every kind when absent) to the player's
//                                              connections, then `done` (an event name)

const v = require('./validate');
const { HttpError, reply } = require('./http');
const { SKIN_IDS } = require('./rules/skins');
const { JOB_IDS } = require('./rules/jobs');
const { isItemKey, WEAR_KEYS, MAX_STACK } = require('./rules/items');
const world = require('./rules/world');
const hostile = require('./hostile-payloads');

const MAX_RECORDS = 500;
// Too frequent to be useful in a recording (a client asks about up to
// 800 resource points a second).
const NOT_RECORDED = new Set(['all_players_positions']);
const NOT_RECORDED_IN = new Set(['check_stone_spawn', 'check_wood_spawn', 'check_iron_spawn', 'check_mech_spawn']);

// Events socket.io keeps for itself: emitting them throws.
const RESERVED_EVENTS = ['connect', 'connect_error', 'disconnect', 'disconnecting', 'newListener', 'removeListener'];
const eventName = () => v.string({ min: 1, max: 100, pattern: /^[A-Za-z0-9_:-]+$/ });
const hostileSchema = v.object({
  username: v.string({ max: 100 }),
  events: v.arrayOf(eventName(), { max: 200 }),
  kinds: v.optional(v.arrayOf(v.oneOf(hostile.KIND_NAMES), { max: hostile.KIND_NAMES.length })),
  done: v.optional(eventName()),
});

const coordinate = () => v.number({ min: -world.WORLD_BOUND, max: world.WORLD_BOUND });
const setSchema = v.object({
  role: v.optional(v.oneOf(['admin', 'user'])),
  gold: v.optional(v.integer({ min: 0 })),
  level: v.optional(v.integer({ min: 1, max: 1000 })),
  xp: v.optional(v.integer({ min: 0 })),
  job: v.optional(v.nullable(v.oneOf(JOB_IDS))),
  creative: v.optional(v.boolean()),
  canPlaceCollectibles: v.optional(v.boolean()),
  skin: v.optional(v.nullable(v.oneOf(SKIN_IDS))),
  skinGrant: v.optional(v.nullable(v.oneOf(SKIN_IDS))),
  inventory: v.optional(v.record(v.integer({ min: 0, max: MAX_STACK }))),
  position: v.optional(v.object({ x: coordinate(), y: coordinate() })),
  // Any text, even one registration refuses: how pages show hostile names.
  rename: v.optional(v.string({ min: 1, max: 80 })),
  ban: v.optional(v.nullable(v.object({
    reason: v.optional(v.string({ max: 500 }), ''),
    by: v.optional(v.string({ max: 100 }), 'test'),
  }))),
});

// Recordings are readable by anyone who can reach the test routes: a
// session token in them would be a login.
function withoutToken(payload) {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload) || !('token' in payload)) return payload;
  return { ...payload, token: '<hidden>' };
}

function register(app, io, ctx) {
  const records = [];

  // A clock that tests may move on, and chance rolls they may choose. The
  // clock keeps its advance across restarts of the same world, as time
  // would.
  const OFFSET_KEY = 'test_clock_offset';
  const storedOffset = ctx.db.prepare('SELECT value FROM world_state WHERE key = ?').get(OFFSET_KEY);
  let clockOffset = storedOffset ? Number(storedOffset.value) || 0 : 0;
  const realNow = ctx.now;
  ctx.now = () => realNow() + clockOffset;
  const rolls = [];
  const realRandom = ctx.random;
  ctx.random = () => (rolls.length ? rolls.shift() : realRandom());
  const bySocket = new Map();

  ctx.onConnection((socket) => {
    const record = {
      id: socket.id,
      username: null,
      connectedAt: ctx.now(),
      disconnectedAt: null,
      messages: [],
    };
    let incoming = 0;
    let outgoing = 0;
    const limit = ctx.config.recordLimit;
    const payloadOf = (args) => (args.length && typeof args[0] !== 'function' ? withoutToken(args[0]) : null);
    socket.onAny((event, ...args) => {
      if (NOT_RECORDED_IN.has(event)) return;
      if (incoming++ < limit) record.messages.push({ dir: 'in', event, payload: payloadOf(args), at: ctx.now() });
    });
    socket.onAnyOutgoing((event, ...args) => {
      if (NOT_RECORDED.has(event)) return;
      if (outgoing++ < limit) record.messages.push({ dir: 'out', event, payload: payloadOf(args), at: ctx.now() });
    });
    socket.on('disconnect', () => { record.disconnectedAt = ctx.now(); bySocket.delete(socket.id); });
    records.push(record);
    bySocket.set(socket.id, record);
    if (records.length > MAX_RECORDS) records.shift();
  });

  ctx.onAuthenticated((session) => {
    const record = bySocket.get(session.id);
    if (record) record.username = session.username;
  });

  function userNamed(name) {
    const user = ctx.accounts.findByName(name);
    if (!user || user.username !== name) throw new HttpError(404, 'No such user');
    return user;
  }

  function playerState(user) {
    return {
      id: user.id,
      username: user.username,
      role: user.role,
      skin: user.skin,
      skinGrant: user.skin_grant,
      level: user.level,
      xp: user.xp,
      gold: user.gold,
      job: user.job,
      creative: Boolean(user.creative),
      canPlaceCollectibles: Boolean(user.can_place_collectibles),
      position: user.x === null ? null : { x: user.x, y: user.y },
      banned: Boolean(user.banned),
      ban: user.banned ? ctx.accounts.banDetails(user) : null,
      inventory: ctx.inventory.snapshot(user.id),
      sessions: ctx.sessionsOfUser(user.id).map((s) => ({
        id: s.id, position: s.position, equippedTool: s.equippedTool, skin: s.skin, role: s.role,
      })),
    };
  }

  app.route('GET', '/test/connections', ({ query }) => {
    const name = query.get('username');
    return name === null ? records : records.filter((r) => r.username === name);
  });

  app.route('DELETE', '/test/connections', () => {
    records.length = 0;
    return { success: true };
  });

  app.route('GET', '/test/player/:name', ({ params }) => playerState(userNamed(params.name)));

  app.route('POST', '/test/player/:name', ({ params, body }) => {
    const user = userNamed(params.name);
    const input = v.check(setSchema, body, 'body');
    if (input.inventory) {
      for (const key of Object.keys(input.inventory)) {
        if (!isItemKey(key) && !WEAR_KEYS.includes(key)) throw new v.ValidationError(`${key} is not an inventory key`);
      }
    }
    const columns = {
      level: 'level', xp: 'xp', job: 'job', skinGrant: 'skin_grant',
    };
    ctx.tx(() => {
      for (const [field, column] of Object.entries(columns)) {
        if (input[field] !== undefined) ctx.db.prepare(`UPDATE users SET ${column} = ? WHERE id = ?`).run(input[field], user.id);
      }
      // Gold moves to or from the treasury: the supply stays whole.
      if (input.gold !== undefined) ctx.economy.setGold(user.id, input.gold);
      if (input.creative !== undefined) ctx.db.prepare('UPDATE users SET creative = ? WHERE id = ?').run(Number(input.creative), user.id);
      if (input.canPlaceCollectibles !== undefined) {
        ctx.db.prepare('UPDATE users SET can_place_collectibles = ? WHERE id = ?').run(Number(input.canPlaceCollectibles), user.id);
      }
      if (input.inventory) {
        const current = ctx.inventory.snapshot(user.id);
        const deltas = {};
        for (const [key, value] of Object.entries(input.inventory)) {
          const have = WEAR_KEYS.includes(key) ? ctx.inventory.count(user.id, key) : current[key];
          deltas[key] = value - have;
        }
        ctx.inventory.change(user.id, deltas);
      }
      if (input.position) ctx.db.prepare('UPDATE users SET x = ?, y = ? WHERE id = ?').run(input.position.x, input.position.y, user.id);
      if (input.rename) ctx.db.prepare('UPDATE users SET username = ? WHERE id = ?').run(input.rename, user.id);
    });
    if (input.skin !== undefined) ctx.characters.applySkin(user.id, input.skin);
    if (input.role !== undefined) ctx.accounts.setRole(user.id, input.role);
    // Players in the game are moved as by a command: their page follows.
    if (input.position) for (const s of ctx.sessionsOfUser(user.id)) ctx.presence.teleport(s, input.position);
    if (input.inventory) ctx.inventory.send(user.id);
    if (input.gold !== undefined) ctx.economy.sendGold(user.id);
    if (input.level !== undefined || input.xp !== undefined) ctx.emitToUser(user.id, 'xp_update', ctx.experience.current(user.id));
    if (input.job !== undefined) ctx.emitToUser(user.id, 'job_update', { job: ctx.jobs.jobOf(user.id) });
    if (input.creative !== undefined || input.canPlaceCollectibles !== undefined) ctx.world.sendCreativeMode(user.id);
    if (input.ban === null) ctx.accounts.unban(user.id);
    else if (input.ban) ctx.accounts.ban(user.id, { reason: input.ban.reason, by: input.ban.by });
    return playerState(userNamed(input.rename || params.name));
  });

  app.route('POST', '/test/use-tool', ({ body }) => {
    const { username, tool } = v.check(v.object({ username: v.string({ max: 100 }), tool: v.oneOf(['axe', 'pickaxe']) }), body, 'body');
    return ctx.inventory.useTool(userNamed(username).id, tool);
  });

  app.route('POST', '/test/block', ({ body }) => {
    const block = v.check(v.object({
      type: v.string({ max: 40 }),
      x: coordinate(),
      y: coordinate(),
      placedBy: v.optional(v.string({ max: 100 }), ''),
    }), body, 'body');
    if (!ctx.world.placeBlock(block)) throw new HttpError(409, 'A block is already there');
    return reply(201, { success: true, block });
  });

  app.route('DELETE', '/test/block', ({ body }) => {
    const { x, y } = v.check(v.object({ x: coordinate(), y: coordinate() }), body, 'body');
    if (!ctx.world.removeBlock(x, y)) throw new HttpError(404, 'No block there');
    return { success: true };
  });

  app.route('GET', '/test/drops', () => ctx.drops.all());

  app.route('GET', '/test/blocks', () => ctx.db.prepare(
    'SELECT type, x, y, placed_by AS placedBy, paid FROM blocks ORDER BY id',
  ).all().map((b) => ({ ...b, paid: Boolean(b.paid) })));

  app.route('GET', '/test/nodes', ({ query }) => {
    const read = (name, fallback) => {
      const text = query.get(name);
      const value = text === null ? fallback : Number(text);
      if (!Number.isFinite(value)) throw new v.ValidationError(`${name} must be a number`);
      return value;
    };
    const cx = read('x');
    const cy = read('y');
    const reach = Math.min(read('reach', 25), 200);
    const grid = world.RESOURCE_GRID;
    const nodes = [];
    for (let x = Math.ceil((cx - reach) / grid) * grid; x <= cx + reach; x += grid) {
      for (let y = Math.ceil((cy - reach) / grid) * grid; y <= cy + reach; y += grid) {
        const kind = ctx.resources.nodeAt(x + 0, y + 0);
        if (kind) nodes.push({ kind, x: x + 0, y: y + 0 });
      }
    }
    return nodes;
  });

  app.route('POST', '/test/node', ({ body }) => {
    const { kind, x, y, present } = v.check(v.object({
      kind: v.oneOf(['stone', 'wood', 'iron', 'mech']), x: coordinate(), y: coordinate(), present: v.boolean(),
    }), body, 'body');
    ctx.resources.setNode(kind, x, y, present);
    return { success: true };
  });

  app.route('POST', '/test/clock', ({ body }) => {
    const { advanceMs } = v.check(v.object({ advanceMs: v.integer({ min: 0, max: 365 * 24 * 3600 * 1000 }) }), body, 'body');
    clockOffset += advanceMs;
    ctx.tx(() => ctx.db.prepare(`INSERT INTO world_state (key, value) VALUES (?, ?)
                                 ON CONFLICT(key) DO UPDATE SET value = excluded.value`).run(OFFSET_KEY, String(clockOffset)));
    for (const run of ctx._internal.periodic) run();
    return { success: true, now: ctx.now() };
  });

  // Where items can be: bags, chests, ovens (waiting and cooked), market
  // listings, the ground.
  const ITEM_TOTALS = `
    SELECT item, SUM(count) AS total FROM (
      SELECT item, count FROM inventory WHERE item NOT IN (${WEAR_KEYS.map(() => '?').join(', ')})
      UNION ALL SELECT item, count FROM chest_items
      UNION ALL SELECT item, count FROM oven_output
      UNION ALL SELECT input_type AS item, input_count AS count FROM ovens WHERE input_count > 0
      UNION ALL SELECT type AS item, count FROM market_listings
      UNION ALL SELECT type AS item, count FROM ground_drops
    ) GROUP BY item ORDER BY item`;
  app.route('GET', '/test/economy', () => ({
    ...ctx.economy.audit(),
    listings: ctx.market.listings(),
    items: Object.fromEntries(ctx.db.prepare(ITEM_TOTALS).all(...WEAR_KEYS).map((r) => [r.item, r.total])),
  }));

  app.route('GET', '/test/hostile', () => ({ kinds: hostile.KIND_NAMES }));

  // Every payload goes over the player's real connections, in order, and
  // `done` after them: once a page has seen it, it has had them all.
  app.route('POST', '/test/hostile', ({ body }) => {
    const input = v.check(hostileSchema, body, 'body');
    for (const event of [...input.events, input.done].filter(Boolean)) {
      if (RESERVED_EVENTS.includes(event)) throw new v.ValidationError(`${event} is reserved by socket.io`);
    }
    const sessions = ctx.sessionsOfUser(userNamed(input.username).id);
    const table = hostile.payloads(input.kinds);
    let sent = 0;
    for (const session of sessions) {
      for (const event of input.events) {
        for (const { payload } of table) {
          if (payload === hostile.NO_ARGUMENT) session.socket.emit(event);
          else session.socket.emit(event, payload);
        }
      }
      sent += input.events.length * table.length;
      if (input.done) session.socket.emit(input.done, { sent: input.events.length * table.length });
    }
    return { sent, sessions: sessions.length, kinds: table.map((entry) => entry.kind) };
  });

  app.route('POST', '/test/random', ({ body }) => {
    const { values } = v.check(v.object({ values: v.arrayOf(v.number({ min: 0, max: 0.999999 })) }), body, 'body');
    rolls.length = 0;
    rolls.push(...values);
    return { success: true };
  });
}

module.exports = { register };
