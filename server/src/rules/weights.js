'use strict';
// Inventory weight: kilograms per unit of each inventory key and the
// carrying limit by level. The client slows its own player with this rule
// (weight.js); its copy is checked against this table
// (tests/pages/game-rules.test.mjs). Keys not listed weigh DEFAULT_WEIGHT;
// the tool wear values weigh nothing.

const WEIGHTS = Object.freeze({
  stones: 1,
  woods: 0.5,
  irons: 2,
  mechs: 1,
  sand: 3,
  watter: 1,
  cuisses: 0.5,
  cuissesCuites: 0.4,
  baies: 0.1,
  stoneBlocks: 5,
  woodBlocks: 2.5,
  smoothStoneBlocks: 5,
  woodPlanks: 2,
  axes: 3,
  pickaxes: 3,
  torches: 0.5,
  paneau: 2,
  chaise: 5,
  coffre: 15,
  table: 10,
  four: 12,
  bainoir: 25,
  pui: 30,
  homebasic: 50,
  mairie: 50,
  scnene: 50,
});

module.exports = Object.freeze({
  WEIGHTS,
  DEFAULT_WEIGHT: 1,
  BASE_WEIGHT: 250, // kg at level 1
  WEIGHT_PER_LEVEL: 10,
  WEIGHT_CAP: 750, // reached at level 51
  OVERLOAD_SPEED: 0.25,
});
