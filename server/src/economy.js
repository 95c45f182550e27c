'use strict';
// Gold. A fixed supply (rules/economy.js) is shared between the players'
// balances and the treasury; gold is never created or destroyed, only
// moved: a new account's endowment comes from the treasury, the market's
// tax goes back to it. Pushes `gold_update {gold}` after authenticate.
//
// Service (ctx.economy):
//   gold(userId), treasury(), circulation(), supply, audit()
//   transfer(from, to, amount)  moves gold between two accounts, or the
//       treasury (null); inside the caller's transaction if there is one;
//       throws a ValidationError, changing nothing, when `from` is short;
//   setGold(userId, gold)       an admin's or a test's change of a balance,
//       the difference taken from or given back to the treasury;
//   sendGold(userId)            `gold_update` to the account's connections.

const v = require('./validate');
const rules = require('./rules/economy');

const TREASURY_KEY = 'treasury';

function register(app, io, ctx) {
  const q = {
    goldOf: ctx.db.prepare('SELECT gold FROM users WHERE id = ?'),
    setGold: ctx.db.prepare('UPDATE users SET gold = ? WHERE id = ?'),
    circulation: ctx.db.prepare('SELECT COALESCE(SUM(gold), 0) AS total FROM users'),
    treasury: ctx.db.prepare('SELECT value FROM world_state WHERE key = ?'),
    setTreasury: ctx.db.prepare(`INSERT INTO world_state (key, value) VALUES (?, ?)
                                 ON CONFLICT(key) DO UPDATE SET value = excluded.value`),
  };

  function gold(userId) {
    const row = q.goldOf.get(userId);
    return row ? row.gold : 0;
  }

  function treasury() {
    const row = q.treasury.get(TREASURY_KEY);
    return row ? Number(row.value) : 0;
  }

  function balanceOf(holder) {
    return holder === null ? treasury() : gold(holder);
  }

  function setBalance(holder, value) {
    if (holder === null) q.setTreasury.run(TREASURY_KEY, String(value));
    else if (q.setGold.run(value, holder).changes !== 1) throw new v.ValidationError(`no account ${holder}`);
  }

  function transfer(from, to, amount) {
    if (!Number.isSafeInteger(amount) || amount < 0) throw new v.ValidationError('amount must be a positive integer');
    if (amount === 0 || from === to) return;
    ctx.tx(() => {
      const have = balanceOf(from);
      if (have < amount) throw new v.ValidationError('not enough gold');
      setBalance(from, have - amount);
      setBalance(to, balanceOf(to) + amount);
    });
  }

  function setGold(userId, value) {
    if (!Number.isSafeInteger(value) || value < 0) throw new v.ValidationError('gold must be a positive integer');
    ctx.tx(() => {
      const have = gold(userId);
      if (value > have) transfer(null, userId, value - have);
      else transfer(userId, null, have - value);
    });
  }

  // Whether the balances and the treasury still add up to the supply.
  function audit() {
    const circulation = q.circulation.get().total;
    const held = treasury();
    return { supply: rules.SUPPLY, treasury: held, circulation, balanced: circulation + held === rules.SUPPLY };
  }

  ctx.economy = {
    supply: rules.SUPPLY,
    gold,
    treasury,
    circulation: () => q.circulation.get().total,
    audit,
    transfer,
    setGold,
    sendGold: (userId) => ctx.emitToUser(userId, 'gold_update', { gold: gold(userId) }),
  };

  ctx.onAuthenticated((session) => {
    session.socket.emit('gold_update', { gold: gold(session.userId) });
  });

  const { balanced, treasury: held, circulation } = audit();
  if (!balanced && circulation + held > 0) {
    ctx.log.warn(`gold does not add up: treasury ${held} + balances ${circulation} != supply ${rules.SUPPLY}`);
  }
}

module.exports = { register };
