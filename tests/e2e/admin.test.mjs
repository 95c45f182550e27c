// The admin panel in one real host while a second real host plays on the
// same local server: what the admin does in the panel reaches the player;
// a backup brings the world back; a non-admin gets the denied screen and
// no poll continues; hostile text stays text in the panel, the forum and
// the chat; the guide's search ignores accents.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { enterGame, newPlayer, serverPlayer, storeSession, waitForServer } from './lib/game-page.mjs';
import { repoRoot, startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

const serverRequire = createRequire(path.join(repoRoot, 'server', 'package.json'));
const Database = serverRequire('better-sqlite3');
const { io } = createRequire(import.meta.url)('socket.io-client');

const HOSTILE = '<img src=x onerror="window.__owned=1">';

// Clicks the element matching `selector` in the admin page.
const click = (host, selector) => host.eval(`
  const node = document.querySelector(arguments[0]);
  if (!node) throw new Error('missing ' + arguments[0]);
  node.click();`, selector);

// Answers the open confirmation box, typing `text` first when given.
async function confirm(host, text) {
  await host.waitUntil("return document.getElementById('confirm-modal').classList.contains('open')", { what: 'the confirmation box' });
  if (text !== undefined) {
    await host.eval(`const f = document.getElementById('confirm-input'); f.value = arguments[0];
      f.dispatchEvent(new Event('input'));`, text);
  }
  await click(host, '#confirm-ok');
}

const toastSeen = (host, text) => host.waitUntil(`return [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === ${JSON.stringify(text)})`,
  { what: `the notification "${text}"` });

async function showSection(host, id) {
  await click(host, `#nav button[data-section="${id}"]`);
  await host.waitUntil(`return document.getElementById('${id}').classList.contains('active')`);
}

async function openSheet(host, name, tab) {
  await showSection(host, 'players');
  const link = `#users-body [data-act="open"][data-user=${JSON.stringify(name)}]`;
  await host.waitUntil(`return document.querySelector(${JSON.stringify(link)}) !== null`, { what: `${name} in the list` });
  await click(host, link);
  await host.waitUntil(`return document.getElementById('user-modal').classList.contains('open')
    && document.getElementById('user-title').textContent.includes(${JSON.stringify(name)})`, { what: `${name}'s sheet` });
  await click(host, `#user-tabs [data-tab="${tab}"]`);
}

// Records every message the game page receives from now on.
const recordMessages = (host) => host.eval('window.__got = []; socket.onAny((e, p) => window.__got.push([e, p]));');
const received = (host, event, test = 'true') => host.waitUntil(
  `return (window.__got || []).find(([e, p]) => e === ${JSON.stringify(event)} && (${test}))`, { what: `${event} in the game` });

describe('admin panel', () => {
  let server;
  let chief;
  let walker;
  let hostile;
  let adminHost;
  let gameHost;

  before(async () => {
    server = await startGameServer();
    chief = await newPlayer(server, 'chief');
    walker = await newPlayer(server, 'walker');
    const odd = await newPlayer(server, 'oddname');
    await server.api(`/test/player/${chief.username}`, { method: 'POST', body: { role: 'admin' } });
    // Today's server refuses such a name; a world made before that rule
    // may still hold one.
    const { host, dataDir } = server;
    await server.stop({ keepData: true });
    const db = new Database(path.join(dataDir, 'world.db'));
    db.prepare('UPDATE users SET username = ?, ban_reason = ? WHERE username = ?').run(HOSTILE, HOSTILE, odd.username);
    db.close();
    hostile = { ...odd, username: HOSTILE };
    server = await startGameServer({ host, dataDir });
    [adminHost, gameHost] = await Promise.all([startHost({ env: serverEnv(server) }), startHost({ env: serverEnv(server) })]);
    await storeSession(adminHost, { token: chief.token, username: chief.username });
    await adminHost.open('public/admin.html');
    await adminHost.waitUntil("return document.getElementById('srv-status').textContent === 'Serveur en ligne'", { what: 'the panel connected' });
    await enterGame(gameHost, walker);
    await recordMessages(gameHost);
  });

  after(async () => {
    await Promise.all([adminHost?.stop(), gameHost?.stop()]);
    await server?.stop();
  });

  test('the player in game sees the items, gold, skin, role, moves, clock and announcement the admin gives', async () => {
    await adminHost.waitUntil(`return [...document.querySelectorAll('#online-body a.name')].some((a) => a.textContent === '${walker.username}')`,
      { what: 'the player on the dashboard' });

    await openSheet(adminHost, walker.username, 'actions');
    await adminHost.eval(`const [select, count] = document.querySelectorAll('#user-body .card:nth-child(3) select, #user-body .card:nth-child(3) input');
      select.value = 'irons'; count.value = '7';`);
    await click(adminHost, '#user-body .card:nth-child(3) button');
    await toastSeen(adminHost, 'Donné : 7 × Fer');
    await gameHost.waitUntil('return playerInventory.irons === 7', { what: 'the irons in the game' });

    await click(adminHost, '#user-tabs [data-tab="profile"]');
    await adminHost.waitUntil("return document.querySelector('#user-body .btn.gold') !== null");
    await adminHost.eval("document.querySelector('#user-body .btn.gold').previousElementSibling.value = '321'");
    await click(adminHost, '#user-body .btn.gold');
    await received(gameHost, 'gold_update', 'p.gold === 321');
    assert.equal((await serverPlayer(server, walker.username)).gold, 321);

    await adminHost.eval("[...document.querySelectorAll('#user-body .skin-card')].find((c) => c.textContent.startsWith('Orla')).click()");
    await gameHost.waitUntil("return localStorage.getItem('characterGender') === 'orla'", { what: 'the new skin in the game' });

    await adminHost.waitUntil("return document.querySelector('#user-body select') !== null && document.querySelector('.skin-card.current')?.textContent.startsWith('Orla')");
    await adminHost.eval("const [role, job] = document.querySelectorAll('#user-body select'); role.value = 'admin'; job.value = 'bijoutier';");
    await adminHost.eval("[...document.querySelectorAll('#user-body button')].find((b) => b.textContent === '💾 Enregistrer le profil').click()");
    await gameHost.waitUntil("return window.playerRole === 'admin'", { what: 'the admin role in the game' });
    await received(gameHost, 'job_update', "p.job === 'bijoutier'");
    // A player again for what follows (admins are neither banned nor sent away by maintenance).
    await server.api(`/admin/user/${walker.username}`, { method: 'PUT', body: { role: 'user', job: 'bijoutier', level: 1, xp: 0 }, token: chief.token });
    await gameHost.waitUntil("return window.playerRole === 'user'");

    await click(adminHost, '#user-tabs [data-tab="actions"]');
    await adminHost.eval(`const inputs = document.querySelectorAll('#user-body .card:nth-child(2) input');
      inputs[0].value = '64'; inputs[1].value = '-32';
      [...document.querySelectorAll('#user-body .card:nth-child(2) button')].find((b) => b.textContent === 'Aller').click();`);
    await gameHost.waitUntil('return Math.abs(square.position.x - 64) < 1 && Math.abs(square.position.y + 32) < 1', { what: 'the teleport in the game' });
    await click(adminHost, '#user-close');

    await showSection(adminHost, 'world');
    await click(adminHost, '#time-presets [data-time="night"]');
    await adminHost.waitUntil("return document.getElementById('world-time').textContent === '22:00'", { what: 'the clock text' });
    await received(gameHost, 'world_time');

    await adminHost.eval(`document.getElementById('mass-message').value = arguments[0]; document.getElementById('message-type').value = 'announcement';`, HOSTILE);
    await click(adminHost, '#mass-send');
    await gameHost.waitUntil(`return document.getElementById('admin-announce')?.textContent.includes(${JSON.stringify(HOSTILE)})`, { what: 'the banner' });
    assert.equal(await gameHost.eval('return window.__owned === undefined && document.querySelector(\'#admin-announce img\') === null'), true);
  });

  test('kick, ban and unban, maintenance on and off reach the player', async () => {
    // The kick: the player's game ends with the notice.
    await adminHost.waitUntil(`return document.querySelector('#online-body [data-act="kick"][data-user="${walker.username}"]') !== null`);
    await showSection(adminHost, 'dashboard');
    await click(adminHost, `#online-body [data-act="kick"][data-user="${walker.username}"]`);
    await confirm(adminHost, 'Va te reposer');
    await gameHost.waitUntil("return document.getElementById('admin-kick')?.textContent.includes('Va te reposer')", { what: 'the kick notice' });

    await openSheet(adminHost, walker.username, 'actions');
    await adminHost.eval("[...document.querySelectorAll('#user-body button')].find((b) => b.textContent === 'Bannir').click()");
    await confirm(adminHost, 'Triche');
    await toastSeen(adminHost, `${walker.username} banni`);
    const refused = await server.api('/login', { method: 'POST', body: { username: walker.username, password: 'secret-password' } });
    assert.deepEqual([refused.status, refused.data.ban.reason], [403, 'Triche']);
    await adminHost.waitUntil("return [...document.querySelectorAll('#user-body button')].some((b) => b.textContent === 'Débannir')");
    await adminHost.eval("[...document.querySelectorAll('#user-body button')].find((b) => b.textContent === 'Débannir').click()");
    await toastSeen(adminHost, `${walker.username} débanni`);
    walker.token = await server.login(walker.username);
    await click(adminHost, '#user-close');

    await enterGame(gameHost, walker);
    await showSection(adminHost, 'world');
    await adminHost.eval("document.getElementById('maintenance-message').value = 'Pause de midi'");
    await click(adminHost, '#maintenance-mode');
    await confirm(adminHost);
    await toastSeen(adminHost, 'Maintenance activée');
    // An admin stays in; a player is sent away with the message.
    await gameHost.waitUntil("return document.getElementById('admin-kick')?.textContent.includes('Pause de midi')", { what: 'the maintenance notice' });
    await adminHost.waitUntil("return document.getElementById('maintenance-label').textContent === 'Activée'", { what: 'the switch shown on' });
    await click(adminHost, '#maintenance-mode');
    await toastSeen(adminHost, 'Maintenance désactivée');
    assert.deepEqual((await server.api('/admin/maintenance', { token: chief.token })).data, { enabled: false, message: 'Pause de midi' });
  });

  test('a restored backup brings the world back', async () => {
    await server.api(`/test/player/${walker.username}`, { method: 'POST', body: { inventory: { stones: 4 } } });
    await showSection(adminHost, 'backups');
    await click(adminHost, '#backup-create');
    await toastSeen(adminHost, 'Sauvegarde créée');
    await adminHost.waitUntil("return document.querySelectorAll('#backups-body tr[data-backup]').length === 1", { what: 'the backup listed' });

    await server.api(`/test/player/${walker.username}`, { method: 'POST', body: { inventory: { stones: 99 } } });
    await click(adminHost, '#backups-body tr[data-backup] .btn.warn');
    await adminHost.waitUntil("return document.getElementById('confirm-modal').classList.contains('open')");
    await adminHost.eval("const f = document.getElementById('confirm-input'); f.value = 'restaurer'; f.dispatchEvent(new Event('input'));");
    assert.equal(await adminHost.eval("return document.getElementById('confirm-ok').disabled"), true, 'the word in capitals only');
    await confirm(adminHost, 'RESTAURER');
    await toastSeen(adminHost, 'Sauvegarde restaurée');
    await waitForServer(async () => (await serverPlayer(server, walker.username)).inventory.stones === 4, { what: 'the stones back' });
  });

  test('hostile text is text in every admin view, the forum and the chat', async () => {
    // The restore asked the player to come back.
    await enterGame(gameHost, walker);
    const socket = io(server.url, { transports: ['websocket'], reconnection: false, extraHeaders: { Origin: 'verdane://localhost' } });
    try {
      await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('connect_error', reject); });
      socket.emit('authenticate', { token: hostile.token });
      await new Promise((resolve) => socket.once('role_update', resolve));
      socket.emit('chat_message', { message: HOSTILE });
      await server.api('/admin/gold', { method: 'POST', body: { username: HOSTILE, amount: 5000 }, token: chief.token });
      await server.api('/admin/ban', { method: 'POST', body: { username: HOSTILE, reason: HOSTILE }, token: chief.token });
    } finally {
      socket.close();
    }
    const quoted = JSON.stringify(HOSTILE);
    const shownAsText = (selector) => adminHost.waitUntil(`return [...document.querySelectorAll(${JSON.stringify(selector)})].some((n) => n.textContent.includes(${quoted}))`,
      { what: `the hostile text in ${selector}` });
    await showSection(adminHost, 'players');
    await shownAsText('#users-body a.name');
    await adminHost.eval(`document.querySelector('#users-body [data-act="open"][data-user=' + JSON.stringify(arguments[0]) + ']').click()`, HOSTILE);
    await shownAsText('#user-title');
    await click(adminHost, '#user-tabs [data-tab="profile"]');
    await shownAsText('#user-body .ban-card');
    await click(adminHost, '#user-close');
    await showSection(adminHost, 'economy');
    await shownAsText('#rich-body a.name');
    await showSection(adminHost, 'console');
    await adminHost.eval("document.getElementById('console-input').value = '/banlist'");
    await click(adminHost, '#console-run');
    await shownAsText('#console-output div');
    await showSection(adminHost, 'logs');
    await shownAsText('#log-content div');

    await server.api('/forum/threads', { method: 'POST', body: { title: HOSTILE, content: HOSTILE }, token: chief.token });
    const noMarkup = `return window.__owned === undefined && document.querySelector('img[src="x"]') === null`;
    assert.equal(await adminHost.eval(noMarkup), true, 'no markup in the admin page');
    await gameHost.waitUntil(`return [...document.querySelectorAll('#chatbox *')].some((n) => n.textContent.includes(${quoted}))`, { what: 'the chat line' });
    assert.equal(await gameHost.eval(noMarkup), true, 'no markup in the chat');

    await storeSession(gameHost, { token: walker.token, username: walker.username });
    await gameHost.open('public/forum.html');
    await gameHost.waitUntil(`return [...document.querySelectorAll('#threads-container h3')].some((h) => h.textContent === ${quoted})`, { what: 'the thread' });
    assert.equal(await gameHost.eval(noMarkup), true, 'no markup in the forum');
  });

  test('a non-admin gets the denied screen, and no poll goes on behind it', async () => {
    await storeSession(gameHost, { token: walker.token, username: walker.username });
    await gameHost.open('public/admin.html');
    await gameHost.waitUntil("return document.getElementById('denied').classList.contains('open')", { what: 'the denied screen' });
    await gameHost.eval('window.__calls = 0; const real = window.fetch; window.fetch = (...a) => { window.__calls += 1; return real(...a); };');
    // Longer than both poll periods (3 s and 2 s).
    await sleep(4500);
    assert.equal(await gameHost.eval('return window.__calls'), 0);
  });

  test('the guide finds an accented word typed without accents and opens its FAQ entry', async () => {
    await gameHost.open('public/wiki.html');
    await gameHost.eval("const s = document.getElementById('search'); s.value = 'foret'; s.dispatchEvent(new Event('input'));");
    const shown = await gameHost.eval("return [...document.querySelectorAll('main section')].filter((s) => s.style.display !== 'none').map((s) => s.id)");
    assert.deepEqual(shown, ['faq']);
    assert.equal(await gameHost.eval("return [...document.querySelectorAll('#faq details')].filter((d) => d.open).map((d) => d.textContent.includes('forêt')).join()"), 'true');
    await gameHost.eval("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    assert.equal(await gameHost.eval("return [...document.querySelectorAll('main section, #toc a')].every((n) => n.style.display === '')"), true);
  });
});
