'use strict';
// Experience and levels. The points needed to leave level L are 50 * L,
// the same curve as the client's bar.

const XP_PER_ACTION = Object.freeze({
  collect_stone: 2,
  collect_wood: 2,
  collect_iron: 5,
  collect_mech: 10,
  craft_stone_block: 5,
  craft_wood_block: 5,
  craft_wood_plank_block: 8,
  craft_smooth_stone_block: 10,
});

const MAX_LEVEL = 1000;

function xpForLevel(level) {
  return 50 * level;
}

// Adds points to (level, xp) and returns the new pair, passing levels.
function addXp({ level, xp }, amount) {
  let l = level;
  let p = xp + amount;
  while (p >= xpForLevel(l) && l < MAX_LEVEL) {
    p -= xpForLevel(l);
    l += 1;
  }
  return { level: l, xp: p };
}

module.exports = { XP_PER_ACTION, MAX_LEVEL, xpForLevel, addXp };
