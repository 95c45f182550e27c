'use strict';
// The quests every player has, in the order the quest window lists them,
// as the players' guide states them (goal and experience of each).
//
// A quest counts the game actions the server saw (ctx.recordAction):
// `action` is the action type, `block` narrows a placed-block action to
// one block type. A quest with `measure: 'level'` follows the player's
// level instead of counting. `items` is what a claim gives besides the
// experience (inventory key -> count).

const QUESTS = Object.freeze([
  { id: 'collect_stone_5', title: 'Ramasse 5 pierres', description: 'Récolte 5 pierres.', action: 'collect_stone', goal: 5, unit: 'pierres', xpReward: 100 },
  { id: 'collect_wood_5', title: 'Ramasse 5 bois', description: 'Récolte 5 bois.', action: 'collect_wood', goal: 5, unit: 'bois', xpReward: 100 },
  { id: 'craft_stone_block_1', title: 'Fabrique 1 bloc de pierre', description: 'Fabrique un bloc de pierre avec 5 pierres (touche C).', action: 'craft_stone_block', goal: 1, unit: 'bloc', xpReward: 150 },
  { id: 'craft_wood_block_1', title: 'Fabrique 1 bloc de bois', description: 'Fabrique un bloc de bois avec 5 bois (touche C).', action: 'craft_wood_block', goal: 1, unit: 'bloc', xpReward: 150 },
  { id: 'place_torch_10', title: 'Allume la nuit', description: 'Pose 10 torches.', action: 'place_block', block: 'torch', goal: 10, unit: 'torches', xpReward: 800 },
  { id: 'destroy_block_25', title: 'Démolisseur', description: 'Détruis 25 blocs que tu as posés.', action: 'destroy_block', goal: 25, unit: 'blocs', xpReward: 900 },
  { id: 'collect_stone_100', title: 'Mineur chevronné', description: 'Récolte 100 pierres.', action: 'collect_stone', goal: 100, unit: 'pierres', xpReward: 1000 },
  { id: 'collect_wood_100', title: 'Bûcheron expert', description: 'Récolte 100 bois.', action: 'collect_wood', goal: 100, unit: 'bois', xpReward: 1000 },
  { id: 'craft_stone_block_50', title: 'Maçon confirmé', description: 'Fabrique 50 blocs de pierre.', action: 'craft_stone_block', goal: 50, unit: 'blocs', xpReward: 1200 },
  { id: 'craft_wood_block_50', title: 'Charpentier confirmé', description: 'Fabrique 50 blocs de bois.', action: 'craft_wood_block', goal: 50, unit: 'blocs', xpReward: 1200 },
  { id: 'collect_iron_30', title: 'Chasseur de fer', description: 'Récolte 30 fers.', action: 'collect_iron', goal: 30, unit: 'fers', xpReward: 1500 },
  { id: 'craft_smooth_stone_20', title: 'Architecte raffiné', description: 'Fabrique 20 blocs de pierre lisse.', action: 'craft_smooth_stone_block', goal: 20, unit: 'blocs', xpReward: 1800 },
  { id: 'craft_plank_30', title: 'Menuisier patient', description: 'Fabrique 30 planches.', action: 'craft_wood_plank_block', goal: 30, unit: 'planches', xpReward: 3000 },
  { id: 'idle_5', title: 'Fainéant', description: "Reste immobile jusqu'à t'asseoir, 5 fois.", action: 'idle', goal: 5, unit: 'fois', xpReward: 500 },
  { id: 'chat_20', title: 'Bavard', description: 'Envoie 20 messages dans le chat.', action: 'chat_message', goal: 20, unit: 'messages', xpReward: 600 },
  { id: 'craft_torch_15', title: 'Pyromane', description: 'Fabrique 15 torches.', action: 'craft_torch_block', goal: 15, unit: 'torches', xpReward: 900 },
  { id: 'explore_20', title: 'Explorateur', description: 'Découvre 20 zones différentes de la carte.', action: 'explore_area', goal: 20, unit: 'zones', xpReward: 1000 },
  { id: 'level_5', title: 'Niveau 5 atteint', description: 'Atteins le niveau 5.', measure: 'level', goal: 5, unit: 'niveau', xpReward: 1500 },
  { id: 'place_block_50', title: 'Bâtisseur', description: 'Pose 50 blocs.', action: 'place_block', goal: 50, unit: 'blocs', xpReward: 1500 },
  { id: 'secret_zone', title: 'Zone secrète', description: 'Trouve la zone secrète cachée sur la carte.', action: 'find_secret_zone', goal: 1, unit: 'zone', xpReward: 3000 },
].map((quest) => Object.freeze({ ...quest, items: Object.freeze({ ...(quest.items || {}) }) })));

// What the server watches to see the actions no message reports.
const WATCH = Object.freeze({
  // The map is cut in squares of this side; entering one never entered
  // before is one `explore_area`.
  AREA_SIZE: 100,
  // Standing still this long (the game page sits the player down after
  // the same time without a key) is one `idle`, once per stop.
  IDLE_MS: 15000,
  // Moves shorter than this are a standing player's jitter.
  STILL_DISTANCE: 0.05,
  // The secret zone: entering this circle is `find_secret_zone`.
  SECRET_ZONE: Object.freeze({ x: -742.5, y: 618.5, radius: 12 }),
});

function questById(id) {
  return QUESTS.find((quest) => quest.id === id) || null;
}

module.exports = { QUESTS, WATCH, questById };
