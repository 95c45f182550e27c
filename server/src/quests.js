'use strict';
// Quests: `quest_list` after authenticate and on `get_quests`, built from
// the quest table and each account's stored progress.

const { QUESTS } = require('./rules/quests');

function register(app, io, ctx) {
  const progressOf = ctx.db.prepare('SELECT quest_id, progress, claimed FROM quest_progress WHERE user_id = ?');

  // Claimed quests are over and leave the list.
  function questList(userId) {
    const rows = new Map(progressOf.all(userId).map((r) => [r.quest_id, r]));
    return QUESTS.filter((quest) => !(rows.get(quest.id) || {}).claimed).map((quest) => {
      const progress = Math.min((rows.get(quest.id) || { progress: 0 }).progress, quest.goal);
      const completed = progress >= quest.goal;
      return {
        id: quest.id,
        title: quest.title,
        description: quest.description,
        progress,
        goal: quest.goal,
        unit: quest.unit,
        completed,
        canClaim: completed,
        xpReward: quest.xpReward,
      };
    });
  }

  ctx.quests = { questList };

  ctx.onAuthenticated((session) => {
    session.socket.emit('quest_list', questList(session.userId));
  });

  ctx.onSocket('get_quests', (session) => {
    session.socket.emit('quest_list', questList(session.userId));
  });
}

module.exports = { register };
