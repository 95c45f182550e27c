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

  // Position reports are held to the walking speed: 12 units a second on
  // any screen. The allowance is well above it, and the burst covers reports
  // that arrive bunched after lag.
  MOVE_ALLOWANCE_PER_S: 30,
  MOVE_BURST: 60,
  // After the server moves a player, reports sent before the client jumped
  // are ignored for this long, until one comes from near the new place.
  TELEPORT_SETTLE_MS: 2000,

  // How far from the player (on each axis) the server accepts an action.
  // The client places on a 30 x 30 plane around the player (15 per axis);
  // it removes blocks and harvests anywhere in its view, 30 units high and
  // about 54 wide; it asks about resource points up to 30 units away. The
  // margins cover the position reports that lag behind the drawn player.
  BUILD_REACH: 20,
  INTERACT_REACH: 35,
  SPAWN_CHECK_REACH: 40,
});
