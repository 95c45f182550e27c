'use strict';
// The world's vegetation: the decor kinds (their index is what travels in
// messages), the regions the world is cut into, the seeded generator of a
// region's content, and the rules of felling trees and of picking,
// planting and pulling up berry plants. The client's copy of the kinds is
// checked against this table (tests/pages/game-rules.test.mjs).

const {
  WORLD_BOUND, SPAWN, PROTECTED_RADIUS, INTERACT_REACH, BUILD_REACH,
} = require('./world');

// Index order is the wire format: [id, kind index, x, y, felled].
// `scale`: the sprite's size on the client. `share`: the part of the
// generator's spots that hold this kind.
const DECOR_KINDS = Object.freeze([
  Object.freeze({ name: 'tree', image: 'item/tree/tree.png', scale: 15, interactive: 'tree', share: 0.16 }),
  Object.freeze({ name: 'pinktree', image: 'item/tree/pinktree.png', scale: 15, interactive: 'tree', share: 0.015 }),
  Object.freeze({ name: 'buisson', image: 'item/tree/buisson.png', scale: 5.5, interactive: null, share: 0.09 }),
  Object.freeze({ name: 'plante1', image: 'item/tree/plante1.png', scale: 5.5, interactive: null, share: 0.07 }),
  Object.freeze({ name: 'plante2', image: 'item/tree/plante2.png', scale: 5.5, interactive: null, share: 0.07 }),
  Object.freeze({ name: 'plante3', image: 'item/tree/plante3.png', scale: 5.5, interactive: null, share: 0.07 }),
  Object.freeze({ name: 'baie', image: 'item/tree/baie_plante.png', scale: 4.2, interactive: 'berry', share: 0.04 }),
]);
const KIND_INDEX = Object.freeze(Object.fromEntries(DECOR_KINDS.map((k, i) => [k.name, i])));

const REGION = 430; // side of a region in world units, the client's too
// Regions that touch the world: floor(-1000 / 430) .. floor(1000 / 430).
const MIN_REGION = Math.floor(-WORLD_BOUND / REGION);
const MAX_REGION = Math.floor(WORLD_BOUND / REGION);
// The generator puts at most one item in each spot of a SPOTS x SPOTS grid
// of the region, somewhere inside the spot.
const SPOTS = 36;
// The spawn stays clear of natural vegetation.
const CLEAR_AROUND_SPAWN = 20;

const TREES = Object.freeze({
  tree: Object.freeze({ wood: 10, blows: 3, axeBlows: 1, needsAxe: false, regrowMs: 5 * 60 * 1000 }),
  pinktree: Object.freeze({ wood: 20, blows: 2, axeBlows: 2, needsAxe: true, regrowMs: 10 * 60 * 1000 }),
});
// Blows on a tree count towards its fall while they follow each other
// within this delay.
const BLOW_RESET_MS = 10 * 1000;

const BERRIES = Object.freeze({
  minPick: 2,
  maxPick: 4,
  regrowMs: 3 * 60 * 1000, // picked, and just planted: no berries for 3 minutes
  maxPlantedPerPlayer: 100,
  // Centres of two berry plants are at least this far apart (the sprite's
  // width: plants never overlap).
  spacing: 4.2,
});

// How far from the player (on each axis) a tree or plant may be worked:
// anywhere in view, like a resource node; planting is done within the
// reach of building.
const REACH = INTERACT_REACH;
const PLANT_REACH = BUILD_REACH;

// A 32-bit hash of the seed and a region, so that each region has its own
// random stream and is the same after every restart.
function regionHash(seed, rx, ry) {
  let h = (seed ^ Math.imul(rx | 0, 0x27d4eb2d) ^ Math.imul(ry | 0, 0x165667b1)) >>> 0;
  h = Math.imul(h ^ (h >>> 15), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return (h ^ (h >>> 16)) >>> 0;
}

// mulberry32: small, fast and good enough for scattering plants.
function randomStream(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const round2 = (n) => Math.round(n * 100) / 100 + 0;

function regionOf(x, y) {
  return [Math.floor(x / REGION), Math.floor(y / REGION)];
}

function isWorldRegion(rx, ry) {
  return rx >= MIN_REGION && rx <= MAX_REGION && ry >= MIN_REGION && ry <= MAX_REGION;
}

// The natural items of region (rx, ry): [{id, kind, x, y}], the same for
// the same seed. Every item lies inside the region and the world.
function generateRegion(seed, rx, ry) {
  const items = [];
  if (!isWorldRegion(rx, ry)) return items;
  const random = randomStream(regionHash(seed >>> 0, rx, ry));
  const spot = REGION / SPOTS;
  for (let i = 0; i < SPOTS; i += 1) {
    for (let j = 0; j < SPOTS; j += 1) {
      const u = random();
      // Always drawn, so that one spot's choice never shifts the others'.
      const jx = random();
      const jy = random();
      let edge = 0;
      let kind = -1;
      for (let k = 0; k < DECOR_KINDS.length; k += 1) {
        edge += DECOR_KINDS[k].share;
        if (u < edge) { kind = k; break; }
      }
      if (kind < 0) continue;
      // Within the middle 80 % of the spot: neighbours never sit on top of
      // each other, and rounding never leaves the region.
      const x = round2(rx * REGION + (i + 0.1 + 0.8 * jx) * spot);
      const y = round2(ry * REGION + (j + 0.1 + 0.8 * jy) * spot);
      if (Math.abs(x) > WORLD_BOUND || Math.abs(y) > WORLD_BOUND) continue;
      if (Math.hypot(x - SPAWN.x, y - SPAWN.y) < CLEAR_AROUND_SPAWN) continue;
      items.push({ id: `n${rx}_${ry}_${i * SPOTS + j}`, kind, x, y });
    }
  }
  return items;
}

const PLANTED_PREFIX = 'p_';

function isPlantedId(id) {
  return typeof id === 'string' && id.startsWith(PLANTED_PREFIX);
}

// Where a player may plant: inside the world and out of the protected area
// around the spawn.
function isPlantableSpot(x, y) {
  return Math.abs(x) <= WORLD_BOUND && Math.abs(y) <= WORLD_BOUND
    && Math.hypot(x - SPAWN.x, y - SPAWN.y) > PROTECTED_RADIUS;
}

module.exports = {
  DECOR_KINDS, KIND_INDEX, REGION, MIN_REGION, MAX_REGION, SPOTS, TREES, BLOW_RESET_MS, BERRIES,
  REACH, PLANT_REACH, PLANTED_PREFIX, CLEAR_AROUND_SPAWN,
  generateRegion, regionOf, isWorldRegion, isPlantedId, isPlantableSpot, regionHash, randomStream,
};
