// The landscape on the game page, with two real clients on the real local
// server: trees felled and grown back, berries picked, planted and pulled
// up, and a heavy load that slows the player down.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  enterGame, key, moveTo as movePlayer, newPlayer, serverPlayer, waitForServer,
} from './lib/game-page.mjs';
import { startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

// Page-side: dispatches a mouse event on the canvas at a world point (z 0).
const MOUSE_AT = `function mouseAt(x, y, type, button, shiftKey) {
  const point = new THREE.Vector3(x, y, 0).project(camera);
  const rect = canvas.getBoundingClientRect();
  canvas.dispatchEvent(new MouseEvent(type, {
    clientX: rect.left + ((point.x + 1) / 2) * rect.width,
    clientY: rect.top + ((1 - point.y) / 2) * rect.height,
    button, shiftKey, bubbles: true, cancelable: true,
  }));
}`;

// Page-side: keeps every toast from now on in window.seenToasts, and still
// shows it.
const RECORD_TOASTS = `(function recordToasts() {
  window.seenToasts = [];
  const show = window.showGameToast;
  window.showGameToast = function recordToast(text) {
    window.seenToasts.push(text);
    if (typeof show === 'function') show(text);
  };
})()`;

// Page-side: samples a decor sprite every frame into window.decorSamples.
const SAMPLE_DECOR = `(function sampleDecor(id) {
  const sprite = verdaneDecor.get(id).sprite;
  window.decorSamples = [];
  (function sample() {
    const image = sprite.material.map && sprite.material.map.image;
    window.decorSamples.push({ x: sprite.position.x, scale: sprite.scale.x, opacity: sprite.material.opacity,
      image: image ? image.src.split('/').pop() : null, inScene: sprite.parent !== null });
    if (window.decorSamples.length < 3000) requestAnimationFrame(sample);
  })();
})(arguments[0])`;

const SPRITE_HALF = { tree: 7.5, pinktree: 7.5, baie: 2.1 };

// A point inside `item`'s sprite that no other tree or berry sprite covers.
function clearPointOn(item, items) {
  const half = SPRITE_HALF[item.kind] * 0.8;
  const others = items.filter((it) => it.id !== item.id && SPRITE_HALF[it.kind] && !(it.kind === 'pinktree' && it.felled));
  for (let dy = -half; dy <= half; dy += half / 4) {
    for (let dx = -half; dx <= half; dx += half / 4) {
      const x = item.x + dx;
      const y = item.y + dy;
      if (!others.some((it) => Math.abs(it.x - x) < SPRITE_HALF[it.kind] && Math.abs(it.y - y) < SPRITE_HALF[it.kind])) return { x, y };
    }
  }
  return null;
}

describe('the landscape', () => {
  let server;
  let hostA;
  let hostB;
  let alice;
  let bob;

  before(async () => {
    server = await startGameServer();
    [hostA, hostB] = await Promise.all([startHost({ env: serverEnv(server) }), startHost({ env: serverEnv(server) })]);
    alice = await newPlayer(server, 'alice');
    bob = await newPlayer(server, 'bob');
    await Promise.all([enterGame(hostA, alice), enterGame(hostB, bob)]);
    for (const host of [hostA, hostB]) await host.eval(RECORD_TOASTS);
  });
  after(async () => {
    await Promise.all([hostA?.stop(), hostB?.stop()]);
    await server?.stop();
  });

  const setPlayer = (account, fields) => server.api(`/test/player/${account.username}`, { method: 'POST', body: fields });
  const decorNear = async (x, y, radius = 60) => (await server.api(`/test/decor?x=${x}&y=${y}&radius=${radius}`)).data;
  const advance = (advanceMs) => server.api('/test/clock', { method: 'POST', body: { advanceMs } });
  const setNode = (kind, x, y, present = true) => server.api('/test/node', { method: 'POST', body: { kind, x, y, present } });
  // Resource nodes under the pointer take a click first: none around here.
  async function clearNodes(x, y, reach = 45) {
    for (const node of (await server.api(`/test/nodes?x=${x}&y=${y}&reach=${reach}`)).data) await setNode(node.kind, node.x, node.y, false);
  }
  const mouse = (host, x, y, type, button, shiftKey = false) => host.eval(`(${MOUSE_AT})(...arguments)`, x, y, type, button, shiftKey);
  const click = (host, at) => mouse(host, at.x, at.y, 'click', 0);
  const shiftRightClick = (host, at) => mouse(host, at.x, at.y, 'contextmenu', 2, true);
  const toasts = (host) => host.eval('return window.seenToasts.slice()');
  const waitForToast = (host, pattern) => host.waitUntil(`return window.seenToasts.some((t) => ${pattern}.test(t))`, { what: `a toast ${pattern}` });

  // Puts the account's player at (x, y) on its page and waits until the
  // server knows it.
  const moveTo = (host, account, x, y) => movePlayer(server, host, account, x, y);

  // Takes an item in hand, or puts it back, with a click on its slot.
  async function holdItem(host, itemKey, held = true) {
    await host.eval(`if (document.getElementById('inventory-container').classList.contains('inventory-hidden')) toggleInventory();
      if ((selectedInventoryType === '${itemKey}') !== ${held}) document.querySelector('#inventory-container .inventory-slot[data-key="${itemKey}"]').click();
      toggleInventory();`);
    await host.waitUntil(`return (selectedInventoryType === '${itemKey}') === ${held}`);
  }

  async function equip(host, tool) {
    await host.eval(`if (document.getElementById('inventory-container').classList.contains('inventory-hidden')) toggleInventory();
      document.querySelector('#inventory-container .inventory-slot[data-key="' + arguments[0] + 's"]').click();
      toggleInventory();`, tool);
    await host.waitUntil(`return equippedTool === '${tool}'`, { what: `the ${tool} in hand` });
  }

  const decorShown = (host, id) => host.waitUntil(`return verdaneDecor.get(${JSON.stringify(id)}) !== undefined`, { what: `${id} drawn` });
  const decorState = (host, id) => host.eval(`const entry = verdaneDecor.get(arguments[0]);
    if (!entry) return null;
    const image = entry.sprite.material.map.image.src.split('/').pop();
    return { felled: entry.felled, scale: entry.sprite.scale.x, image, inScene: entry.sprite.parent !== null,
      shared: entry.sprite.material === getDecorMaterial('item/tree/' + image) }`, id);

  test('felling a tree: it shakes, fades into a stump for both players, gives wood and grows back', async () => {
    const items = await decorNear(300, 300, 80);
    const tree = items.find((it) => it.kind === 'tree' && !it.felled && Math.hypot(it.x - 300, it.y - 300) < 40 && clearPointOn(it, items));
    assert.ok(tree, 'a tree to fell near (300, 300)');
    const at = clearPointOn(tree, items);
    await clearNodes(tree.x, tree.y);
    await Promise.all([moveTo(hostA, alice, tree.x, tree.y - 4), moveTo(hostB, bob, tree.x + 6, tree.y - 6)]);
    await Promise.all([decorShown(hostA, tree.id), decorShown(hostB, tree.id)]);
    await hostB.eval(SAMPLE_DECOR, tree.id);
    const woods = await hostA.eval('return playerInventory.woods');

    // Three blows by hand: two shakes, then the fall.
    await click(hostA, at);
    await hostB.waitUntil(`return window.decorSamples.some((s) => s.x !== ${tree.x})`, { what: 'the tree shaking' });
    await click(hostA, at);
    await click(hostA, at);
    await hostA.waitUntil(`return playerInventory.woods === ${woods + 10}`, { what: 'ten wood' });
    for (const host of [hostA, hostB]) {
      await host.waitUntil(`const entry = verdaneDecor.get('${tree.id}'); return entry.felled && entry.sprite.scale.x === 7.5`, { what: 'the stump' });
    }
    await hostB.waitUntil("return window.decorSamples.at(-1).image === 'tronc.png'", { what: 'the stump drawn' });
    const samples = await hostB.eval('return window.decorSamples');
    const fading = samples.filter((s) => s.opacity > 0 && s.opacity < 1);
    assert.ok(fading.length > 0 && fading.every((s) => s.scale > 15 && s.scale <= 22.5 && s.image === 'tree.png'), 'it fades while it swells');
    assert.deepEqual(samples.at(-1), { x: tree.x, scale: 7.5, opacity: 1, image: 'tronc.png', inScene: true });
    assert.deepEqual(await decorState(hostA, tree.id), { felled: true, scale: 7.5, image: 'tronc.png', inScene: true, shared: true });
    assert.equal((await serverPlayer(server, alice.username)).inventory.woods, woods + 10);

    // Five minutes later it stands again on both screens.
    await advance(5 * 60 * 1000);
    for (const host of [hostA, hostB]) {
      await host.waitUntil(`return verdaneDecor.get('${tree.id}').felled === false`, { what: 'the tree back' });
      assert.deepEqual(await decorState(host, tree.id), { felled: false, scale: 15, image: 'tree.png', inScene: true, shared: true });
    }

    // With the axe one blow fells it; grown back during the fall, it stays
    // a tree.
    await equip(hostA, 'axe');
    await click(hostA, at);
    await hostB.waitUntil(`return verdaneDecor.get('${tree.id}').felled`, { what: 'felled with the axe' });
    await advance(5 * 60 * 1000);
    await hostB.waitUntil(`return !verdaneDecor.get('${tree.id}').felled`, { what: 'grown back' });
    await sleep(700);
    assert.deepEqual(await decorState(hostB, tree.id), { felled: false, scale: 15, image: 'tree.png', inScene: true, shared: true });
    await hostA.eval("socket.emit('equip_tool', { tool: null })");
    await hostA.waitUntil('return equippedTool === null');
  });

  test('berries: picked, planted with room around them, and pulled up only by their planter', async () => {
    // Each run has its own world: the nearest wild berry plant to (600, 600)
    // that can be clicked alone, with bare ground beside it for a new one.
    const items = await decorNear(600, 600, 200);
    const bareSpotNear = (plant) => {
      for (let r = 6; r < 30; r += 2) {
        for (let a = 0; a < 2 * Math.PI; a += Math.PI / 8) {
          const p = { x: Math.round((plant.x + r * Math.cos(a)) * 10) / 10, y: Math.round((plant.y + r * Math.sin(a)) * 10) / 10 };
          const free = items.every((it) => !SPRITE_HALF[it.kind]
            || Math.abs(it.x - p.x) > SPRITE_HALF[it.kind] + 2.2 || Math.abs(it.y - p.y) > SPRITE_HALF[it.kind] + 2.2);
          if (free && Math.hypot(p.x, p.y) > 160) return p;
        }
      }
      return null;
    };
    const wild = items.find((it) => it.kind === 'baie' && !it.felled && clearPointOn(it, items) && bareSpotNear(it));
    assert.ok(wild, 'a wild berry plant near (600, 600)');
    const spot = bareSpotNear(wild);
    assert.ok(spot, 'room for a plant');
    await clearNodes(spot.x, spot.y);
    await Promise.all([moveTo(hostA, alice, spot.x, spot.y), moveTo(hostB, bob, spot.x + 3, spot.y + 3)]);
    await decorShown(hostA, wild.id);
    const baies = await hostA.eval('return playerInventory.baies');

    // A click on a wild plant picks 2 to 4 berries; it shows bare at once.
    await click(hostA, clearPointOn(wild, items));
    await waitForToast(hostA, /^🫐 \+[234] baies$/);
    const picked = Number((await toasts(hostA)).find((t) => t.startsWith('🫐')).match(/\d/)[0]);
    await hostA.waitUntil(`return playerInventory.baies === ${baies + picked}`);
    for (const host of [hostA, hostB]) {
      await host.waitUntil(`return verdaneDecor.get('${wild.id}').felled`);
      assert.equal((await decorState(host, wild.id)).image, 'baie_plante_vide.png');
    }

    // Berries in hand: a click on the ground plants one for everybody.
    await holdItem(hostA, 'baies');
    await click(hostA, spot);
    await waitForToast(hostA, /^🌱 Baie plantée : la plante donnera des baies dans 3 minutes\.$/);
    const plantId = await waitForServer(async () => (await decorNear(spot.x, spot.y, 1)).find((it) => it.id.startsWith('p_'))?.id,
      { what: 'the plant on the server' });
    await Promise.all([decorShown(hostA, plantId), decorShown(hostB, plantId)]);
    assert.equal((await decorState(hostB, plantId)).image, 'baie_plante_vide.png', 'no berries yet');
    await hostA.waitUntil(`return playerInventory.baies === ${baies + picked - 1}`);
    // Touching it: refused, nothing spent.
    await click(hostA, { x: spot.x + 1.5, y: spot.y });
    await waitForToast(hostA, /^🌱 Trop près d'une autre plante à baies\.$/);
    await holdItem(hostA, 'baies', false);
    assert.equal((await serverPlayer(server, alice.username)).inventory.baies, baies + picked - 1);

    // Bob cannot pull it up; Alice can, and gets her berry back.
    const countBefore = await hostB.eval('return scene.children.length');
    await shiftRightClick(hostB, spot);
    await waitForToast(hostB, /^🌱 Seul le joueur qui a planté cette plante peut l'arracher\.$/);
    assert.ok(await hostB.eval(`return verdaneDecor.get('${plantId}') !== undefined`));
    await shiftRightClick(hostA, spot);
    for (const host of [hostA, hostB]) await host.waitUntil(`return verdaneDecor.get('${plantId}') === undefined`, { what: 'the plant gone' });
    await hostA.waitUntil(`return playerInventory.baies === ${baies + picked}`);
    // The burst leaves nothing behind.
    await hostB.waitUntil(`return verdaneBreakFx.particles() === 0 && scene.children.length === ${countBefore - 1}`, { what: 'the burst over' });

    // A plant pulled up while Bob is away is gone from his screen when he
    // is back: a region's message is its whole content.
    await holdItem(hostA, 'baies');
    await click(hostA, spot);
    const secondId = await waitForServer(async () => (await decorNear(spot.x, spot.y, 1)).find((it) => it.id.startsWith('p_'))?.id,
      { what: 'a second plant' });
    await holdItem(hostA, 'baies', false);
    await decorShown(hostB, secondId);
    await hostB.eval('socket.disconnect()');
    await shiftRightClick(hostA, spot);
    await hostA.waitUntil(`return verdaneDecor.get('${secondId}') === undefined`);
    assert.ok(await hostB.eval(`return verdaneDecor.get('${secondId}') !== undefined`), 'Bob, away, still sees it');
    await hostB.eval('socket.connect()');
    await hostB.waitUntil(`return socket.connected && verdaneDecor.get('${secondId}') === undefined`, { what: 'the plant gone after the reconnection' });

    // Three minutes later the wild plant has berries again.
    await advance(3 * 60 * 1000);
    await hostA.waitUntil(`return !verdaneDecor.get('${wild.id}').felled`);
    assert.equal((await decorState(hostA, wild.id)).image, 'baie_plante.png');
  });

  test('break effects: blows darken a stone, its removal bursts and leaves nothing behind, a clean-up does not burst', async () => {
    const home = { x: -300, y: 300 };
    await clearNodes(home.x, home.y);
    await Promise.all([moveTo(hostA, alice, home.x, home.y), moveTo(hostB, bob, home.x, home.y - 5)]);
    await setNode('stone', home.x + 5, home.y);
    for (const host of [hostA, hostB]) {
      await host.waitUntil(`return stones.has('${home.x + 5},${home.y}')`, { what: 'the stone on both screens' });
      await host.eval(`window.mostParticles = 0;
        (function watch() { window.mostParticles = Math.max(window.mostParticles, verdaneBreakFx.particles()); requestAnimationFrame(watch); })();`);
    }
    for (const host of [hostA, hostB]) await host.eval(`window.struckStone = stones.get('${home.x + 5},${home.y}')`);
    const colour = () => hostA.eval(`const c = stones.get('${home.x + 5},${home.y}').material.color; return [c.r, c.g, c.b].map((v) => Math.round(v * 1000) / 1000)`);

    // One blow of three: darker by a third of 0.4; a second later, white again.
    await click(hostA, { x: home.x + 5, y: home.y });
    assert.deepEqual(await colour(), [0.867, 0.841, 0.823]);
    await hostA.waitUntil(`return stones.get('${home.x + 5},${home.y}').material.color.r === 1`, { what: 'the colour back' });
    await click(hostA, { x: home.x + 5, y: home.y });
    await click(hostA, { x: home.x + 5, y: home.y });
    assert.deepEqual(await colour(), [0.733, 0.711, 0.697]);
    await click(hostA, { x: home.x + 5, y: home.y });
    for (const host of [hostA, hostB]) {
      await host.waitUntil(`return !stones.has('${home.x + 5},${home.y}')`, { what: 'the stone gone' });
      // The burst (16 chips, 5 dust puffs) on both screens, then nothing
      // left: no chip, no fading ghost, not the stone itself. Creatures and
      // decor come and go meanwhile, so the scene's size proves nothing.
      await host.waitUntil(`return verdaneBreakFx.particles() === 0 && !scene.children.includes(window.struckStone)
        && !scene.children.some((child) => child.userData.breakFx)`, { what: 'the burst over' });
      assert.ok(await host.eval('return window.mostParticles >= 21'), 'it burst');
    }

    // A node struck, then dropped by the spawn checks as the player walks
    // off: it goes without a burst.
    await setNode('stone', home.x + 20, home.y);
    await hostA.waitUntil(`return stones.has('${home.x + 20},${home.y}')`);
    await hostA.waitUntil('return verdaneBreakFx.particles() === 0');
    await hostA.eval('window.mostParticles = 0');
    await click(hostA, { x: home.x + 20, y: home.y });
    await hostA.eval('player.currentPosition.x -= 10; player.targetPosition.x -= 10;');
    await hostA.waitUntil(`return !stones.has('${home.x + 20},${home.y}')`, { what: 'the stone dropped by the clean-up' });
    await sleep(400);
    assert.equal(await hostA.eval('return window.mostParticles'), 5, 'the chips of the blow, no burst');
  });

  test('day and night: the clock follows the server, previews change only this screen, torches light the night', async () => {
    const home = { x: -600, y: -300 };
    await clearNodes(home.x, home.y);
    await moveTo(hostA, alice, home.x, home.y);

    // The page's hour is the server's, read by another connection. The tests
    // before moved the server's clock on; a new connection asks again.
    const { io } = await import('socket.io-client');
    const probe = io(server.url, { transports: ['websocket'], reconnection: false });
    try {
      const time = await new Promise((resolve, reject) => {
        probe.once('connect_error', reject);
        probe.once('connect', () => probe.emit('get_world_time', (answer) => resolve({ ...answer, at: Date.now() })));
      });
      const day = time.dayLengthMs;
      const serverHour = () => {
        const t = time.serverNow + time.offsetMs + (Date.now() - time.at);
        return ((((t % day) + day) % day) / day) * 24;
      };
      await hostA.eval('socket.disconnect(); socket.connect();');
      let gap = 24;
      const deadline = Date.now() + 10000;
      while (gap >= 0.05 && Date.now() < deadline) {
        const shown = await hostA.eval('return socket.connected ? verdaneLighting.getHour() : null');
        if (shown !== null) {
          const apart = Math.abs(shown - serverHour());
          gap = Math.min(apart, 24 - apart);
        }
        if (gap >= 0.05) await sleep(100);
      }
      assert.ok(gap < 0.05, `the page's hour is the server's (off by ${gap.toFixed(3)} h)`);
      assert.equal(await hostA.eval("return document.getElementById('hud-clock').title"),
        'Heure du monde (identique pour tous les joueurs) · clic : désactiver les effets de lumière');
    } finally {
      probe.disconnect();
    }

    // The clock and the vignette through the hours (a local preview).
    const cases = [
      [12, '☀️ 12:00', 'rgba(0, 0, 0, 0) 55%, rgba(0, 0, 0, 0.28) 100%'],
      [6.5, '🌅 06:30', 'rgba(0, 0, 10, 0.42) 100%'],
      [19.75, '🌇 19:40', null],
      [23, '🌙 23:00', 'rgba(0, 0, 20, 0.55) 100%'],
      [-2, '🌙 22:00', null],
    ];
    for (const [hour, text, vignette] of cases) {
      await hostA.eval('verdaneLighting.setHour(arguments[0])', hour);
      await hostA.waitUntil(`return document.getElementById('hud-clock').textContent === ${JSON.stringify(text)}`, { what: text });
      if (vignette) {
        await hostA.waitUntil(`return document.getElementById('light-vignette').style.background.includes(${JSON.stringify(vignette)})`,
          { what: `the vignette at ${hour}` });
      }
    }
    assert.match(await hostA.eval("return document.getElementById('hud-clock').title"), /^Aperçu local de l'heure · /);

    // A torch lights the ground around it at night, and changes nothing by day.
    const torch = { x: home.x - 15, y: home.y };
    const lit = { x: torch.x, y: torch.y + 4 };
    const brightness = () => hostA.eval(`
      const [x, y] = arguments;
      renderer.render(scene, camera);
      const gl = renderer.getContext();
      const p = new THREE.Vector3(x, y, 0).project(camera);
      const px = Math.round(((p.x + 1) / 2) * gl.drawingBufferWidth);
      const py = Math.round(((p.y + 1) / 2) * gl.drawingBufferHeight);
      const pixels = new Uint8Array(4 * 25);
      gl.readPixels(px - 2, py - 2, 5, 5, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      let sum = 0;
      for (let i = 0; i < pixels.length; i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
      return sum / 25;`, lit.x, lit.y);
    const measure = async (hour) => {
      await hostA.eval('verdaneLighting.setHour(arguments[0])', hour);
      return brightness();
    };
    const dark = { night: await measure(23), day: await measure(12) };
    await server.api('/test/block', { method: 'POST', body: { type: 'torch', x: torch.x, y: torch.y } });
    await hostA.waitUntil(`return findBlockAt('torch', ${torch.x}, ${torch.y}) !== null`, { what: 'the torch' });
    await sleep(1100); // torches are looked up once a second
    const torchLit = { night: await measure(23), day: await measure(12) };
    assert.ok(torchLit.night > dark.night * 1.5, `the torch lights the night: ${dark.night} -> ${torchLit.night}`);
    assert.ok(Math.abs(torchLit.day - dark.day) < 3, `and does nothing by day: ${dark.day} -> ${torchLit.day}`);
    assert.ok(dark.night < dark.day * 0.6, `the night is dark: ${dark.night} against ${dark.day}`);

    // A click on the clock switches the effects off, remembered; with them
    // off the night looks like the day.
    await hostA.eval("verdaneLighting.setHour(23); document.getElementById('hud-clock').click()");
    await waitForToast(hostA, /^💡 Effets de lumière désactivés$/);
    assert.equal(await hostA.eval("return localStorage.getItem('verdaneLighting')"), 'off');
    // Measured back to back: whatever moves in the world (a passing creature,
    // swaying leaves) changes both alike.
    const offNight = await brightness();
    await hostA.eval('verdaneLighting.setHour(12)');
    const offDay = await brightness();
    await hostA.eval('verdaneLighting.setHour(23)');
    assert.ok(Math.abs(offNight - offDay) < 3, `no darkness with the effects off: ${offNight} against ${offDay} by day`);
    await hostA.waitUntil("return document.getElementById('light-vignette').style.background.includes('0.28) 100%')");
    await hostA.eval("document.getElementById('hud-clock').click(); verdaneLighting.setHour(null)");
    await waitForToast(hostA, /^💡 Effets de lumière activés$/);
    assert.equal(await hostA.eval("return localStorage.getItem('verdaneLighting')"), 'on');
    await server.api('/test/block', { method: 'DELETE', body: { x: torch.x, y: torch.y } });
  });

  test('malformed decor, clock and break messages are ignored with a warning', async () => {
    const result = await hostA.eval(`
      const events = ['decor_region', 'decor_added', 'decor_removed', 'tree_hit', 'tree_felled', 'tree_regrown',
        'tree_error', 'berry_picked', 'berry_planted', 'world_time', 'stone_removed'];
      const payloads = [undefined, null, 0, 'x', [], {}, { items: 'x' }, { items: [null, [1, 2], ['a', 99, 0, 0], ['b', 0, 'x', 0]] },
        { id: 5 }, { id: 'no-such-id' }, { count: 'many' }, { message: 5 }, { serverNow: 'now' }, { x: 'a', y: {} }];
      const count = verdaneDecor.count();
      const hour = verdaneLighting.getHour();
      const toastsBefore = window.seenToasts.length;
      const warn = console.warn;
      let warnings = 0;
      let thrown = 0;
      console.warn = () => { warnings += 1; };
      try {
        for (const event of events) {
          for (const payload of payloads) {
            for (const handler of socket.listeners(event)) {
              try { handler(payload); } catch (error) { thrown += 1; }
            }
          }
        }
      } finally {
        console.warn = warn;
      }
      return { thrown, warnings, added: verdaneDecor.count() - count, hourMoved: Math.abs(verdaneLighting.getHour() - hour) > 0.01,
        toasts: window.seenToasts.slice(toastsBefore) };
    `);
    assert.equal(result.thrown, 0);
    assert.ok(result.warnings > 20, `warned ${result.warnings} times`);
    assert.equal(result.added, 0);
    assert.equal(result.hourMoved, false);
    // Only the planting notice, which carries nothing, may show.
    assert.ok(result.toasts.every((t) => t.startsWith('🌱 Baie plantée')), JSON.stringify(result.toasts));
  });

  test('a heavy load slows the player to a quarter of the speed until it is put down', async () => {
    await moveTo(hostA, alice, -300, -300);
    const everything = await hostA.eval('return Object.keys(INVENTORY_ITEMS)');
    const only = (counts) => ({ inventory: Object.fromEntries(everything.map((k) => [k, counts[k] || 0])) });
    const gauge = () => hostA.eval(`const line = document.getElementById('weight-inventory');
      const gauge = line.querySelector('.weight-gauge');
      return { text: gauge.textContent, heavy: gauge.classList.contains('heavy'), over: gauge.classList.contains('over'),
        warning: line.querySelector('.weight-warning').style.display !== 'none', factor: verdaneWeight.speedFactor(),
        limit: verdaneWeight.maxWeight() }`);
    // Walks right for `ms` and gives the speed in units per second.
    async function speed(ms = 1200) {
      const from = await hostA.eval('return [square.position.x, performance.now()]');
      await key(hostA, 'keydown', 'd');
      await sleep(ms);
      const to = await hostA.eval('return [square.position.x, performance.now()]');
      await key(hostA, 'keyup', 'd');
      await sleep(300);
      return ((to[0] - from[0]) / (to[1] - from[1])) * 1000;
    }

    const cases = [
      ['100 stones and 200 wood', { stones: 100, woods: 200 }, 1, { text: '200 / 250 kg', heavy: false, over: false }],
      ['100 stones and 300 wood', { stones: 100, woods: 300 }, 1, { text: '250 / 250 kg', heavy: true, over: false }],
      ['3 cooked legs and a chest', { cuissesCuites: 3, coffre: 1 }, 1, { text: '16,2 / 250 kg', heavy: false, over: false }],
      ['level 60', { stones: 100 }, 60, { text: '100 / 750 kg', heavy: false, over: false }],
    ];
    // Capacity news waits 10 s after the page loads.
    await hostA.waitUntil('return performance.now() > 11000', { timeoutMs: 15000 });
    for (const [what, counts, level, expected] of cases) {
      await setPlayer(alice, { ...only(counts), level });
      await hostA.waitUntil(`return document.querySelector('#weight-inventory .weight-gauge').textContent === '${expected.text}'`, { what });
      const seen = await gauge();
      assert.deepEqual({ text: seen.text, heavy: seen.heavy, over: seen.over }, expected, what);
      assert.equal(seen.factor, 1, what);
    }
    // A weight notice waits for the toast on screen to go.
    await waitForToast(hostA, /^💪 Niveau 60 : tu peux maintenant porter 750 kg !$/);
    const capacity = (await toasts(hostA)).filter((t) => t.startsWith('💪'));
    assert.deepEqual(capacity, ['💪 Niveau 60 : tu peux maintenant porter 750 kg !'], 'only a gain is news, and 750 kg at most');

    const normal = await speed();
    await setPlayer(alice, { ...only({ stones: 100, woods: 302 }), level: 1 });
    await waitForToast(hostA, /^🐢 Trop lourd \(251 \/ 250 kg\) : tu es fortement ralenti ! Range ou dépose des objets\.$/);
    assert.deepEqual(await gauge(), { text: '251 / 250 kg', heavy: false, over: true, warning: true, factor: 0.25, limit: 250 });
    const slow = await speed();
    assert.ok(slow / normal > 0.18 && slow / normal < 0.32, `a quarter of the speed: ${slow.toFixed(2)} of ${normal.toFixed(2)}`);

    // A level more carries 260 kg: no longer overloaded, and told so.
    await setPlayer(alice, { level: 2 });
    await waitForToast(hostA, /^💪 Niveau 2 : tu peux maintenant porter 260 kg !$/);
    await waitForToast(hostA, /^🏃 Tu n'es plus surchargé\.$/);
    const recovered = await speed();
    assert.ok(recovered / normal > 0.8, `full speed again: ${recovered.toFixed(2)} of ${normal.toFixed(2)}`);
    assert.equal((await toasts(hostA)).filter((t) => t.startsWith('🐢')).length, 1, 'one warning');

    // Creative mode: unlimited, whatever the counts.
    await setPlayer(alice, { creative: true, inventory: { stones: 100000 } });
    await hostA.waitUntil("return document.querySelector('#weight-inventory .weight-gauge').textContent === 'Poids : illimité (créatif)'");
    assert.equal(await hostA.eval('return verdaneWeight.speedFactor()'), 1);
    await setPlayer(alice, { creative: false, ...only({ baies: 5 }) });
  });
});
