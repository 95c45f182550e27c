'use strict';
// Values shared with the client: world bounds, grids and distances.

module.exports = Object.freeze({
  WORLD_BOUND: 1000, // the walkable world is [-1000, 1000] on both axes
  SPAWN: Object.freeze({ x: 0, y: 0 }),
  PROTECTED_RADIUS: 150, // only admins build this close to the spawn
  BLOCK_GRID: 2.5,
  RESOURCE_GRID: 5,
  LOADING_CELL: 32, // loading-cell key: floor(x / 32) + '_' + floor(y / 32)
  MAX_CELLS_PER_REQUEST: 25,
  POSITIONS_INTERVAL_MS: 100, // all_players_positions rate: 10 per second
  POSITION_FLUSH_MS: 10000, // how often moved players' positions are saved
});
