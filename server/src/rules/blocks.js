'use strict';
// Placed block types (the client's block catalogue).

const BLOCK_TYPES = Object.freeze([
  'stone', 'wood', 'woodPlank', 'smoothStone', 'sand', 'torch', 'homebasic', 'bainoir',
  'chaise', 'coffre', 'pui', 'table', 'four', 'paneau', 'watter', 'mairie', 'scnene',
]);

function isBlockType(type) {
  return typeof type === 'string' && BLOCK_TYPES.includes(type);
}

module.exports = { BLOCK_TYPES, isBlockType };
