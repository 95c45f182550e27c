// Discord rich presence, on the real executable talking to a fake Discord
// that listens in the host's XDG_RUNTIME_DIR.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startFakeDiscord } from '../fakes/fake-discord.mjs';
import { hostBinary, startHost } from './lib/host.mjs';

// Values compiled into this build (CMake cache variables).
const configHeader = readFileSync(path.join(path.dirname(hostBinary), 'generated/app/config.h'), 'utf8');
const compiled = (name) => configHeader.match(new RegExp(`${name} = "([^"]*)"`))[1];
const CLIENT_ID = compiled('kDiscordApplicationId');
const INVITE_URL = compiled('kDiscordInviteUrl');
const BUTTONS = [{ label: 'Rejoindre le Discord', url: INVITE_URL }];
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const NO_SOCKET = 'Discord indisponible : aucun socket Discord trouvé (discord-ipc-0 à discord-ipc-9)';
const NO_HANDSHAKE_REPLY = 'Discord indisponible : pas de réponse à la poignée de main : délai dépassé (2 s)';

// Sends update-rich-presence through the host command and reports the
// outcome and how long the page waited for it.
const UPDATE = `
  const [payload, done] = arguments;
  const started = performance.now();
  window.__VERDANE_HOST__.invoke('ipc_send', { channel: 'update-rich-presence', payload }).then(
    (value) => done({ value, ms: performance.now() - started }),
    (error) => done({ error: error.message, ms: performance.now() - started }));
`;

// Many updates at once; resolves with each one's outcome.
const UPDATE_ALL = `
  const [payloads, done] = arguments;
  Promise.all(payloads.map((payload) =>
    window.__VERDANE_HOST__.invoke('ipc_send', { channel: 'update-rich-presence', payload }).then(
      () => 'ok', (error) => error.message))).then(done);
`;

function makeRuntimeDir() {
  return mkdtempSync(path.join(os.tmpdir(), 'verdane-discord-'));
}

// The splash page moves on after 1.6 s; tests that need a quiet page stop it.
async function openQuietPage(host) {
  await host.open('index.html');
  await host.eval('window.requestAnimationFrame = function () { return 0; }');
}

// The verdane process that WebKitWebDriver started (it runs in the driver's
// process group).
function hostPid(host) {
  const binary = realpathSync(hostBinary);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const group = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
      if (group === host.driver.pid && readlinkSync(`/proc/${entry}/exe`) === binary) return Number(entry);
    } catch {
      // the process ended while we looked
    }
  }
  throw new Error('verdane process not found');
}

const latest = (discord) => discord.activities().at(-1);

describe('Discord presence with Discord running', () => {
  let dir;
  let discord;
  let host;
  let launchStart;
  before(async () => {
    dir = makeRuntimeDir();
    discord = await startFakeDiscord({ dir });
    const before = Math.floor(Date.now() / 1000);
    host = await startHost({ env: { XDG_RUNTIME_DIR: dir } });
    launchStart = { min: before - 1, max: Math.floor(Date.now() / 1000) + 1 };
    await openQuietPage(host);
  });
  after(async () => {
    await host?.stop();
    await discord?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const update = (payload) => host.evalAsync(UPDATE, payload);
  const updateAll = (payloads) => host.evalAsync(UPDATE_ALL, payloads);
  const launchTime = () => discord.activities()[0].json.args.activity.timestamps.start;

  test('shakes hands, then publishes the initial presence', async () => {
    await discord.waitForActivities(1);
    const [handshake, initial] = discord.frames;
    assert.equal(handshake.op, 0);
    assert.deepEqual(handshake.json, { v: 1, client_id: CLIENT_ID });

    assert.equal(initial.op, 1);
    assert.equal(initial.connection, handshake.connection);
    assert.equal(initial.json.cmd, 'SET_ACTIVITY');
    assert.equal(initial.json.args.pid, hostPid(host));
    assert.match(initial.json.nonce, UUID_V4);
    const { activity } = initial.json.args;
    assert.ok(activity.timestamps.start >= launchStart.min && activity.timestamps.start <= launchStart.max,
      `start ${activity.timestamps.start} is the launch time`);
    assert.deepEqual(activity, {
      details: 'En train de farmer 🍅',
      state: 'Dans le menu principal',
      timestamps: { start: activity.timestamps.start },
      assets: { large_image: 'image_menu', large_text: 'Verdane', small_image: 'icone_farmer', small_text: 'Petit fermier' },
      buttons: BUTTONS,
    });
  });

  test('a page payload sent with ipcRenderer.send replaces the activity', async () => {
    await discord.waitForActivities(1);
    const count = discord.activities().length;
    await host.eval(`require('electron').ipcRenderer.send('update-rich-presence', {
      details: 'Sur la carte', state: 'En jeu', largeImageKey: 'image_jeu', largeImageText: 'Verdane',
      smallImageKey: 'icone_admin', smallImageText: 'Admin', instance: false });`);
    await discord.waitForActivities(count + 1);
    const frame = latest(discord);
    assert.match(frame.json.nonce, UUID_V4);
    assert.notEqual(frame.json.nonce, discord.activities()[0].json.nonce);
    assert.deepEqual(frame.json.args.activity, {
      details: 'Sur la carte',
      state: 'En jeu',
      timestamps: { start: launchTime() },
      assets: { large_image: 'image_jeu', large_text: 'Verdane', small_image: 'icone_admin', small_text: 'Admin' },
      buttons: BUTTONS,
    });
  });

  test('startTimestamp: milliseconds, seconds, and the launch time for anything else', async () => {
    await discord.waitForActivities(1);
    const cases = [
      [1700000000000, 1700000000],
      [1700000000, 1700000000],
      [1000000000000, 1000000000000],
      [1000000000001, 1000000000],
      [1700000000000.5, 'launch'],
      ['1700000000000', 'launch'],
      [null, 'launch'],
      [undefined, 'launch'],
    ];
    for (const [index, [startTimestamp, expected]] of cases.entries()) {
      const payload = { state: `cas ${index}` };
      if (startTimestamp !== undefined) payload.startTimestamp = startTimestamp;
      const count = discord.activities().length;
      assert.equal((await update(payload)).error, undefined, JSON.stringify(payload));
      await discord.waitForActivities(count + 1);
      assert.equal(latest(discord).json.args.activity.timestamps.start, expected === 'launch' ? launchTime() : expected,
        JSON.stringify(payload));
    }
  });

  test('a payload with only state leaves out details and images', async () => {
    const count = discord.activities().length;
    assert.equal((await update({ state: 'Seul' })).error, undefined);
    await discord.waitForActivities(count + 1);
    assert.deepEqual(latest(discord).json.args.activity,
      { state: 'Seul', timestamps: { start: launchTime() }, buttons: BUTTONS });
  });

  test('a member of the wrong type is rejected and nothing is sent', async () => {
    const frames = discord.frames.length;
    const cases = [
      [{ details: 42, state: 'x' }, 'présence invalide : « details » doit être un texte ou null, reçu un nombre'],
      [{ largeImageKey: ['a'] }, 'présence invalide : « largeImageKey » doit être un texte ou null, reçu un tableau'],
      ['En jeu', 'présence invalide : un objet est attendu, reçu un texte'],
    ];
    for (const [payload, error] of cases) assert.equal((await update(payload)).error, error);
    await sleep(300);
    assert.equal(discord.frames.length, frames);
  });

  test('100 identical updates write one frame', async () => {
    const payload = { details: 'Sur la carte', state: 'Récolte', largeImageKey: 'image_jeu' };
    const count = discord.activities().length;
    const outcomes = await updateAll(Array(100).fill(payload));
    assert.deepEqual(outcomes, Array(100).fill('ok'));
    await sleep(300);
    assert.equal(discord.activities().length, count + 1);
    assert.equal(latest(discord).json.args.activity.state, 'Récolte');
  });

  test('two different payloads both reach Discord, the later one winning', async () => {
    let count = discord.activities().length;
    assert.deepEqual(await updateAll([{ state: 'Fenêtre A' }, { state: 'Fenêtre B' }]), ['ok', 'ok']);
    await discord.waitForActivities(count + 2);
    const states = discord.activities().slice(count).map((f) => f.json.args.activity.state);
    assert.deepEqual(states.sort(), ['Fenêtre A', 'Fenêtre B']);

    count = discord.activities().length;
    assert.equal((await update({ state: 'Plus tôt' })).error, undefined);
    assert.equal((await update({ state: 'Plus tard' })).error, undefined);
    await discord.waitForActivities(count + 2);
    assert.equal(latest(discord).json.args.activity.state, 'Plus tard');
  });

  test('Discord closing the connection: the next update fails, the one after reconnects', async () => {
    await discord.waitForActivities(1);
    const connections = discord.connections;
    await discord.closeConnections();

    const failed = await update({ state: 'Après fermeture' });
    assert.match(failed.error ?? '', /^Rich Presence non mise à jour : /);

    assert.equal((await update({ state: 'Après fermeture' })).error, undefined);
    await discord.waitFor((d) => d.activities().at(-1)?.connection === connections + 1, { what: 'a new connection' });
    const [handshake, activity] = discord.frames.filter((f) => f.connection === connections + 1);
    assert.deepEqual(handshake.json, { v: 1, client_id: CLIENT_ID });
    assert.equal(activity.json.args.activity.state, 'Après fermeture');
  });
});

describe('Discord presence with Discord absent at start', () => {
  let dir;
  let host;
  before(async () => {
    dir = makeRuntimeDir();
    host = await startHost({ env: { XDG_RUNTIME_DIR: dir } });
  });
  after(async () => {
    await host?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('standard error has the [discord] line and the pages go on', async () => {
    await host.waitForStderr((line) => line.startsWith('[discord] '), 10000, 'the [discord] line');
    assert.deepEqual(host.stderr.lines.filter((line) => line.startsWith('[discord] ')), [`[discord] ${NO_SOCKET}`]);
    // The splash page hands over to the update page as usual.
    await host.waitUntil("return location.pathname === '/public/update.html'", { timeoutMs: 10000 });
  });

  test('later updates reject until Discord starts, then reach it', async () => {
    await openQuietPage(host);
    const update = (payload) => host.evalAsync(UPDATE, payload);
    assert.equal((await update({ state: 'Sans Discord' })).error, NO_SOCKET);
    assert.equal((await update({ state: 'Sans Discord' })).error, NO_SOCKET);

    const discord = await startFakeDiscord({ dir });
    try {
      assert.equal((await update({ state: 'Discord lancé' })).error, undefined);
      await discord.waitForActivities(1);
      assert.equal(discord.handshakes().length, 1);
      assert.equal(latest(discord).json.args.activity.state, 'Discord lancé');
    } finally {
      await discord.stop();
    }
  });
});

describe('Discord presence with a Discord that never answers the handshake', () => {
  let dir;
  let discord;
  let host;
  before(async () => {
    dir = makeRuntimeDir();
    discord = await startFakeDiscord({ dir, handshake: 'silent' });
    host = await startHost({ env: { XDG_RUNTIME_DIR: dir } });
    await openQuietPage(host);
  });
  after(async () => {
    await host?.stop();
    await discord?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('the initial presence gives up after the handshake wait', async () => {
    await host.waitForStderr((line) => line.startsWith('[discord] '), 10000, 'the [discord] line');
    assert.ok(host.stderr.lines.includes(`[discord] ${NO_HANDSHAKE_REPLY}`), host.stderr.lines.join('\n'));
    assert.ok(discord.handshakes().length >= 1);
    assert.equal(discord.activities().length, 0);
  });

  test('a page update is rejected within a bounded time, and other commands are not held up', async () => {
    const [slow, version] = await host.evalAsync(`
      const done = arguments[0];
      const started = performance.now();
      const host = window.__VERDANE_HOST__;
      const presence = host.invoke('ipc_send', { channel: 'update-rich-presence', payload: { state: 'x' } }).then(
        () => ({ ms: performance.now() - started }),
        (error) => ({ error: error.message, ms: performance.now() - started }));
      const version = host.invoke('app_version', {}).then(() => performance.now() - started);
      Promise.all([presence, version]).then(done);
    `);
    assert.equal(slow.error, NO_HANDSHAKE_REPLY);
    assert.ok(slow.ms >= 1900 && slow.ms < 4000, `rejected after ${slow.ms} ms`);
    assert.ok(version < 1000, `app_version answered after ${version} ms`);
  });
});
