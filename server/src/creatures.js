'use strict';
// Creatures, moved by the server alone. Quackléas (`vudavize`, ids 0 to
// VUDAVIZE.COUNT - 1) wander and chase a nearby player; `hit_vudavize` hurts
// one (`vudavize_hit`), the second hit kills it (`vudavize_killed`), leaving
// a leg on the ground, and it comes back after a while; a hurt one heals.
// Rerevozas (`zidovovov`) wander, charge a player who comes close, and on
// `scare_rerevoza` flee, then charge the one who scared them.
// Every player hears `vudavize_positions` (the living ones) and
// `rerevoza_positions` when something moved, and at least every
// REFRESH_MS. Creatures far from every player do not move, so an empty or
// quiet world costs almost nothing. State lives in memory: a restart
// brings everything back to life.
// Service: ctx.creatures (vudavize, rerevoza, aliveCount, respawnAll, stats).

const v = require('./validate');
const world = require('./rules/world');
const rules = require('./rules/creatures');

const { VUDAVIZE, REREVOZA } = rules;
const idSchema = (count) => v.object({ id: v.integer({ min: 0, max: count - 1 }) });
const hitSchema = idSchema(VUDAVIZE.COUNT);
const scareSchema = idSchema(REREVOZA.COUNT);

const clampToWorld = (n) => Math.max(-world.WORLD_BOUND, Math.min(world.WORLD_BOUND, n));
const round2 = (n) => Math.round(n * 100) / 100;

function register(app, io, ctx) {
  // Where creatures wander is no game rule: they keep to their own chance,
  // and leave the rolls tests set (ctx.random) to the rules.
  const random = Math.random;
  // The creatures' own clock; tests move it forward to see heals and returns.
  let skewMs = 0;
  const now = () => ctx.now() + skewMs;
  // With the test hooks the creatures start still, far from the spawn, so
  // that they take no click a test meant for something else; a test puts
  // them where it wants and lets them move (POST /test/creatures).
  let frozen = ctx.config.testHooks;

  function pointAround(cx, cy, min, max) {
    const angle = random() * 2 * Math.PI;
    const r = min + random() * (max - min);
    return { x: clampToWorld(cx + r * Math.cos(angle)), y: clampToWorld(cy + r * Math.sin(angle)) };
  }

  function makeCreature(kind, id) {
    const at = ctx.config.testHooks
      ? { x: -world.WORLD_BOUND + 10 + (id % 10), y: -world.WORLD_BOUND + 10 + (kind === 'vudavize' ? 0 : 5) }
      : pointAround(world.SPAWN.x, world.SPAWN.y, 0, rules.START_RADIUS);
    return {
      kind, id, x: at.x, y: at.y, alive: true, hits: 0, hurtAt: 0, respawnAt: 0,
      mode: 'pause', until: 0, tx: at.x, ty: at.y, prey: null, fromX: 0, fromY: 0, restUntil: 0,
    };
  }

  const vudavize = Array.from({ length: VUDAVIZE.COUNT }, (_, id) => makeCreature('vudavize', id));
  const rerevoza = Array.from({ length: REREVOZA.COUNT }, (_, id) => makeCreature('rerevoza', id));
  const sim = {
    lastTick: 0, vudavizeChanged: true, rerevozaChanged: true, vudavizeSentAt: -Infinity, rerevozaSentAt: -Infinity,
    ticks: 0, busyNs: 0n,
  };

  // Players by cells of ACTIVE_RADIUS, rebuilt every tick, so that finding
  // the players near a creature looks at nine cells only; the nearest one
  // is found once per creature and tick.
  const CELL = rules.ACTIVE_RADIUS;
  const CELL_SPAN = 2 * Math.ceil(world.WORLD_BOUND / CELL) + 4;
  const cellKey = (cx, cy) => (cx + CELL_SPAN / 2) * CELL_SPAN + (cy + CELL_SPAN / 2);
  const cells = new Map();
  function indexPlayers() {
    for (const list of cells.values()) list.length = 0;
    for (const s of ctx.players.values()) {
      const key = cellKey(Math.floor(s.position.x / CELL), Math.floor(s.position.y / CELL));
      let list = cells.get(key);
      if (!list) cells.set(key, (list = []));
      list.push(s);
    }
  }

  // The nearest player within ACTIVE_RADIUS of c, and its distance
  // (`nearest.session` null when none).
  const nearest = { session: null, distance: Infinity };
  function findNearest(c) {
    const cx = Math.floor(c.x / CELL);
    const cy = Math.floor(c.y / CELL);
    let best = null;
    let bestSquared = CELL * CELL;
    for (let i = -1; i <= 1; i += 1) {
      for (let j = -1; j <= 1; j += 1) {
        const list = cells.get(cellKey(cx + i, cy + j));
        if (!list) continue;
        for (let k = 0; k < list.length; k += 1) {
          const p = list[k].position;
          const dx = p.x - c.x;
          const dy = p.y - c.y;
          const squared = dx * dx + dy * dy;
          if (squared <= bestSquared) { best = list[k]; bestSquared = squared; }
        }
      }
    }
    nearest.session = best;
    nearest.distance = best ? Math.sqrt(bestSquared) : Infinity;
    return nearest;
  }

  // The nearest player within `radius` (at most ACTIVE_RADIUS), or null.
  function nearestPlayer(c, radius) {
    const found = findNearest(c);
    return found.distance <= radius ? found.session : null;
  }

  function markChanged(c) {
    if (c.kind === 'vudavize') sim.vudavizeChanged = true;
    else sim.rerevozaChanged = true;
  }

  // Moves c towards (tx, ty) by at most `step`, stopping `stop` short;
  // true when it moved.
  function moveToward(c, tx, ty, step, stop = 0) {
    const dx = tx - c.x;
    const dy = ty - c.y;
    const d = Math.hypot(dx, dy);
    if (d <= stop || d === 0) return false;
    const k = Math.min(step, d - stop) / d;
    c.x = clampToWorld(c.x + dx * k);
    c.y = clampToWorld(c.y + dy * k);
    markChanged(c);
    return true;
  }

  function pause(c, t) {
    c.mode = 'pause';
    c.until = t + rules.PAUSE_MIN_MS + random() * (rules.PAUSE_MAX_MS - rules.PAUSE_MIN_MS);
  }

  function wander(c, t, speed, dt) {
    if (c.mode === 'pause') {
      if (t < c.until) return;
      const to = pointAround(c.x, c.y, 1, rules.WANDER_STEP);
      c.mode = 'wander';
      c.tx = to.x;
      c.ty = to.y;
    }
    if (!moveToward(c, c.tx, c.ty, speed * dt)) pause(c, t);
  }

  function charge(c, prey, t) {
    c.mode = 'charge';
    c.prey = prey.id;
    c.until = t + REREVOZA.CHARGE_MS;
  }

  function stepVudavize(c, t, dt) {
    if (!c.alive) {
      if (t < c.respawnAt) return;
      const players = [...ctx.players.values()];
      const near = players.length ? players[Math.floor(random() * players.length)].position : world.SPAWN;
      const at = pointAround(near.x, near.y, rules.APPEAR_MIN, rules.APPEAR_MAX);
      Object.assign(c, { x: at.x, y: at.y, alive: true, hits: 0 });
      pause(c, t);
      markChanged(c);
      return;
    }
    if (c.hits > 0 && t - c.hurtAt >= VUDAVIZE.HEAL_AFTER_MS) c.hits = 0;
    if (frozen) return;
    const found = findNearest(c);
    if (!found.session) return;
    const prey = found.distance <= VUDAVIZE.CHASE_RADIUS ? found.session : null;
    if (prey) {
      c.mode = 'chase';
      moveToward(c, prey.position.x, prey.position.y, VUDAVIZE.CHASE_SPEED * dt, VUDAVIZE.CHASE_STOP);
      return;
    }
    if (c.mode === 'chase') pause(c, t);
    wander(c, t, VUDAVIZE.WANDER_SPEED, dt);
  }

  function stepRerevoza(c, t, dt) {
    if (frozen) return;
    const found = findNearest(c);
    if (!found.session) return;
    if (c.mode === 'flee') {
      if (t < c.until) {
        // Straight away from where the scare came from.
        let dx = c.x - c.fromX;
        let dy = c.y - c.fromY;
        if (Math.hypot(dx, dy) < 0.01) {
          // Scared from right where it stands: any way out will do.
          dx = Math.cos(c.id);
          dy = Math.sin(c.id);
          c.fromX = c.x - dx;
          c.fromY = c.y - dy;
        }
        const d = Math.hypot(dx, dy);
        moveToward(c, c.x + (dx / d) * 100, c.y + (dy / d) * 100, REREVOZA.FLEE_SPEED * dt);
        return;
      }
      const prey = ctx.players.get(c.prey);
      if (prey) charge(c, prey, t);
      else pause(c, t);
    }
    if (c.mode === 'charge') {
      const prey = ctx.players.get(c.prey);
      if (prey && t < c.until && moveToward(c, prey.position.x, prey.position.y, REREVOZA.CHARGE_SPEED * dt, REREVOZA.CHARGE_STOP)) return;
      c.prey = null;
      c.restUntil = t + REREVOZA.REST_MS;
      pause(c, t);
      return;
    }
    if (t >= c.restUntil && found.distance <= REREVOZA.NOTICE_RADIUS) {
      charge(c, found.session, t);
      return;
    }
    wander(c, t, REREVOZA.WANDER_SPEED, dt);
  }

  const vudavizeList = () => vudavize.filter((c) => c.alive).map((c) => ({ x: round2(c.x), y: round2(c.y), id: c.id }));
  const rerevozaList = () => rerevoza.map((c) => ({ x: round2(c.x), y: round2(c.y), id: c.id }));

  function tick() {
    const t = now();
    const dt = Math.min(0.5, Math.max(0, (t - (sim.lastTick || t)) / 1000));
    sim.lastTick = t;
    if (ctx.players.size === 0) return;
    const started = process.hrtime.bigint();
    sim.ticks += 1;
    indexPlayers();
    for (const c of vudavize) stepVudavize(c, t, dt);
    for (const c of rerevoza) stepRerevoza(c, t, dt);
    if (sim.vudavizeChanged || t - sim.vudavizeSentAt >= rules.REFRESH_MS) {
      ctx.emitToPlayers('vudavize_positions', vudavizeList());
      sim.vudavizeChanged = false;
      sim.vudavizeSentAt = t;
    }
    if (sim.rerevozaChanged || t - sim.rerevozaSentAt >= rules.REFRESH_MS) {
      ctx.emitToPlayers('rerevoza_positions', rerevozaList());
      sim.rerevozaChanged = false;
      sim.rerevozaSentAt = t;
    }
    sim.busyNs += process.hrtime.bigint() - started;
  }

  // Brings idle creatures (nobody near them) to players who have few
  // around them, so that creatures are met wherever players go.
  const WANTED_NEAR = { vudavize: 3, rerevoza: 1 };
  function repopulate() {
    if (ctx.players.size === 0 || frozen) return;
    indexPlayers();
    const t = now();
    for (const [kind, wanted] of Object.entries(WANTED_NEAR)) {
      const all = kind === 'vudavize' ? vudavize : rerevoza;
      const idle = all.filter((c) => c.alive && !nearestPlayer(c, rules.ACTIVE_RADIUS));
      for (const s of ctx.players.values()) {
        let near = 0;
        for (const c of all) {
          if (c.alive && Math.hypot(c.x - s.position.x, c.y - s.position.y) <= rules.ACTIVE_RADIUS) near += 1;
        }
        for (; near < wanted && idle.length > 0; near += 1) {
          const c = idle.pop();
          const at = pointAround(s.position.x, s.position.y, rules.APPEAR_MIN, rules.APPEAR_MAX);
          c.x = at.x;
          c.y = at.y;
          pause(c, t);
          markChanged(c);
        }
      }
    }
  }

  function hit(session, id) {
    const c = vudavize[id];
    if (!c.alive) return;
    if (Math.hypot(c.x - session.position.x, c.y - session.position.y) > VUDAVIZE.HIT_RANGE) return;
    const t = now();
    c.hits += 1;
    c.hurtAt = t;
    ctx.emitToPlayers('vudavize_hit', { id });
    if (c.hits < VUDAVIZE.HITS_TO_KILL) return;
    c.alive = false;
    c.hits = 0;
    c.respawnAt = t + VUDAVIZE.RESPAWN_MS;
    c.mode = 'pause';
    markChanged(c);
    ctx.emitToPlayers('vudavize_killed', { id, x: c.x, y: c.y });
    ctx.drops.spawn({ type: VUDAVIZE.LOOT.type, count: VUDAVIZE.LOOT.count, x: c.x, y: c.y });
    ctx.recordAction(session.userId, 'kill_vudavize', 1);
  }

  function scare(session, id) {
    const c = rerevoza[id];
    if (Math.hypot(c.x - session.position.x, c.y - session.position.y) > REREVOZA.SCARE_RANGE) return;
    c.mode = 'flee';
    c.fromX = session.position.x;
    c.fromY = session.position.y;
    c.prey = session.id;
    c.until = now() + REREVOZA.FLEE_MS;
  }

  // Brings every dead Quackléa back at once, near players; returns how many.
  function respawnAll() {
    let count = 0;
    const t = now();
    for (const c of vudavize) {
      if (c.alive) continue;
      c.respawnAt = t;
      count += 1;
    }
    if (count > 0) {
      indexPlayers();
      for (const c of vudavize) if (!c.alive) stepVudavize(c, t, 0);
    }
    return count;
  }

  ctx.creatures = {
    vudavize,
    rerevoza,
    aliveCount: () => vudavize.reduce((n, c) => n + (c.alive ? 1 : 0), 0),
    respawnAll,
    stats: () => ({ ticks: sim.ticks, busyMs: Number(sim.busyNs) / 1e6 }),
  };

  ctx.onAuthenticated((session) => {
    session.socket.emit('vudavize_positions', vudavizeList());
    session.socket.emit('rerevoza_positions', rerevozaList());
  });
  ctx.onSocket('hit_vudavize', (session, payload) => hit(session, v.check(hitSchema, payload).id));
  ctx.onSocket('scare_rerevoza', (session, payload) => scare(session, v.check(scareSchema, payload).id));
  ctx.every(rules.TICK_MS, tick);
  ctx.every(rules.REPOPULATE_MS, repopulate);

  if (ctx.config.testHooks) {
    const kindSchema = v.oneOf(['vudavize', 'rerevoza']);
    app.route('GET', '/test/creatures', () => ({
      vudavize: vudavize.map(({ id, x, y, alive, hits, mode }) => ({ id, x, y, alive, hits, mode })),
      rerevoza: rerevoza.map(({ id, x, y, mode, prey }) => ({ id, x, y, mode, prey })),
    }));
    // {frozen?, advanceMs?, place?: {kind, id, x, y}}: freeze the world,
    // move its clock forward, or put a creature somewhere (alive).
    app.route('POST', '/test/creatures', ({ body }) => {
      const input = v.check(v.object({
        frozen: v.optional(v.boolean()),
        advanceMs: v.optional(v.integer({ min: 0, max: 24 * 3600 * 1000 })),
        place: v.optional(v.object({ kind: kindSchema, id: v.integer({ min: 0 }), x: v.number(), y: v.number() })),
      }), body, 'body');
      if (input.frozen !== undefined) frozen = input.frozen;
      if (input.advanceMs) {
        skewMs += input.advanceMs;
        sim.lastTick = now(); // no giant step
      }
      if (input.place) {
        const c = (input.place.kind === 'vudavize' ? vudavize : rerevoza)[input.place.id];
        if (!c) throw new v.ValidationError('no such creature');
        Object.assign(c, { x: clampToWorld(input.place.x), y: clampToWorld(input.place.y), alive: true, hits: 0 });
        pause(c, now());
        markChanged(c);
      }
      return { success: true };
    });
  }
}

module.exports = { register };
