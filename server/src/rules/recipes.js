'use strict';
// Crafting recipes, in the craft menu's order: the message that asks for
// one craft, what one craft takes and gives, and whether only admins may
// make it. The craft menu's copy is checked against this table
// (tests/pages/game-rules.test.mjs).

const RECIPES = Object.freeze([
  { id: 'stone-block', message: 'craft_stone_block', ingredients: { stones: 5 }, result: 'stoneBlocks' },
  { id: 'wood-block', message: 'craft_wood_block', ingredients: { woods: 5 }, result: 'woodBlocks' },
  { id: 'wood-plank-block', message: 'craft_wood_plank_block', ingredients: { woods: 10 }, result: 'woodPlanks' },
  { id: 'smooth-stone-block', message: 'craft_smooth_stone_block', ingredients: { stoneBlocks: 4 }, result: 'smoothStoneBlocks' },
  { id: 'sand-block', message: 'craft_sand', ingredients: { stones: 5 }, result: 'sand' },
  { id: 'watter-block', message: 'craft_watter_block', ingredients: { stones: 1 }, result: 'watter', adminOnly: true },
  { id: 'axe', message: 'craft_axe', ingredients: { stones: 1, woods: 1 }, result: 'axes' },
  { id: 'pickaxe', message: 'craft_pickaxe', ingredients: { stones: 1, woods: 1 }, result: 'pickaxes' },
  { id: 'torch-block', message: 'craft_torch_block', ingredients: { woods: 3 }, result: 'torches' },
  { id: 'paneau-block', message: 'craft_paneau_block', ingredients: { woods: 2 }, result: 'paneau' },
  { id: 'chaise-block', message: 'craft_chaise_block', ingredients: { woodPlanks: 5 }, result: 'chaise' },
  { id: 'coffre-block', message: 'craft_coffre_block', ingredients: { woodPlanks: 5 }, result: 'coffre' },
  { id: 'four-block', message: 'craft_four_block', ingredients: { woods: 3, stones: 6 }, result: 'four' },
  { id: 'table-block', message: 'craft_table_block', ingredients: { woodPlanks: 6 }, result: 'table' },
  { id: 'bainoir-block', message: 'craft_bainoir_block', ingredients: { woodPlanks: 10 }, result: 'bainoir' },
  { id: 'pui-block', message: 'craft_pui_block', ingredients: { stones: 10 }, result: 'pui' },
  { id: 'homebasic-block', message: 'craft_homebasic_block', ingredients: { woods: 100 }, result: 'homebasic', adminOnly: true },
  { id: 'mairie-block', message: 'craft_mairie_block', ingredients: { woods: 100 }, result: 'mairie', adminOnly: true },
  { id: 'scnene-block', message: 'craft_scnene_block', ingredients: { woods: 100 }, result: 'scnene', adminOnly: true },
].map((recipe) => Object.freeze({
  ...recipe,
  ingredients: Object.freeze({ ...recipe.ingredients }),
  adminOnly: recipe.adminOnly === true,
})));

module.exports = { RECIPES };
