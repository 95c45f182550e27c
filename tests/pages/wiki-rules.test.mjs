// The players' guide (wiki.html) states the game's figures: recipes,
// quests, tool wear, how long things last, creatures, gold and the market.
// Each stated figure is marked in the page (data-recipe, data-quest,
// data-rule) and must be the figure the server's rules use, written the
// French way in the visible text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const require = createRequire(import.meta.url);
const { RECIPES } = require('../../server/src/rules/recipes.js');
const { QUESTS } = require('../../server/src/rules/quests.js');
const items = require('../../server/src/rules/items.js');
const resources = require('../../server/src/rules/resources.js');
const creatures = require('../../server/src/rules/creatures.js');
const economy = require('../../server/src/rules/economy.js');

const page = readFileSync(new URL('../../frontend/public/wiki.html', import.meta.url), 'utf8');
const text = (markup) => markup.replace(/<[^>]+>/g, '').replace(/&amp;/g, '&').trim();
const frenchInteger = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');

test('the recipe table is the server\'s, ingredient by ingredient', () => {
  const rows = [...page.matchAll(/<tr data-recipe="([^"]+)">([\s\S]*?)<\/tr>/g)];
  const forPlayers = RECIPES.filter((r) => !r.adminOnly);
  assert.deepEqual(rows.map(([, id]) => id), forPlayers.map((r) => r.id));
  for (const [, id, row] of rows) {
    const stated = Object.fromEntries([...row.matchAll(/data-item="([^"]+)" data-count="(\d+)"><img[^>]*>([^<]*)</g)]
      .map(([, item, count, shown]) => {
        assert.ok(shown.startsWith(`${count} `), `${id}: "${shown}" shows ${count}`);
        return [item, Number(count)];
      }));
    assert.deepEqual(stated, { ...RECIPES.find((r) => r.id === id).ingredients }, id);
  }
  assert.match(page, /La maison, la mairie, la scène et l'eau sont réservées aux administrateurs\./);
});

test('the quest table is the server\'s: order, titles and experience', () => {
  const rows = [...page.matchAll(/<tr data-quest="([^"]+)" data-xp="(\d+)"><td>([^<]*)<\/td><td>[^<]*<\/td><td class="num">([^<]*)<\/td><\/tr>/g)];
  assert.deepEqual(rows.map(([, id]) => id), QUESTS.map((q) => q.id));
  for (const [, id, xp, title, shown] of rows) {
    const quest = QUESTS.find((q) => q.id === id);
    assert.equal(text(title), quest.title);
    assert.equal(Number(xp), quest.xpReward, id);
    assert.equal(shown, frenchInteger(quest.xpReward), `${id} written with a space as thousands separator`);
  }
});

function statedRules() {
  const out = new Map();
  for (const [, key, value, shown] of page.matchAll(/data-rule="([^"]+)" data-value="([^"]+)">([^<]*)</g)) {
    assert.ok(!out.has(key), `${key} stated once`);
    out.set(key, { value: Number(value), shown });
  }
  return out;
}

function check(stated, expected) {
  for (const [key, value] of Object.entries(expected)) {
    const rule = stated.get(key);
    assert.ok(rule, `the guide states ${key}`);
    assert.equal(rule.value, value, key);
    assert.ok(rule.shown.includes(frenchInteger(value)) || (value >= 1e6 && rule.shown.includes(`${value / 1e6} million`)),
      `${key}: "${rule.shown}" shows ${value}`);
  }
}

test('tools, drops, resources and creatures last as long as the server says', () => {
  const { VUDAVIZE, REREVOZA } = creatures;
  assert.equal(items.TOOLS.axe.maxUses, items.TOOLS.pickaxe.maxUses, 'the guide gives one figure for both tools');
  check(statedRules(), {
    'tool-uses': items.TOOLS.axe.maxUses,
    'drop-lifetime-min': items.DROPS.LIFETIME_MS / 60000,
    'spill-lifetime-min': items.DROPS.SPILL_LIFETIME_MS / 60000,
    'resource-respawn-min': resources.RESPAWN_MS / 60000,
    'quacklea-hits': VUDAVIZE.HITS_TO_KILL,
    'quacklea-heal-s': VUDAVIZE.HEAL_AFTER_MS / 1000,
    'quacklea-respawn-min': VUDAVIZE.RESPAWN_MS / 60000,
    'rerevoza-flee-s': REREVOZA.FLEE_MS / 1000,
  });
});

// The market, chest and trade rules come with the economy's tables; until
// they are in the server's rules there is nothing to compare with.
test('gold, the market and chests match the economy rules', { skip: economy.MARKET ? false : 'the economy rules have no market yet' }, () => {
  check(statedRules(), {
    'start-gold': economy.START_GOLD,
    'gold-supply': economy.SUPPLY,
    'market-tax-pct': Math.round(economy.MARKET.TAX * 100),
    'market-listings': economy.MARKET.MAX_LISTINGS,
    'market-days': economy.MARKET.DURATION_MS / (24 * 3600 * 1000),
    'chest-kinds': economy.CHEST.MAX_KINDS,
  });
});
