// The game page's core against the real local game server: start-up
// checks, the connection and its faults, the local player's movement, the
// inventory and tools, the F2 debug view, and what the core offers the
// scripts that plug into it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { io } from 'socket.io-client';

import {
  accountName, enterGame, hold, key, newPlayer, serverPlayer, storeSession, waitForServer,
} from './lib/game-page.mjs';
import { startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

// Enough recorded messages per connection to see past the position heartbeats.
const RECORD = ['--record', '4000'];

async function incoming(server, username, event) {
  const { data } = await server.api(`/test/connections?username=${username}`);
  return data.flatMap((connection) => connection.messages.filter((m) => m.dir === 'in' && (!event || m.event === event)));
}

// A modal dialog would stop the page's scripts: there must be none.
async function assertNoDialog(host) {
  const text = await host.session.alertText().catch(() => null);
  assert.equal(text, null, `a modal dialog is open: ${text}`);
}

// Counts the times the connection banner appears from now on.
async function countBannerShows(host) {
  await host.eval(`
    const banner = document.getElementById('connection-banner');
    window.bannerShows = banner.hidden ? 0 : 1;
    new MutationObserver(() => { if (!banner.hidden) window.bannerShows += 1; })
      .observe(banner, { attributes: true, attributeFilter: ['hidden'] });
  `);
}

const slotSelector = (itemKey) => `#inventory-container .inventory-slot[data-key="${itemKey}"]`;

describe('game page', () => {
  let server;
  let host;
  before(async () => {
    server = await startGameServer({ args: RECORD });
    host = await startHost({ env: serverEnv(server) });
  });
  after(async () => {
    await host?.stop();
    await server?.stop();
  });

  test('the start-up checks send a missing or unknown session to login and a missing character to the selector', async () => {
    const bare = await server.register(accountName('nochar'));
    const cases = [
      { what: 'no token', session: { username: 'personne' }, page: '/public/login.html' },
      { what: 'an unknown token', session: { username: 'x', token: 'no-such-session', characterGender: 'male' }, page: '/public/login.html' },
      { what: 'no character', session: { username: 'x', token: bare, characterGender: 'male' }, page: '/public/selector.html' },
    ];
    for (const { what, session, page } of cases) {
      await storeSession(host, session);
      await host.open('public/index.html');
      await host.waitUntil(`return location.pathname === '${page}'`, { what: `${what} -> ${page}` });
      if (what === 'an unknown token') assert.equal(await host.eval("return localStorage.getItem('token')"), null, 'the dead token is removed');
    }
    assert.equal(await host.eval("return localStorage.getItem('characterGender')"), null, 'the stale skin is forgotten');
    // The selector's confirm button, disabled until a pick: #555 on #aaa.
    await host.waitUntil("return document.getElementById('confirm-btn') !== null");
    assert.deepEqual(await host.eval(`const style = getComputedStyle(document.getElementById('confirm-btn'));
      return [style.color, style.backgroundColor]`), ['rgb(85, 85, 85)', 'rgb(170, 170, 170)']);
  });

  test('a session the server refuses on the game connection leads back to login', async () => {
    const account = await newPlayer(server, 'expired');
    await enterGame(host, account);
    // The next connection authenticates with a session the server does not know.
    await host.eval("localStorage.setItem('token', 'expired-session'); socket.disconnect(); socket.connect();");
    await host.waitUntil("return location.pathname === '/public/login.html'", { what: 'the login page after auth_error' });
    assert.equal(await host.eval("return localStorage.getItem('token')"), null);
    // The leaderboard's centre sits at 30 % of the window's height.
    assert.ok(await host.eval(`const panel = document.getElementById('leaderboard-panel');
      const box = panel.getBoundingClientRect();
      return Math.abs((box.top + box.bottom) / 2 - innerHeight * 0.3) < 1.5`), 'the leaderboard is centred on 30 %');
  });

  test('the core offers later scripts what they build on', async () => {
    const account = await newPlayer(server, 'plugs');
    const neighbour = await newPlayer(server, 'neighbour');
    await enterGame(host, account);

    // Catalogue entries carry their `type` and `img`.
    assert.deepEqual(await host.eval(`return Object.entries(INVENTORY_ITEMS)
      .filter(([key, entry]) => entry.type !== key || typeof entry.img !== 'string' || entry.img !== entry.image)
      .map(([key]) => key)`), []);
    assert.deepEqual(await host.eval('return [INVENTORY_ITEMS.woodPlanks.type, INVENTORY_ITEMS.woodPlanks.img]'),
      ['woodPlanks', 'item/boisplanche.png']);

    // The coordinates panel has one switch, its style: the options set it,
    // the core refreshes it, and F2 reads it.
    await host.eval("positionDisplay.style.display = 'block'");
    await host.waitUntil(`return positionDisplay.textContent.startsWith("QU'ES TU FAIS ICI ?")`, { what: 'the panel refreshed' });
    await key(host, 'keydown', 'F2');
    assert.equal(await host.eval('return positionDisplay.style.display'), 'none', 'F2 hides the panel the options showed');

    // Any key, not only Z/Q/S/D, restarts the idle timer.
    const timer = await host.eval('return player.inactivityTimeout');
    await key(host, 'keydown', 'e');
    assert.notEqual(await host.eval('return player.inactivityTimeout'), timer);

    // The page buttons' places give way to any class rule (the HUD's).
    const restyled = await host.eval(`
      const style = document.createElement('style');
      style.textContent = '.test-bar-button { position: static; background-color: rgb(1, 2, 3); }';
      document.head.appendChild(style);
      const bar = document.createElement('div');
      document.body.appendChild(bar);
      return ['logout-button', 'quit-game-button', 'forum-button', 'admin-panel-btn'].map((id) => {
        const button = document.getElementById(id);
        button.classList.add('test-bar-button');
        bar.appendChild(button);
        const computed = getComputedStyle(button);
        return [computed.position, computed.backgroundColor];
      });
    `);
    assert.deepEqual(restyled, Array(4).fill(['static', 'rgb(1, 2, 3)']));

    // Another player, with the client library on the real server: a plain
    // object entry keyed by its socket id.
    const other = io(server.url, { transports: ['websocket'], reconnection: false });
    let otherId;
    try {
      await new Promise((resolve, reject) => { other.once('connect', resolve); other.once('connect_error', reject); });
      otherId = JSON.stringify(other.id);
      other.emit('authenticate', { token: neighbour.token });
      other.emit('update_position', { x: 4, y: 2 });
      await host.waitUntil(`const record = otherClients[${otherId}];
        return record !== undefined && record.mesh.position.x > 3 && record.username === ${JSON.stringify(neighbour.username)}`,
      { what: 'the other player in otherClients' });
      assert.equal(await host.eval('return Object.getPrototypeOf(otherClients) === Object.prototype'), true);
    } finally {
      other.disconnect();
    }
    // That player only: a page left a moment ago may still count as connected.
    await host.waitUntil(`return !(${otherId} in otherClients)`, { what: 'the other player gone' });
  });

  test('a banned account keeps the splash, sees the notice and is sent to login 5 s later', async () => {
    const account = await newPlayer(server, 'banned');
    await server.api(`/test/player/${account.username}`, { method: 'POST', body: { ban: { reason: 'triche', by: 'admin' } } });
    await storeSession(host, { token: account.token, username: account.username });
    await host.open('public/index.html');
    const openedAt = Date.now();
    await host.waitUntil("return document.getElementById('bannedMessage') && !document.getElementById('bannedMessage').hidden");
    // WebKit ends innerText with a newline when rendered blocks (the HUD)
    // follow the notice in the page: only the two lines count.
    assert.equal(await host.eval("return document.getElementById('bannedMessage').innerText.trimEnd()"),
      '❌ You have been banned from this server.\nPlease contact an administrator for more information.');
    await sleep(2000);
    assert.equal(await host.eval("return getComputedStyle(document.getElementById('splashscreen')).display"), 'flex');
    assert.equal(await host.eval("return location.pathname"), '/public/index.html');
    await host.waitUntil("return location.pathname === '/public/login.html'", { timeoutMs: 8000 });
    assert.ok(Date.now() - openedAt >= 4500, 'not before 5 s');
    assert.equal(await host.eval("return localStorage.getItem('token')"), null);
  });

  test('walking right with D moves the position the server holds', async () => {
    const account = await newPlayer(server, 'walker', 'female');
    await enterGame(host, account);
    assert.equal(await host.eval('return player.skinId'), 'female');
    // Walking speed follows the frame rate: hold the key until the page
    // has gone some way, however slowly a busy machine draws.
    await key(host, 'keydown', 'd');
    await host.waitUntil('return square.position.x > 6', { timeoutMs: 20000, what: 'the player walking right' });
    await key(host, 'keyup', 'd');
    await host.waitUntil(`return player.currentDirection === 'idle'
      && Math.abs(player.targetPosition.x - square.position.x) < 0.01`, { what: 'the player standing again' });
    const local = await host.eval('return [square.position.x, player.currentDirection, camera.position.x]');
    const state = await waitForServer(async () => {
      const { sessions } = await serverPlayer(server, account.username);
      return Math.abs(sessions[0].position.x - local[0]) < 0.5 ? sessions[0] : null;
    }, { what: `the server to see the player at x ${local[0]}` });
    assert.ok(local[0] > 6, `walked right: ${local[0]}`);
    assert.ok(Math.abs(state.position.y) < 0.01, `stayed on its line: ${JSON.stringify(state.position)}`);
    assert.equal(local[1], 'idle', 'released: standing again');
    assert.equal(local[2], local[0], 'the camera follows');
  });

  test('a stone block stops the player and a plank does not', async () => {
    const cases = [
      { type: 'stone', x: 0, y: 7.5, stops: true },
      { type: 'woodPlank', x: -7.5, y: 7.5, stops: false },
    ];
    for (const { type, x, y, stops } of cases) {
      const account = await newPlayer(server, 'blocked');
      const placed = await server.api('/test/block', { method: 'POST', body: { type, x, y } });
      assert.equal(placed.status, 201);
      try {
        await enterGame(host, account);
        await host.waitUntil(`return placedBlocks.some((b) => b.userData.type === '${type}' && b.position.x === ${x} && b.position.y === ${y})`,
          { what: `the ${type} block in the scene` });
        await host.eval(`player.targetPosition.set(${x}, 0, 10); player.currentPosition.set(${x}, 0, 10);`);
        await hold(host, 'z', 1500);
        await sleep(300);
        const reached = await host.eval('return square.position.y');
        if (stops) assert.ok(reached < y - 2.5 + 0.01 && reached > 3, `${type}: stopped at y ${reached}`);
        else assert.ok(reached > y + 5, `${type}: walked through to y ${reached}`);
      } finally {
        await server.api('/test/block', { method: 'DELETE', body: { x, y } });
      }
    }
  });

  test('movement speed does not depend on the frame rate', async () => {
    const account = await newPlayer(server, 'timing');
    await enterGame(host, account);
    // Drive the player with a fake clock at 30, 60 and 144 frames a second
    // for one second each, away from the frame loop.
    const distances = await host.eval(`
      const index = updatableObjects.indexOf(player);
      updatableObjects.splice(index, 1);
      const results = {};
      try {
        for (const fps of [30, 60, 144]) {
          player.currentPosition.set(0, 0, 10);
          player.targetPosition.set(0, 0, 10);
          player.keys.d = true;
          let t = 1e6;
          player.lastUpdateTime = t;
          for (let i = 0; i < fps; i += 1) { t += 1000 / fps; player.update(t); }
          player.keys.d = false;
          results[fps] = player.currentPosition.x;
        }
      } finally {
        player.keys.d = false;
        updatableObjects.splice(index, 0, player);
      }
      return results;
    `);
    for (const fps of ['30', '144']) {
      assert.ok(Math.abs(distances[fps] - distances['60']) < 0.03 * distances['60'],
        `${fps} fps covers ${distances[fps]} units, 60 fps ${distances['60']}`);
    }
    assert.ok(distances['60'] > 11 && distances['60'] < 12, `about 12 units a second: ${distances['60']}`);
  });

  test('the presence is sent when its state changes, not in every frame', async () => {
    const account = await newPlayer(server, 'presence');
    await enterGame(host, account);
    await host.eval(`
      const ipc = require('electron').ipcRenderer;
      window.sentPresence = [];
      const send = ipc.send;
      ipc.send = function recordPresence(channel, payload) {
        if (channel === 'update-rich-presence') window.sentPresence.push(payload);
        return send.apply(this, arguments);
      };
    `);
    await sleep(1000);
    assert.deepEqual(await host.eval('return window.sentPresence'), [], 'standing still sends nothing');
    await hold(host, 'q', 600);
    await sleep(1200);
    const sent = await host.eval('return window.sentPresence');
    assert.deepEqual(sent.map((p) => p.state), ['Exploration du monde', 'Immobile']);
    assert.deepEqual(sent[0], {
      details: `Connecté en tant que ${account.username}`,
      state: 'Exploration du monde',
      largeImageKey: 'image_jeu',
      largeImageText: 'Verdane',
      smallImageKey: 'icone_farmer',
      smallImageText: 'Petit fermier',
      instance: false,
    });
  });

  test('the inventory panel shows what the server sends', async () => {
    const account = await newPlayer(server, 'stock');
    await enterGame(host, account);
    await host.eval('toggleInventory()');
    const inventories = [
      {
        set: { axes: 0, pickaxes: 0, woodBlocks: 0, torches: 0, baies: 0, cuissesCuites: 0, stones: 3 },
        tabs: ['Tout1', '🪨 Ressources1'],
        total: '3 objets',
        slots: [['stones', '3', 'Pierre']],
      },
      {
        set: { stones: 1, woodPlanks: 2 },
        tabs: ['Tout2', '🪨 Ressources1', '🧱 Blocs1'],
        total: '3 objets',
        slots: [['stones', '1', 'Pierre'], ['woodPlanks', '2', 'Planche']],
      },
      {
        set: { stones: 0, woodPlanks: 0 },
        tabs: ['Tout0'],
        total: '0 objet',
        slots: [],
      },
    ];
    for (const { set, tabs, total, slots } of inventories) {
      await server.api(`/test/player/${account.username}`, { method: 'POST', body: { inventory: set } });
      await host.waitUntil(`return playerInventory.stones === ${set.stones}`);
      const shown = await host.eval(`
        const panel = document.getElementById('inventory-container');
        return {
          open: !panel.classList.contains('inventory-hidden'),
          tabs: [...panel.querySelectorAll('.inventory-tab')].map((t) => t.textContent),
          total: panel.querySelector('.inventory-total').textContent,
          slots: [...panel.querySelectorAll('.inventory-slot')].map((s) =>
            [s.dataset.key, s.querySelector('.slot-count').textContent, s.querySelector('.slot-name').textContent]),
          empty: panel.querySelector('.inventory-empty') && panel.querySelector('.inventory-empty').textContent,
          footer: panel.querySelector('.inventory-footer').textContent,
        };
      `);
      assert.equal(shown.open, true);
      assert.deepEqual(shown.tabs, tabs);
      assert.equal(shown.total, total);
      assert.deepEqual(shown.slots, slots);
      if (slots.length === 0) {
        assert.equal(shown.empty, 'Inventaire vide.Récolte du bois 🌲 et de la pierre 🪨, puis fabrique des objets avec C.');
      }
      assert.equal(shown.footer, "Clic sur un bloc pour le poser, sur un outil pour l'équiper · glisser hors de l'inventaire pour jeter (Maj : toute la pile) · I ouvrir / fermer");
    }
    // Gains count against the server's previous inventory: 0 -> 4 stones is 4.
    await host.eval(`window.gains = []; window.notifyQuestProgress = (type, amount) => window.gains.push([type, amount]);`);
    await server.api(`/test/player/${account.username}`, { method: 'POST', body: { inventory: { stones: 4 } } });
    await host.waitUntil('return playerInventory.stones === 4');
    assert.deepEqual(await host.eval('return window.gains'), [['collect_stone', 4]]);
    await host.eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    assert.equal(await host.eval("return document.getElementById('inventory-container').classList.contains('inventory-hidden')"), true);
  });

  test('the axe is equipped through the server, which counts its wear', async () => {
    const account = await newPlayer(server, 'lumberjack');
    await enterGame(host, account);
    await host.eval('toggleInventory()');
    await host.eval(`document.querySelector('${slotSelector('axes')}').click()`);
    await host.waitUntil(`return document.querySelector('${slotSelector('axes')} .slot-badge')?.textContent === 'ÉQUIPÉ'`);
    assert.equal((await serverPlayer(server, account.username)).sessions[0].equippedTool, 'axe');
    assert.equal(await host.eval('return equippedTool'), 'axe');
    assert.equal(await host.eval("return document.getElementById('equipped-tool-box').title"),
      'Hache équipée : 50 / 50 utilisations (cliquer pour la ranger)');
    // Shown and hidden through its style, which the HUD's tool slot watches.
    assert.equal(await host.eval('return equippedToolBox.style.display'), 'flex');

    // Green above half the uses, amber above a fifth, red below.
    const wear = [
      { uses: 20, remaining: 30, width: '60%', color: 'rgb(76, 175, 80)' },
      { uses: 10, remaining: 20, width: '40%', color: 'rgb(255, 193, 7)' },
      { uses: 11, remaining: 9, width: '18%', color: 'rgb(244, 67, 54)' },
    ];
    for (const { uses, remaining, width, color } of wear) {
      for (let i = 0; i < uses; i += 1) {
        await server.api('/test/use-tool', { method: 'POST', body: { username: account.username, tool: 'axe' } });
      }
      await host.waitUntil(`return playerInventory.axeDurability === ${remaining}`);
      const bar = await host.eval(`
        const fill = document.querySelector('#equipped-tool-box .wear-fill');
        return [fill.style.width, fill.style.backgroundColor, fill.parentElement.title];
      `);
      assert.deepEqual(bar, [width, color, `Usure : ${remaining} / 50`]);
    }
    // A click on the equipped-tool box puts it away.
    await host.eval("document.getElementById('equipped-tool-box').click()");
    await host.waitUntil('return equippedTool === null');
    assert.equal((await serverPlayer(server, account.username)).sessions[0].equippedTool, null);
    assert.equal(await host.eval("return getComputedStyle(document.getElementById('equipped-tool-box')).display"), 'none');
    assert.equal(await host.eval('return equippedToolBox.style.display'), 'none');
  });

  test('dragging items out of the panel throws them on the ground', async () => {
    const account = await newPlayer(server, 'thrower');
    await enterGame(host, account);
    await host.eval('toggleInventory()');
    // Drag from the wood blocks slot to a point right of the player, then
    // release over the canvas; Shift throws the whole stack.
    const drag = (shift) => host.eval(`
      const slot = document.querySelector('${slotSelector('woodBlocks')}');
      const from = slot.getBoundingClientRect();
      const start = { clientX: from.left + 20, clientY: from.top + 20, button: 0, bubbles: true, shiftKey: ${shift} };
      slot.dispatchEvent(new MouseEvent('mousedown', start));
      const target = { clientX: innerWidth / 2 + 100, clientY: innerHeight / 2, button: 0, bubbles: true, shiftKey: ${shift} };
      window.dispatchEvent(new MouseEvent('mousemove', target));
      const label = document.querySelector('#inventory-drag-ghost span').textContent;
      canvas.dispatchEvent(new MouseEvent('mouseup', target));
      slot.dispatchEvent(new MouseEvent('click', start));
      return label;
    `);
    assert.equal(await drag(false), 'Jeter ×1');
    await host.waitUntil('return playerInventory.woodBlocks === 9');
    assert.equal(await host.eval('return selectedBlockType'), null, 'the drag was not taken as a click');
    assert.equal(await drag(true), 'Jeter ×9');
    await host.waitUntil('return playerInventory.woodBlocks === 0');
    const drops = (await server.api('/test/drops')).data.filter((d) => d.type === 'woodBlocks');
    assert.deepEqual(drops.map((d) => d.count).sort((a, b) => a - b), [1, 9]);
    for (const drop of drops) assert.ok(Math.hypot(drop.x, drop.y) <= 8.01, `near the player: ${drop.x}, ${drop.y}`);

    // A short drag is a click: the item is taken in hand.
    await host.eval(`
      const slot = document.querySelector('${slotSelector('torches')}');
      const at = slot.getBoundingClientRect();
      const down = { clientX: at.left + 20, clientY: at.top + 20, button: 0, bubbles: true };
      slot.dispatchEvent(new MouseEvent('mousedown', down));
      window.dispatchEvent(new MouseEvent('mousemove', { ...down, clientX: down.clientX + 4 }));
      slot.dispatchEvent(new MouseEvent('mouseup', { ...down, clientX: down.clientX + 4 }));
      slot.dispatchEvent(new MouseEvent('click', down));
    `);
    assert.deepEqual(await host.eval('return [selectedBlockType, selectedInventoryType]'), ['torch', 'torches']);
  });

  test('a creative stack thrown whole travels as a number, never as null', async () => {
    const account = await newPlayer(server, 'creative');
    await enterGame(host, account);
    await server.api(`/test/player/${account.username}`, { method: 'POST', body: { creative: true } });
    await host.waitUntil('return isCreativeMode && playerInventory.stones === Infinity');
    await host.eval('toggleInventory()');
    assert.equal(await host.eval(`return document.querySelector('${slotSelector('stones')} .slot-count').textContent`), '∞');
    assert.equal(await host.eval("return document.querySelector('.inventory-total').textContent"), '(créatif)');
    await host.eval(`
      const slot = document.querySelector('${slotSelector('stones')}');
      const from = slot.getBoundingClientRect();
      slot.dispatchEvent(new MouseEvent('mousedown', { clientX: from.left + 20, clientY: from.top + 20, button: 0, bubbles: true, shiftKey: true }));
      const target = { clientX: innerWidth / 2 - 80, clientY: innerHeight / 2, button: 0, bubbles: true, shiftKey: true };
      window.dispatchEvent(new MouseEvent('mousemove', target));
      canvas.dispatchEvent(new MouseEvent('mouseup', target));
    `);
    const drops = await waitForServer(async () => {
      const found = await incoming(server, account.username, 'drop_item');
      return found.length ? found : null;
    }, { what: 'drop_item at the server' });
    assert.equal(typeof drops[0].payload.count, 'number');
    assert.ok(Number.isInteger(drops[0].payload.count) && drops[0].payload.count > 0, JSON.stringify(drops[0].payload));
  });

  test('the admin button follows every role_update, and logout forgets the session', async () => {
    const account = await newPlayer(server, 'chief');
    await enterGame(host, account);
    const adminButton = "return getComputedStyle(document.getElementById('admin-panel-btn')).display";
    assert.equal(await host.eval(adminButton), 'none');
    for (const [role, display] of [['admin', 'block'], ['user', 'none'], ['admin', 'block']]) {
      await server.api(`/test/player/${account.username}`, { method: 'POST', body: { role } });
      await host.waitUntil(`return playerRole === '${role}' && window.playerRole === '${role}'`);
      assert.equal(await host.eval(adminButton), display, `role ${role}`);
    }
    const opened = await host.eval(`
      const calls = [];
      window.open = function recordOpen(...args) { calls.push(args); return null; };
      document.getElementById('admin-panel-btn').click();
      return calls;
    `);
    assert.deepEqual(opened, [['admin.html', 'AdminPanel', 'width=1200,height=800,menubar=no,toolbar=no,location=no,status=no']]);
    await host.eval("document.getElementById('logout-button').click()");
    await host.waitUntil("return location.pathname === '/public/login.html'");
    assert.equal(await host.eval("return localStorage.getItem('token')"), null);
    assert.equal(await host.eval("return localStorage.getItem('username')"), account.username);
  });

  test('every picture the core uses loads: items, tools, blocks and skins', async () => {
    const account = await newPlayer(server, 'pictures');
    const types = ['stone', 'wood', 'woodPlank', 'smoothStone', 'sand', 'torch', 'homebasic', 'bainoir', 'chaise',
      'coffre', 'pui', 'table', 'four', 'paneau', 'watter', 'mairie', 'scnene'];
    // All within the loading cells around the spawn.
    const spots = types.map((type, i) => ({ type, x: -30 + (i % 6) * 10, y: 10 + Math.floor(i / 6) * 20 }));
    for (const spot of spots) await server.api('/test/block', { method: 'POST', body: spot });
    try {
      const from = host.stderr.lines.length;
      await server.api(`/test/player/${account.username}`, { method: 'POST', body: { creative: true } });
      await enterGame(host, account);
      await host.eval('toggleInventory()');
      await host.waitUntil(`return placedBlocks.length >= ${types.length}`, { what: 'every block type in the scene' });
      await host.eval(`for (const skin of Object.keys(SKINS)) player.applySkin(skin); player.applySkin('male');`);
      await host.waitUntil(`return [...document.images].every((img) => img.complete)
        && placedBlocks.every((b) => b.material.map.image && b.material.map.image.complete)`, { what: 'pictures loaded' });
      await sleep(1500); // let every sheet arrive
      const pictures = await host.eval(`return {
        slots: document.querySelectorAll('#inventory-container .inventory-slot').length,
        broken: [...document.images].filter((img) => img.naturalWidth === 0).map((img) => img.src),
        blocks: placedBlocks.filter((b) => !(b.material.map.image.width > 0)).map((b) => b.userData.type),
        sheets: [...playerTextures.entries()].filter(([, t]) => !(t.image && t.image.width === 9360)).map(([p]) => p),
        sheetCount: playerTextures.size,
      }`);
      assert.equal(pictures.slots, 26, 'creative mode shows the whole catalogue');
      assert.deepEqual([pictures.broken, pictures.blocks, pictures.sheets], [[], [], []]);
      // 4 skins of 4 files, Tobin's 5 and its sitting sheet, NewTobin's 5.
      assert.equal(pictures.sheetCount, 27, 'every sheet of every skin, sitting sheet included');
      const failures = host.stderr.lines.slice(from).filter((line) => line.startsWith('[page:ressource] index.html'));
      assert.deepEqual(failures, []);
    } finally {
      for (const { x, y } of spots) await server.api('/test/block', { method: 'DELETE', body: { x, y } });
    }
  });

  test('F2 shows the debug panels and puts the grass away until pressed again', async () => {
    const account = await newPlayer(server, 'debugger');
    await enterGame(host, account);
    await key(host, 'keydown', 'F2');
    const shown = await host.eval(`return {
      text: positionDisplay.textContent,
      panel: getComputedStyle(positionDisplay).display,
      window: document.getElementById('debug-window').textContent,
      grass: grassBackground.mesh.visible,
      trail: movementTrail.visible,
      boxes: hitboxes.every((b) => b.visible),
    }`);
    const lines = shown.text.split('\n');
    assert.equal(lines[0], "QU'ES TU FAIS ICI ?");
    for (const expected of ['Mode créatif : OFF', 'Position : 0.00, 0.00', 'Rôle : user', 'Connexion : Connected',
      'Blocs de bois : 10', 'Mémoire JS : N/A', 'Case (32) : 0_0']) {
      assert.ok(shown.text.includes(expected), `"${expected}" in:\n${shown.text}`);
    }
    assert.match(shown.text, /Latence : (N\/A|\d+ ms)/);
    assert.equal(shown.panel, 'block');
    assert.match(shown.window, /^Role: user\nPosition: 0\.00, 0\.00\nFPS: \d+ (⚠️|✅)\nConnected Players: \d+\nMemory: N\/A\nNetwork Latency: (N\/A|\d+ ms)\nInventory Items: \d+$/);
    assert.deepEqual([shown.grass, shown.trail, shown.boxes], [false, true, true]);
    await hold(host, 's', 300);
    await host.waitUntil("return /Position : 0\\.00, -[1-9]/.test(positionDisplay.textContent)", { what: 'the panel following the move' });
    await key(host, 'keydown', 'F2');
    assert.deepEqual(await host.eval(`return [getComputedStyle(positionDisplay).display, grassBackground.mesh.visible, movementTrail.visible]`),
      ['none', true, false]);
  });
});

test('through a server restart and a start with the server down: one banner, no dialog, and the game goes on by itself',
  { timeout: 120000 }, async () => {
    let server = await startGameServer({ args: RECORD });
    const { host: address, dataDir } = server;
    const host = await startHost({ env: serverEnv(server) });
    try {
      const account = await newPlayer(server, 'phoenix');
      await enterGame(host, account);
      await host.eval('toggleInventory()');
      await host.eval(`document.querySelector('${slotSelector('axes')}').click()`);
      await host.waitUntil("return equippedTool === 'axe'");
      await hold(host, 'd', 400);
      await sleep(500);
      const before = await host.eval('return [square.position.x, square.position.y]');
      await countBannerShows(host);

      await server.stop({ keepData: true });
      await host.waitUntil('return !socket.connected', { what: 'the disconnection' });
      await host.waitUntil("return !document.getElementById('connection-banner').hidden", { what: 'the banner' });
      await sleep(3000); // several attempts; heartbeats would pile up here if they were queued
      await assertNoDialog(host);
      assert.equal(await host.eval("return document.getElementById('connection-banner').textContent"),
        'Failed to connect to the server. Please try again later.');
      server = await startGameServer({ host: address, dataDir, args: RECORD });
      await host.waitUntil('return socket.connected && equippedTool === "axe"', { timeoutMs: 20000, what: 'the reconnection' });
      assert.equal(await host.eval("return document.getElementById('connection-banner').hidden"), true, 'gone once connected');
      assert.equal(await host.eval('return window.bannerShows'), 1, 'one banner for the whole outage');
      await sleep(500);

      const { data: connections } = await server.api(`/test/connections?username=${account.username}`);
      assert.equal(connections.length, 1);
      const messages = connections[0].messages.filter((m) => m.dir === 'in');
      assert.deepEqual(messages.slice(0, 5).map((m) => m.event),
        ['authenticate', 'update_position', 'get_quests', 'get_xp', 'equip_tool']);
      // Recordings hide tokens; a connection only takes the account's name
      // once the token it sent was the account's.
      assert.deepEqual(messages[0].payload, { token: '<hidden>' });
      assert.ok(Math.abs(messages[1].payload.x - before[0]) < 0.01 && messages[1].payload.y === before[1],
        `where the player stood: ${JSON.stringify(messages[1].payload)} / ${before}`);
      assert.deepEqual(messages[4].payload, { tool: 'axe' });
      // Heartbeats are volatile: none of the ones from the outage arrive in a burst.
      const burst = messages.slice(5).filter((m) => m.event === 'update_position' && m.at - messages[4].at < 30);
      assert.ok(burst.length <= 3, `${burst.length} positions arrived with the connect sequence`);
      const session = (await serverPlayer(server, account.username)).sessions[0];
      assert.equal(session.equippedTool, 'axe');

      // The game page opened while the server is down: the splash says what
      // happened instead of staying up for ever, and the game starts by
      // itself once the server is back.
      await server.stop({ keepData: true });
      await host.open('public/index.html');
      await countBannerShows(host);
      await host.waitUntil("return !document.getElementById('startup-error').hidden", { what: 'the start-up error' });
      assert.equal(await host.eval("return document.querySelector('#startup-error .startup-error-detail').textContent"),
        'Le serveur de jeu est injoignable.');
      assert.deepEqual(await host.eval(`return [...document.querySelectorAll('#startup-error button')].map((b) => b.textContent)`),
        ['Réessayer', 'Retour à la connexion']);
      await host.waitUntil("return !document.getElementById('connection-banner').hidden", { what: 'the banner' });
      await sleep(2500);
      await assertNoDialog(host);
      assert.equal(await host.eval("return getComputedStyle(document.getElementById('splashscreen')).display"), 'flex');
      server = await startGameServer({ host: address, dataDir, args: RECORD });
      await host.waitUntil(`return socket.connected && document.getElementById('startup-error').hidden
        && document.getElementById('splashscreen').style.display === 'none'`, { timeoutMs: 20000, what: 'the game started' });
      assert.deepEqual(await host.eval("return [location.pathname, document.getElementById('connection-banner').hidden, window.bannerShows]"),
        ['/public/index.html', true, 1]);
    } finally {
      await host.stop();
      await server.stop();
    }
  });
