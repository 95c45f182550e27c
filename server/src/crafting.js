'use strict';
// Crafting: one message per recipe (rules/recipes.js), no payload. A craft
// takes the ingredients and gives the product in one transaction; every
// request, refused or not, is answered with the whole `inventory_update`,
// which replaces what the client showed at once. Admin-only recipes are
// refused to other players. In creative mode crafts are free, and, as
// nothing was spent, they count for no quest and no experience; otherwise
// each craft is reported as the action named after its message.

const v = require('./validate');
const { RECIPES } = require('./rules/recipes');

function register(app, io, ctx) {
  const creativeOf = ctx.db.prepare('SELECT creative FROM users WHERE id = ?');

  function isCreative(userId) {
    const row = creativeOf.get(userId);
    return Boolean(row && row.creative);
  }

  // Makes one craft. Returns { refusal } (null once done) and whether it
  // was free.
  function craft(session, recipe) {
    if (recipe.adminOnly && session.role !== 'admin') return { refusal: 'admin only', creative: false };
    const creative = isCreative(session.userId);
    const deltas = {};
    if (!creative) {
      for (const [item, count] of Object.entries(recipe.ingredients)) deltas[item] = -count;
    }
    deltas[recipe.result] = (deltas[recipe.result] || 0) + 1;
    try {
      ctx.inventory.change(session.userId, deltas);
    } catch (err) {
      if (!(err instanceof v.ValidationError)) throw err;
      return { refusal: err.message, creative };
    }
    return { refusal: null, creative };
  }

  for (const recipe of RECIPES) {
    ctx.onSocket(recipe.message, (session) => {
      const { refusal, creative } = craft(session, recipe);
      ctx.inventory.send(session.userId);
      if (refusal !== null) ctx.log.debug(`${session.username} cannot craft ${recipe.id}: ${refusal}`);
      else if (!creative) ctx.recordAction(session.userId, recipe.message, 1);
    });
  }

  ctx.crafting = { RECIPES };
}

module.exports = { register };
