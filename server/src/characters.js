'use strict';
// The player's character (skin): POST /get-character and POST /save-character.

const v = require('./validate');
const { reply, errorBody } = require('./http');
const { isSkinId, skinChoices } = require('./rules/skins');

const saveSchema = v.object({ character: v.string({ max: 32 }) });

function register(app, io, ctx) {
  const setSkin = ctx.db.prepare('UPDATE users SET skin = ? WHERE id = ?');

  function choicesOf(user) {
    return skinChoices({ role: user.role, skinGrant: user.skin_grant });
  }

  // Sets the account's skin, shows it to everybody at the next positions
  // list, and tells the player's game pages (`skin_update`) so that their
  // own character changes too.
  function applySkin(userId, skin) {
    ctx.tx(() => setSkin.run(skin, userId));
    for (const session of ctx.sessionsOfUser(userId)) {
      session.skin = skin;
      if (skin) session.socket.emit('skin_update', { character: skin });
    }
  }

  ctx.characters = { choicesOf, applySkin };

  app.route('POST', '/get-character', ({ body, user }) => {
    v.check(v.object({}), body, 'body');
    return { character: isSkinId(user.skin) ? user.skin : null, choices: choicesOf(user) };
  }, { auth: 'player', allowBanned: true });

  app.route('POST', '/save-character', ({ body, user }) => {
    const { character } = v.check(saveSchema, body, 'body');
    if (!isSkinId(character)) return reply(400, errorBody('Unknown character'));
    if (!choicesOf(user).includes(character)) {
      return reply(403, errorBody('This character is not available for this account'));
    }
    applySkin(user.id, character);
    return { success: true, character };
  }, { auth: 'player' });
}

module.exports = { register };
