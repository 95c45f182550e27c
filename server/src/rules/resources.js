'use strict';
// Resource nodes: the four kinds, what breaking one gives, when it comes
// back, and the seeded generator that says where nodes stand.
//
// Nodes stand on the points of the 5-unit grid. Whether a point holds a
// node, and of which kind, is a pure function of the world's seed and the
// point, so a world is the same after every restart and no table of
// untouched nodes is stored.

const { RESOURCE_GRID, WORLD_BOUND } = require('./world');

// `share`: the part of the grid points that hold a node of this kind.
// `yield`: what breaking one gives. `tool`: the tool that, in hand, wears
// by one use per node and may find `bonus` with the given chance.
const NODE_KINDS = Object.freeze({
  stone: Object.freeze({
    share: 0.04,
    yield: Object.freeze({ stones: 2 }),
    tool: 'pickaxe',
    bonus: Object.freeze({ item: 'irons', count: 1, chance: 1 / 5 }),
  }),
  wood: Object.freeze({ share: 0.04, yield: Object.freeze({ woods: 2 }), tool: null, bonus: null }),
  iron: Object.freeze({ share: 0.012, yield: Object.freeze({ irons: 1 }), tool: null, bonus: null }),
  mech: Object.freeze({ share: 0.004, yield: Object.freeze({ mechs: 1 }), tool: null, bonus: null }),
});
const NODE_KIND_NAMES = Object.freeze(Object.keys(NODE_KINDS));

// The quest and experience action of each collected item.
const COLLECT_ACTIONS = Object.freeze({
  stones: 'collect_stone', woods: 'collect_wood', irons: 'collect_iron', mechs: 'collect_mech',
});

// The in-game guide: stone, wood, iron and mechs come back at the same
// place after 3 minutes.
const RESPAWN_MS = 3 * 60 * 1000;

// The creative panel's collectible types and the node kinds they place.
const COLLECTIBLE_KINDS = Object.freeze({ stone: 'stone', wood: 'wood', irons: 'iron', mech: 'mech' });

// A 32-bit mix of the seed and a grid point (integer inputs).
function mix(seed, gx, gy) {
  let h = (seed ^ Math.imul(gx, 0x27d4eb2d) ^ Math.imul(gy, 0x165667b1)) >>> 0;
  h = Math.imul(h ^ (h >>> 15), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  h ^= h >>> 16;
  // A second round, so that neighbouring points do not correlate.
  h = Math.imul(h ^ (h >>> 16), 0x7feb352d);
  h = Math.imul(h ^ (h >>> 15), 0x846ca68b);
  return (h ^ (h >>> 16)) >>> 0;
}

// Whether (x, y) is a point of the resource grid inside the world.
function isGridPoint(x, y) {
  return Number.isSafeInteger(x / RESOURCE_GRID) && Number.isSafeInteger(y / RESOURCE_GRID)
    && Math.abs(x) <= WORLD_BOUND && Math.abs(y) <= WORLD_BOUND;
}

// The kind of node the generator puts at grid point (x, y), or null.
function generatedKind(seed, x, y) {
  if (!isGridPoint(x, y)) return null;
  const u = mix(seed >>> 0, x / RESOURCE_GRID, y / RESOURCE_GRID) / 4294967296;
  let edge = 0;
  for (const kind of NODE_KIND_NAMES) {
    edge += NODE_KINDS[kind].share;
    if (u < edge) return kind;
  }
  return null;
}

// The nearest grid point to (x, y), never -0 (the client keys nodes by
// the text of their coordinates).
function snapToGrid(value) {
  return Math.round(value / RESOURCE_GRID) * RESOURCE_GRID + 0;
}

// The client's cell key of a node.
function nodeKey(x, y) {
  return `${x},${y}`;
}

module.exports = {
  NODE_KINDS, NODE_KIND_NAMES, COLLECT_ACTIONS, RESPAWN_MS, COLLECTIBLE_KINDS,
  generatedKind, isGridPoint, snapToGrid, nodeKey, mix,
};
