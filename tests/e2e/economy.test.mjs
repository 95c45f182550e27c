// The economy on the game page, with two real clients and a third player
// on a bare socket, against the real local server: the market (escrow,
// tax, gold on both sides, expiry, the server's clock), player trade (both
// confirmations, a change clears them, a disconnect returns everything),
// the oven (cooking across a client restart and a server restart) and the
// chest (owner-only destruction and its spill). Hostile names stay text.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { io } from 'socket.io-client';

import {
  MOUSE_AT, clearNodes, enterGame, moveTo, newPlayer, serverPlayer, waitForServer,
} from './lib/game-page.mjs';
import { startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

const DAY = 24 * 3600 * 1000;
const HOSTILE = '<img src=x onerror="window.pwned=1">Mal';

// Page-side: every toast of the page, recorded beside the real one.
const RECORD_TOASTS = `window.toasts = [];
  const shown = window.showGameToast;
  window.showGameToast = function recordToast(text) {
    window.toasts.push(text);
    if (typeof shown === 'function') shown(text);
  };`;

// Page-side: clicks the element under `root` whose text is `text` (Shift
// held when asked).
const CLICK_TEXT = `function clickText(root, text, shiftKey) {
  const found = [...document.querySelectorAll(root)].find((e) => e.textContent.trim() === text);
  if (!found) throw new Error('nothing reads ' + text + ' in ' + root);
  found.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, shiftKey: Boolean(shiftKey) }));
}`;

describe('the economy', () => {
  let server;
  let hostA;
  let hostB;
  let alice;
  let bob;
  const extraDirs = [];

  async function enter(host, account) {
    await enterGame(host, account);
    await host.eval(RECORD_TOASTS);
  }

  before(async () => {
    server = await startGameServer();
    [hostA, hostB] = await Promise.all([startHost({ env: serverEnv(server) }), startHost({ env: serverEnv(server) })]);
    alice = await newPlayer(server, 'alice');
    bob = await newPlayer(server, 'bob');
    await Promise.all([enter(hostA, alice), enter(hostB, bob)]);
  });
  after(async () => {
    await Promise.all([hostA?.stop(), hostB?.stop()]);
    await server?.stop();
    for (const dir of extraDirs) rmSync(dir, { recursive: true, force: true });
  });

  const setPlayer = (name, fields) => server.api(`/test/player/${encodeURIComponent(name)}`, { method: 'POST', body: fields });
  const block = (type, x, y, placedBy = '') => server.api('/test/block', { method: 'POST', body: { type, x, y, placedBy } });
  const clock = (advanceMs) => server.api('/test/clock', { method: 'POST', body: { advanceMs } });
  const mouse = (host, type, x, y, { button = 0, shiftKey = false } = {}) => host.eval(`(${MOUSE_AT})(...arguments)`, x, y, type, button, shiftKey, false);
  const clickText = (host, root, text, shiftKey = false) => host.eval(`(${CLICK_TEXT})(...arguments)`, root, text, shiftKey);
  // Opens and presses Escape in the same turn, then waits for the server's
  // answer `answer`: whether a window (`isOpen`, page code) is open once it
  // has come. A late answer must open nothing.
  const escapeBeforeAnswer = (host, type, at, button, answer, isOpen) => host.evalAsync(`const done = arguments[arguments.length - 1];
    socket.once(${JSON.stringify(answer)}, () => setTimeout(() => done(${isOpen}), 0));
    (${MOUSE_AT})(${at.x}, ${at.y}, '${type}', ${button}, false, false);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`);
  const toastSeen = (host, pattern) => host.waitUntil(`return window.toasts.some((t) => ${pattern}.test(t))`, { what: `a toast ${pattern}` });
  const bag = async (account) => (await serverPlayer(server, account.username)).inventory;

  let hostileCount = 0;
  // A player on a bare socket, under a name no registration would take.
  async function hostilePlayer(position) {
    const account = await newPlayer(server, 'mallory');
    hostileCount += 1;
    const name = HOSTILE + hostileCount;
    await setPlayer(account.username, { rename: name, position, inventory: { baies: 10, stones: 3 } });
    const socket = io(server.url, { transports: ['websocket'], reconnection: false });
    socket.received = [];
    socket.onAny((event, payload) => socket.received.push({ event, payload }));
    await new Promise((resolve) => socket.once('connect', resolve));
    socket.emit('authenticate', { token: account.token });
    socket.emit('update_position', position);
    await waitForServer(async () => (await serverPlayer(server, name)).sessions.length === 1, { what: 'the hostile player in' });
    return { socket, name };
  }

  const noScriptRan = async (host) => assert.equal(await host.eval('return window.pwned === undefined'), true, 'no markup ran');

  test('the market: a sale with escrow, tax and gold to both sides, names as text, times on the server clock, expiry', async () => {
    const hall = { x: 400, y: 400 };
    await clearNodes(server, 400, 395);
    await block('mairie', hall.x, hall.y);
    await setPlayer(alice.username, { inventory: { stones: 30 } });
    await setPlayer(bob.username, { gold: 1000 });
    await Promise.all([moveTo(server, hostA, alice, 392, 392), moveTo(server, hostB, bob, 408, 392)]);
    const { socket: mallory, name: evil } = await hostilePlayer({ x: 400, y: 388 });
    mallory.emit('ah_open', hall);
    mallory.emit('ah_list', { type: 'baies', count: 2, price: 20 });
    await waitForServer(async () => (await server.api('/test/economy')).data.listings.length === 1, { what: 'the hostile listing' });

    // The gold sits in the HUD's top bar, and it is right.
    assert.equal(await hostA.waitUntil("return document.getElementById('hud-gold').textContent === '🪙 500' && 'ok'"), 'ok');
    assert.equal(await hostA.eval("return document.getElementById('hud-gold').parentNode.id"), 'hud-topbar');
    // Each town hall carries its label.
    await hostA.waitUntil("return scene.children.some((o) => o.userData.marketLabel && Math.abs(o.position.y - 410.5) < 1e-9)");

    // A click on the town hall opens the market; the seller lists 10 stones for 50.
    await mouse(hostA, 'click', hall.x, hall.y);
    await hostA.waitUntil("return document.getElementById('ah-panel').classList.contains('open')", { what: 'the market open' });
    await clickText(hostA, '#ah-panel .ah-tab', '🏷️ Vendre');
    await hostA.eval(`document.querySelector('#ah-panel .ah-item[data-key="stones"]').click()`);
    await hostA.eval(`const [quantity, price] = document.querySelectorAll('#ah-panel .ah-form input');
      quantity.focus(); quantity.value = '10'; quantity.dispatchEvent(new Event('input'));
      price.value = '50'; price.dispatchEvent(new Event('input'));`);
    // A new listing of somebody else meanwhile does not wipe the form being typed.
    mallory.emit('ah_list', { type: 'stones', count: 1, price: 9 });
    await hostA.waitUntil("return document.querySelector('#ah-panel .ah-summary').textContent.includes('Prix unitaire : 5 or')");
    await sleep(300);
    assert.deepEqual(await hostA.eval(`return [...document.querySelectorAll('#ah-panel .ah-form input')].map((i) => i.value)`), ['10', '50']);
    await clickText(hostA, '#ah-panel button', '🏷️ Mettre en vente');
    await toastSeen(hostA, /🏛️ 10 × Pierre mis en vente pour 50 or\./);
    assert.equal((await bag(alice)).stones, 20, 'the stones are held by the listing');

    // The buyer sees the cheapest unit price first, the hostile seller as text.
    await mouse(hostB, 'click', hall.x, hall.y);
    await hostB.waitUntil("return document.querySelectorAll('#ah-panel .ah-row').length === 3", { what: 'three listings' });
    const rows = await hostB.eval(`return [...document.querySelectorAll('#ah-panel .ah-row')].map((r) => [
      r.querySelector('.ah-row-text > div').textContent, r.querySelector('.ah-row-sub b').textContent, r.querySelector('.ah-unit').textContent])`);
    assert.deepEqual(rows, [
      ['10 × Pierre', alice.username, '5 / unité'],
      ['1 × Pierre', evil, '9 / unité'],
      ['2 × Baies', evil, '10 / unité'],
    ]);
    assert.equal(await hostB.eval("return document.querySelectorAll('#ah-panel img[src=\"x\"]').length"), 0);
    await noScriptRan(hostB);

    // Two clicks buy; gold to both sides, the tax to the treasury.
    const treasury = (await server.api('/test/economy')).data.treasury;
    await hostB.eval(`[...document.querySelectorAll('#ah-panel .ah-row')][0].querySelector('button').click()`);
    assert.equal(await hostB.eval(`return [...document.querySelectorAll('#ah-panel .ah-row')][0].querySelector('button').textContent`), 'Confirmer ?');
    await hostB.eval(`[...document.querySelectorAll('#ah-panel .ah-row')][0].querySelector('button').click()`);
    await toastSeen(hostB, /🏛️ Tu as acheté 10 × Pierre pour 50 or\./);
    await toastSeen(hostA, /10 × Pierre vendu à bob\d+ : tu reçois 48 or \(taxe 2 or\)/);
    await hostA.waitUntil("return document.getElementById('hud-gold').textContent === '🪙 548'");
    await hostB.waitUntil("return document.getElementById('hud-gold').textContent === '🪙 950' && verdaneMarket.gold() === 950");
    assert.equal((await bag(bob)).stones, 10);
    const economy = (await server.api('/test/economy')).data;
    assert.deepEqual([economy.treasury - treasury, economy.balanced], [2, true]);

    // Times left run on the server's clock: one day on, the listing has two left.
    await clickText(hostA, '#ah-panel .ah-tab', '🏷️ Vendre');
    await hostA.eval(`document.querySelector('#ah-panel .ah-item[data-key="stones"]').click()`);
    await clickText(hostA, '#ah-panel button', '🏷️ Mettre en vente');
    await toastSeen(hostA, /🏛️ 1 × Pierre mis en vente/);
    await clock(DAY);
    await hostA.eval("verdaneMarket.close()");
    await mouse(hostA, 'click', hall.x, hall.y);
    await hostA.waitUntil("return verdaneMarket.isOpen()");
    await hostA.eval(`[...document.querySelectorAll('#ah-panel .ah-tab')].find((t) => t.dataset.tab === 'mine').click()`);
    await hostA.waitUntil("return document.querySelector('#ah-panel .ah-row-sub').textContent === 'Expire dans 1 j 23 h'",
      { what: 'the time left on the server clock' });
    // Escape closes it, and the key goes no further.
    const escaped = await hostA.eval(`const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      let reached = false;
      const late = () => { reached = true; };
      window.addEventListener('keydown', late);
      window.dispatchEvent(e);
      window.removeEventListener('keydown', late);
      return [verdaneMarket.isOpen(), reached];`);
    assert.deepEqual(escaped, [false, false]);
    assert.equal(await escapeBeforeAnswer(hostA, 'click', hall, 0, 'ah_opened', 'verdaneMarket.isOpen()'), false,
      'an answer after Escape opens nothing');

    // Two more days: unsold, the stone goes back to its seller.
    await clock(2 * DAY);
    await toastSeen(hostA, /Ta vente de 1 × Pierre a expiré/);
    await waitForServer(async () => (await bag(alice)).stones === 20, { what: 'the stone back' });
    mallory.close();
  });

  test('player trade: both confirm, a change clears the confirmations, a disconnect returns everything, names as text', async () => {
    await clearNodes(server, -400, 400);
    await setPlayer(alice.username, { inventory: { stones: 12, woods: 0 } });
    await setPlayer(bob.username, { inventory: { woods: 6, stones: 0 } });
    await Promise.all([moveTo(server, hostA, alice, -400, 400), moveTo(server, hostB, bob, -395, 400)]);
    await hostA.waitUntil(`return Object.values(otherClients).some((c) => c.username === '${bob.username}' && c.mesh.visible
      && Math.abs(c.mesh.position.x + 395) < 0.05)`, { what: 'bob in view' });

    // A click on bob opens the menu; the exchange asks him.
    await mouse(hostA, 'click', -395, 400);
    await hostA.waitUntil("return document.getElementById('player-menu').classList.contains('open')");
    await clickText(hostA, '#player-menu button', '🤝 Échanger des objets');
    await hostB.waitUntil("return document.querySelectorAll('#trade-requests .trade-card').length === 1");
    await clickText(hostB, '#trade-requests button', 'Accepter');
    for (const host of [hostA, hostB]) await host.waitUntil('return verdanePlayers.isTrading()');
    await toastSeen(hostA, new RegExp(`🤝 Échange ouvert avec ${bob.username}`));

    // Shift + click offers all 12 stones; bob offers 6 woods; alice confirms.
    await hostA.eval(`document.querySelector('#trade-panel .trade-grid .trade-slot[data-key="stones"]')
      .dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }))`);
    await hostB.waitUntil("return document.querySelector('#trade-panel [data-side=\"partner\"] .trade-slot-count')?.textContent === '12'");
    await hostB.eval(`document.querySelector('#trade-panel .trade-grid .trade-slot[data-key="woods"]')
      .dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }))`);
    await hostA.waitUntil("return document.querySelector('#trade-panel [data-side=\"partner\"] .trade-slot-count')?.textContent === '6'");
    await clickText(hostA, '#trade-panel button', "✔ Confirmer l'échange");
    await hostB.waitUntil("return document.querySelector('#trade-panel [data-side=\"partner\"]').classList.contains('ready')");
    // Bob takes one wood back: alice's confirmation goes.
    await hostB.eval(`document.querySelector('#trade-panel [data-side="own"] .trade-slot[data-key="woods"]').click()`);
    await hostA.waitUntil(`return document.querySelector('#trade-panel [data-side="partner"] .trade-slot-count')?.textContent === '5'
      && !document.querySelector('#trade-panel [data-side="own"]').classList.contains('ready')`, { what: 'the confirmation cleared' });
    await clickText(hostA, '#trade-panel button', "✔ Confirmer l'échange");
    await hostB.waitUntil("return document.querySelector('#trade-panel [data-side=\"partner\"]').classList.contains('ready')");
    await clickText(hostB, '#trade-panel button', "✔ Confirmer l'échange");
    await toastSeen(hostA, new RegExp(`✅ Échange réussi avec ${bob.username} : tu reçois 5 Bois`));
    await toastSeen(hostB, new RegExp(`✅ Échange réussi avec ${alice.username} : tu reçois 12 Pierre`));
    const [bagA, bagB] = [await bag(alice), await bag(bob)];
    assert.deepEqual([bagA.stones, bagA.woods, bagB.stones, bagB.woods], [0, 5, 12, 1]);
    assert.equal(await hostA.eval('return verdanePlayers.isTrading()'), false);

    // A second trade; alice's connection drops: both windows close, nothing moves.
    await mouse(hostB, 'click', -400, 400);
    await clickText(hostB, '#player-menu button', '🤝 Échanger des objets');
    await hostA.waitUntil("return document.querySelectorAll('#trade-requests .trade-card').length === 1");
    await clickText(hostA, '#trade-requests button', 'Accepter');
    await hostA.waitUntil('return verdanePlayers.isTrading()');
    await hostB.eval(`document.querySelector('#trade-panel .trade-grid .trade-slot[data-key="stones"]').click()`);
    await hostA.waitUntil("return document.querySelector('#trade-panel [data-side=\"partner\"] .trade-slot-count')?.textContent === '1'");
    await hostA.eval('socket.disconnect()');
    await hostA.waitUntil('return !verdanePlayers.isTrading()', { what: "alice's window closed offline" });
    await toastSeen(hostB, new RegExp(`${alice.username} s'est déconnecté : échange annulé`));
    await hostB.waitUntil('return !verdanePlayers.isTrading()');
    await hostA.eval('socket.connect()');
    await hostA.waitUntil('return socket.connected');
    assert.deepEqual([(await bag(alice)).woods, (await bag(bob)).stones], [5, 12]);

    // The hostile name on the request card and in the window title: text.
    const { socket: mallory, name: evil } = await hostilePlayer({ x: -402, y: 397 });
    await hostA.waitUntil(`return Object.values(otherClients).some((c) => c.username === ${JSON.stringify(evil)})`);
    mallory.emit('trade_request', { to: await hostA.eval('return socket.id') });
    await hostA.waitUntil("return document.querySelectorAll('#trade-requests .trade-card b').length === 1");
    assert.equal(await hostA.eval("return document.querySelector('#trade-requests .trade-card b').textContent"), evil);
    await clickText(hostA, '#trade-requests button', 'Accepter');
    await hostA.waitUntil('return verdanePlayers.isTrading()');
    assert.equal(await hostA.eval("return document.querySelector('#trade-panel .trade-title').textContent"), `🤝 Échange avec ${evil}`);
    assert.equal(await hostA.eval("return document.querySelectorAll('#trade-panel img[src=\"x\"], #trade-requests img[src=\"x\"]').length"), 0);
    await noScriptRan(hostA);
    // Escape cancels the trade.
    await hostA.eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await hostA.waitUntil('return !verdanePlayers.isTrading()');
    await toastSeen(hostA, /🤝 Échange annulé\./);
    mallory.close();
  });

  test('following: walks after the other player and stops near, a real movement key or the other leaving ends it', async () => {
    await clearNodes(server, -300, 300);
    await Promise.all([moveTo(server, hostA, alice, -300, 300), moveTo(server, hostB, bob, -296, 300)]);
    const bobId = await hostB.eval('return socket.id');
    await hostA.waitUntil(`return otherClients['${bobId}'] && Math.abs(otherClients['${bobId}'].mesh.position.x + 296) < 0.05`);
    await mouse(hostA, 'click', -296, 300);
    await clickText(hostA, '#player-menu button', '👣 Suivre automatiquement');
    assert.equal(await hostA.eval('return verdanePlayers.following()'), bobId);
    assert.equal(await hostA.eval("return document.querySelector('#follow-banner b').textContent"), bob.username);
    // 4 away: it stays (it walks only beyond 4.5, then up to 3).
    await sleep(300);
    assert.equal(await hostA.eval('return square.position.x'), -300);
    await moveTo(server, hostB, bob, -280, 300);
    await hostA.waitUntil('return Math.abs(square.position.x + 280) <= 3 && !player.keys.d', { what: 'alice walked up to bob' });
    // The last step's glide ends a little nearer (longer on a busy machine):
    // wait until she stands still, then she must stay about 3 units away.
    let stoppedAt = await hostA.eval('return square.position.x');
    for (let reads = 0, still = 0; still < 2; reads += 1) {
      assert.ok(reads < 50, 'alice stands still within 10 s');
      await sleep(200);
      const x = await hostA.eval('return square.position.x');
      still = Math.abs(x - stoppedAt) < 0.01 ? still + 1 : 0;
      stoppedAt = x;
    }
    // About 3 units away; the glide of a slow frame may bring her a little nearer.
    assert.ok(stoppedAt >= -283 && stoppedAt < -281, `stopped about 3 units away: ${stoppedAt}`);
    assert.equal(await hostA.eval('return verdanePlayers.following() !== null && !player.keys.q && !player.keys.d'), true, 'following, no key held');
    // A key sent by a script does not end it; a real one does.
    await hostA.eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'q', bubbles: true }))");
    assert.equal(await hostA.eval('return verdanePlayers.following()'), bobId);
    await hostA.session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: 'q' }, { type: 'keyUp', value: 'q' }] }] });
    await hostA.waitUntil("return verdanePlayers.following() === null && !document.getElementById('follow-banner').classList.contains('open')");

    await hostA.eval(`verdanePlayers.follow('${bobId}')`);
    await hostB.eval('socket.disconnect()');
    await toastSeen(hostA, /👣 Le joueur suivi a quitté la partie\./);
    assert.equal(await hostA.eval('return verdanePlayers.following()'), null);
    await hostB.eval('socket.connect()');
    await hostB.waitUntil('return socket.connected');
  });

  test('the oven cooks on across a client restart and a server restart, lit for everybody', async () => {
    const oven = { x: 400, y: -400 };
    await clearNodes(server, 400, -400);
    await setPlayer(alice.username, { inventory: { four: 1, cuisses: 3 }, creative: false });
    await Promise.all([moveTo(server, hostA, alice, 400, -405), moveTo(server, hostB, bob, 395, -405)]);
    await hostA.eval(`selectedBlockType = 'four'; selectedInventoryType = 'four';`);
    await mouse(hostA, 'click', oven.x, oven.y);
    await hostB.waitUntil("return scene.children.some((o) => o.userData.type === 'four' && o.position.x === 400)", { what: 'the oven placed' });
    await hostA.eval('selectedBlockType = null; selectedInventoryType = null;');

    // Opening waits for the server's answer; "Tout" puts all 3 legs.
    await mouse(hostA, 'contextmenu', oven.x, oven.y, { button: 2 });
    await hostA.waitUntil('return verdaneOven.isOpen()', { what: 'the oven window' });
    await clickText(hostA, '#oven-panel button', 'Tout');
    await hostA.waitUntil("return document.querySelector('#oven-panel .oven-progress').textContent.startsWith('Pièce en cours : 10 s · tout sera cuit dans 30 s')"
      + " || document.querySelector('#oven-panel .oven-progress').textContent.startsWith('Pièce en cours : 9 s · tout sera cuit dans 29 s')",
    { what: 'the progress text' });
    assert.equal((await bag(alice)).cuisses, 0);
    // Lit for the other player too.
    await hostB.waitUntil("return verdaneOven.litCount() === 1 && scene.children.some((o) => o.userData.type === 'four'"
      + " && o.material.map && o.material.map.image && o.material.map.image.src.endsWith('four_allume.png'))", { what: 'the lit oven on B' });

    // Escape closes it; a later change of that oven does not open it again.
    await hostA.eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    assert.equal(await hostA.eval('return verdaneOven.isOpen()'), false);
    assert.equal(await escapeBeforeAnswer(hostA, 'contextmenu', oven, 2, 'oven_contents', 'verdaneOven.isOpen()'), false,
      'an answer after Escape opens nothing');
    await mouse(hostB, 'contextmenu', oven.x, oven.y, { button: 2 });
    await hostB.waitUntil('return verdaneOven.isOpen()');
    await clickText(hostB, '#oven-panel button', 'Retirer');
    await hostB.waitUntil("return document.querySelector('#oven-panel .oven-subtitle').textContent === 'Éteint'");
    await sleep(300);
    assert.equal(await hostA.eval('return verdaneOven.isOpen()'), false);
    assert.equal((await bag(bob)).cuisses, 3, 'bob took the raw legs back');
    await setPlayer(bob.username, { inventory: { cuisses: 0 } });
    // Five legs: 50 s of cooking, enough that a slow machine's own time
    // does not finish them before the server's restart.
    await setPlayer(alice.username, { inventory: { cuisses: 5 } });
    await hostA.waitUntil('return playerInventory.cuisses === 5');
    await mouse(hostA, 'contextmenu', oven.x, oven.y, { button: 2 });
    await hostA.waitUntil('return verdaneOven.isOpen()');
    await clickText(hostA, '#oven-panel button', 'Tout');
    await hostA.waitUntil("return document.querySelector('#oven-panel .oven-subtitle').textContent === '🔥 En train de cuire…'");

    // The client restarts: the oven went on cooking meanwhile.
    await clock(12000);
    await enter(hostA, alice);
    await moveTo(server, hostA, alice, 400, -405);
    await hostA.waitUntil("return scene.children.some((o) => o.userData.type === 'four' && o.visible)");
    await mouse(hostA, 'contextmenu', oven.x, oven.y, { button: 2 });
    // At least the one the clock moved on by, more if the restart was slow;
    // the rest still waits.
    const [cooked, raw] = await hostA.waitUntil(`const count = (box) => Number(document.querySelector('#oven-panel .oven-box:' + box + ' .oven-slot-count')?.textContent || 0);
      return verdaneOven.isOpen() && count('last-child') >= 1 && [count('last-child'), count('first-child')]`, { what: 'legs cooked while away' });
    assert.equal(cooked + raw, 5, `${cooked} cooked and ${raw} raw`);

    // The server restarts (same world): the clients reconnect, the oven cooks on.
    const dataDir = server.dataDir;
    extraDirs.push(dataDir);
    await server.stop({ keepData: true });
    for (const host of [hostA, hostB]) await host.waitUntil('return !socket.connected && !verdaneOven.isOpen()', { what: 'windows closed offline' });
    server = await startGameServer({ host: server.host, dataDir });
    for (const host of [hostA, hostB]) await host.waitUntil('return socket.connected', { timeoutMs: 20000, what: 'reconnected' });
    await hostB.waitUntil('return verdaneOven.litCount() === 1', { what: 'still lit after the restart' });
    await clock(60000);
    await hostB.waitUntil('return verdaneOven.litCount() === 0', { what: 'the oven out once all is cooked' });
    await mouse(hostA, 'contextmenu', oven.x, oven.y, { button: 2 });
    await hostA.waitUntil('return verdaneOven.isOpen()');
    await clickText(hostA, '#oven-panel button', 'Récupérer');
    await hostA.waitUntil('return playerInventory.cuissesCuites >= 5');
    const after = await bag(alice);
    assert.deepEqual([after.cuisses, after.cuissesCuites - 2], [0, 5], 'five legs cooked (beside the two of a new account)');
    await hostA.eval('verdaneOven.close()');
  });

  test('the chest: shared to see, Shift moves whole stacks even in creative mode, only its owner destroys it, and it spills', async () => {
    const chest = { x: -400, y: -400 };
    await clearNodes(server, -400, -400);
    await setPlayer(alice.username, { inventory: { coffre: 1, woods: 7, stones: 4 }, creative: true });
    await Promise.all([moveTo(server, hostA, alice, -400, -405), moveTo(server, hostB, bob, -395, -405)]);
    await hostA.waitUntil('return isCreativeMode && playerInventory.stones === Infinity');
    await hostA.eval(`selectedBlockType = 'coffre'; selectedInventoryType = 'coffre';`);
    await mouse(hostA, 'click', chest.x, chest.y);
    await hostB.waitUntil("return scene.children.some((o) => o.userData.type === 'coffre' && o.position.x === -400)");
    await hostA.eval('selectedBlockType = null; selectedInventoryType = null;');

    await mouse(hostA, 'contextmenu', chest.x, chest.y, { button: 2 });
    await hostA.waitUntil('return verdaneChest.isOpen()');
    assert.match(await hostA.eval("return document.querySelector('#chest-panel .chest-owner').textContent"), /^Ton coffre · 0 \/ 24 emplacements$/);
    // Creative mode shows stones as infinite; Shift puts the 4 the server holds.
    await hostA.eval(`document.querySelector('#chest-panel .chest-own .chest-slot[data-key="stones"]')
      .dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }))`);
    await hostA.eval(`document.querySelector('#chest-panel .chest-own .chest-slot[data-key="woods"]').click()`);
    await hostA.waitUntil(`return document.querySelector('#chest-panel .chest-stored .chest-slot[data-key="woods"]') !== null`);
    const inside = await hostA.eval(`return [...document.querySelectorAll('#chest-panel .chest-stored .chest-slot')]
      .map((s) => [s.dataset.key, s.querySelector('.chest-slot-count').textContent])`);
    assert.deepEqual(inside, [['stones', '4'], ['woods', '1']]);
    assert.deepEqual([(await bag(alice)).stones, (await bag(alice)).woods], [0, 6]);

    // Bob sees it as alice's, takes a stone, and cannot destroy it.
    await mouse(hostB, 'contextmenu', chest.x, chest.y, { button: 2 });
    await hostB.waitUntil('return verdaneChest.isOpen()');
    assert.equal(await hostB.eval("return document.querySelector('#chest-panel .chest-owner b').textContent"), alice.username);
    await hostB.eval(`document.querySelector('#chest-panel .chest-stored .chest-slot[data-key="stones"]').click()`);
    await hostA.waitUntil(`return document.querySelector('#chest-panel .chest-stored .chest-slot[data-key="stones"] .chest-slot-count').textContent === '3'`,
      { what: "bob's take on alice's screen" });
    await mouse(hostB, 'contextmenu', chest.x, chest.y, { button: 2, shiftKey: true });
    await sleep(500);
    assert.equal((await server.api('/test/blocks')).data.some((b) => b.type === 'coffre' && b.x === chest.x), true);

    // Its owner destroys it: both windows close, its content lies on the ground.
    await setPlayer(alice.username, { creative: false });
    await mouse(hostA, 'contextmenu', chest.x, chest.y, { button: 2, shiftKey: true });
    for (const host of [hostA, hostB]) await host.waitUntil('return !verdaneChest.isOpen()', { what: 'the chest closed' });
    await toastSeen(hostB, /📦 Le coffre a été détruit\./);
    await hostB.waitUntil('return groundDrops.size >= 2', { what: 'the spill on the ground' });
    const spilled = (await server.api('/test/drops')).data.filter((d) => Math.hypot(d.x - chest.x, d.y - chest.y) <= 2)
      .map((d) => [d.type, d.count]).sort();
    assert.deepEqual(spilled, [['stones', 3], ['woods', 1]]);

    // A chest whose owner has a hostile name shows it as text.
    await block('coffre', -410, -405, HOSTILE);
    await hostB.waitUntil("return scene.children.some((o) => o.userData.type === 'coffre' && o.position.x === -410 && o.visible)");
    await mouse(hostB, 'contextmenu', -410, -405, { button: 2 });
    await hostB.waitUntil('return verdaneChest.isOpen()');
    assert.equal(await hostB.eval("return document.querySelector('#chest-panel .chest-owner b').textContent"), HOSTILE);
    await noScriptRan(hostB);
    await hostB.eval('verdaneChest.close()');
  });
});
