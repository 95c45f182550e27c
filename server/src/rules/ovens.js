'use strict';
// Ovens: what each raw food becomes and how long one piece cooks, and how
// many pieces an oven takes at once (the in-game guide's figures). The
// client has no copy of the recipes: the oven's state carries them.

const RECIPES = Object.freeze({
  cuisses: Object.freeze({ result: 'cuissesCuites', ms: 10 * 1000 }),
});

module.exports = Object.freeze({
  RECIPES,
  MAX_INPUT: 50, // raw pieces waiting or cooking in one oven
  OPEN_RANGE: 15,
  // Finished pieces are moved to the output by a sweep this often (and
  // whenever the oven is looked at).
  SWEEP_MS: 500,
});
