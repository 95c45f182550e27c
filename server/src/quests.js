'use strict';
// Quests (rules/quests.js). The server alone decides progress, from the
// game actions it saw (ctx.onAction), and from the positions players
// report for what no message tells: entering new areas of the map, the
// secret zone, standing still. The client's `quest_progress` is not taken.
//
// Messages: `quest_list` [quest] after authenticate and on `get_quests`;
// `quest_update` quest when one changes, with `finished: true` once its
// reward was claimed; `claim_quest_reward` {questId} gives the reward once
// and answers `quest_reward_claimed` {questId, reward, xp, message}, then
// `quest_update`, `xp_update` and, when items came, `inventory_update`. A
// refused claim is answered with the quest as it stands.
// Service (ctx.quests): questList(userId).

const v = require('./validate');
const { QUESTS, WATCH, questById } = require('./rules/quests');
const { addXp } = require('./rules/progression');

const claimSchema = v.object({
  questId: (value, name) => (typeof value === 'number' ? String(value) : v.string({ min: 1, max: 64 })(value, name)),
});
const positionSchema = v.object({ x: v.number(), y: v.number() });

const LEVEL_QUESTS = QUESTS.filter((quest) => quest.measure === 'level');

function areaOf(x, y) {
  return `${Math.floor(x / WATCH.AREA_SIZE)}_${Math.floor(y / WATCH.AREA_SIZE)}`;
}

function inSecretZone(x, y) {
  const zone = WATCH.SECRET_ZONE;
  return Math.hypot(x - zone.x, y - zone.y) <= zone.radius;
}

function countsAction(quest, type, detail) {
  if (quest.action !== type) return false;
  return !quest.block || (detail && detail.block === quest.block);
}

function register(app, io, ctx) {
  const q = {
    rows: ctx.db.prepare('SELECT quest_id, progress, claimed FROM quest_progress WHERE user_id = ?'),
    row: ctx.db.prepare('SELECT progress, claimed FROM quest_progress WHERE user_id = ? AND quest_id = ?'),
    setProgress: ctx.db.prepare(`INSERT INTO quest_progress (user_id, quest_id, progress) VALUES (?, ?, ?)
                                 ON CONFLICT(user_id, quest_id) DO UPDATE SET progress = excluded.progress`),
    claim: ctx.db.prepare(`UPDATE quest_progress SET claimed = 1
                           WHERE user_id = ? AND quest_id = ? AND claimed = 0 AND progress >= ?`),
    level: ctx.db.prepare('SELECT level, xp FROM users WHERE id = ?'),
    setLevel: ctx.db.prepare('UPDATE users SET level = ?, xp = ? WHERE id = ?'),
    areas: ctx.db.prepare('SELECT area FROM explored_areas WHERE user_id = ?'),
    addArea: ctx.db.prepare('INSERT OR IGNORE INTO explored_areas (user_id, area) VALUES (?, ?)'),
  };

  function publicQuest(quest, row) {
    const progress = Math.min(row ? row.progress : 0, quest.goal);
    const completed = progress >= quest.goal;
    return {
      id: quest.id,
      title: quest.title,
      description: quest.description,
      progress,
      goal: quest.goal,
      completed,
      canClaim: completed,
      xpReward: quest.xpReward,
      unit: quest.unit,
    };
  }

  // Inside a transaction: raises the stored progress of `quest` to
  // `progress` (never past the goal, never for a claimed quest). Returns
  // the quest as the client shows it when it changed, else null.
  function raise(userId, quest, progress) {
    const row = q.row.get(userId, quest.id);
    const before = row ? row.progress : 0;
    const after = Math.min(progress, quest.goal);
    if ((row && row.claimed) || after <= before) return null;
    q.setProgress.run(userId, quest.id, after);
    return publicQuest(quest, { progress: after });
  }

  // Inside a transaction: level quests follow the level.
  function followLevel(userId) {
    const user = q.level.get(userId);
    if (!user) return [];
    return LEVEL_QUESTS.map((quest) => raise(userId, quest, user.level)).filter(Boolean);
  }

  function sendUpdates(userId, updates) {
    for (const quest of updates) ctx.emitToUser(userId, 'quest_update', quest);
  }

  // Claimed quests are over and leave the list.
  function questList(userId) {
    ctx.tx(() => followLevel(userId));
    const rows = new Map(q.rows.all(userId).map((r) => [r.quest_id, r]));
    return QUESTS.filter((quest) => !(rows.get(quest.id) || {}).claimed)
      .map((quest) => publicQuest(quest, rows.get(quest.id)));
  }

  ctx.quests = { questList };

  ctx.onAction((userId, type, amount, detail) => {
    const updates = ctx.tx(() => {
      const changed = [];
      for (const quest of QUESTS) {
        if (!countsAction(quest, type, detail)) continue;
        const row = q.row.get(userId, quest.id);
        const update = raise(userId, quest, (row ? row.progress : 0) + amount);
        if (update) changed.push(update);
      }
      // Experience runs first (module order): the level may have moved.
      return changed.concat(followLevel(userId));
    });
    sendUpdates(userId, updates);
  });

  ctx.onAuthenticated((session) => {
    session.socket.emit('quest_list', questList(session.userId));
    session.questWatch = {
      areas: new Set(q.areas.all(session.userId).map((r) => r.area)),
      inSecretZone: false,
      still: null, // { x, y, since, counted }
    };
  });

  ctx.onSocket('get_quests', (session) => {
    session.socket.emit('quest_list', questList(session.userId));
  });

  // The client's own report of its progress: the server counts what it
  // saw, so this is only checked for shape and dropped.
  ctx.onSocket('quest_progress', (session, payload) => {
    v.check(v.object({ type: v.string({ max: 60 }), amount: v.integer({ min: 1 }) }), payload);
  });

  ctx.onSocket('claim_quest_reward', (session, payload) => {
    const { questId } = v.check(claimSchema, payload);
    const quest = questById(questId);
    if (!quest) return;
    const { userId } = session;
    const result = ctx.tx(() => {
      if (quest.measure === 'level') followLevel(userId);
      if (q.claim.run(userId, quest.id, quest.goal).changes !== 1) return null;
      const before = q.level.get(userId);
      const after = addXp(before, quest.xpReward);
      q.setLevel.run(after.level, after.xp, userId);
      if (Object.keys(quest.items).length) ctx.inventory.change(userId, quest.items);
      return { xp: after, levelQuests: followLevel(userId) };
    });
    if (!result) {
      // Refused (already claimed, or not done): the quest as it stands
      // puts the client's button back.
      const row = q.row.get(userId, quest.id);
      session.socket.emit('quest_update', row && row.claimed ? { id: quest.id, finished: true } : publicQuest(quest, row));
      return;
    }
    ctx.log.info(`${session.username} claimed quest ${quest.id}`);
    // The reward message comes before the inventory that holds it, so the
    // client never counts the reward twice.
    ctx.emitToUser(userId, 'quest_reward_claimed', {
      questId: quest.id,
      reward: { ...quest.items },
      xp: quest.xpReward,
      message: `Quête « ${quest.title} » terminée : +${quest.xpReward} XP`,
    });
    ctx.emitToUser(userId, 'quest_update', { ...publicQuest(quest, { progress: quest.goal }), finished: true });
    ctx.emitToUser(userId, 'xp_update', { xp: result.xp.xp, level: result.xp.level });
    if (Object.keys(quest.items).length) ctx.inventory.send(userId);
    sendUpdates(userId, result.levelQuests);
  });

  // What the positions show: new areas, the secret zone, standing still.
  // Reported as actions like any other, so experience may follow them too.
  ctx.onSocket('update_position', (session, payload) => {
    const watch = session.questWatch;
    if (!watch) return;
    const { x, y } = v.check(positionSchema, payload);
    // The position as the players module kept it (clamped to the world).
    const at = session.position || { x, y };
    const area = areaOf(at.x, at.y);
    if (!watch.areas.has(area)) {
      watch.areas.add(area);
      const added = ctx.tx(() => q.addArea.run(session.userId, area).changes === 1);
      if (added) ctx.recordAction(session.userId, 'explore_area', 1);
    }
    const inZone = inSecretZone(at.x, at.y);
    if (inZone && !watch.inSecretZone) ctx.recordAction(session.userId, 'find_secret_zone', 1);
    watch.inSecretZone = inZone;
    watchStillness(session, watch, at);
  });

  function watchStillness(session, watch, at) {
    const now = ctx.now();
    const still = watch.still;
    if (!still || Math.hypot(at.x - still.x, at.y - still.y) > WATCH.STILL_DISTANCE) {
      watch.still = { x: at.x, y: at.y, since: now, counted: false };
      return;
    }
    if (!still.counted && now - still.since >= WATCH.IDLE_MS) {
      still.counted = true;
      ctx.recordAction(session.userId, 'idle', 1);
    }
  }
}

module.exports = { register, areaOf };
