'use strict';
// Gold balances: `gold_update` after authenticate. The market and the
// admin gold tools will move gold through this module.

function register(app, io, ctx) {
  const goldOf = ctx.db.prepare('SELECT gold FROM users WHERE id = ?');

  function gold(userId) {
    const row = goldOf.get(userId);
    return row ? row.gold : 0;
  }

  ctx.economy = {
    gold,
    sendGold: (userId) => ctx.emitToUser(userId, 'gold_update', { gold: gold(userId) }),
  };

  ctx.onAuthenticated((session) => {
    session.socket.emit('gold_update', { gold: gold(session.userId) });
  });
}

module.exports = { register };
