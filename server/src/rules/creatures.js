'use strict';
// The two kinds of creature and how they behave. Distances in world units,
// speeds in units per second, times in milliseconds.

module.exports = Object.freeze({
  TICK_MS: 100,
  // Creatures farther than this from every player stand still: the world
  // costs nothing where nobody looks.
  ACTIVE_RADIUS: 70,
  // Even when nothing moved, every player hears the lists this often.
  REFRESH_MS: 1000,
  // New creatures and those that come back appear in this ring around a
  // player (around the spawn when nobody is online).
  APPEAR_MIN: 25,
  APPEAR_MAX: 45,
  // How often idle creatures are brought to players with few around them.
  REPOPULATE_MS: 10 * 1000,
  // Where the first ones live, around the spawn.
  START_RADIUS: 200,
  // Wandering: a point this far at most, reached at the kind's wander
  // speed, then a pause.
  WANDER_STEP: 8,
  PAUSE_MIN_MS: 1000,
  PAUSE_MAX_MS: 4000,

  // Quackléa (`vudavize`): chases a nearby player, two hits kill it, a hurt
  // one heals after a while, a killed one leaves a leg and comes back.
  VUDAVIZE: Object.freeze({
    COUNT: 150,
    WANDER_SPEED: 2,
    CHASE_RADIUS: 12,
    CHASE_SPEED: 3.5,
    CHASE_STOP: 2, // stays this far from the player it chases
    HITS_TO_KILL: 2,
    HEAL_AFTER_MS: 10 * 1000,
    RESPAWN_MS: 2 * 60 * 1000,
    HIT_RANGE: 20, // a player farther than this cannot hit it
    LOOT: Object.freeze({ type: 'cuisses', count: 1 }),
  }),

  // Rerevoza (`zidovovov`): rarer; charges a player who comes close, flees
  // when clicked, then charges the one who scared it.
  REREVOZA: Object.freeze({
    COUNT: 20,
    WANDER_SPEED: 1.5,
    NOTICE_RADIUS: 14,
    CHARGE_SPEED: 7,
    CHARGE_MS: 2500,
    CHARGE_STOP: 1.5,
    REST_MS: 6000, // after a charge it leaves players alone this long
    FLEE_SPEED: 8,
    FLEE_MS: 4000,
    SCARE_RANGE: 25,
  }),
});
