// Sound and video from the page store, in the real web view.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { repoRoot, startHost } from './lib/host.mjs';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const storeFile = (key) => readFileSync(path.join(repoRoot, 'frontend', key));

// Plays a media element without any user gesture and reports how far it got.
const PLAY = `
  const [tag, src, done] = arguments;
  const element = tag === 'audio-ctor' ? new Audio(src) : document.createElement(tag);
  if (tag !== 'audio-ctor') { element.src = src; document.body.appendChild(element); }
  element.muted = false;
  element.volume = 0.01;
  let canPlayThrough = false;
  element.addEventListener('canplaythrough', () => { canPlayThrough = true; });
  const started = performance.now();
  element.play().catch((error) => done({ error: String(error) }));
  const timer = setInterval(() => {
    if ((canPlayThrough && element.currentTime > 0.2) || performance.now() - started > 15000) {
      clearInterval(timer);
      done({
        canPlayThrough,
        readyState: element.readyState,
        currentTime: element.currentTime,
        paused: element.paused,
        src: element.src,
        error: element.error ? element.error.code : null,
      });
      element.pause();
    }
  }, 50);
`;

describe('media elements', () => {
  let host;
  let mediaBase;
  before(async () => {
    host = await startHost({ env: { VERDANE_START_PAGE: 'public/selector.html' } });
    mediaBase = (await host.eval("return new Audio('x').src")).replace(/\/public\/x$/, '');
  });
  after(async () => { await host?.stop(); });

  const cases = [
    ['audio', 'Son/musics/Musique.wav'],
    ['audio-ctor', 'Son/ingame/SondEffect/Ven.mp3'],
    ['video', 'item/fond.mp4'],
  ];
  for (const [tag, src] of cases) {
    test(`${tag} plays ${src} without a gesture`, async () => {
      const result = await host.evalAsync(PLAY, tag, src);
      assert.equal(result.error, null, JSON.stringify(result));
      assert.equal(result.canPlayThrough, true, JSON.stringify(result));
      assert.equal(result.readyState, 4);
      assert.ok(result.currentTime > 0.2, JSON.stringify(result));
      assert.ok(result.src.startsWith('http://127.0.0.1:'), result.src);
    });
  }

  test('markup written by a page is redirected too, <source> children included', async () => {
    const result = await host.evalAsync(`
      const done = arguments[0];
      const box = document.createElement('div');
      box.innerHTML = '<audio id="m1" src="Son/radio/audio(3).mp3"></audio>'
        + '<video id="m2"><source src="item/fond.mp4" type="video/mp4"></video>';
      document.body.appendChild(box);
      setTimeout(() => {
        const v = document.getElementById('m2');
        v.muted = true;
        v.play().then(() => setTimeout(() => done({
          audio: document.getElementById('m1').getAttribute('src'),
          source: v.querySelector('source').getAttribute('src'),
          videoTime: v.currentTime,
        }), 800), (e) => done({ error: String(e) }));
      }, 100);
    `);
    assert.match(result.audio, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/public\/Son\/radio\/audio\(3\)\.mp3$/);
    assert.match(result.source, /\/public\/item\/fond\.mp4$/);
    assert.ok(result.videoTime > 0, JSON.stringify(result));
  });

  test('seeking in the video works', async () => {
    const result = await host.evalAsync(`
      const done = arguments[0];
      const v = document.createElement('video');
      v.muted = true;
      v.src = 'item/fond.mp4';
      document.body.appendChild(v);
      v.addEventListener('loadedmetadata', () => {
        v.currentTime = v.duration - 1;
        v.addEventListener('seeked', () => done({ time: v.currentTime, duration: v.duration }), { once: true });
      }, { once: true });
      setTimeout(() => done({ timeout: true, readyState: v.readyState }), 10000);
    `);
    assert.ok(result.duration > 2, JSON.stringify(result));
    assert.ok(Math.abs(result.time - (result.duration - 1)) < 0.5, JSON.stringify(result));
  });

  test("three.js's AudioLoader decodes from the app origin", async () => {
    const result = await host.evalAsync(`
      const done = arguments[0];
      const script = document.createElement('script');
      script.src = 'vendor/three.min.js';
      script.onload = () => new THREE.AudioLoader().load('Son/ingame/SondEffect/Ven.mp3',
        (buffer) => done({ duration: buffer.duration, channels: buffer.numberOfChannels }),
        undefined, (error) => done({ error: String(error) }));
      document.head.appendChild(script);
    `);
    assert.ok(result.duration > 1, JSON.stringify(result));
  });

  test('an AudioContext runs without a gesture', async () => {
    const state = await host.evalAsync(`
      const done = arguments[0];
      const context = new AudioContext();
      setTimeout(() => done(context.state), 300);
    `);
    assert.equal(state, 'running');
  });

  test('the media server sends the store bytes, whole and by range', async () => {
    const key = 'public/Son/radio/audio(3).mp3';
    const original = storeFile(key);
    const whole = await fetch(`${mediaBase}/${key.replace('(', '%28').replace(')', '%29')}`);
    assert.equal(whole.status, 200);
    assert.equal(whole.headers.get('content-type'), 'audio/mpeg');
    assert.equal(whole.headers.get('accept-ranges'), 'bytes');
    assert.equal(sha256(Buffer.from(await whole.arrayBuffer())), sha256(original));

    const ranges = [
      ['bytes=100-199', 206, 100, 199],
      ['bytes=1000-', 206, 1000, original.length - 1],
      ['bytes=-500', 206, original.length - 500, original.length - 1],
      ['bytes=0-999999999', 206, 0, original.length - 1],
    ];
    for (const [range, status, first, last] of ranges) {
      const response = await fetch(`${mediaBase}/${key}`, { headers: { Range: range } });
      assert.equal(response.status, status, range);
      assert.equal(response.headers.get('content-range'), `bytes ${first}-${last}/${original.length}`, range);
      assert.deepEqual(Buffer.from(await response.arrayBuffer()), original.subarray(first, last + 1), range);
    }
    const beyond = await fetch(`${mediaBase}/${key}`, { headers: { Range: `bytes=${original.length}-` } });
    assert.equal(beyond.status, 416);
    assert.equal(beyond.headers.get('content-range'), `bytes */${original.length}`);

    const accented = await fetch(`${mediaBase}/public/item/entites/four%20alum%C3%A9.png`);
    assert.equal(accented.status, 200);
    assert.equal(sha256(Buffer.from(await accented.arrayBuffer())), sha256(storeFile('public/item/entites/four alumé.png')));
  });

  test('the media server refuses everything else', async () => {
    const origin = new URL(mediaBase).origin;
    const refused = [
      [`${origin}/public/Son/radio/audio.mp3`, 'GET'],
      [`${origin}/0123456789abcdef0123456789abcdef/public/Son/radio/audio.mp3`, 'GET'],
      [`${mediaBase}/public/nothing.mp3`, 'GET'],
      [`${mediaBase}/public/../../../../etc/passwd`, 'GET'],
      [`${mediaBase}/public/%2e%2e/%2e%2e/etc/passwd`, 'GET'],
      [`${mediaBase}/public/Son/radio/audio.mp3`, 'POST'],
    ];
    for (const [url, method] of refused) {
      const response = await fetch(url, { method });
      assert.ok([404, 405].includes(response.status), `${method} ${url}: ${response.status}`);
    }
    const headOnly = await fetch(`${mediaBase}/public/Son/radio/audio.mp3`, { method: 'HEAD' });
    assert.equal(headOnly.status, 200);
    assert.equal(Number(headOnly.headers.get('content-length')), storeFile('public/Son/radio/audio.mp3').length);
    assert.equal(new URL(mediaBase).hostname, '127.0.0.1');
  });

  test('fetch and images stay on the app origin', async () => {
    const result = await host.evalAsync(`
      const done = arguments[0];
      const img = new Image();
      img.src = 'HUD/LogoPNG.png';
      img.onload = () => fetch('config.js').then((r) => done({ img: img.src, fetched: r.url, w: img.naturalWidth }));
    `);
    assert.equal(result.img, 'verdane://localhost/public/HUD/LogoPNG.png');
    assert.equal(result.fetched, 'verdane://localhost/public/config.js');
    assert.ok(result.w > 0);
  });

  // A connection that only listens: what it received and when it was closed.
  function openIdle(port) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1');
      const state = { socket, data: '', opened: 0, closedAfter: null };
      socket.on('data', (chunk) => { state.data += chunk; });
      socket.on('close', () => { state.closedAfter = Date.now() - state.opened; });
      socket.on('error', () => {});
      socket.once('connect', () => { state.opened = Date.now(); resolve(state); });
      socket.once('error', reject);
    });
  }

  test('a local process can hold neither many connections nor one for long', { timeout: 60000 }, async () => {
    const { port } = new URL(mediaBase);
    const sockets = [];
    for (let i = 0; i < 16; i += 1) sockets.push(await openIdle(port));
    // One that trickles its head, a byte a second.
    const trickle = await openIdle(port);
    const drip = setInterval(() => trickle.socket.write('G'), 1000);
    const deadline = Date.now() + 15000;
    while ([...sockets, trickle].some((s) => s.closedAfter === null) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    clearInterval(drip);
    const refused = sockets.filter((s) => s.data.startsWith('HTTP/1.1 503'));
    assert.ok(refused.length >= 4, `${refused.length} of 16 refused at once`);
    for (const s of refused) assert.ok(s.closedAfter < 2000, `refused after ${s.closedAfter} ms`);
    for (const s of [...sockets, trickle]) {
      assert.notEqual(s.closedAfter, null, 'closed by the server');
      assert.ok(s.closedAfter < 8000, `closed after ${s.closedAfter} ms`);
    }
    // The pages' media are served again at once.
    const response = await fetch(`${mediaBase}/public/Son/radio/audio.mp3`, { method: 'HEAD' });
    assert.equal(response.status, 200);
  });
});
