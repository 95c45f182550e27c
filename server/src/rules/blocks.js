'use strict';
// Placed block types (the client's block catalogue) and the inventory item
// each one costs to place.

const BLOCKS = Object.freeze({
  stone: 'stoneBlocks',
  wood: 'woodBlocks',
  woodPlank: 'woodPlanks',
  smoothStone: 'smoothStoneBlocks',
  sand: 'sand',
  torch: 'torches',
  homebasic: 'homebasic',
  bainoir: 'bainoir',
  chaise: 'chaise',
  coffre: 'coffre',
  pui: 'pui',
  table: 'table',
  four: 'four',
  paneau: 'paneau',
  watter: 'watter',
  mairie: 'mairie',
  scnene: 'scnene',
});
const BLOCK_TYPES = Object.freeze(Object.keys(BLOCKS));

// Blocks that hold items (chest, oven): removing one spills what it holds.
const CONTAINER_TYPES = Object.freeze(['coffre', 'four']);

function isBlockType(type) {
  return typeof type === 'string' && Object.prototype.hasOwnProperty.call(BLOCKS, type);
}

// The inventory key a block of `type` costs, or null.
function itemOfBlock(type) {
  return isBlockType(type) ? BLOCKS[type] : null;
}

module.exports = { BLOCK_TYPES, CONTAINER_TYPES, isBlockType, itemOfBlock };
