'use strict';
// Decor: the trees and plants of the world, by regions of 430 units.
//
// A region's natural content is a pure function of the world's seed (kept
// in world_state) and the region (rules/decor.js), generated once and kept
// in memory. The tables hold what differs from it: decor_felled, the trees
// and berry plants felled or picked until they grow back, and
// decor_planted, the berry plants players planted.
//
// Messages: `decor_request` {regions: [[rx, ry], …]} is answered with one
// `decor_region` {region: [rx, ry], items} per region, the region's whole
// content (items [id, kind index, x, y, felled]); `tree_chop` {id} strikes
// a blow (`tree_hit` to all) and fells the tree at the last one
// (`tree_felled` to all, wood to the player); `berry_pick` {id} gives 2 to 4
// berries (`berry_picked` {count}, `tree_felled` to all); `berry_plant`
// {x, y} plants one of the player's berries (`decor_added` to all,
// `berry_planted`); `berry_remove` {id} pulls up a plant the player planted
// and gives the berry back (`decor_removed` to all). Everything grows back
// with `tree_regrown` {id}. Refusals are `tree_error` {message, icon}.
//
// Service (ctx.decor): region(rx, ry), item(id), plantedBy(userId).

const crypto = require('node:crypto');
const v = require('./validate');
const { HttpError } = require('./http');
const rules = require('./rules/decor');

const { DECOR_KINDS, KIND_INDEX, TREES, BERRIES } = rules;
const BAIE = KIND_INDEX.baie;
const REGROWTH_CHECK_MS = 1000;

const regionIndex = () => v.integer({ min: -100000, max: 100000 });
const requestSchema = v.object({
  regions: v.arrayOf((value, name) => {
    const pair = v.arrayOf(regionIndex(), { max: 2 })(value, name);
    if (pair.length !== 2) throw new v.ValidationError(`${name} must be [rx, ry]`);
    return pair;
  }, { max: 25 }),
});
const idSchema = v.object({ id: v.string({ min: 1, max: 40 }) });
const pointSchema = v.object({ x: v.number(), y: v.number() });

const within = (position, x, y, reach) => Math.abs(position.x - x) <= reach && Math.abs(position.y - y) <= reach;
const round2 = (n) => Math.round(n * 100) / 100 + 0;

function register(app, io, ctx) {
  const q = {
    getState: ctx.db.prepare('SELECT value FROM world_state WHERE key = ?'),
    setState: ctx.db.prepare('INSERT INTO world_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO NOTHING'),
    felledAll: ctx.db.prepare('SELECT id, until FROM decor_felled'),
    fell: ctx.db.prepare(`INSERT INTO decor_felled (id, until) VALUES (?, ?)
                          ON CONFLICT(id) DO UPDATE SET until = excluded.until`),
    regrow: ctx.db.prepare('DELETE FROM decor_felled WHERE id = ?'),
    plantedAll: ctx.db.prepare('SELECT id, owner_id AS ownerId, x, y FROM decor_planted'),
    plant: ctx.db.prepare('INSERT INTO decor_planted (owner_id, x, y, planted_at) VALUES (?, ?, ?, ?)'),
    unplant: ctx.db.prepare('DELETE FROM decor_planted WHERE id = ?'),
  };

  // The world's decor seed: drawn once, then kept with the world.
  const seed = ctx.tx(() => {
    q.setState.run('decor_seed', String(crypto.randomInt(0, 2 ** 32)));
    return Number(q.getState.get('decor_seed').value) >>> 0;
  });

  // Mirrors of the tables; the tables change first, in a transaction, and
  // the mirrors once it has committed.
  const felled = new Map(); // decor id -> time it grows back
  for (const row of q.felledAll.all()) felled.set(row.id, row.until);
  const planted = new Map(); // "p_N" -> { id, ownerId, x, y }
  const plantedByRegion = new Map(); // "rx,ry" -> Set of planted ids
  const regionKey = (rx, ry) => `${rx},${ry}`;

  function remember(plant) {
    planted.set(plant.id, plant);
    const key = regionKey(...rules.regionOf(plant.x, plant.y));
    if (!plantedByRegion.has(key)) plantedByRegion.set(key, new Set());
    plantedByRegion.get(key).add(plant.id);
  }

  function forget(id) {
    const plant = planted.get(id);
    if (!plant) return;
    planted.delete(id);
    const set = plantedByRegion.get(regionKey(...rules.regionOf(plant.x, plant.y)));
    if (set) set.delete(id);
  }

  for (const row of q.plantedAll.all()) {
    remember({ id: rules.PLANTED_PREFIX + row.id, ownerId: row.ownerId, x: row.x, y: row.y });
  }

  // Natural items by region, generated on first use; and by id.
  const natural = new Map(); // "rx,ry" -> [item]
  const naturalById = new Map();
  function naturalItems(rx, ry) {
    const key = regionKey(rx, ry);
    let items = natural.get(key);
    if (!items) {
      items = rules.generateRegion(seed, rx, ry);
      natural.set(key, items);
      for (const item of items) naturalById.set(item.id, item);
    }
    return items;
  }

  // Natural ids name their region ("n<rx>_<ry>_<n>"): the region is
  // generated when an id of it is asked about before any request.
  function item(id) {
    if (typeof id !== 'string') return null;
    const plant = planted.get(id);
    if (plant) return { id, kind: BAIE, x: plant.x, y: plant.y, ownerId: plant.ownerId };
    const m = /^n(-?\d+)_(-?\d+)_\d+$/.exec(id);
    if (!m) return null;
    const rx = Number(m[1]);
    const ry = Number(m[2]);
    if (!rules.isWorldRegion(rx, ry)) return null;
    naturalItems(rx, ry);
    return naturalById.get(id) || null;
  }

  function isFelled(id, now = ctx.now()) {
    const until = felled.get(id);
    return until !== undefined && now < until;
  }

  const wire = (it, now) => [it.id, it.kind, it.x, it.y, isFelled(it.id, now) ? 1 : 0];

  // The whole content of a region, as the client receives it.
  function region(rx, ry) {
    const now = ctx.now();
    const items = naturalItems(rx, ry).map((it) => wire(it, now));
    const ids = plantedByRegion.get(regionKey(rx, ry));
    if (ids) for (const id of ids) items.push(wire(item(id), now));
    return items;
  }

  function plantedBy(userId) {
    let n = 0;
    for (const plant of planted.values()) if (plant.ownerId === userId) n += 1;
    return n;
  }

  ctx.decor = { seed, region, item, plantedBy, isFelled };

  function refuse(session, message, icon) {
    session.socket.emit('tree_error', icon ? { message, icon } : { message });
  }

  ctx.onSocket('decor_request', (session, payload) => {
    const { regions } = v.check(requestSchema, payload);
    const seen = new Set();
    for (const [rx, ry] of regions) {
      const key = regionKey(rx, ry);
      if (seen.has(key)) continue;
      seen.add(key);
      // Regions outside the world are empty, and say so: the client then
      // knows it holds nothing there.
      const items = rules.isWorldRegion(rx, ry) ? region(rx, ry) : [];
      session.socket.emit('decor_region', { region: [rx, ry], items });
    }
  });

  // Blows struck on standing trees: id -> { count, at }. Forgotten when the
  // tree falls or BLOW_RESET_MS after the last blow.
  const blows = new Map();

  ctx.onSocket('tree_chop', (session, payload) => {
    const { id } = v.check(idSchema, payload);
    const tree = item(id);
    if (!tree || DECOR_KINDS[tree.kind].interactive !== 'tree') return;
    const rule = TREES[DECOR_KINDS[tree.kind].name];
    const now = ctx.now();
    if (isFelled(id, now)) {
      // The client still shows it standing: tell it again.
      session.socket.emit('tree_felled', { id });
      return;
    }
    if (!within(session.position, tree.x, tree.y, rules.REACH)) {
      refuse(session, "Tu es trop loin de cet arbre.");
      return;
    }
    const withAxe = session.equippedTool === 'axe' && ctx.inventory.count(session.userId, 'axes') > 0;
    if (rule.needsAxe && !withAxe) {
      refuse(session, 'Il faut une hache en main pour abattre cet arbre.');
      return;
    }
    const last = blows.get(id);
    const count = last && now - last.at <= rules.BLOW_RESET_MS ? last.count + 1 : 1;
    const needed = withAxe ? rule.axeBlows : rule.blows;
    if (count < needed) {
      blows.set(id, { count, at: now });
      if (withAxe) ctx.inventory.useTool(session.userId, 'axe');
      ctx.emitToPlayers('tree_hit', { id });
      return;
    }
    // The fall, the wood and the axe's last use in one transaction.
    const until = now + rule.regrowMs;
    ctx.tx(() => {
      q.fell.run(id, until);
      if (withAxe) ctx.inventory.wearTool(session.userId, 'axe');
      ctx.inventory.change(session.userId, { woods: rule.wood });
    });
    felled.set(id, until);
    blows.delete(id);
    ctx.emitToPlayers('tree_felled', { id });
    ctx.inventory.send(session.userId);
    ctx.recordAction(session.userId, 'collect_wood', rule.wood);
  });

  ctx.onSocket('berry_pick', (session, payload) => {
    const { id } = v.check(idSchema, payload);
    const plant = item(id);
    if (!plant || plant.kind !== BAIE) return;
    const now = ctx.now();
    if (isFelled(id, now)) {
      session.socket.emit('tree_felled', { id });
      refuse(session, "Cette plante n'a plus de baies pour l'instant.", '🫐');
      return;
    }
    if (!within(session.position, plant.x, plant.y, rules.REACH)) {
      refuse(session, 'Tu es trop loin de cette plante.', '🫐');
      return;
    }
    const count = BERRIES.minPick + randomInt(BERRIES.maxPick - BERRIES.minPick + 1);
    const until = now + BERRIES.regrowMs;
    ctx.tx(() => {
      q.fell.run(id, until);
      ctx.inventory.change(session.userId, { baies: count });
    });
    felled.set(id, until);
    ctx.emitToPlayers('tree_felled', { id });
    ctx.inventory.send(session.userId);
    session.socket.emit('berry_picked', { count });
    ctx.recordAction(session.userId, 'collect_berry', count);
  });

  // 0 .. n-1, from the game's chance rolls.
  function randomInt(n) {
    return Math.min(n - 1, Math.floor(ctx.random() * n));
  }

  // Whether a berry plant stands closer than the spacing to (x, y).
  function crowded(x, y) {
    const s = BERRIES.spacing;
    const near = (it) => it.kind === BAIE && Math.hypot(it.x - x, it.y - y) < s;
    const regions = new Set();
    for (const dx of [-s, s]) {
      for (const dy of [-s, s]) regions.add(regionKey(...rules.regionOf(x + dx, y + dy)));
    }
    for (const key of regions) {
      const [rx, ry] = key.split(',').map(Number);
      if (naturalItems(rx, ry).some(near)) return true;
      const ids = plantedByRegion.get(key);
      if (ids) for (const id of ids) if (near(item(id))) return true;
    }
    return false;
  }

  ctx.onSocket('berry_plant', (session, payload) => {
    const point = v.check(pointSchema, payload);
    const x = round2(point.x);
    const y = round2(point.y);
    if (ctx.inventory.count(session.userId, 'baies') < 1) {
      refuse(session, "Tu n'as pas de baies à planter.", '🫐');
      return;
    }
    if (!rules.isPlantableSpot(x, y)) {
      refuse(session, 'Impossible de planter ici : la zone du spawn est protégée.', '🌱');
      return;
    }
    if (!within(session.position, x, y, rules.PLANT_REACH)) {
      refuse(session, 'Trop loin pour planter ici : approche-toi.', '🌱');
      return;
    }
    if (crowded(x, y)) {
      refuse(session, "Trop près d'une autre plante à baies.", '🌱');
      return;
    }
    if (plantedBy(session.userId) >= BERRIES.maxPlantedPerPlayer) {
      refuse(session, `Tu as déjà planté ${BERRIES.maxPlantedPerPlayer} plantes à baies : arraches-en une d'abord.`, '🌱');
      return;
    }
    const now = ctx.now();
    const until = now + BERRIES.regrowMs;
    const plant = ctx.tx(() => {
      ctx.inventory.change(session.userId, { baies: -1 });
      const rowId = q.plant.run(session.userId, x, y, now).lastInsertRowid;
      const id = rules.PLANTED_PREFIX + rowId;
      q.fell.run(id, until);
      return { id, ownerId: session.userId, x, y };
    });
    remember(plant);
    felled.set(plant.id, until);
    ctx.emitToPlayers('decor_added', { items: [[plant.id, BAIE, x, y, 1]] });
    ctx.inventory.send(session.userId);
    session.socket.emit('berry_planted', { id: plant.id });
    ctx.recordAction(session.userId, 'plant_berry', 1);
  });

  ctx.onSocket('berry_remove', (session, payload) => {
    const { id } = v.check(idSchema, payload);
    if (!rules.isPlantedId(id)) {
      refuse(session, 'Les plantes sauvages ne peuvent pas être arrachées.', '🌱');
      return;
    }
    const plant = planted.get(id);
    if (!plant) {
      // Already gone: the client may still show it.
      session.socket.emit('decor_removed', { id });
      return;
    }
    if (plant.ownerId !== session.userId) {
      refuse(session, 'Seul le joueur qui a planté cette plante peut l\'arracher.', '🌱');
      return;
    }
    if (!within(session.position, plant.x, plant.y, rules.REACH)) {
      refuse(session, 'Tu es trop loin de cette plante.', '🌱');
      return;
    }
    ctx.tx(() => {
      q.unplant.run(Number(id.slice(rules.PLANTED_PREFIX.length)));
      q.regrow.run(id);
      ctx.inventory.change(session.userId, { baies: 1 });
    });
    forget(id);
    felled.delete(id);
    ctx.emitToPlayers('decor_removed', { id });
    ctx.inventory.send(session.userId);
  });

  // Grows back what is due, in one transaction, then tells everybody.
  function regrowDue(now = ctx.now()) {
    const due = [];
    for (const [id, until] of felled) if (until <= now) due.push(id);
    if (due.length === 0) return due;
    ctx.tx(() => { for (const id of due) q.regrow.run(id); });
    for (const id of due) {
      felled.delete(id);
      ctx.emitToPlayers('tree_regrown', { id });
    }
    return due;
  }
  ctx.every(REGROWTH_CHECK_MS, () => {
    regrowDue();
    const now = ctx.now();
    for (const [id, blow] of blows) if (now - blow.at > rules.BLOW_RESET_MS) blows.delete(id);
  });

  if (ctx.config.testHooks) registerTestRoutes();

  // GET /test/decor?x=&y=&radius= lists the items near a point with their
  // state (/test/clock moves regrowth on).
  function registerTestRoutes() {
    app.route('GET', '/test/decor', ({ query }) => {
      const x = Number(query.get('x') || 0);
      const y = Number(query.get('y') || 0);
      const radius = Number(query.get('radius') || 30);
      if (![x, y, radius].every(Number.isFinite) || radius < 0 || radius > 500) throw new HttpError(400, 'bad point or radius');
      const [r0x, r0y] = rules.regionOf(x - radius, y - radius);
      const [r1x, r1y] = rules.regionOf(x + radius, y + radius);
      const out = [];
      const now = ctx.now();
      for (let rx = r0x; rx <= r1x; rx += 1) {
        for (let ry = r0y; ry <= r1y; ry += 1) {
          if (!rules.isWorldRegion(rx, ry)) continue;
          for (const [id, kind, ix, iy] of region(rx, ry)) {
            if (Math.hypot(ix - x, iy - y) > radius) continue;
            const it = item(id);
            out.push({
              id, kind: DECOR_KINDS[kind].name, x: ix, y: iy,
              felled: isFelled(id, now), until: felled.get(id) ?? null, ownerId: it.ownerId ?? null,
            });
          }
        }
      }
      out.sort((a, b) => Math.hypot(a.x - x, a.y - y) - Math.hypot(b.x - x, b.y - y));
      return out;
    });
  }
}

module.exports = { register };
