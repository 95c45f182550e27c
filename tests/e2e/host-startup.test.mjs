// Start-up, the main window and page serving, on the real executable.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { repoRoot, runHost, startHost } from './lib/host.mjs';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Reads a store file through fetch() in the page: status, type and digest.
const FETCH_DIGEST = `
  const [url, done] = arguments;
  fetch(url).then(async (response) => {
    const bytes = new Uint8Array(await response.arrayBuffer());
    const digest = await crypto.subtle.digest('SHA-256', bytes);
    done({
      status: response.status,
      type: response.headers.get('Content-Type'),
      length: bytes.length,
      sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join(''),
      text: bytes.length < 20000 ? new TextDecoder().decode(bytes) : '',
    });
  }, (error) => done({ error: String(error) }));
`;

describe('main window', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host?.stop(); });

  test('opens at 1600 x 900 on the splash page', async () => {
    assert.equal(await host.session.currentUrl(), 'verdane://localhost/index.html');
    const [width, height, title] = await host.eval('return [innerWidth, innerHeight, document.title]');
    assert.deepEqual([width, height], [1600, 900]);
    assert.equal(title, 'Verdane');
    assert.ok(await host.eval("return document.querySelector('h1').textContent === 'Verdane'"));
  });

  test('cannot be made smaller than 960 x 540', async () => {
    await host.session.setWindowRect({ width: 800, height: 400 });
    const [width, height] = await host.eval('return [innerWidth, innerHeight]');
    assert.deepEqual([width, height], [960, 540]);
    await host.session.setWindowRect({ width: 1200, height: 700 });
    assert.deepEqual(await host.eval('return [innerWidth, innerHeight]'), [1200, 700]);
  });

  test('the splash page hands over to the update page', async () => {
    await host.open('index.html');
    const statuses = await host.evalAsync(`
      const done = arguments[0];
      const seen = new Set();
      const timer = setInterval(() => {
        const el = document.querySelector('.status');
        if (el) seen.add(el.textContent);
      }, 20);
      setTimeout(() => { clearInterval(timer); done([...seen]); }, 1500);
    `);
    assert.ok(statuses.includes('Préparation des champs…'), statuses.join(','));
    assert.ok(statuses.includes('Réveil des animaux…'), statuses.join(','));
    await host.waitUntil("return location.pathname === '/public/update.html'", { timeoutMs: 5000 });
    assert.equal(await host.eval('return history.length'), 1, 'the splash page leaves no history entry');
  });
});

describe('page serving', () => {
  let host;
  before(async () => { host = await startHost({ env: { VERDANE_START_PAGE: 'public/login.html' } }); });
  after(async () => { await host?.stop(); });

  test('VERDANE_START_PAGE chooses the first page', async () => {
    assert.equal(await host.session.currentUrl(), 'verdane://localhost/public/login.html');
  });

  const storeFiles = [
    ['public/item/entites/four%20alum%C3%A9.png', 'public/item/entites/four alumé.png', 'image/png'],
    ['public/Son/radio/audio(3).mp3', 'public/Son/radio/audio(3).mp3', 'audio/mpeg'],
    ['public/skin/NewTobin/cot%C3%A9.png', 'public/skin/NewTobin/coté.png', 'image/png'],
    ['public/HUD/discord%20on%20login.png', 'public/HUD/discord on login.png', 'image/png'],
    ['public/HUD/ID.jpg', 'public/HUD/ID.jpg', 'image/jpeg'],
    ['index.html', 'index.html', 'text/html'],
  ];
  for (const [url, file, type] of storeFiles) {
    test(`serves ${file} byte for byte as ${type}`, async () => {
      const onDisk = path.join(repoRoot, 'frontend', file);
      const got = await host.evalAsync(FETCH_DIGEST, `/${url}`);
      assert.equal(got.status, 200);
      assert.equal(got.type, type);
      assert.equal(got.sha256, sha256(readFileSync(onDisk)));
    });
  }

  test('shared contents come back identical under both keys', async () => {
    const a = await host.evalAsync(FETCH_DIGEST, '/public/blocpierre.png');
    const b = await host.evalAsync(FETCH_DIGEST, '/public/item/blocpierre.png');
    assert.equal(a.sha256, b.sha256);
  });

  test('the vendor libraries come from node_modules', async () => {
    const three = await host.evalAsync(FETCH_DIGEST, '/public/vendor/three.min.js');
    assert.equal(three.type, 'text/javascript');
    assert.equal(three.sha256, sha256(readFileSync(path.join(repoRoot, 'node_modules/three/build/three.min.js'))));
    const io = await host.evalAsync(FETCH_DIGEST, '/public/vendor/socket.io.min.js');
    assert.equal(io.sha256, sha256(readFileSync(path.join(repoRoot, 'node_modules/socket.io-client/dist/socket.io.min.js'))));
  });

  test('resolution falls back through .html, /index.html and the splash page', async () => {
    const splash = readFileSync(path.join(repoRoot, 'frontend/index.html'));
    const missing = await host.evalAsync(FETCH_DIGEST, '/public/item/nothing.png');
    assert.equal(missing.status, 200);
    assert.equal(missing.type, 'text/html');
    assert.equal(missing.sha256, sha256(splash));
    const root = await host.evalAsync(FETCH_DIGEST, '/');
    assert.equal(root.sha256, sha256(splash));
    const config = await host.evalAsync(FETCH_DIGEST, '/public/config');
    assert.equal(config.status, 200);
  });

  test('config.js is built with the default game server host', async () => {
    const got = await host.evalAsync(FETCH_DIGEST, '/public/config.js');
    assert.equal(got.type, 'text/javascript');
    assert.match(got.text, /backendHost: "127\.0\.0\.1"/);
  });
});

test('without a display the host says why and exits non-zero', async () => {
  const result = await runHost({ env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined }, timeoutMs: 15000 });
  assert.equal(result.timedOut, false);
  assert.notEqual(result.code, 0);
  assert.ok(result.lines.some((line) => line.startsWith('erreur au lancement de Verdane: ')), result.lines.join('\n'));
});
