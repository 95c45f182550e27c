'use strict';
// The quests every player has. Progress is counted per account in the
// quest_progress table.

const QUESTS = Object.freeze([
  { id: 'stone_1', title: 'Premiers cailloux', description: 'Récolte 20 pierres.', type: 'collect_stone', goal: 20, unit: 'pierres', xpReward: 30 },
  { id: 'wood_1', title: 'Bûcheron en herbe', description: 'Récolte 20 bois.', type: 'collect_wood', goal: 20, unit: 'bois', xpReward: 30 },
  { id: 'iron_1', title: 'Filon de fer', description: 'Récolte 5 fers.', type: 'collect_iron', goal: 5, unit: 'fers', xpReward: 50 },
  { id: 'mech_1', title: 'Mécanismes', description: 'Récolte 3 mechs.', type: 'collect_mech', goal: 3, unit: 'mechs', xpReward: 60 },
  { id: 'craft_stone_1', title: 'Tailleur de pierre', description: 'Fabrique 10 blocs de pierre.', type: 'craft_stone_block', goal: 10, unit: 'blocs', xpReward: 40 },
  { id: 'craft_plank_1', title: 'Menuisier', description: 'Fabrique 10 planches.', type: 'craft_wood_plank_block', goal: 10, unit: 'planches', xpReward: 40 },
].map(Object.freeze));

module.exports = { QUESTS };
