// Proximity voice chat between two real hosts on the real local server,
// each with WebKit's mock microphone: nothing is captured before the player
// turns voice on, one player speaks and the other hears them at a volume
// that follows the distance (and not at all out of range), muting and
// turning voice off, and joining again after a reconnection.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  enterGame, key, moveTo as movePlayer, newPlayer, serverPlayer, waitForServer,
} from './lib/game-page.mjs';
import { startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

const HOST_ARGS = ['--mock-capture-devices'];

const voice = (host) => host.eval('return verdaneVoice.status');

// Counts the page's microphone requests from now on and keeps the streams
// it got, to see them stopped later. The page keeps a reference to the
// media devices object: WebKit may otherwise collect its script wrapper,
// and the next one comes without the counting function.
const COUNT_MICROPHONE = `
  window.testMediaDevices = navigator.mediaDevices;
  window.micRequests = 0;
  window.micStreams = [];
  const realGetUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    window.micRequests += 1;
    const stream = await realGetUserMedia(constraints);
    window.micStreams.push(stream);
    return stream;
  };`;

// Records the loudness of every block the page schedules for playing.
const TAP_PLAYBACK = `
  window.playedRms = [];
  const realStart = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function tappedStart(...args) {
    const data = this.buffer ? this.buffer.getChannelData(0) : [];
    let sum = 0;
    for (let i = 0; i < data.length; i += 1) sum += data[i] * data[i];
    if (data.length) window.playedRms.push(Math.sqrt(sum / data.length));
    return realStart.apply(this, args);
  };`;

// The chat's input line, or a text field of the test's own on a page
// without the chat.
const TEXT_FIELD = `(document.querySelector('#chatbox input') || document.getElementById('test-field')
  || document.body.appendChild(Object.assign(document.createElement('input'), { type: 'text', id: 'test-field' })))`;

describe('voice chat', () => {
  let server;
  let hostA;
  let hostB;
  let ana;
  let ben;

  before(async () => {
    server = await startGameServer({ args: ['--record', '20000'] });
    [hostA, hostB] = await Promise.all([
      startHost({ env: serverEnv(server), args: HOST_ARGS }),
      startHost({ env: serverEnv(server), args: HOST_ARGS }),
    ]);
    ana = await newPlayer(server, 'ana');
    ben = await newPlayer(server, 'ben');
    await Promise.all([enterGame(hostA, ana), enterGame(hostB, ben)]);
  });
  // Decoding runs where a wrong copy format kills the web process (the host
  // then reloads the page): that must never happen.
  afterEach(() => {
    for (const host of [hostA, hostB]) {
      const crash = host?.stderr.find((line) => line.startsWith('[host] processus web'));
      assert.equal(crash, undefined, crash);
    }
  });
  after(async () => {
    await Promise.all([hostA?.stop(), hostB?.stop()]);
    await server?.stop();
  });

  async function voiceMessages(account, event) {
    const { data } = await server.api(`/test/connections?username=${account.username}`);
    return data.flatMap((c) => c.messages.filter((m) => m.dir === 'in' && m.event === event));
  }

  // Puts the account's player at (x, y) and waits until the server knows it.
  const moveTo = (host, account, x, y) => movePlayer(server, host, account, x, y);

  // The speaker `id` as the host hears it (or undefined).
  const speakerOn = async (host, id) => (await voice(host)).speakers.find((s) => s.id === id);
  const socketId = (host) => host.eval('return socket.id');

  test('the microphone is never asked for before the player turns voice on; the button explains first', async () => {
    for (const host of [hostA, hostB]) {
      const status = await voice(host);
      assert.deepEqual([status.supported, status.enabled, status.joined, status.microphone], [true, false, false, 'off']);
      assert.equal(await host.eval("return document.querySelector('#hud-voice .hud-voice-label').textContent"), 'Vocal off');
      await host.eval(COUNT_MICROPHONE);
    }
    // A new connection (the moment voice would join) asks for nothing either.
    await hostA.eval("window.reconnected = false; socket.once('inventory_update', () => { window.reconnected = true; }); socket.disconnect(); socket.connect();");
    await hostA.waitUntil('return window.reconnected', { what: 'a new connection' });
    await hostA.eval("window.toasts = []; window.showGameToast = (text) => window.toasts.push(text);");
    await key(hostA, 'keydown', 'm');
    assert.deepEqual(await hostA.eval('return window.toasts'), ['🔕 Chat vocal désactivé : Options › Son']);
    await sleep(500);
    assert.deepEqual([await hostA.eval('return window.micRequests'), await hostB.eval('return window.micRequests')], [0, 0]);
    assert.deepEqual([...await voiceMessages(ana, 'voice_join'), ...await voiceMessages(ben, 'voice_join')], []);

    // The button first explains; "Plus tard" leaves everything off.
    const consent = "document.getElementById('voice-consent')";
    await hostA.eval("document.getElementById('hud-voice').click()");
    assert.equal(await hostA.eval(`return ${consent}.classList.contains('open')`), true);
    assert.match(await hostA.eval(`return ${consent}.textContent`), /Ton micro s'ouvre : les joueurs proches/);
    await hostA.eval(`${consent}.querySelector('.voice-consent-no').click()`);
    assert.equal(await hostA.eval(`return ${consent}.classList.contains('open')`), false);
    assert.equal(await hostA.eval('return window.micRequests'), 0);

    // "Activer" turns voice on, stored, and only then opens the microphone.
    await hostA.eval("document.getElementById('hud-voice').click()");
    await hostA.eval(`${consent}.querySelector('.voice-consent-yes').click()`);
    await hostA.waitUntil("const s = verdaneVoice.status; return s.joined && s.microphone === 'ok'", { what: 'ana in voice with a microphone' });
    assert.equal(await hostA.eval('return window.micRequests'), 1);
    assert.equal(await hostA.eval("return JSON.parse(localStorage.getItem('verdaneSettings')).voiceEnabled"), true);
    assert.deepEqual((await voiceMessages(ana, 'voice_join')).map((m) => m.payload), [{ muted: false }]);

    // The other player turns it on in the options.
    await hostB.eval(`toggleOptionsMenu();
      [...document.querySelectorAll('#options-panel .options-tab')].find((t) => t.textContent === '🔊 Son').click();
      document.querySelector('#options-panel [data-key="voiceEnabled"] .options-switch').click();
      toggleOptionsMenu();`);
    await hostB.waitUntil("const s = verdaneVoice.status; return s.joined && s.microphone === 'ok' && s.voiceUsers.length === 2",
      { what: 'ben in voice, both listed' });
    assert.equal(await hostB.eval('return window.micRequests'), 1);
  });

  test('in range one speaks and the other hears, with the speaker icon; the volume follows the distance; out of range nothing comes', async () => {
    const anaId = await socketId(hostA);
    await Promise.all([moveTo(hostA, ana, 600, 600), moveTo(hostB, ben, 603, 600)]);
    await hostB.eval(TAP_PLAYBACK);
    await hostA.waitUntil('const s = verdaneVoice.status; return s.speaking && s.counts.packetsSent > 3', { what: 'ana speaking (mock microphone)' });
    await hostB.waitUntil(`const s = verdaneVoice.status.speakers.find((p) => p.id === ${JSON.stringify(anaId)});
      return s && s.receiving && s.icon && verdaneVoice.status.counts.blocksPlayed > 10`, { what: 'ben hearing ana, icon shown' });
    assert.ok(await hostB.eval('return window.playedRms.filter((rms) => rms > 0.01).length') > 3, 'the played audio is not silence');
    await hostB.waitUntil(`const mesh = otherClients[${JSON.stringify(anaId)}].mesh; return Math.abs(mesh.position.x - 600) < 0.01`);
    assert.equal(await hostB.eval(`const icon = scene.children.find((c) => c.userData.voiceIcon);
      return icon ? Math.round((icon.position.y - otherClients[${JSON.stringify(anaId)}].mesh.position.y) * 10) / 10 : null`), 4.3);
    assert.equal((await voice(hostB)).inRange, 1);

    // Default master: volume 0.8 x voices 1.
    const distances = [[3, 0.8], [6, 0.8], [23, 0.2], [45, 0]];
    for (const [distance, expected] of distances) {
      await moveTo(hostB, ben, 600 + distance, 600);
      await hostB.waitUntil(`const s = verdaneVoice.status.speakers.find((p) => p.id === ${JSON.stringify(anaId)});
        return s && Math.abs(s.volume - ${expected}) < 0.02 && Math.abs(s.gain - ${expected}) < 0.03`,
      { what: `the gain ${expected} at ${distance} units` });
    }

    // At 45 units: ana still sends, the server relays nothing to ben.
    await sleep(500);
    const [sentBefore, receivedBefore] = [(await voice(hostA)).counts.packetsSent, (await voice(hostB)).counts.packetsReceived];
    await sleep(1500);
    assert.ok((await voice(hostA)).counts.packetsSent > sentBefore + 5, 'ana goes on speaking');
    assert.equal((await voice(hostB)).counts.packetsReceived, receivedBefore, 'nothing relayed out of range');
    assert.deepEqual([(await speakerOn(hostB, anaId)).icon, (await voice(hostB)).inRange], [false, 0]);
  });

  test('muting stops sending at once and shows on the other side; M while typing in the chat does nothing', async () => {
    const anaId = await socketId(hostA);
    await moveTo(hostB, ben, 602, 600);
    await hostB.waitUntil(`const s = verdaneVoice.status.speakers.find((p) => p.id === ${JSON.stringify(anaId)}); return s && s.receiving`);

    await hostA.eval(`const input = ${TEXT_FIELD}; input.focus();
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'm', bubbles: true, cancelable: true }));`);
    assert.equal((await voice(hostA)).muted, false, 'typing "m" in the chat');
    await hostA.eval('document.activeElement.blur()');

    await key(hostA, 'keydown', 'm');
    assert.equal((await voice(hostA)).muted, true);
    assert.equal(await hostA.eval("return JSON.parse(localStorage.getItem('verdaneSettings')).voiceMuted"), true);
    assert.equal(await hostA.eval("return document.querySelector('#hud-voice .hud-voice-label').textContent"), 'Muet');
    await hostB.waitUntil(`return verdaneVoice.status.voiceUsers.some((u) => u.id === ${JSON.stringify(anaId)} && u.muted)`,
      { what: 'ben sees ana muted' });
    await sleep(300);
    const sent = (await voice(hostA)).counts.packetsSent;
    const received = (await voice(hostB)).counts.packetsReceived;
    await sleep(1200);
    assert.equal((await voice(hostA)).counts.packetsSent, sent, 'nothing sent while muted');
    assert.equal((await voice(hostB)).counts.packetsReceived, received);
    assert.equal((await speakerOn(hostB, anaId))?.receiving ?? false, false);

    await hostA.eval("document.getElementById('hud-voice').click()");
    await hostB.waitUntil(`return verdaneVoice.status.voiceUsers.some((u) => u.id === ${JSON.stringify(anaId)} && !u.muted)`);
    await hostA.waitUntil(`return verdaneVoice.status.counts.packetsSent > ${sent}`, { what: 'ana heard again' });
  });

  test('turning voice off leaves and stops the microphone; a new connection joins again with the mute state', async () => {
    const anaId = await socketId(hostA);
    await hostA.eval("verdaneSettings.set('voiceEnabled', false)");
    const off = await voice(hostA);
    assert.deepEqual([off.joined, off.microphone, off.speakers.length, off.voiceUsers.length], [false, 'off', 0, 0]);
    assert.equal(await hostA.eval("return window.micStreams.every((s) => s.getTracks().every((t) => t.readyState === 'ended'))"), true);
    await hostB.waitUntil(`const s = verdaneVoice.status;
      return !s.voiceUsers.some((u) => u.id === ${JSON.stringify(anaId)}) && !s.speakers.some((p) => p.id === ${JSON.stringify(anaId)})`,
    { what: 'ana gone from ben\'s voice chat' });
    assert.equal((await voiceMessages(ana, 'voice_leave')).length, 1);

    // On again: the microphone is asked for again.
    await hostA.eval("verdaneSettings.set('voiceMuted', true); verdaneSettings.set('voiceEnabled', true)");
    await hostA.waitUntil("const s = verdaneVoice.status; return s.joined && s.microphone === 'ok'");
    assert.equal(await hostA.eval('return window.micRequests'), 2);

    // Losing the connection leaves without a word; the next one joins again, muted.
    await hostA.eval('socket.disconnect()');
    assert.deepEqual(await hostA.eval('const s = verdaneVoice.status; return [s.joined, s.microphone]'), [false, 'off']);
    await hostA.eval('socket.connect()');
    await hostA.waitUntil("const s = verdaneVoice.status; return s.joined && s.microphone === 'ok'", { what: 'ana back in voice' });
    const newId = await socketId(hostA);
    await hostB.waitUntil(`return verdaneVoice.status.voiceUsers.some((u) => u.id === ${JSON.stringify(newId)} && u.muted)`,
      { what: 'ben sees ana back, muted' });
    assert.deepEqual((await voiceMessages(ana, 'voice_join')).map((m) => m.payload).slice(-1), [{ muted: true }]);
  });
});
