'use strict';
// Gold: a fixed supply held by the treasury; each new account receives its
// endowment from it.

module.exports = Object.freeze({
  SUPPLY: 1_000_000,
  START_GOLD: 50,
});
