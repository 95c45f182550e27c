'use strict';
// Inventory keys, tools and their wear, the starting inventory of a new
// account, and the rules of ground drops.

// The client's item catalogue, in catalogue order: each key's category and
// the block it is held as for placing, or the tool it is (names and
// pictures are the client's own business). The client's copy is checked
// against this table (tests/pages/game-rules.test.mjs).
const ITEMS = Object.freeze({
  stones: { category: 'resources', block: 'stone' },
  woods: { category: 'resources', block: 'wood' },
  irons: { category: 'resources', block: 'iron' },
  mechs: { category: 'resources', block: 'mech' },
  stoneBlocks: { category: 'blocks', block: 'stone' },
  woodBlocks: { category: 'blocks', block: 'wood' },
  smoothStoneBlocks: { category: 'blocks', block: 'smoothStone' },
  woodPlanks: { category: 'blocks', block: 'woodPlank' },
  sand: { category: 'blocks', block: 'sand' },
  watter: { category: 'blocks', block: 'watter' },
  cuisses: { category: 'food' },
  cuissesCuites: { category: 'food' },
  baies: { category: 'food', block: 'baie' },
  axes: { category: 'tools', tool: 'axe' },
  pickaxes: { category: 'tools', tool: 'pickaxe' },
  torches: { category: 'deco', block: 'torch' },
  paneau: { category: 'deco', block: 'paneau' },
  chaise: { category: 'deco', block: 'chaise' },
  coffre: { category: 'deco', block: 'coffre' },
  table: { category: 'deco', block: 'table' },
  four: { category: 'deco', block: 'four' },
  bainoir: { category: 'deco', block: 'bainoir' },
  pui: { category: 'building', block: 'pui' },
  homebasic: { category: 'building', block: 'homebasic' },
  mairie: { category: 'building', block: 'mairie' },
  scnene: { category: 'building', block: 'scnene' },
});
for (const item of Object.values(ITEMS)) Object.freeze(item);
// Every inventory key, in catalogue order.
const ITEM_KEYS = Object.freeze(Object.keys(ITEMS));
const ITEM_SET = new Set(ITEM_KEYS);

// Tool id -> inventory key, wear key and uses of a new tool.
const TOOLS = Object.freeze({
  axe: Object.freeze({ item: 'axes', wearKey: 'axeDurability', maxUses: 50 }),
  pickaxe: Object.freeze({ item: 'pickaxes', wearKey: 'pickaxeDurability', maxUses: 50 }),
});
const WEAR_KEYS = Object.freeze(Object.values(TOOLS).map((t) => t.wearKey));

// What a new account finds in its bag: one of each tool, new, and a little
// to start building and eating.
const STARTING_INVENTORY = Object.freeze({
  axes: 1,
  pickaxes: 1,
  axeDurability: 50,
  pickaxeDurability: 50,
  woodBlocks: 10,
  torches: 4,
  baies: 5,
  cuissesCuites: 2,
});

const MAX_STACK = 1_000_000_000; // no count may grow past this

// The figures the in-game guide gives: a thrown item vanishes after 5
// minutes, the content a chest or an oven spills after 15.
const DROPS = Object.freeze({
  MAX_THROW_DISTANCE: 8, // a drop lands at most this far from the thrower
  PICKUP_RANGE: 16, // a click on a drop farther than this is refused
  LIFETIME_MS: 5 * 60 * 1000,
  SPILL_LIFETIME_MS: 15 * 60 * 1000,
  MAX_LIFETIME_MS: 60 * 60 * 1000,
  SWEEP_MS: 5 * 1000,
});

// Water only exists poured out as a block: it can be neither thrown on
// the ground nor put away in a container.
const NOT_DROPPABLE = new Set(['watter']);
const NOT_STORABLE = new Set(['watter']);

function isItemKey(key) {
  return typeof key === 'string' && ITEM_SET.has(key);
}

function isDroppable(key) {
  return isItemKey(key) && !NOT_DROPPABLE.has(key);
}

function isStorable(key) {
  return isItemKey(key) && !NOT_STORABLE.has(key);
}

function toolById(id) {
  return Object.prototype.hasOwnProperty.call(TOOLS, id) ? TOOLS[id] : null;
}

module.exports = {
  ITEMS, ITEM_KEYS, TOOLS, WEAR_KEYS, STARTING_INVENTORY, MAX_STACK, DROPS,
  isItemKey, isDroppable, isStorable, toolById,
};
