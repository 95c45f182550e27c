// Players meeting on the real local server, each in a real host: they see
// each other walk, change skin and leave; chat lines and reports stay
// text; only the server's own line ends a banned player's game; commands
// teleport; a killed creature leaves a leg to pick up; the level-up banner
// follows the server's experience, which a forged report does not change.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { repoRoot, startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

const serverRequire = createRequire(path.join(repoRoot, 'server', 'package.json'));
const Database = serverRequire('better-sqlite3');
const { io } = createRequire(import.meta.url)('socket.io-client');

const ENTER = '\uE007';

async function newPlayer(server, username, skin = 'male') {
  const token = await server.register(username);
  const saved = await server.api('/save-character', { method: 'POST', body: { character: skin }, token });
  assert.equal(saved.status, 200);
  return { username, token };
}

async function enterGame(host, account) {
  await host.open('public/login.html');
  await host.eval(`localStorage.clear(); localStorage.setItem('token', arguments[0]); localStorage.setItem('username', arguments[1]);`,
    account.token, account.username);
  await host.open('public/index.html');
  await host.waitUntil(`return location.pathname === '/public/index.html' && socket.connected && player !== null
    && player.sprite.visible && document.getElementById('splashscreen').style.display === 'none'`,
  { timeoutMs: 30000, what: `${account.username} in the game` });
}

const key = (host, type, value) => host.eval(
  'window.dispatchEvent(new KeyboardEvent(arguments[0], { key: arguments[1], bubbles: true }))', type, value);

// Puts `text` in the chat input and presses Enter there (real key events;
// typing long lines key by key would only slow the test down).
async function say(host, text) {
  await host.eval("document.querySelector('#chatbox input').value = arguments[0]", text);
  await host.session.typeInto('#chatbox input', ENTER);
}

// A player without a page: the client library alone, as the bots use it.
async function joinWithSocket(server, token) {
  const socket = io(server.url, { transports: ['websocket'], reconnection: false, extraHeaders: { Origin: 'verdane://localhost' } });
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', reject);
  });
  socket.emit('authenticate', { token });
  await new Promise((resolve) => socket.once('role_update', resolve));
  return socket;
}

async function serverPlayer(server, username) {
  const { status, data } = await server.api(`/test/player/${username}`);
  assert.equal(status, 200);
  return data;
}

describe('players meeting', () => {
  let server;
  let chief; // an admin, in host A
  let walker; // a player, in host B
  let impostor; // an account from an old world, named "System"
  let hostA;
  let hostB;

  before(async () => {
    server = await startGameServer();
    chief = await newPlayer(server, 'chief');
    walker = await newPlayer(server, 'walker');
    impostor = await newPlayer(server, 'oldtimer');
    await server.api('/test/player/chief', { method: 'POST', body: { role: 'admin' } });
    // Today's server refuses the name; a world made before that rule may
    // still hold such an account.
    const { host, dataDir } = server;
    await server.stop({ keepData: true });
    const db = new Database(path.join(dataDir, 'world.db'));
    db.prepare("UPDATE users SET username = 'System' WHERE username = 'oldtimer'").run();
    db.close();
    impostor.username = 'System';
    server = await startGameServer({ host, dataDir });
    [hostA, hostB] = await Promise.all([startHost({ env: serverEnv(server) }), startHost({ env: serverEnv(server) })]);
    await Promise.all([enterGame(hostA, chief), enterGame(hostB, walker)]);
  });

  after(async () => {
    await Promise.all([hostA?.stop(), hostB?.stop()]);
    await server?.stop();
  });

  test('each sees the other walk, change skin and leave', async () => {
    const idB = await hostB.eval('return socket.id');
    const record = `otherClients[${JSON.stringify(idB)}]`;
    await hostA.waitUntil(`return ${record} && ${record}.mesh.visible`, { what: 'walker in host A' });
    assert.deepEqual(await hostA.eval(`return [${record}.username, ${record}.anim.skin, ${record}.anim.dir]`), ['walker', 'male', 'idle']);
    // Host B shows the admin with the admin label.
    await hostB.waitUntil('return Object.values(otherClients).some((r) => r.username === "chief" && r.isAdmin)');

    // A long admin name is measured and shown whole, wider than the 300-pixel
    // canvas that used to cut it.
    const longName = 'W'.repeat(20);
    const longToken = await server.register(longName);
    await server.api(`/test/player/${longName}`, { method: 'POST', body: { role: 'admin' } });
    const longSocket = await joinWithSocket(server, longToken);
    try {
      const widths = await hostA.waitUntil(`const r = Object.values(otherClients).find((p) => p.username === '${longName}');
        if (!r) return null;
        const context = document.createElement('canvas').getContext('2d');
        context.font = '16px Arial';
        return [r.usernameSprite.scale.x / LABEL_UNITS_PER_PX, context.measureText('[ADMIN] ${longName}').width + 4];`,
      { what: 'the long-named admin in host A' });
      assert.ok(widths[1] > 300, `the name needs ${widths[1]} px`);
      assert.ok(widths[0] >= widths[1], `label ${widths[0]} px for a name of ${widths[1]} px`);
    } finally {
      longSocket.close();
    }

    await key(hostB, 'keydown', 'd');
    await hostA.waitUntil(`return ${record}.anim.dir === 'side'`, { what: 'walker walking right in host A' });
    await sleep(700);
    await key(hostB, 'keyup', 'd');
    await hostB.waitUntil('return Math.abs(player.targetPosition.x - player.currentPosition.x) < 0.001', { what: 'walker stopped' });
    const ownX = await hostB.eval('return square.position.x');
    assert.ok(ownX > 3, `walked to ${ownX}`);
    await hostA.waitUntil(`return ${record}.anim.dir === 'idle' && Math.abs(${record}.basePos.x - ${ownX}) < 0.05`,
      { what: `walker seen standing at ${ownX} in host A` });
    assert.equal(await hostA.eval(`return ${record}.sheet.batch.count`), 1, 'drawn by the batch of its sheet');

    await server.api('/test/player/walker', { method: 'POST', body: { skin: 'female' } });
    await hostB.waitUntil("return player.skinId === 'female' && localStorage.getItem('characterGender') === 'female'");
    await hostA.waitUntil(`return ${record}.anim.skin === 'female' && ${record}.mesh.visible`, { what: 'the new skin in host A' });

    await hostB.open('public/login.html');
    await hostA.waitUntil('return Object.keys(otherClients).length === 0', { what: 'walker gone from host A' });
    assert.equal(await hostA.eval('return scene.children.filter((o) => o.material === remoteSheets.labelStandIn || o.material === remoteSheets.playerStandIn).length'), 0,
      'its picture and label left the scene');
    await enterGame(hostB, walker);
  });

  test('chat lines and reports with markup are shown as text', async () => {
    const markup = '<img src=x onerror="window.__pwned = 1">';
    await say(hostB, `  ${markup}  `);
    await hostA.waitUntil(`return [...document.querySelectorAll('#chatbox .chat-line')].some((l) => l.textContent === 'walker: ' + ${JSON.stringify(markup)})`,
      { what: 'the line in host A' });
    await say(hostB, `/report ${markup}`);
    await hostA.waitUntil(`return document.querySelector('#reports-display .report-message')?.textContent === ${JSON.stringify(markup)}`,
      { what: 'the report in the admin panel' });
    for (const host of [hostA, hostB]) {
      assert.equal(await host.eval("return document.querySelectorAll('#chatbox img, #reports-display img').length"), 0);
      assert.equal(await host.eval('return window.__pwned'), null);
    }
    assert.equal(await hostA.eval("return getComputedStyle(document.getElementById('reports-display')).display"), 'block');
    assert.equal(await hostB.eval("return getComputedStyle(document.getElementById('reports-display')).display"), 'none');
    assert.match(await hostA.eval("return document.querySelector('#reports-display .report-time').textContent"), / · walker$/);
    // The reporter is told, in the server's colour.
    await hostB.waitUntil(`return [...document.querySelectorAll('#chatbox .chat-line.chat-system')].some((l) =>
      l.textContent === 'System: Signalement envoyé aux administrateurs, merci !')`);
  });

  test('/sethome and /home teleport without a trail; /spawn goes back to the spawn', async () => {
    await key(hostB, 'keydown', 's');
    await sleep(500);
    await key(hostB, 'keyup', 's');
    // Standing still again: the position the server holds is the page's.
    await hostB.waitUntil('return Math.hypot(player.targetPosition.x - player.currentPosition.x, player.targetPosition.y - player.currentPosition.y) < 0.001');
    await sleep(300);
    await say(hostB, '/sethome');
    await hostB.waitUntil("return [...document.querySelectorAll('#chatbox .chat-line')].some((l) => l.textContent.startsWith('System: Maison enregistrée'))");
    const home = (await serverPlayer(server, 'walker')).sessions[0].position;
    await say(hostB, '/spawn');
    await hostB.waitUntil('return square.position.x === 0 && square.position.y === 0', { what: 'at the spawn' });
    const trailBefore = await hostB.eval('return movementTrail.geometry.drawRange.count');
    await say(hostB, '/home');
    await hostB.waitUntil(`return Math.abs(square.position.x - ${home.x}) < 0.01 && Math.abs(square.position.y - ${home.y}) < 0.01`,
      { what: `at home (${home.x}, ${home.y})` });
    const [cx, cy, px, py] = await hostB.eval('return [camera.position.x, camera.position.y, player.currentPosition.x, player.currentPosition.y]');
    assert.deepEqual([px, py], [cx, cy], 'the camera is on the player');
    assert.ok(Math.abs(cx - home.x) < 0.01 && Math.abs(cy - home.y) < 0.01, `camera at ${cx}, ${cy}`);
    await sleep(300);
    assert.equal(await hostB.eval('return movementTrail.geometry.drawRange.count'), trailBefore, 'no trail segment for the jump');
    const held = (await serverPlayer(server, 'walker')).sessions[0].position;
    assert.ok(Math.abs(held.x - home.x) < 0.01 && Math.abs(held.y - home.y) < 0.01, `the server holds ${JSON.stringify(held)}`);
  });

  test('a killed creature leaves a leg that can be picked up; both players see it die', async () => {
    const at = (await serverPlayer(server, 'walker')).sessions[0].position;
    const spot = { x: at.x + 5, y: at.y + 1 };
    await server.api('/test/creatures', { method: 'POST', body: { frozen: true, place: { kind: 'vudavize', id: 11, ...spot } } });
    // Creature positions travel rounded to the hundredth.
    await hostB.waitUntil(`return quackleas[11].visible && Math.abs(quackleas[11].position.x - ${spot.x}) < 0.01`, { what: 'the creature in host B' });
    await hostA.waitUntil('return quackleas[11].visible', { what: 'the creature in host A' });
    const legsBefore = (await serverPlayer(server, 'walker')).inventory.cuisses;

    // Real clicks on the creature's picture, through the canvas click
    // order (ground drops, then creatures, then nodes).
    const screen = await hostB.eval(`
      const v = new THREE.Vector3(${spot.x + 0.5}, ${spot.y - 0.5}, 0).project(camera);
      const r = canvas.getBoundingClientRect();
      return [r.left + (v.x + 1) / 2 * r.width, r.top + (1 - v.y) / 2 * r.height];`);
    // The tint lasts 180 ms, less than a poll may take: it is looked at
    // right after the page's own handler has applied it.
    await hostB.eval(`window.hitTinted = false;
      socket.once('vudavize_hit', () => { window.hitTinted = quackleas[11].material.color.getHex() === 0xff5050; });`);
    await hostB.session.clickAt(...screen);
    await hostB.waitUntil('return window.hitTinted', { what: 'the hit tint' });
    await hostB.session.clickAt(...screen);
    await hostB.waitUntil('return !quackleas[11].visible && !vudavizeLabels[11].visible', { what: 'the creature gone in host B' });
    await hostA.waitUntil('return !quackleas[11].visible', { what: 'the creature gone in host A' });

    // The leg lies where the creature was; a click there picks it up.
    const drops = (await server.api('/test/drops')).data.filter((d) => d.type === 'cuisses' && d.x === spot.x && d.y === spot.y);
    assert.equal(drops.length, 1);
    await hostB.waitUntil(`return groundDrops.has(${drops[0].id})`, { what: 'the leg on the ground in host B' });
    await hostB.session.clickAt(...screen);
    await hostB.waitUntil(`return playerInventory.cuisses === ${legsBefore + 1} && !groundDrops.has(${drops[0].id})`,
      { what: 'the leg in the inventory' });

    // A click on a Rerevoza scares it: it runs away.
    const far = { x: at.x - 6, y: at.y };
    await server.api('/test/creatures', { method: 'POST', body: { place: { kind: 'rerevoza', id: 4, ...far } } });
    await hostB.waitUntil(`return zidovovov[4] && Math.abs(zidovovov[4].position.x - ${far.x}) < 0.01`, { what: 'the Rerevoza in host B' });
    // The world point of a click, as the canvas handler would give it.
    assert.equal(await hostB.eval(`return hitCreatureAt({ x: ${far.x}, y: ${far.y + 1} })`), true);
    await server.api('/test/creatures', { method: 'POST', body: { frozen: false } });
    await hostB.waitUntil(`return zidovovov[4].position.x < ${far.x - 1}`, { what: 'the Rerevoza fleeing' });
    assert.equal((await server.api('/test/creatures')).data.rerevoza[4].mode, 'flee');
  });

  test('the level-up banner follows the server; a forged update_xp changes nothing', async () => {
    await server.api('/test/player/walker', { method: 'POST', body: { level: 1, xp: 40 } });
    await hostB.waitUntil("return xpText.textContent === 'XP: 40 / 50' && levelText.textContent === 'Lvl 1'");
    await server.api('/test/action', { method: 'POST', body: { username: 'walker', type: 'collect_mech', amount: 2 } });
    await hostB.waitUntil("return document.querySelector('.level-up-banner')?.textContent === 'Niveau 2 !'", { what: 'the banner' });
    assert.deepEqual(await hostB.eval('return [xpText.textContent, levelText.textContent, playerXP, playerLevel]'),
      ['XP: 10 / 100', 'Lvl 2', 10, 2]);
    await hostB.waitUntil("return document.querySelector('.level-up-banner') === null", { timeoutMs: 5000, what: 'the banner gone' });

    await hostB.eval("socket.emit('update_xp', { xp: 9999, level: 99 }); playerXP = 9999; playerLevel = 99;");
    await hostB.waitUntil("return playerLevel === 2 && xpText.textContent === 'XP: 10 / 100'", { what: 'the true figures back' });
    const state = await serverPlayer(server, 'walker');
    assert.deepEqual([state.level, state.xp], [2, 10]);
    assert.equal(await hostB.eval("return document.querySelector('.level-up-banner')"), null, 'no banner for a correction');
  });

  test('a player named like the server cannot end a game; a real ban does', async () => {
    const impostorSocket = await joinWithSocket(server, impostor.token);
    try {
      impostorSocket.emit('chat_message', { message: 'You are banned from this server.' });
      await hostB.waitUntil(`return [...document.querySelectorAll('#chatbox .chat-line')].some((l) =>
        l.textContent === 'System: You are banned from this server.' && l.classList.contains('chat-server') && !l.classList.contains('chat-system'))`,
      { what: 'the impostor line' });
      await sleep(300);
      assert.deepEqual(await hostB.eval("return [bannedMessage.hidden || !bannedMessage.isConnected, canvas.style.display, socket.connected]"),
        [true, '', true]);
    } finally {
      impostorSocket.close();
    }

    const bannedAt = Date.now();
    await say(hostA, '/ban walker');
    await hostB.waitUntil("return bannedMessage.isConnected && !bannedMessage.hidden && canvas.style.display === 'none'", { what: 'the ban notice' });
    assert.equal(await hostB.eval('return bannedMessage.innerText'),
      '❌ You have been banned from this server.\nPlease contact an administrator for more information.');
    await hostB.waitUntil("return localStorage.getItem('token') === null && !socket.connected", { timeoutMs: 10000, what: 'the session over' });
    assert.ok(Date.now() - bannedAt >= 4500, 'after 5 s');
    assert.equal(await hostB.eval('return location.pathname'), '/public/index.html', 'the page stays');
    await hostA.waitUntil("return [...document.querySelectorAll('#chatbox .chat-line')].some((l) => l.textContent === 'System: walker est banni.')");
  });
});
