// Game rules live in the local server's tables (server/src/rules/) and the
// pages keep their own copies (the item catalogue, tools, block catalogue,
// skins, world constants, experience, the number of Quackléas). This loads both and fails on any difference, so
// that the two cannot drift apart.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

import * as espree from 'espree';

import { DEFAULT_ROOT, pageScripts } from '../../tools/lint/page-scope.mjs';

const require = createRequire(import.meta.url);
const rules = {
  items: require('../../server/src/rules/items.js'),
  blocks: require('../../server/src/rules/blocks.js'),
  skins: require('../../server/src/rules/skins.js'),
  world: require('../../server/src/rules/world.js'),
  decor: require('../../server/src/rules/decor.js'),
  weights: require('../../server/src/rules/weights.js'),
  progression: require('../../server/src/rules/progression.js'),
  creatures: require('../../server/src/rules/creatures.js'),
  recipes: require('../../server/src/rules/recipes.js'),
  jobs: require('../../server/src/rules/jobs.js'),
  voice: require('../../server/src/rules/voice.js'),
  economy: require('../../server/src/rules/economy.js'),
  ovens: require('../../server/src/rules/ovens.js'),
};

// The values of a page script's top-level `const` declarations that are
// plain data (tables, numbers, texts), evaluated in order in an empty
// context; declarations that need the page (DOM, three.js) are left out.
function pageConstants(code) {
  const ast = espree.parse(code, { ecmaVersion: 'latest', sourceType: 'script', range: true });
  return constantsOf(code, ast.body);
}

// The same, for a feature script: the constants at the top of its function
// scope, `(function feature() { const … })();`.
function featureConstants(code) {
  const ast = espree.parse(code, { ecmaVersion: 'latest', sourceType: 'script', range: true });
  const call = ast.body.find((s) => s.type === 'ExpressionStatement' && s.expression.type === 'CallExpression');
  return constantsOf(code, call ? call.expression.callee.body.body : []);
}

function constantsOf(code, statements) {
  const context = vm.createContext({});
  const values = {};
  for (const statement of statements) {
    // Rules written as small functions (the experience curve) come too.
    if (statement.type === 'FunctionDeclaration' && statement.id) {
      try {
        vm.runInContext(code.slice(...statement.range), context, { timeout: 2000 });
        values[statement.id.name] = context[statement.id.name];
      } catch {
        // needs the page
      }
      continue;
    }
    if (statement.type !== 'VariableDeclaration' || statement.kind !== 'const') continue;
    for (const declarator of statement.declarations) {
      if (declarator.id.type !== 'Identifier' || !declarator.init) continue;
      try {
        const value = vm.runInContext(`(${code.slice(...declarator.init.range)})`, context, { timeout: 2000 });
        context[declarator.id.name] = value;
        values[declarator.id.name] = value;
      } catch {
        // needs the page
      }
    }
  }
  return values;
}

// A data table a feature script keeps inside its own scope: the first
// `const NAME = …` anywhere in the script, evaluated in an empty context.
function scopedConstant(code, name) {
  const ast = espree.parse(code, { ecmaVersion: 'latest', sourceType: 'script', range: true });
  let found;
  (function walk(node) {
    if (found || !node || typeof node.type !== 'string') return;
    if (node.type === 'VariableDeclarator' && node.id.type === 'Identifier' && node.id.name === name && node.init) {
      found = vm.runInContext(`(${code.slice(...node.init.range)})`, vm.createContext({}), { timeout: 2000 });
      return;
    }
    for (const value of Object.values(node)) {
      if (Array.isArray(value)) value.forEach(walk);
      else if (value && typeof value === 'object') walk(value);
    }
  })(ast);
  return found;
}

function pageFile(name) {
  return readFileSync(path.join(DEFAULT_ROOT, 'public', name), 'utf8');
}

function clientTables() {
  const core = {
    ...pageConstants(pageFile('script.js')), ...pageConstants(pageFile('script1.js')), ...pageConstants(pageFile('script2.js')),
  };
  const selectorCode = pageScripts(DEFAULT_ROOT, 'public/selector.html').filter((s) => s.inline).map((s) => s.code).join('\n');
  const selector = pageConstants(selectorCode);
  const voice = featureConstants(pageFile('voice.js'));
  const oven = featureConstants(pageFile('oven.js'));
  const chest = featureConstants(pageFile('chest.js'));
  const market = featureConstants(pageFile('market.js'));
  const trade = featureConstants(pageFile('trade.js'));
  const decor = featureConstants(pageFile('decor.js'));
  const weight = featureConstants(pageFile('weight.js'));
  // Through JSON: the vm's objects come from another realm, and a deep copy
  // lets the tests below change one table.
  return JSON.parse(JSON.stringify({
    items: core.INVENTORY_ITEMS,
    tools: core.TOOLS,
    blocks: core.BLOCK_CATALOGUE,
    skins: core.SKINS,
    selectorSkins: selector.SKINS,
    gridBoundary: core.GRID_BOUNDARY,
    dropWorldBound: core.DROP_WORLD_BOUND,
    cellSize: core.CELL_SIZE,
    blockGrid: core.BLOCK_GRID,
    resourceGrid: core.RESOURCE_GRID,
    protectedRadius: core.PROTECTED_RADIUS,
    decorKinds: decor.DECOR_KINDS,
    region: decor.REGION,
    weights: weight.WEIGHTS,
    weightRule: {
      DEFAULT_WEIGHT: weight.DEFAULT_WEIGHT,
      BASE_WEIGHT: weight.BASE_WEIGHT,
      WEIGHT_PER_LEVEL: weight.WEIGHT_PER_LEVEL,
      WEIGHT_CAP: weight.WEIGHT_CAP,
      OVERLOAD_SPEED: weight.OVERLOAD_SPEED,
    },
    xpPerAction: core.XP_PER_ACTION,
    xpForLevels: XP_LEVELS.map((level) => (typeof core.xpForLevel === 'function' ? core.xpForLevel(level) : null)),
    vudavizeCount: core.VUDAVIZE_COUNT,
    rerevozaCount: core.REREVOZA_COUNT,
    maxLevel: core.MAX_LEVEL,
    maxStack: core.MAX_STACK,
    recipes: scopedConstant(pageFile('craft-menu.js'), 'RECIPES'),
    jobs: scopedConstant(pageFile('jobs.js'), 'JOBS'),
    voice: {
      fullVolumeRange: voice.FULL_VOLUME_RANGE,
      hearRange: voice.HEAR_RANGE,
      framesPerPacket: voice.FRAMES_PER_PACKET,
      maxFrameBytes: voice.MAX_FRAME_BYTES,
    },
    storable: chest.STORABLE_ITEMS,
    sellable: market.SELLABLE_ITEMS,
    marketRules: market.DEFAULT_RULES,
    economy: {
      ovenRange: oven.OPEN_RANGE,
      chestRange: chest.OPEN_RANGE,
      chestKinds: chest.MAX_KINDS,
      marketOpenRange: market.OPEN_RANGE,
      marketCloseRange: market.CLOSE_RANGE,
      tradeRequestMs: trade.REQUEST_CARD_MS,
    },
  }));
}

const XP_LEVELS = [1, 2, 3, 10, 57, 999];

function serverTables() {
  return JSON.parse(JSON.stringify({
    items: rules.items.ITEMS,
    tools: rules.items.TOOLS,
    blocks: rules.blocks.BLOCKS,
    skins: rules.skins.SKINS,
    world: rules.world,
    decorKinds: rules.decor.DECOR_KINDS,
    region: rules.decor.REGION,
    weights: rules.weights.WEIGHTS,
    weightRule: rules.weights,
    xpPerAction: rules.progression.XP_PER_ACTION,
    xpForLevels: XP_LEVELS.map(rules.progression.xpForLevel),
    vudavizeCount: rules.creatures.VUDAVIZE.COUNT,
    rerevozaCount: rules.creatures.REREVOZA.COUNT,
    maxLevel: rules.progression.MAX_LEVEL,
    maxStack: rules.items.MAX_STACK,
    recipes: rules.recipes.RECIPES,
    jobs: rules.jobs.JOB_IDS,
    voice: rules.voice,
    storable: rules.items.ITEM_KEYS.filter(rules.items.isStorable),
    economy: rules.economy,
    ovens: rules.ovens,
  }));
}

function sameNumber(a, b) {
  return typeof a === 'number' && typeof b === 'number' && Math.abs(a - b) < 1e-9;
}

// Every difference between the pages' tables and the server's, as text.
function rulesDifferences(client, server) {
  const out = [];
  const differ = (what, clientValue, serverValue) => out.push(`${what}: pages ${JSON.stringify(clientValue)}, server ${JSON.stringify(serverValue)}`);
  const sameOrder = (what, clientKeys, serverKeys) => {
    if (JSON.stringify(clientKeys) !== JSON.stringify(serverKeys)) differ(what, clientKeys, serverKeys);
  };

  // Same keys in the same order, and the same value of each field.
  const sameTable = (what, clientTable = {}, serverTable, fields) => {
    sameOrder(`${what} keys`, Object.keys(clientTable), Object.keys(serverTable));
    for (const [key, rule] of Object.entries(serverTable)) {
      const entry = clientTable[key];
      if (!entry) continue;
      for (const field of fields) {
        if (entry[field] !== rule[field]) differ(`${what} ${key} ${field}`, entry[field], rule[field]);
      }
    }
  };
  sameTable('item', client.items, server.items, ['category', 'block', 'tool']);
  sameTable('tool', client.tools, server.tools, ['item', 'wearKey', 'maxUses']);

  sameOrder('block types', Object.keys(client.blocks || {}), Object.keys(server.blocks));
  for (const [type, rule] of Object.entries(server.blocks)) {
    const block = client.blocks?.[type];
    if (!block) continue;
    if (block.item !== rule.item) differ(`block ${type} item`, block.item, rule.item);
    const width = block.size * (block.scaleX || 1);
    const height = block.size * (block.scaleY || 1);
    if (!sameNumber(width, rule.width) || !sameNumber(height, rule.height)) {
      differ(`block ${type} size`, [width, height], [rule.width, rule.height]);
    }
  }

  const serverSkins = server.skins.map((s) => [s.id, s.special]);
  const gameSkins = Object.entries(client.skins || {}).map(([id, skin]) => [id, skin.adminOnly]);
  if (JSON.stringify(gameSkins) !== JSON.stringify(serverSkins)) differ('skins of the game page (id, admin only)', gameSkins, serverSkins);
  const selectorSkins = (client.selectorSkins || []).map((s) => [s.id, s.special]);
  if (JSON.stringify(selectorSkins) !== JSON.stringify(serverSkins)) differ('skins of the selector (id, special)', selectorSkins, serverSkins);

  // Decor kinds: the index is the wire format, so the order counts.
  const kindFields = (kinds) => (kinds || []).map((k) => [k.name, k.image, k.scale, k.interactive]);
  const clientKinds = kindFields(client.decorKinds);
  const serverKinds = kindFields(server.decorKinds);
  const firstOther = serverKinds.findIndex((kind, i) => JSON.stringify(clientKinds[i]) !== JSON.stringify(kind));
  if (firstOther !== -1) differ(`decor kind ${firstOther}`, clientKinds[firstOther], serverKinds[firstOther]);
  else if (clientKinds.length !== serverKinds.length) differ('decor kinds', clientKinds.length, serverKinds.length);

  const weightKeys = new Set([...Object.keys(client.weights || {}), ...Object.keys(server.weights)]);
  for (const key of weightKeys) {
    if (!sameNumber(client.weights?.[key], server.weights[key])) differ(`weight of ${key}`, client.weights?.[key], server.weights[key]);
  }

  const xpKeys = Object.keys(client.xpPerAction || {});
  sameOrder('experience actions', xpKeys, Object.keys(server.xpPerAction));
  for (const [type, points] of Object.entries(server.xpPerAction)) {
    if (xpKeys.includes(type) && client.xpPerAction[type] !== points) differ(`experience of ${type}`, client.xpPerAction[type], points);
  }
  if (JSON.stringify(client.xpForLevels) !== JSON.stringify(server.xpForLevels)) {
    differ(`points to leave levels ${XP_LEVELS.join(', ')}`, client.xpForLevels, server.xpForLevels);
  }

  // Recipes: the same order, message, ingredients, product and admin rule.
  const recipeRule = (r) => [r.message, r.ingredients ?? r.recipe, r.result, r.adminOnly === true];
  sameOrder('recipe ids', (client.recipes || []).map((r) => r.id), server.recipes.map((r) => r.id));
  for (const rule of server.recipes) {
    const recipe = (client.recipes || []).find((r) => r.id === rule.id);
    if (recipe && JSON.stringify(recipeRule(recipe)) !== JSON.stringify(recipeRule(rule))) {
      differ(`recipe ${rule.id} (message, ingredients, product, admin only)`, recipeRule(recipe), recipeRule(rule));
    }
  }

  sameOrder('job ids', (client.jobs || []).map((job) => job.id), server.jobs);

  // What a chest takes and the market sells: the server's storable items.
  for (const [what, list] of [['chest items', client.storable], ['market items', client.sellable]]) {
    sameOrder(what, list || [], server.storable);
  }
  const { MARKET, CHEST, TRADE } = server.economy;
  const marketRules = { tax: MARKET.TAX, maxListings: MARKET.MAX_LISTINGS, maxPrice: MARKET.MAX_PRICE, durationMs: MARKET.DURATION_MS };
  for (const [field, value] of Object.entries(marketRules)) {
    if (!sameNumber(client.marketRules?.[field], value)) differ(`market rule ${field}`, client.marketRules?.[field], value);
  }

  const constants = [
    ['oven OPEN_RANGE', client.economy?.ovenRange, 'ovens OPEN_RANGE', server.ovens.OPEN_RANGE],
    ['chest OPEN_RANGE', client.economy?.chestRange, 'CHEST.OPEN_RANGE', CHEST.OPEN_RANGE],
    ['chest MAX_KINDS', client.economy?.chestKinds, 'CHEST.MAX_KINDS', CHEST.MAX_KINDS],
    ['market OPEN_RANGE', client.economy?.marketOpenRange, 'MARKET.OPEN_RANGE', MARKET.OPEN_RANGE],
    ['market CLOSE_RANGE', client.economy?.marketCloseRange, 'MARKET.CLOSE_RANGE', MARKET.CLOSE_RANGE],
    ['trade REQUEST_CARD_MS', client.economy?.tradeRequestMs, 'TRADE.REQUEST_MS', TRADE.REQUEST_MS],
    ['GRID_BOUNDARY', client.gridBoundary, 'WORLD_BOUND', server.world.WORLD_BOUND],
    ['DROP_WORLD_BOUND', client.dropWorldBound, 'WORLD_BOUND', server.world.WORLD_BOUND],
    ['CELL_SIZE', client.cellSize, 'LOADING_CELL', server.world.LOADING_CELL],
    ['BLOCK_GRID', client.blockGrid, 'BLOCK_GRID', server.world.BLOCK_GRID],
    ['RESOURCE_GRID', client.resourceGrid, 'RESOURCE_GRID', server.world.RESOURCE_GRID],
    ['PROTECTED_RADIUS', client.protectedRadius, 'PROTECTED_RADIUS', server.world.PROTECTED_RADIUS],
    ['REGION', client.region, 'REGION', server.region],
    ...['DEFAULT_WEIGHT', 'BASE_WEIGHT', 'WEIGHT_PER_LEVEL', 'WEIGHT_CAP', 'OVERLOAD_SPEED']
      .map((name) => [name, client.weightRule[name], name, server.weightRule[name]]),
    ['VUDAVIZE_COUNT', client.vudavizeCount, 'VUDAVIZE.COUNT', server.vudavizeCount],
    ['REREVOZA_COUNT', client.rerevozaCount, 'REREVOZA.COUNT', server.rerevozaCount],
    ['MAX_LEVEL', client.maxLevel, 'MAX_LEVEL', server.maxLevel],
    ['MAX_STACK', client.maxStack, 'MAX_STACK', server.maxStack],
    ['voice FULL_VOLUME_RANGE', client.voice.fullVolumeRange, 'FULL_VOLUME_RANGE', server.voice.FULL_VOLUME_RANGE],
    ['voice HEAR_RANGE', client.voice.hearRange, 'HEAR_RANGE', server.voice.HEAR_RANGE],
    ['voice FRAMES_PER_PACKET', client.voice.framesPerPacket, 'FRAMES_PER_PACKET', server.voice.FRAMES_PER_PACKET],
    ['voice MAX_FRAME_BYTES', client.voice.maxFrameBytes, 'MAX_FRAME_BYTES', server.voice.MAX_FRAME_BYTES],
  ];
  for (const [clientName, clientValue, serverName, serverValue] of constants) {
    if (!sameNumber(clientValue, serverValue)) differ(`${clientName} / ${serverName}`, clientValue, serverValue);
  }
  return out;
}

test('the pages and the server hold the same game rules', () => {
  const client = clientTables();
  assert.equal(Object.keys(client.items).length, 26, 'the whole catalogue was read from script.js');
  assert.equal(client.recipes.length, 19, 'the recipes were read from craft-menu.js');
  assert.deepEqual(rulesDifferences(client, serverTables()), []);
});

test('a change to one side only is a difference', () => {
  const changes = [
    ['an item moves to another category', (c) => { c.items.torches.category = 'blocks'; }, /item torches category/],
    ['an item is missing', (c) => { delete c.items.baies; }, /item keys/],
    ['an item is held as another block', (c) => { c.items.sand.block = 'stone'; }, /item sand block/],
    ['a tool lasts longer', (c) => { c.tools.axe.maxUses = 60; }, /tool axe maxUses/],
    ['a block comes from another item', (c) => { c.blocks.torch.item = 'woods'; }, /block torch item/],
    ['a block is drawn bigger', (c) => { c.blocks.four.scaleX = 2.5; }, /block four size/],
    ['a new block type', (c) => { c.blocks.glass = { item: 'glass', size: 2.5 }; }, /block types/],
    ['a skin becomes free', (c) => { c.skins.kesta.adminOnly = false; }, /skins of the game page/],
    ['the selector forgets a skin', (c) => { c.selectorSkins.pop(); }, /skins of the selector/],
    ['the world grows', (c) => { c.gridBoundary = 2000; }, /GRID_BOUNDARY \/ WORLD_BOUND/],
    ['loading cells shrink', (c) => { c.cellSize = 16; }, /CELL_SIZE \/ LOADING_CELL/],
    ['resource nodes on another grid', (c) => { c.resourceGrid = 2.5; }, /RESOURCE_GRID \/ RESOURCE_GRID/],
    ['a smaller protected zone', (c) => { c.protectedRadius = 100; }, /PROTECTED_RADIUS \/ PROTECTED_RADIUS/],
    ['two decor kinds swap places', (c) => { c.decorKinds.splice(2, 2, c.decorKinds[3], c.decorKinds[2]); }, /decor kind 2/],
    ['a pink tree is drawn smaller', (c) => { c.decorKinds[1].scale = 10; }, /decor kind 1/],
    ['decor regions grow', (c) => { c.region = 500; }, /REGION \/ REGION/],
    ['berries weigh more', (c) => { c.weights.baies = 0.2; }, /weight of baies/],
    ['a new item weighs something', (c) => { c.weights.gems = 1; }, /weight of gems/],
    ['the load limit rises', (c) => { c.weightRule.WEIGHT_CAP = 800; }, /WEIGHT_CAP/],
    ['an iron is worth more', (c) => { c.xpPerAction.collect_iron = 6; }, /experience of collect_iron/],
    ['a new action gives points', (c) => { c.xpPerAction.kill_vudavize = 3; }, /experience actions/],
    ['levels get cheaper', (c) => { c.xpForLevels[3] = 400; }, /points to leave levels/],
    ['fewer Quackléas', (c) => { c.vudavizeCount = 100; }, /VUDAVIZE_COUNT/],
    ['more Rerevozas', (c) => { c.rerevozaCount = 30; }, /REREVOZA_COUNT/],
    ['a higher last level', (c) => { c.maxLevel = 2000; }, /MAX_LEVEL/],
    ['a recipe costs less', (c) => { c.recipes[0].recipe.stones = 4; }, /recipe stone-block/],
    ['a recipe is no longer for admins only', (c) => { delete c.recipes.find((r) => r.id === 'mairie-block').adminOnly; }, /recipe mairie-block/],
    ['a recipe sends another message', (c) => { c.recipes.find((r) => r.id === 'sand-block').message = 'craft_sand_block'; }, /recipe sand-block/],
    ['two recipes swap places', (c) => { c.recipes.push(c.recipes.shift()); }, /recipe ids/],
    ['a fifth job', (c) => { c.jobs.push({ id: 'fermier' }); }, /job ids/],
    ['voices heard farther away', (c) => { c.voice.hearRange = 50; }, /voice HEAR_RANGE \/ HEAR_RANGE/],
    ['bigger voice frames', (c) => { c.voice.maxFrameBytes = 1000; }, /voice MAX_FRAME_BYTES \/ MAX_FRAME_BYTES/],
    ['chests take water', (c) => { c.storable.splice(10, 0, 'watter'); }, /chest items/],
    ['the market forgets an item', (c) => { c.sellable.pop(); }, /market items/],
    ['a lower tax on the page', (c) => { c.marketRules.tax = 0.04; }, /market rule tax/],
    ['listings last a day', (c) => { c.marketRules.durationMs = 86400000; }, /market rule durationMs/],
    ['ovens open from farther', (c) => { c.economy.ovenRange = 20; }, /oven OPEN_RANGE/],
    ['chests hold more kinds', (c) => { c.economy.chestKinds = 30; }, /chest MAX_KINDS/],
    ['town halls reach farther', (c) => { c.economy.marketOpenRange = 30; }, /market OPEN_RANGE/],
    ['requests last longer on the page', (c) => { c.economy.tradeRequestMs = 60000; }, /trade REQUEST_CARD_MS/],
  ];
  for (const [what, change, expected] of changes) {
    const client = clientTables();
    change(client);
    const found = rulesDifferences(client, serverTables());
    assert.equal(found.length, 1, `${what}: ${found.join('; ')}`);
    assert.match(found[0], expected, what);
  }
  const server = serverTables();
  server.tools.pickaxe.maxUses = 40;
  assert.match(rulesDifferences(clientTables(), server).join('\n'), /tool pickaxe maxUses: pages 50, server 40/);
});
