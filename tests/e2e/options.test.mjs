// The options window on the game page, in the real host against the real
// local server: stored settings (types, ranges, the old lighting key, a
// storage that refuses writes, a restart of the host), the window and its
// controls, Escape and O, the frame limiter and counter, and the effects on
// the core (names, master volume, chat, coordinates, interface scale).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { io } from 'socket.io-client';

import { key, newPlayer } from './lib/game-page.mjs';
import { makeProfile, startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

const READY = `return location.pathname === '/public/index.html' && socket.connected
  && lastServerInventory !== null && player !== null && player.sprite.visible
  && document.getElementById('splashscreen').style.display === 'none'`;

// Opens the game page as `account` with `storage` written first (keys set to
// null are removed); the rest of the browser storage stays as it is.
async function enterWith(host, account, storage = {}) {
  await host.open('public/login.html');
  await host.eval(`
    for (const [key, value] of Object.entries(arguments[0])) {
      if (value === null) localStorage.removeItem(key); else localStorage.setItem(key, value);
    }`, { token: account.token, username: account.username, ...storage });
  await host.open('public/index.html');
  await host.waitUntil(READY, { timeoutMs: 30000, what: 'the game page ready' });
}

const settings = (host) => host.eval('return verdaneSettings.get()');
const stored = (host) => host.eval("return JSON.parse(localStorage.getItem('verdaneSettings'))");
const panelOpen = (host) => host.eval("return document.getElementById('options-panel').classList.contains('open')");

describe('options', () => {
  let server;
  let host;
  let account;
  const profile = makeProfile();

  before(async () => {
    server = await startGameServer();
    host = await startHost({ env: serverEnv(server), profile, keepProfile: true });
    account = await newPlayer(server, 'reglages');
  });
  after(async () => {
    await host?.stop();
    profile.remove();
    await server?.stop();
  });

  test('stored settings: values of the wrong type or out of range fall back to their default; the old lighting key counts only before', async () => {
    const defaults = {
      lighting: true, shadows: true, vignette: true, renderScale: 1, fpsLimit: 0, showFps: false, creatureNames: true,
      playerNames: true, volume: 0.8, muted: false, voiceEnabled: false, voiceVolume: 1, voiceMuted: false, uiScale: 1,
      showChat: true, showCoordinates: false,
    };
    const cases = [
      {
        what: 'nothing stored, lighting switched off before the settings existed',
        storage: { verdaneSettings: null, verdaneLighting: 'off' },
        expected: { ...defaults, lighting: false },
      },
      {
        what: 'wrong types, values out of range or not offered, unknown keys; good values kept',
        storage: {
          verdaneLighting: 'off',
          verdaneSettings: JSON.stringify({
            lighting: 1, shadows: false, volume: 'fort', voiceVolume: 1.7, fpsLimit: 45, renderScale: 'native',
            uiScale: 1.1, showChat: false, showCoordinates: true, muted: 'true', voiceEnabled: null, junk: 5,
          }),
        },
        expected: { ...defaults, shadows: false, renderScale: 'native', uiScale: 1.1, showChat: false, showCoordinates: true },
      },
      { what: 'unreadable JSON', storage: { verdaneLighting: null, verdaneSettings: '{"volume":' }, expected: defaults },
      { what: 'not an object', storage: { verdaneSettings: '[1,2]' }, expected: defaults },
    ];
    for (const { what, storage, expected } of cases) {
      await enterWith(host, account, storage);
      assert.deepEqual(await settings(host), expected, what);
      if (what.startsWith('wrong types')) {
        // Applied at load: chat hidden, coordinates shown, the scale set.
        assert.deepEqual(await host.eval(`return [chatbox.style.display, positionDisplay.style.display,
          getComputedStyle(document.documentElement).getPropertyValue('--verdane-ui-scale').trim()]`), ['none', 'block', '1.1']);
        // "native" stays although this screen's ratio is 1: no "Max" choice, none highlighted.
        await host.eval('toggleOptionsMenu()');
        assert.deepEqual(await host.eval(`return [...document.querySelectorAll('#options-panel [data-key="renderScale"] .options-choice')]
          .map((b) => b.textContent + (b.classList.contains('active') ? '*' : ''))`), ['50 %', '75 %', '100 %']);
        await host.eval('toggleOptionsMenu()');
      }
    }
  });

  test('the accessor stores and applies only values a setting can take; a refused storage write keeps the page going', async () => {
    await enterWith(host, account, { verdaneSettings: null, verdaneLighting: null });
    const refused = [['volume', '0.5'], ['volume', 1.5], ['volume', -0.1], ['volume', NaN], ['showFps', 'yes'], ['uiScale', 1.3],
      ['fpsLimit', 45], ['renderScale', 'max'], ['noSuchKey', true], ['__proto__', {}], ['toString', 1]];
    for (const [name, value] of refused) {
      assert.equal(await host.eval('return verdaneSettings.set(arguments[0], arguments[1])', name, value), false, `${name} = ${value}`);
    }
    assert.equal(await host.eval("return localStorage.getItem('verdaneSettings')"), null, 'nothing written');

    assert.equal(await host.eval("return verdaneSettings.set('volume', 0.35)"), true);
    assert.equal((await stored(host)).volume, 0.35);
    // The listener glides to a new level (over some 10 ms of audio time).
    const listenerAt = (level) => host.waitUntil(`const levels = camera.children.filter((c) => c instanceof THREE.AudioListener)
      .map((l) => Math.round(l.getMasterVolume() * 100) / 100);
      return levels.length === 1 && levels[0] === ${level}`, { what: `the listener's volume at ${level}` });
    await listenerAt(0.35);
    await host.eval("verdaneSettings.set('muted', true)");
    await listenerAt(0);
    // A copy: changing it changes nothing.
    await host.eval("verdaneSettings.get().volume = 0.9");
    assert.equal((await settings(host)).volume, 0.35);

    // Storage full: the change holds in memory and applies; nothing throws.
    const warnings = await host.eval(`
      const warned = [];
      const warn = console.warn;
      console.warn = (...parts) => { warned.push(parts.map(String).join(' ')); warn.apply(console, parts); };
      // Filled to the last character (big pieces, then ever smaller ones),
      // without the settings' own entry, so that writing them needs room.
      localStorage.removeItem('verdaneSettings');
      let fillers = 0;
      for (let size = 1 << 20; size >= 1 && fillers < 200;) {
        try {
          localStorage.setItem('f' + fillers, 'x'.repeat(size));
          fillers += 1;
        } catch (error) {
          size = Math.floor(size / 2);
        }
      }
      try {
        verdaneSettings.set('muted', false);
        verdaneSettings.set('volume', 0.6);
      } finally {
        console.warn = warn;
        for (let i = 0; i < fillers; i += 1) localStorage.removeItem('f' + i);
      }
      return warned;`);
    assert.equal(warnings.filter((w) => w.startsWith('Options : enregistrement impossible')).length, 1, warnings.join('\n'));
    assert.equal((await settings(host)).volume, 0.6);
    await listenerAt(0.6);
    assert.equal(await stored(host), null, 'storage took no write');
    // Storage takes writes again: the whole object goes in.
    await host.eval("verdaneSettings.set('showFps', true)");
    assert.deepEqual([(await stored(host)).volume, (await stored(host)).showFps], [0.6, true]);
  });

  test('the window: tabs, switches, choices, sliders and the reset, stored at once; labels and chat follow', async () => {
    await enterWith(host, account, { verdaneSettings: null });
    const neighbour = await newPlayer(server, 'voisin');
    const other = io(server.url, { transports: ['websocket'], reconnection: false });
    try {
      await new Promise((resolve, reject) => { other.once('connect', resolve); other.once('connect_error', reject); });
      other.emit('authenticate', { token: neighbour.token });
      other.emit('update_position', { x: 4, y: 2 });
      const otherId = JSON.stringify(other.id);
      await host.waitUntil(`return otherClients[${otherId}] !== undefined`, { what: 'the other player' });

      // The top-bar button opens it; the graphics tab first.
      await host.eval("document.getElementById('options-button').click()");
      assert.equal(await panelOpen(host), true);
      const tabs = await host.eval(`return [...document.querySelectorAll('#options-panel .options-tab')]
        .map((t) => t.textContent + (t.classList.contains('active') ? '*' : ''))`);
      assert.deepEqual(tabs, ['🎨 Graphismes*', '🔊 Son', '🖥️ Interface', '⌨️ Raccourcis']);
      const rowsOf = () => host.eval(`return [...document.querySelectorAll('#options-panel .options-row')]
        .map((r) => r.dataset.key || r.querySelector('.options-label').textContent)`);
      assert.deepEqual(await rowsOf(), ['lighting', 'shadows', 'vignette', 'renderScale', 'fpsLimit', 'showFps', 'creatureNames', 'playerNames']);

      // Switch: player names off hides the other player's label at once.
      await host.eval(`document.querySelector('#options-panel [data-key="playerNames"] .options-switch').click()`);
      assert.equal((await stored(host)).playerNames, false);
      assert.equal(await host.eval(`return otherClients[${otherId}].usernameSprite.visible`), false);
      assert.equal(await host.eval(`return document.querySelector('#options-panel [data-key="playerNames"] .options-switch').getAttribute('aria-checked')`), 'false');

      // Choice: the frame limit, highlighted after the click.
      await host.eval(`[...document.querySelectorAll('#options-panel [data-key="fpsLimit"] .options-choice')].find((b) => b.textContent === '30').click()`);
      assert.equal((await stored(host)).fpsLimit, 30);
      assert.equal(await host.eval(`return document.querySelector('#options-panel [data-key="fpsLimit"] .active').textContent`), '30');

      // Sound tab: the slider applies while it moves and shows its value.
      await host.eval(`[...document.querySelectorAll('#options-panel .options-tab')].find((t) => t.textContent === '🔊 Son').click()`);
      assert.deepEqual(await rowsOf(), ['volume', 'muted', 'voiceEnabled', 'voiceVolume', 'voiceMuted']);
      const slider = await host.eval(`const input = document.querySelector('#options-panel [data-key="voiceVolume"] input');
        input.value = '0.45';
        input.dispatchEvent(new Event('input', { bubbles: true }));
        return input.parentNode.querySelector('span').textContent`);
      assert.equal(slider, '45 %');
      assert.equal((await stored(host)).voiceVolume, 0.45);

      // Interface tab: the scale, the chat, the two actions; the keys tab lists the shortcuts.
      await host.eval(`[...document.querySelectorAll('#options-panel .options-tab')].find((t) => t.textContent === '🖥️ Interface').click()`);
      assert.deepEqual(await rowsOf(), ['uiScale', 'showChat', 'showCoordinates', 'Plein écran', 'Personnage']);
      await host.eval(`[...document.querySelectorAll('#options-panel [data-key="uiScale"] .options-choice')].find((b) => b.textContent === '125 %').click()`);
      await host.eval(`document.querySelector('#options-panel [data-key="showChat"] .options-switch').click()`);
      assert.deepEqual(await host.eval(`return [getComputedStyle(document.documentElement).getPropertyValue('--verdane-ui-scale').trim(),
        getComputedStyle(document.getElementById('options-panel')).zoom, chatbox.style.display]`), ['1.25', '1.25', 'none']);
      await host.eval(`[...document.querySelectorAll('#options-panel .options-tab')].find((t) => t.textContent === '⌨️ Raccourcis').click()`);
      const keys = await host.eval(`return [...document.querySelectorAll('#options-panel .options-row')].map((r) =>
        [...r.querySelectorAll('kbd')].map((k) => k.textContent).join(' '))`);
      assert.deepEqual(keys, ['Z Q S D', 'I', 'C', 'J', 'K', 'O', 'M', 'Échap', 'Entrée', 'Clic sur un joueur', 'Clic droit',
        'Maj + Clic droit', 'F2', 'F3']);

      // The active tab stays across closing and opening; the reset brings back every default.
      await host.eval("toggleOptionsMenu(); toggleOptionsMenu();");
      assert.equal(await host.eval("return document.querySelector('#options-panel .options-tab.active').textContent"), '⌨️ Raccourcis');
      await host.eval(`window.toasts = []; window.showGameToast = (text) => window.toasts.push(text);
        document.querySelector('#options-panel .options-reset').click()`);
      assert.deepEqual(await host.eval('return window.toasts'), ['⚙️ Options réinitialisées']);
      const reset = await settings(host);
      assert.deepEqual([reset.playerNames, reset.fpsLimit, reset.voiceVolume, reset.uiScale, reset.showChat], [true, 0, 1, 1, true]);
      assert.equal((await stored(host)).uiScale, 1);
      assert.deepEqual(await host.eval(`return [otherClients[${otherId}].usernameSprite.visible, chatbox.style.display]`), [true, '']);

      // A press or a click in the window never reaches the world.
      const reached = await host.eval(`let reached = 0;
        const count = () => { reached += 1; };
        canvas.addEventListener('mousedown', count);
        window.addEventListener('click', count);
        const body = document.querySelector('#options-panel .options-body');
        body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
        body.dispatchEvent(new MouseEvent('click', { bubbles: true }));
        canvas.removeEventListener('mousedown', count);
        window.removeEventListener('click', count);
        return reached`);
      assert.equal(reached, 0);
      await host.eval("document.querySelector('#options-panel .options-close').click()");
      assert.equal(await panelOpen(host), false);
    } finally {
      other.disconnect();
    }
  });

  // The game page as the previous test left it, or a fresh one.
  async function inGame() {
    if (!await host.eval(READY.replace('return ', 'return typeof socket !== "undefined" && '))) await enterWith(host, account);
  }

  test('Escape and O: open and close, not while typing, not over another window; Escape closes even while typing', async () => {
    await inGame();
    await host.eval("if (document.getElementById('options-panel').classList.contains('open')) toggleOptionsMenu()");
    // The chat's input line, or a text field of the test's own on a page without the chat.
    const chatInput = `(document.querySelector('#chatbox input') || document.getElementById('test-field')
      || document.body.appendChild(Object.assign(document.createElement('input'), { type: 'text', id: 'test-field' })))`;
    const press = async (value, init = {}) => host.eval(`const target = arguments[2] ? ${chatInput} : document.body;
      if (arguments[2]) target.focus(); else if (document.activeElement) document.activeElement.blur();
      target.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true, cancelable: true, ...arguments[1] }));`,
    value, init, Boolean(init.typing));
    const cases = [
      ['Escape opens', 'Escape', {}, false, true],
      ['Escape closes', 'Escape', {}, true, false],
      ['O opens', 'o', {}, false, true],
      ['O closes', 'O', {}, true, false],
      ['Ctrl+O does nothing', 'o', { ctrlKey: true }, false, false],
      ['Escape while typing does not open', 'Escape', { typing: true }, false, false],
      ['O while typing does not open', 'o', { typing: true }, false, false],
      ['Escape while typing closes', 'Escape', { typing: true }, true, false],
    ];
    for (const [what, value, init, openBefore, openAfter] of cases) {
      if (await panelOpen(host) !== openBefore) await host.eval('toggleOptionsMenu()');
      await press(value, init);
      assert.equal(await panelOpen(host), openAfter, what);
    }
    assert.equal(await host.eval(`return ${chatInput}.value`), '', 'nothing typed by the test itself');

    // With the inventory open, Escape closes the inventory and leaves the options closed.
    await host.eval('toggleInventory()');
    await press('Escape');
    assert.equal(await panelOpen(host), false);
    assert.equal(await host.eval("return document.getElementById('inventory-container').classList.contains('inventory-hidden')"), true);
    await key(host, 'keydown', 'Escape');
    assert.equal(await panelOpen(host), true, 'the next Escape opens the options');
    await key(host, 'keydown', 'Escape');
  });

  test('the frame limit holds the drawn rate near 30 and near 60, whatever the display rate; the counter shows it', async (t) => {
    await inGame();
    // The real limiter and renderer, on a timeline of the test's own: the
    // frame loop's render call at a given display rate for 5 s, counting the
    // main scene's real draws. [display rate, jitter in ms, limit, expected drawn rate]
    const cases = [[60, 0, 30, 30], [60, 1.5, 30, 30], [60, 0, 60, 60], [60, 1.5, 60, 60], [144, 0, 60, 60], [144, 0, 30, 30],
      [38, 3, 30, 30], [50, 0, 60, 50], [20, 0, 30, 20], [60, 0, 0, 60]];
    const rates = await host.eval(`const cases = arguments[0];
      verdaneSettings.set('renderScale', 0.5);
      const realNow = performance.now;
      let fake = realNow.call(performance);
      let draws = 0;
      const before = scene.onBeforeRender;
      scene.onBeforeRender = function countDraw() { draws += 1; };
      let seed = 7;
      const jitter = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647 - 0.5; };
      const out = [];
      try {
        performance.now = () => fake;
        for (const [display, spread, limit] of cases) {
          verdaneSettings.set('fpsLimit', limit);
          draws = 0;
          const frames = Math.round(display * 5);
          for (let i = 0; i < frames; i += 1) {
            fake += 1000 / display + jitter() * 2 * spread;
            window.renderer.render(scene, camera);
          }
          out.push(draws / 5);
        }
      } finally {
        performance.now = realNow;
        scene.onBeforeRender = before;
        verdaneSettings.set('fpsLimit', 0);
      }
      return out;`, cases);
    t.diagnostic(`drawn per second: ${cases.map(([d, j, l], i) => `${d} Hz ±${j} ms, limit ${l}: ${rates[i]}`).join('; ')}`);
    cases.forEach(([display, spread, limit, expected], i) => {
      assert.ok(Math.abs(rates[i] - expected) <= 1, `${display} Hz ±${spread} ms, limit ${limit}: ${rates[i]} a second, not ${expected}`);
    });

    // Live, on this machine's own frames: never above the limit, and the counter shows the drawn rate.
    await host.eval("verdaneSettings.set('showFps', true); verdaneSettings.set('fpsLimit', 30)");
    const live = await host.evalAsync(`const done = arguments[arguments.length - 1];
      const counter = document.getElementById('fps-counter');
      const readings = [];
      const observer = new MutationObserver(() => readings.push(counter.textContent));
      observer.observe(counter, { childList: true, characterData: true, subtree: true });
      setTimeout(() => { observer.disconnect(); done({ readings, shown: getComputedStyle(counter).display !== 'none' }); }, 3000);`);
    t.diagnostic(`counter at a limit of 30: ${live.readings.join(', ')}`);
    assert.ok(live.shown && live.readings.length >= 3, JSON.stringify(live));
    for (const text of live.readings) {
      assert.match(text, /^\d+ FPS$/);
      assert.ok(parseInt(text, 10) <= 32, text);
    }
    await host.eval("verdaneSettings.set('fpsLimit', 0); verdaneSettings.set('renderScale', 1); verdaneSettings.set('showFps', false)");
    assert.equal(await host.eval("return document.getElementById('fps-counter').style.display"), 'none');
  });

  test('settings survive a restart of the host', async () => {
    await host.eval(`verdaneSettings.set('vignette', false); verdaneSettings.set('volume', 0.25);
      verdaneSettings.set('uiScale', 0.9); verdaneSettings.set('voiceMuted', true)`);
    const before = await settings(host);
    // The player quits at once, with the game's own button.
    await host.eval("setTimeout(() => document.getElementById('quit-game-button').click(), 0)");
    const deadline = Date.now() + 15000;
    while (Date.now() < deadline) {
      try {
        await host.eval('return 1');
      } catch {
        break;
      }
      await sleep(200);
    }
    await host.stop();
    host = await startHost({ env: serverEnv(server), profile, keepProfile: true });
    await enterWith(host, account);
    assert.deepEqual(await settings(host), before);
    assert.equal(await host.eval("return getComputedStyle(document.documentElement).getPropertyValue('--verdane-ui-scale').trim()"), '0.9');
  });
});
