'use strict';
// Placed block types, as the client's block catalogue draws them: the
// inventory key a placed block comes from (what placing one costs), and its
// size in world units (width x height). The client's copy is checked
// against this table (tests/pages/game-rules.test.mjs).

const BLOCKS = Object.freeze({
  stone: { item: 'stoneBlocks', width: 2.5, height: 2.5 },
  wood: { item: 'woodBlocks', width: 2.5, height: 2.5 },
  woodPlank: { item: 'woodPlanks', width: 2.5, height: 2.5 },
  smoothStone: { item: 'smoothStoneBlocks', width: 2.5, height: 2.5 },
  sand: { item: 'sand', width: 2.5, height: 2.5 },
  torch: { item: 'torches', width: 2.5, height: 2.5 },
  homebasic: { item: 'homebasic', width: 20, height: 20 },
  bainoir: { item: 'bainoir', width: 7, height: 7 },
  chaise: { item: 'chaise', width: 5, height: 5 },
  coffre: { item: 'coffre', width: 5, height: 5 },
  pui: { item: 'pui', width: 12.5, height: 12.5 },
  table: { item: 'table', width: 7.5, height: 7.5 },
  four: { item: 'four', width: 5.675, height: 4.775 },
  paneau: { item: 'paneau', width: 6.25, height: 6.25 },
  watter: { item: 'watter', width: 2.5, height: 2.5 },
  mairie: { item: 'mairie', width: 22, height: 22 },
  scnene: { item: 'scnene', width: 25, height: 25 },
});
for (const block of Object.values(BLOCKS)) Object.freeze(block);
const BLOCK_TYPES = Object.freeze(Object.keys(BLOCKS));

// Blocks that hold items (chest, oven): removing one spills what it holds.
const CONTAINER_TYPES = Object.freeze(['coffre', 'four']);

function isBlockType(type) {
  return typeof type === 'string' && Object.prototype.hasOwnProperty.call(BLOCKS, type);
}

// The inventory key a block of `type` costs, or null.
function itemOfBlock(type) {
  return isBlockType(type) ? BLOCKS[type].item : null;
}

module.exports = { BLOCKS, BLOCK_TYPES, CONTAINER_TYPES, isBlockType, itemOfBlock };
