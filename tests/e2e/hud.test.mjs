// The game screen's HUD, crafting, quests, jobs and the staff's notices,
// on the real game page against the real local server.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { enterGame, key, newPlayer, serverPlayer, waitForServer } from './lib/game-page.mjs';
import { startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

const { QUESTS } = createRequire(import.meta.url)('../../server/src/rules/quests.js');
const RECORD = ['--record', '4000'];

describe('HUD, crafting, quests, jobs and notices', () => {
  let server;
  let host;
  let crafter;

  before(async () => {
    server = await startGameServer({ args: RECORD });
    host = await startHost({ env: serverEnv(server) });
    crafter = await newPlayer(server, 'crafter');
    await enterGame(host, crafter);
  });
  after(async () => {
    await host?.stop();
    await server?.stop();
  });

  const post = (path, body) => server.api(path, { method: 'POST', body });
  const setPlayer = (account, fields) => post(`/test/player/${account.username}`, fields);
  const toastText = () => host.eval("const t = document.getElementById('game-toast'); return t && t.classList.contains('show') ? t.textContent : null");
  // Toasts queue behind each other (3 s each): a later one may take a while.
  const waitForToast = (text) => host.waitUntil(`const t = document.getElementById('game-toast');
    return t !== null && t.classList.contains('show') && t.textContent === ${JSON.stringify(text)}`,
  { what: `the toast "${text}"`, timeoutMs: 30000 });
  const clickIn = (selector) => host.eval(`const node = document.querySelector(${JSON.stringify(selector)});
    if (!node) throw new Error('nothing at ' + ${JSON.stringify(selector)}); node.click();`);
  const text = (selector) => host.eval(`const node = document.querySelector(${JSON.stringify(selector)}); return node ? node.textContent : null`);
  const isOpen = (id) => host.eval(`return document.getElementById('${id}').classList.contains('open')`);

  // Gives the account exactly these counts (others 0) and waits for the page to show them.
  async function giveExactly(account, counts) {
    const zero = await host.eval('return Object.fromEntries(INVENTORY_KEYS.map((k) => [k, 0]))');
    await setPlayer(account, { inventory: { ...zero, ...counts } });
    await host.waitUntil(`const want = ${JSON.stringify(counts)};
      return Object.entries(want).every(([k, n]) => playerInventory[k] === n)`, { what: `the inventory ${JSON.stringify(counts)}` });
  }

  async function serverInventory(account, counts) {
    return waitForServer(async () => {
      const { inventory } = await serverPlayer(server, account.username);
      return Object.entries(counts).every(([k, n]) => (inventory[k] || 0) === n) ? inventory : null;
    }, { what: `the server inventory ${JSON.stringify(counts)}` });
  }

  async function sentByPage(account, event) {
    const { data } = await server.api(`/test/connections?username=${account.username}`);
    return data.flatMap((c) => c.messages.filter((m) => m.dir === 'in' && m.event === event));
  }

  async function openWith(keyName, id) {
    if (!(await isOpen(id))) await key(host, 'keydown', keyName);
    await host.waitUntil(`return document.getElementById('${id}').classList.contains('open')`, { what: `${id} open` });
  }

  async function closeWithEscape(id) {
    await key(host, 'keydown', 'Escape');
    await host.waitUntil(`return !document.getElementById('${id}').classList.contains('open')`, { what: `${id} closed` });
  }

  test('the HUD takes the page buttons into its panels, and they still work', async () => {
    const layout = await host.eval(`return {
      top: [...document.getElementById('hud-topbar').children].map((b) => [b.id, b.textContent, b.title]),
      actions: [...document.getElementById('hud-actions').children].map((b) => [b.id, b.title]),
      labels: [...document.querySelectorAll('#hud-actions .hud-btn-label')].map((l) => l.textContent),
      adminShown: getComputedStyle(document.getElementById('admin-panel-btn')).display !== 'none',
      cardParts: ['hud-level', 'hud-bars', 'hud-held', 'hud-tool'].map((id) => document.getElementById(id).closest('#hud-player') !== null),
      toolBoxInSlot: document.getElementById('equipped-tool-box').parentElement.id,
    }`);
    // The world clock of the day-and-night feature closes the top bar.
    const clock = layout.top.pop();
    assert.equal(clock[0], 'hud-clock');
    assert.match(clock[1], /^\S+ \d\d:\d\d$/);
    assert.deepEqual(layout.top, [
      ['logout-button', '🚪 Déconnexion', 'Se déconnecter'],
      ['quit-game-button', '✕ Quitter', 'Quitter le jeu'],
      ['forum-button', '🐞 Signaler un bug', 'Signaler un bug'],
      ['admin-panel-btn', '🛡️ Admin', "Panneau d'administration"],
      // The economy's purse, then the options and voice buttons, come after
      // the HUD's own.
      ['hud-gold', '🪙 500', 'Ton or'],
      ['options-button', '⚙️ Options', 'Options (touche O)'],
      ['hud-voice', '🔕Vocal offM', "Chat vocal désactivé (Options › Son) · clic pour l'activer"],
    ]);
    assert.deepEqual(layout.actions, [
      ['open-quest-menu', 'Quêtes (touche J)'],
      ['toggle-inventory-btn', 'Inventaire (touche I)'],
      ['toggle-craft-menu', 'Craft (touche C)'],
      ['open-job-menu', 'Jobs : choisir un métier (touche K)'],
    ]);
    assert.deepEqual(layout.labels, ['Quêtes', 'Inventaire', 'Craft', 'Jobs']);
    assert.equal(layout.adminShown, false, 'not an admin');
    assert.deepEqual(layout.cardParts, [true, true, true, true]);
    assert.equal(layout.toolBoxInSlot, 'hud-tool');

    // The moved buttons keep their handlers.
    for (const [button, panel] of [['toggle-craft-menu', 'craft-panel'], ['open-quest-menu', 'quest-panel'], ['open-job-menu', 'job-panel']]) {
      await clickIn(`#${button}`);
      assert.equal(await isOpen(panel), true, `${button} opens ${panel}`);
      await clickIn(`#${button}`);
      assert.equal(await isOpen(panel), false, `${button} closes ${panel}`);
    }
    await clickIn('#toggle-inventory-btn');
    assert.equal(await host.eval("return !document.getElementById('inventory-container').classList.contains('inventory-hidden')"), true);
    await clickIn('#toggle-inventory-btn');

    // Narrow windows keep icons and key caps only, as does a bar the options
    // made compact because it ran into the player card.
    assert.equal(await host.eval(`return (matchMedia('(max-width: 1100px)').matches
        || document.getElementById('hud-actions').classList.contains('hud-compact'))
      === (getComputedStyle(document.querySelector('#hud-actions .hud-btn-label')).display === 'none')`), true);

    // The held slot follows the item taken from the inventory; a click on it lets go.
    await clickIn('#toggle-inventory-btn');
    await clickIn('#inventory-container .inventory-slot[data-key="woodBlocks"]');
    await host.waitUntil(`const slot = document.getElementById('hud-held');
      return slot.classList.contains('active') && slot.querySelector('.hud-slot-count').textContent === '10'
        && slot.title === 'En main : Bloc de bois (clic pour le lâcher)'`, { what: 'the held slot' });
    await clickIn('#hud-held');
    assert.deepEqual(await host.eval("return [selectedBlockType, selectedInventoryType, document.getElementById('hud-held').classList.contains('active')]"),
      [null, null, false]);
    // The tool slot lights while a tool is in hand.
    await clickIn('#inventory-container .inventory-slot[data-key="axes"]');
    await host.waitUntil("return document.getElementById('hud-tool').classList.contains('active')", { what: 'the tool slot lit' });
    await clickIn('#equipped-tool-box');
    await host.waitUntil("return !document.getElementById('hud-tool').classList.contains('active')", { what: 'the tool slot dark' });
    await clickIn('#toggle-inventory-btn');

    // Made admin: the admin button shows in the top bar.
    await setPlayer(crafter, { role: 'admin' });
    await host.waitUntil("return getComputedStyle(document.getElementById('admin-panel-btn')).display !== 'none'", { what: 'the admin button' });
    await setPlayer(crafter, { role: 'user' });
    await host.waitUntil("return getComputedStyle(document.getElementById('admin-panel-btn')).display === 'none'", { what: 'no admin button' });
  });

  test('crafting: materials in, product out; refusals are the player\'s own notices', async () => {
    await giveExactly(crafter, { stones: 14 });
    await openWith('c', 'craft-panel');
    const menu = await host.eval(`return {
      tabs: [...document.querySelectorAll('#craft-panel .game-window-tab')].map((t) => t.textContent),
      cards: [...document.querySelectorAll('#craft-panel .craft-card')].map((c) => [c.dataset.recipe,
        [...c.querySelectorAll('.craft-button')].map((b) => b.textContent)]),
    }`);
    assert.deepEqual(menu.tabs, ['Tout3', '🧱 Blocs2', '🏠 Bâtiments1']);
    assert.deepEqual(menu.cards, [
      ['stone-block', ['Fabriquer', 'Max ×2']],
      ['sand-block', ['Fabriquer', 'Max ×2']],
      ['pui-block', ['Fabriquer']],
    ], 'no water for a player');

    await clickIn('#craft-panel [data-recipe="stone-block"] .craft-button.primary');
    await serverInventory(crafter, { stones: 9, stoneBlocks: 1 });
    await host.waitUntil('return playerInventory.stones === 9 && playerInventory.stoneBlocks === 1');
    assert.equal(await text('#craft-panel [data-recipe="stone-block"] .craft-owned'), '×1');

    // What the cards offer as the bag changes under the open panel.
    // In display order (the page's objects lose their key order on the way).
    const cards = async () => new Map(await host.eval(`return [...document.querySelectorAll('#craft-panel .craft-card')].map((c) => [c.dataset.recipe,
      [...c.querySelectorAll('.craft-button')].map((b) => b.textContent).join(' ') + ' | '
        + [...c.querySelectorAll('.craft-chip')].map((chip) => chip.textContent).join(' ')])`));
    const activeTab = () => host.eval("return document.querySelector('#craft-panel .game-window-tab.active').dataset.category");
    await giveExactly(crafter, { stones: 4, woods: 4 });
    const fewOfBoth = await cards();
    assert.equal(fewOfBoth.get('axe'), 'Fabriquer Max ×4 | 4 / 1 4 / 1', 'no ×5 below five');
    assert.equal(fewOfBoth.get('pickaxe'), 'Fabriquer Max ×4 | 4 / 1 4 / 1');
    await clickIn('#craft-panel .game-window-tab[data-category="tools"]');
    assert.equal(await activeTab(), 'tools');
    await giveExactly(crafter, { stones: 400 });
    assert.equal(await activeTab(), 'all', 'no tool left to make: back to everything');
    assert.equal((await cards()).get('stone-block'), 'Fabriquer ×5 Max ×64 | 400 / 5', 'one press makes at most 64');
    await setPlayer(crafter, { creative: true });
    await host.waitUntil('return isCreativeMode === true', { what: 'creative mode' });
    const creative = await cards();
    assert.deepEqual([...creative.keys()], ['stone-block', 'wood-block', 'wood-plank-block', 'smooth-stone-block', 'sand-block', 'axe',
      'pickaxe', 'torch-block', 'paneau-block', 'chaise-block', 'coffre-block', 'four-block', 'table-block', 'bainoir-block', 'pui-block'],
    'every recipe a player may make');
    for (const [id, card] of creative) {
      assert.match(card, /^Fabriquer ×5 Max ×64 \| ∞ \/ \d+( ∞ \/ \d+)?$/, id);
    }
    await setPlayer(crafter, { creative: false });
    await host.waitUntil('return isCreativeMode === false', { what: 'creative mode off' });

    // Refusals of the page: a toast, nothing sent, not even to the chat.
    await giveExactly(crafter, { stones: 5, woods: 100 });
    const refusals = [
      ['craftPuiBlock', 'Not enough stones to craft a pui.'],
      ['craftFourBlock', 'Il faut 3 bois et 6 pierres pour fabriquer un four.'],
      ['craftMairieBlock', 'You are not authorized to craft this item.'],
      ['craftWatterBlock', 'You are not authorized to craft this item.'],
    ];
    for (const [request, notice] of refusals) {
      await host.eval(`${request}()`);
      await waitForToast(notice);
    }
    assert.deepEqual(await sentByPage(crafter, 'chat_message'), []);
    // A town hall asked for all the same: the server refuses and says what the bag holds.
    await host.eval("playerInventory.mairie = 1; socket.emit('craft_mairie_block')");
    await host.waitUntil('return playerInventory.mairie === 0 && playerInventory.woods === 100', { what: 'the refusal undone' });
    await serverInventory(crafter, { woods: 100, mairie: 0 });

    // An admin short of wood is told so, not that the house is forbidden.
    await setPlayer(crafter, { role: 'admin' });
    await host.waitUntil("return playerRole === 'admin'");
    await giveExactly(crafter, { woods: 50 });
    await host.eval('craftHomebasicBlock()');
    await waitForToast('Not enough woods to craft a homebasic.');
    await setPlayer(crafter, { role: 'user' });
    await host.waitUntil("return playerRole === 'user'");
    await closeWithEscape('craft-panel');
  });

  test('a batch of five counts five crafts; a reward is claimed once', async () => {
    await giveExactly(crafter, { stones: 25 });
    const before = await serverPlayer(server, crafter.username);
    await openWith('c', 'craft-panel');
    await clickIn('#craft-panel [data-recipe="stone-block"] .craft-button[data-amount="5"]');
    await serverInventory(crafter, { stones: 0, stoneBlocks: 5 });
    await closeWithEscape('craft-panel');

    await openWith('j', 'quest-panel');
    await host.waitUntil(`const bar = document.querySelector('#quest-panel [data-quest-id="craft_stone_block_50"] .quest-bar-text');
      return bar !== null && bar.textContent === '6 / 50 blocs · 12 %'`, { what: 'six stone blocks crafted in all' });
    assert.equal(await text('#quest-panel [data-quest-id="collect_stone_5"] .quest-bar-text'), '0 / 5 pierres · 0 %',
      'stones given back by crafts are not collected');
    const claimable = await host.eval(`return {
      first: document.querySelector('#quest-panel .quest-card').dataset.questId,
      title: document.querySelector('#quest-panel .quest-card .quest-card-title').textContent,
      badge: document.querySelector('#open-quest-menu .quest-badge').textContent,
      tooltip: document.getElementById('open-quest-menu').title,
      tabs: [...document.querySelectorAll('#quest-panel .game-window-tab')].map((t) => t.textContent),
    }`);
    assert.deepEqual(claimable, {
      first: 'craft_stone_block_1',
      title: '🎁 Fabrique 1 bloc de pierre',
      badge: '1',
      tooltip: 'Quêtes : 1 récompense à réclamer (touche J)',
      tabs: ['Toutes20', '🎁 À réclamer1', '⏳ En cours19'],
    });
    // Then by how far along, ties in the guide's order.
    const shown = await host.eval(`return [...document.querySelectorAll('#quest-panel .quest-card')].map((c) => [c.dataset.questId,
      c.classList.contains('claimable') ? 1 : 0, c.querySelector('.quest-bar-text').textContent])`);
    const ratioOf = (bar) => {
      const [done, goal] = bar.match(/^(\d+) \/ (\d+) /).slice(1).map(Number);
      return goal > 0 ? Math.min(1, done / goal) : 0;
    };
    const guideIndex = (id) => QUESTS.findIndex((quest) => quest.id === id);
    const sorted = [...shown].sort((a, b) => (b[1] - a[1]) || (ratioOf(b[2]) - ratioOf(a[2])) || (guideIndex(a[0]) - guideIndex(b[0])));
    assert.deepEqual(shown.map(([id]) => id), sorted.map(([id]) => id));
    assert.ok(new Set(shown.map(([, , bar]) => ratioOf(bar))).size >= 3, 'several stages to sort');
    const afterCrafts = await serverPlayer(server, crafter.username);
    assert.equal(totalXp(afterCrafts) - totalXp(before), 25, 'five crafts of 5 points, counted by the server');

    // Capacity notices keep quiet for the first 10 s of a page (the level
    // it learns at connection is no news); on a fast run the claim could
    // come sooner.
    await host.waitUntil('return performance.now() > 14000', { timeoutMs: 20000, what: 'the page past its quiet start' });
    await clickIn('#quest-panel [data-quest-id="craft_stone_block_1"] .quest-claim');
    await waitForToast('🎁 Quête « Fabrique 1 bloc de pierre » terminée : +150 XP');
    // The level it brought raises what the player can carry: told after it.
    await waitForToast('💪 Niveau 3 : tu peux maintenant porter 270 kg !');
    await host.waitUntil(`return document.querySelector('#quest-panel [data-quest-id="craft_stone_block_1"]') === null
      && document.querySelector('#open-quest-menu .quest-badge') === null`, { what: 'the claimed quest gone' });
    assert.deepEqual(await host.eval("return [...document.querySelectorAll('#quest-panel .game-window-tab')].map((t) => t.textContent)"),
      ['Toutes19', '⏳ En cours19'], 'no claimable tab left');
    // Claimed again, by hand: nothing more.
    await host.eval("claimQuestReward('craft_stone_block_1')");
    await host.waitUntil("return document.getElementById('game-toast').classList.contains('show') === false", { timeoutMs: 6000, what: 'the toast gone' });
    const afterClaims = await serverPlayer(server, crafter.username);
    assert.equal(totalXp(afterClaims) - totalXp(afterCrafts), 150, 'the reward once');
    assert.equal(await toastText(), null);
    await closeWithEscape('quest-panel');
  });

  test('a claim the server leaves unanswered gives its button back', async () => {
    // Opening asks for the list again: once it is in, a claimable quest the
    // server does not know, as a quest_update would bring it.
    await host.eval("window.questListIn = false; socket.once('quest_list', () => { window.questListIn = true; })");
    await openWith('j', 'quest-panel');
    await host.waitUntil('return window.questListIn', { what: 'the quest list' });
    await host.eval(`socket.listeners('quest_update').forEach((handler) => handler({ id: 'not-on-server', title: 'Perdue',
      progress: 1, goal: 1, completed: true, canClaim: true }))`);
    await clickIn('#quest-panel [data-quest-id="not-on-server"] .quest-claim');
    assert.deepEqual(await host.eval(`const b = document.querySelector('#quest-panel [data-quest-id="not-on-server"] .quest-claim');
      return [b.disabled, b.textContent]`), [true, 'Réclamation…']);
    await host.waitUntil(`const b = document.querySelector('#quest-panel [data-quest-id="not-on-server"] .quest-claim');
      return b && !b.disabled && b.textContent === 'Réclamer la récompense'`, { timeoutMs: 15000, what: 'the button back' });
    await waitForToast("La récompense n'a pas pu être réclamée. Réessaie.");
    await closeWithEscape('quest-panel');
  });

  test('a change of job takes two clicks and survives a new page', async () => {
    await openWith('k', 'job-panel');
    const choose = (job) => clickIn(`#job-panel [data-job="${job}"] .job-choose`);
    const buttonText = (job) => text(`#job-panel [data-job="${job}"] .job-choose`);
    assert.equal(await buttonText('mineur'), 'Choisir ce métier');
    await choose('mineur');
    await waitForToast('⛏️ Tu es maintenant Mineur !');
    assert.equal(await text('#job-panel .job-current'), 'Métier actuel : ⛏️ Mineur');
    assert.equal(await buttonText('bijoutier'), 'Changer pour ce métier');

    await choose('bijoutier');
    assert.equal(await buttonText('bijoutier'), 'Confirmer le changement ?');
    await choose('apothicaire');
    assert.deepEqual([await buttonText('bijoutier'), await buttonText('apothicaire')], ['Changer pour ce métier', 'Confirmer le changement ?'],
      'the mark moves');
    // The server answers in order: once the quest list asked after the click
    // is back, the answer to a choose_job of that click would be too.
    await host.eval(`window.jobAnswers = 0; window.markerBack = false;
      socket.on('job_update', () => { window.jobAnswers += 1; });`);
    await choose('bijoutier');
    await host.eval("socket.once('quest_list', () => { window.markerBack = true; }); socket.emit('get_quests')");
    await host.waitUntil('return window.markerBack', { what: 'the answer sent after the click' });
    assert.equal(await host.eval('return window.jobAnswers'), 0, 'one click sends nothing');
    assert.equal((await serverPlayer(server, crafter.username)).job, 'mineur', 'one click changes nothing');
    await choose('bijoutier');
    await waitForServer(async () => (await serverPlayer(server, crafter.username)).job === 'bijoutier', { what: 'the new job stored' });
    await waitForToast('💎 Tu es maintenant Bijoutier !');
    await closeWithEscape('job-panel');

    await enterGame(host, crafter);
    await host.waitUntil("return getPlayerJob() === 'bijoutier' && document.getElementById('open-job-menu').title === 'Métier : Bijoutier (touche K)'",
      { what: 'the job after a new page' });
    // Changed elsewhere while this page was away: the next connection brings it.
    await host.eval('socket.disconnect()');
    await setPlayer(crafter, { job: 'affineur' });
    await host.eval('socket.connect()');
    await host.waitUntil("return getPlayerJob() === 'affineur'", { what: 'the job after a reconnection' });
  });

  test('the announcement banner shows each notice as text, and hides 8 s after the latest', async () => {
    await post('/test/announce', { message: '<i>Redémarrage</i> bientôt', type: 'warning' });
    await host.waitUntil(`const b = document.getElementById('admin-announce');
      return b.classList.contains('show') && b.classList.contains('warning') && b.textContent === '⚠️ <i>Redémarrage</i> bientôt'
        && b.children.length === 0`, { what: 'the warning banner' });
    await post('/test/announce', { message: 'Fête au village', type: 'announcement' });
    await host.waitUntil(`const b = document.getElementById('admin-announce');
      return b.textContent === '📢 Fête au village' && !b.classList.contains('warning')`, { what: 'the blue banner' });
    const shownAt = Date.now();
    await host.waitUntil("return !document.getElementById('admin-announce').classList.contains('show')", { timeoutMs: 15000, what: 'the banner hidden' });
    const shownFor = Date.now() - shownAt;
    assert.ok(shownFor > 7000 && shownFor < 10000, `hidden after ${shownFor} ms`);
  });

  test('a kick ends the session for good: the page stops, the token is refused', async () => {
    const kicked = await newPlayer(server, 'kicked');
    await enterGame(host, kicked);
    await post('/test/kick', { username: kicked.username, reason: '<b>Triche</b>' });
    await host.waitUntil(`const box = document.getElementById('admin-kick');
      return box !== null && box.querySelector('p').textContent === '<b>Triche</b>' && box.querySelector('b') === null`, { what: 'the kick notice' });
    // A maintenance notice after the kick changes nothing.
    await host.eval("socket.listeners('maintenance_kick').forEach((handler) => handler({ message: 'plus tard' }))");
    assert.equal(await host.eval("return [document.querySelectorAll('#admin-kick').length, document.querySelector('#admin-kick p').textContent]").then(JSON.stringify),
      JSON.stringify([1, '<b>Triche</b>']));
    // No attempt to come back: the library would retry within 1 to 5 s.
    await sleep(2500);
    assert.deepEqual(await host.eval("return [socket.connected, socket.io.reconnection(), localStorage.getItem('token')]"), [false, false, null]);
    const { data: connections } = await server.api(`/test/connections?username=${kicked.username}`);
    assert.ok(connections.every((c) => c.disconnectedAt !== null), 'no live connection');
    assert.equal((await server.api('/check-ban', { token: kicked.token })).status, 401, 'the old token is dead');
    await clickIn('#admin-kick button');
    await host.waitUntil("return location.pathname === '/public/login.html'", { what: 'the login page' });
  });

  test('maintenance takes non-admins out and keeps them out', async () => {
    const visitor = await newPlayer(server, 'visitor');
    await enterGame(host, visitor);
    try {
      await post('/test/maintenance', { enabled: true, message: '' });
      await host.waitUntil("const box = document.getElementById('admin-kick'); return box !== null && box.querySelector('p').textContent === '🛠️ Le serveur est en maintenance.'",
        { what: 'the maintenance notice' });
      await post('/test/maintenance', { enabled: true, message: 'Retour à 18 h' });
      await host.open('public/index.html');
      await host.waitUntil("const box = document.getElementById('admin-kick'); return box !== null && box.querySelector('p').textContent === '🛠️ Retour à 18 h'",
        { what: 'refused at the door' });
      assert.equal(await host.eval("return [socket.connected, socket.io.reconnection()]").then(JSON.stringify), JSON.stringify([false, false]));
      assert.notEqual(await host.eval("return localStorage.getItem('token')"), null, 'the session itself stays good');
    } finally {
      await post('/test/maintenance', { enabled: false });
    }
  });
});

// Every point earned: those spent on the levels passed (50 per level) and
// those within the level.
function totalXp({ level, xp }) {
  let sum = xp;
  for (let l = 1; l < level; l += 1) sum += 50 * l;
  return sum;
}
