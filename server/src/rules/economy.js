'use strict';
// Gold, the market, chests and trades: the figures the in-game guide gives
// players. Gold has a fixed supply held by the treasury; each new account
// receives its endowment from it, and the market's tax goes back to it.
// The client's copies (chest.js, market.js, trade.js) are checked against
// these tables (tests/pages/game-rules.test.mjs).

const DAY_MS = 24 * 3600 * 1000;

// The figures worlds were created with before these (kept for the
// migration that brings a stored world up to date).
const EARLIER = Object.freeze({ SUPPLY: 1_000_000, START_GOLD: 50 });

// A player's reported position may trail the one its screen measured: the
// page checks its distance to an open window every 500 ms, in which a
// walking player covers about 6 units. Opening needs the true range;
// working in an open window allows this much more.
const REACH_SLACK = 6;

const MARKET = Object.freeze({
  TAX: 0.05, // share of each sale's price kept by the treasury (rounded down)
  MAX_LISTINGS: 10, // listings a player may have at once
  MIN_PRICE: 1,
  MAX_PRICE: 1_000_000, // highest total price of a lot
  DURATION_MS: 3 * DAY_MS, // then the items go back to the seller
  OPEN_RANGE: 22, // from a town hall's centre
  CLOSE_RANGE: 25, // the page closes its window beyond this
  EXPIRY_SWEEP_MS: 5000,
});

const CHEST = Object.freeze({
  MAX_KINDS: 24, // kinds of item one chest holds
  OPEN_RANGE: 15,
});

const TRADE = Object.freeze({
  REQUEST_MS: 30 * 1000, // an unanswered request lapses
  RANGE: 20, // to ask and to accept
  BREAK_RANGE: 30, // an open trade ends when the two are farther apart
  CHECK_MS: 1000, // how often open trades are checked
});

module.exports = Object.freeze({
  SUPPLY: 10_000_000,
  START_GOLD: 500,
  EARLIER,
  REACH_SLACK,
  MARKET,
  CHEST,
  TRADE,
});
