// The update task and the update page, on the real executable, against an
// update endpoint of our own on loopback (tests/fakes/update-server.mjs).
//
// The "installed" build is a test build (a test key, version TEST_VERSION);
// the update it is offered is the default build, signed with the release
// tool. See lib/update-fixtures.mjs.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startUpdateServer } from '../fakes/update-server.mjs';
import { freePort, hostBinary, makeProfile, repoRoot, startHost } from './lib/host.mjs';
import {
  TEST_VERSION, fakePackageTools, installAsAppImage, launch, prepareTestBuild, sha256, signBuild,
} from './lib/update-fixtures.mjs';

// The default build, served as the update.
const NEW_VERSION = JSON.parse(readFileSync(path.join(repoRoot, 'package.json'), 'utf8')).version;
const TAMPERING = (signed, announced) => `La mise à jour a été signée pour la version ${signed} mais le point de `
  + `mise à jour annonce la version ${announced}. Sa réponse a peut-être été falsifiée pour imposer une autre version.`;

const STATUS = `
  const done = arguments[0];
  window.__VERDANE_HOST__.invoke('update_status', {}).then(done, (error) => done({ error: error.message }));
`;
const PAGE = `return {
  path: location.pathname,
  title: document.getElementById('update-title')?.textContent,
  status: document.getElementById('update-status')?.textContent,
}`;

let build;
let server;
let routeCount = 0;
const routes = new Map();

// An endpoint of its own for one test, with every placeholder in it; `answer`
// gets the request URL and returns what the server answers.
function endpoint(answer) {
  const name = `r${++routeCount}`;
  routes.set(name, answer);
  return server.url(`/updates/${name}/latest.json?v={{current_version}}&t=%7B%7Btarget%7D%7D&a={{arch}}`
    + '&b=%7b%7bbundle_type%7d%7d');
}
const checksOf = (url) => server.requests.filter((r) => r.path === new URL(url).pathname);

// A manifest offering the default build (or `bytes`), signed for `signedAs`.
function offerUpdate(profile, { key = build.keys.test, signedAs = NEW_VERSION, announced = NEW_VERSION,
  bytes = readFileSync(hostBinary), format = 'appimage', serve = {} } = {}) {
  const file = path.join(profile.dir, `update-${routeCount + 1}.${format}`);
  writeFileSync(file, bytes);
  const url = server.serveFile(path.basename(file), { bytes, ...serve });
  const manifest = signBuild(file, { version: signedAs, url, key, format });
  return { ...manifest, version: announced };
}

before(async () => {
  build = prepareTestBuild();
  server = await startUpdateServer();
  server.answerCheck((url) => routes.get(url.pathname.split('/')[2])?.(url) ?? { status: 404 });
});
after(async () => { await server?.close(); });

describe('update task', () => {
  test('asks the endpoint with the placeholders filled in, and 204 means no update', async () => {
    const profile = makeProfile();
    const appImage = installAsAppImage(profile, build.binary);
    const cases = [
      { binary: build.binary, env: appImage.env, query: { v: TEST_VERSION, t: 'linux', a: 'x86_64', b: 'appimage' } },
      { binary: hostBinary, env: {}, query: { v: NEW_VERSION, t: 'linux', a: 'x86_64', b: 'unknown' } },
    ];
    try {
      for (const { binary, env, query } of cases) {
        const url = endpoint(() => ({ status: 204 }));
        const run = launch(binary, { profile, env: { ...env, VERDANE_UPDATE_ENDPOINT: url } });
        try {
          const request = await server.waitForRequest((r) => r.path === new URL(url).pathname);
          assert.deepEqual(request.query, query);
          await sleep(500);
          assert.deepEqual(run.lines.filter((l) => l.startsWith('[updater]')), []);
        } finally {
          await run.stop();
        }
      }
    } finally {
      profile.remove();
    }
  });

  const failures = [
    ['an unreachable endpoint', async () => `http://127.0.0.1:${await freePort()}/latest.json`,
      '[updater] Could not connect to 127.0.0.1: Connection refused'],
    ['a VERDANE_UPDATE_ENDPOINT that is not a URL', async () => 'not a url',
      /^\[updater\] VERDANE_UPDATE_ENDPOINT invalide : \S/],
    ['a VERDANE_UPDATE_ENDPOINT that is not http', async () => `ftp://127.0.0.1:${await freePort()}/latest.json`,
      /^\[updater\] VERDANE_UPDATE_ENDPOINT invalide : .*ftp/],
    ['a server error', async () => endpoint(() => ({ status: 500 })),
      '[updater] La recherche de mise à jour a échoué avec le statut : 500'],
    ['a manifest that is not JSON', async () => endpoint(() => ({ status: 200, body: '<html>Not here</html>' })),
      "[updater] la réponse du point de mise à jour n'est pas du JSON valide"],
    ['a redirect to another scheme', async () => endpoint(() => ({ status: 302, location: 'file:///etc/passwd' })),
      '[updater] point de mise à jour invalide file:///etc/passwd : schéma non pris en charge : file'],
    ['a redirect loop', async () => {
      const url = endpoint(() => ({ status: 307, location: url.split('?')[0] }));
      return url;
    }, '[updater] point de mise à jour : trop de redirections'],
    ['a manifest without a signature', async () => endpoint(() => ({ status: 200, json: { version: '9.0.0', url: 'http://127.0.0.1:1/x' } })),
      '[updater] le champ `signature` manque dans la réponse du point de mise à jour'],
    // The default build holds no key: an offered update is refused before downloading.
    ['an update offered to a build without a key',
      async () => endpoint(() => ({ status: 200, json: { version: '9.0.0', url: server.url('/files/none'), signature: 'c2ln' } })),
      "[updater] La mise à jour vers 9.0.0 n'est pas installée : cette version n'a pas de clé publique pour la vérifier"],
  ];
  for (const [name, makeEndpoint, expected] of failures) {
    test(`reports ${name} on standard error`, async () => {
      const profile = makeProfile();
      const before = server.requests.length;
      const run = launch(hostBinary, { profile, env: { VERDANE_UPDATE_ENDPOINT: await makeEndpoint() } });
      try {
        const matches = (line) => (typeof expected === 'string' ? line === expected : expected.test(line));
        await run.waitForLine((line) => line.startsWith('[updater]'));
        assert.ok(run.lines.some(matches), run.lines.join('\n'));
        assert.equal(run.lines.filter((l) => l.startsWith('[updater]')).length, 1, 'reported once');
        assert.ok(!server.requests.slice(before).some((r) => r.path.startsWith('/files/')), 'nothing downloaded');
      } finally {
        await run.stop();
        profile.remove();
      }
    });
  }

  const refusals = [
    ['a build signed by another key', (profile) => offerUpdate(profile, { key: build.keys.other }),
      () => `La mise à jour a été signée avec la clé ${build.keys.other.id} mais cette version fait confiance à la clé ${build.keys.test.id}`],
    ['a build signed for another version', (profile) => offerUpdate(profile, { signedAs: '1.0.1' }),
      () => TAMPERING('1.0.1', NEW_VERSION)],
    ['a build changed after signing', (profile) => {
      const changed = Buffer.from(readFileSync(hostBinary));
      changed[changed.length - 1] ^= 1;
      return offerUpdate(profile, { serve: { bytes: changed } });
    }, () => 'La signature de la mise à jour ne correspond pas au fichier téléchargé'],
    ['a package offered to an AppImage', (profile) => offerUpdate(profile, { bytes: Buffer.from('!<arch>\ndebian-binary   ') }),
      () => "La mise à jour téléchargée n'est pas une AppImage"],
    ['a download that fails', (profile) => offerUpdate(profile, { serve: { status: 404 } }),
      () => 'Le téléchargement a échoué avec le statut : 404'],
    ['a build signed for another format', (profile) => {
      // A genuine .deb signature, listed where an AppImage looks.
      const manifest = offerUpdate(profile, { format: 'deb' });
      return { ...manifest, platforms: { 'linux-x86_64-appimage': manifest.platforms['linux-x86_64-deb'] } };
    }, () => 'la mise à jour est signée pour format deb et non pour appimage'],
    ['a download larger than the manifest says', (profile) => {
      const manifest = offerUpdate(profile);
      manifest.platforms['linux-x86_64-appimage'].size = 4096;
      return manifest;
    }, () => 'la mise à jour dépasse la taille attendue (4096 octets)'],
  ];
  for (const [name, makeManifest, expected] of refusals) {
    test(`refuses ${name} and keeps the installed AppImage`, async () => {
      const profile = makeProfile();
      const appImage = installAsAppImage(profile, build.binary);
      const installed = sha256(readFileSync(appImage.file));
      const manifest = makeManifest(profile);
      const url = endpoint(() => ({ status: 200, json: manifest }));
      const run = launch(build.binary, { profile, env: { ...appImage.env, VERDANE_UPDATE_ENDPOINT: url } });
      try {
        await run.waitForLine((line) => line.startsWith('[updater] ') && !/^\[updater\] mise à jour \S+ -> /.test(line));
        const updaterLines = run.lines.filter((l) => l.startsWith('[updater]'));
        assert.deepEqual(updaterLines, [`[updater] mise à jour ${TEST_VERSION} -> ${NEW_VERSION}`, `[updater] ${expected()}`]);
        assert.equal(sha256(readFileSync(appImage.file)), installed);
        assert.deepEqual(readdirSync(appImage.dir), ['Verdane.AppImage'], 'no download left behind');
        await sleep(300);
        assert.equal(checksOf(url).length, 1, 'not relaunched');
      } finally {
        await run.stop();
        profile.remove();
      }
    });
  }

  test('installs a signed AppImage in place and relaunches it', async () => {
    const profile = makeProfile();
    const appImage = installAsAppImage(profile, build.binary);
    const manifest = offerUpdate(profile);
    const url = endpoint((request) => (request.searchParams.get('v') === TEST_VERSION
      ? { status: 200, json: manifest } : { status: 204 }));
    const run = launch(build.binary, { profile, env: { ...appImage.env, VERDANE_UPDATE_ENDPOINT: url } });
    try {
      assert.deepEqual(await Promise.race([run.exited, sleep(20000).then(() => 'still running')]), { code: 0, signal: null });
      assert.deepEqual(run.lines.filter((l) => l.startsWith('[updater]')), [`[updater] mise à jour ${TEST_VERSION} -> ${NEW_VERSION}`]);
      // The relaunched build asks again, as the new version.
      const again = await server.waitForRequest((r) => r.path === new URL(url).pathname && r.query.v === NEW_VERSION);
      assert.equal(again.query.b, 'appimage');
      assert.equal(sha256(readFileSync(appImage.file)), sha256(readFileSync(hostBinary)));
      assert.equal(statSync(appImage.file).mode & 0o777, 0o755);
      assert.deepEqual(readdirSync(appImage.dir), ['Verdane.AppImage']);
    } finally {
      await run.stop();
      profile.remove();
    }
  });
});

describe('update page', () => {
  // Opens the update page first on the test build with `env`.
  async function openUpdatePage(env, profile = makeProfile()) {
    return startHost({ binary: build.binary, profile, env: { VERDANE_START_PAGE: 'public/update.html', ...env } });
  }

  for (const [name, answer] of [
    ['no update (204)', () => ({ status: 204 })],
    ['an offer that is not newer', () => ({ status: 200, json: { version: TEST_VERSION } })],
  ]) {
    test(`${name}: up-to-date, straight on to the login page without a history entry`, async () => {
      const host = await openUpdatePage({ VERDANE_UPDATE_ENDPOINT: endpoint(answer) });
      try {
        await host.waitUntil("return location.pathname === '/public/login.html'", { timeoutMs: 5000 });
        assert.equal(await host.eval('return history.length'), 1);
        assert.deepEqual(await host.evalAsync(STATUS), { phase: 'up-to-date', percent: null, version: null, message: null });
      } finally {
        await host.stop();
      }
    });
  }

  test('a failed check shows its text for 1.5 s, then the login page', async () => {
    const url = `http://127.0.0.1:${await freePort()}/latest.json`;
    const host = await openUpdatePage({ VERDANE_UPDATE_ENDPOINT: url });
    try {
      await host.waitUntil(`return document.getElementById('update-status')?.textContent
        === 'Update check failed, starting the game...'`, { intervalMs: 20, timeoutMs: 5000 });
      const shown = Date.now();
      assert.equal(await host.eval("return location.pathname"), '/public/update.html');
      await host.waitUntil("return location.pathname === '/public/login.html'", { intervalMs: 20, timeoutMs: 8000 });
      // Not before the 1.5 s; a busy machine may take a while longer to
      // load the next page.
      const waited = Date.now() - shown;
      assert.ok(waited > 1200 && waited < 4500, `left after ${waited} ms`);
      assert.equal(await host.eval('return history.length'), 1);
      assert.deepEqual(await host.evalAsync(STATUS), {
        phase: 'error', percent: null, version: null, message: 'Could not connect to 127.0.0.1: Connection refused',
      });
    } finally {
      await host.stop();
    }
  });

  const downloads = [
    ['without a Content-Length', { withLength: false, stallAfter: 100000 }, null, 'Downloading update...'],
    ['with a Content-Length', { withLength: true, stallAfter: 85300 }, 42.65, 'Downloading update: 43%'],
  ];
  for (const [name, serve, percent, text] of downloads) {
    test(`a download ${name} shows its progress`, async () => {
      const profile = makeProfile();
      const appImage = installAsAppImage(profile, build.binary);
      const manifest = offerUpdate(profile, { bytes: randomBytes(200000), serve });
      const host = await openUpdatePage({ ...appImage.env, VERDANE_UPDATE_ENDPOINT: endpoint(() => ({ status: 200, json: manifest })) }, profile);
      try {
        const expected = { phase: 'downloading', percent, version: NEW_VERSION, message: null };
        await host.waitUntil(`return document.getElementById('update-status').textContent === ${JSON.stringify(text)}`,
          { timeoutMs: 8000 });
        assert.deepEqual(await host.evalAsync(STATUS), expected);
        assert.deepEqual(await host.eval(PAGE), { path: '/public/update.html', title: `Updating to ${NEW_VERSION}...`, status: text });
        await sleep(700);
        assert.equal((await host.eval(PAGE)).path, '/public/update.html', 'waits for the download');
      } finally {
        await host.stop();
      }
    });
  }

  test('a package install shows "installing", then its failure', async () => {
    const profile = makeProfile();
    const tools = fakePackageTools(profile, { pkexecMs: 2500, pkexecStatus: 126 });
    const deb = Buffer.concat([Buffer.from('!<arch>\ndebian-binary   '), randomBytes(5000)]);
    const manifest = offerUpdate(profile, { bytes: deb, format: 'deb' });
    const host = await openUpdatePage({ ...tools.env, VERDANE_UPDATE_ENDPOINT: endpoint(() => ({ status: 200, json: manifest })) }, profile);
    try {
      await host.waitUntil(`return document.getElementById('update-status').textContent
        === 'Installing update, the game will restart...'`, { timeoutMs: 8000 });
      assert.deepEqual(await host.evalAsync(STATUS), { phase: 'installing', percent: 100, version: NEW_VERSION, message: null });
      const call = tools.call();
      assert.deepEqual(call.slice(0, 2), ['/usr/bin/dpkg', '-i']);
      assert.match(call[2], new RegExp(`/verdane-update-[^/]+/verdane-${NEW_VERSION.replaceAll('.', '\\.')}\\.deb$`));
      assert.equal(call[3], sha256(deb), 'the verified download is what gets installed');
      await host.waitUntil(`return document.getElementById('update-status').textContent
        === 'Update check failed, starting the game...'`, { timeoutMs: 8000 });
      await host.waitUntil("return location.pathname === '/public/login.html'", { timeoutMs: 5000 });
      const status = await host.evalAsync(STATUS);
      assert.equal(status.phase, 'error');
      assert.match(status.message, /^Le paquet de mise à jour n'a pas pu être installé : .*126/);
      assert.equal(existsSync(path.dirname(call[2])), false, 'the download is removed');
    } finally {
      await host.stop();
    }
  });

  test('shows every state the host reports, polling every 300 ms', async () => {
    // The real check is held; the page's calls are answered by a stand-in
    // under the bridge, for the states the real task cannot be held in.
    const host = await openUpdatePage({ VERDANE_UPDATE_ENDPOINT: endpoint(() => ({ hold: true })) });
    try {
      await host.eval(`
        // Calls reach the host through DOM events (see the page bridge);
        // this listener answers update_status before the bridge's relay.
        window.updateStub = { state: { phase: 'checking' }, fail: false, calls: 0 };
        window.addEventListener('verdane-host-call', (event) => {
          const call = JSON.parse(event.detail);
          if (call.cmd !== 'update_status') return;
          event.stopImmediatePropagation();
          event.preventDefault();
          window.updateStub.calls += 1;
          const outcome = window.updateStub.fail ? { error: 'lock' } : { value: window.updateStub.state };
          setTimeout(() => window.dispatchEvent(new CustomEvent('verdane-host-reply',
            { detail: JSON.stringify({ id: call.id, ...outcome }) })), 0);
        }, true);
      `);
      const calls = await host.evalAsync(`
        const done = arguments[0];
        const first = window.updateStub.calls;
        setTimeout(() => done(window.updateStub.calls - first), 1500);
      `);
      assert.ok(calls >= 4 && calls <= 6, `${calls} polls in 1.5 s`);
      const states = [
        [{ phase: 'downloading', percent: null, version: null }, 'Updating to new version...', 'Downloading update...'],
        [{ phase: 'downloading', percent: 0, version: '2.0.0' }, 'Updating to 2.0.0...', 'Downloading update: 0%'],
        [{ phase: 'downloading', percent: 12.4, version: '2.0.0' }, 'Updating to 2.0.0...', 'Downloading update: 12%'],
        [{ phase: 'downloading', percent: 99.5, version: '2.0.0' }, 'Updating to 2.0.0...', 'Downloading update: 100%'],
        [{ phase: 'installing', percent: 100, version: '2.0.0' }, 'Updating to 2.0.0...',
          'Installing update, the game will restart...'],
      ];
      for (const [state, title, status] of states) {
        await host.eval('window.updateStub.state = arguments[0]', state);
        await host.waitUntil(`return document.getElementById('update-status').textContent === ${JSON.stringify(status)}`,
          { timeoutMs: 2000, what: status });
        assert.deepEqual(await host.eval(PAGE), { path: '/public/update.html', title, status });
      }
      // A call that fails sends the player on at once.
      await host.eval('window.updateStub.fail = true');
      await host.waitUntil("return location.pathname === '/public/login.html'", { timeoutMs: 2000 });
      assert.equal(await host.eval('return history.length'), 1);
    } finally {
      await host.stop();
    }
  });

  test('a check still running after 20 s no longer holds the player', async () => {
    const host = await openUpdatePage({ VERDANE_UPDATE_ENDPOINT: endpoint(() => ({ hold: true })) });
    // The page measures with performance.now(); move its clock forward.
    const shiftClockTo = (elapsedMs) => host.eval(`
      const realNow = () => Performance.prototype.now.call(performance);
      const shift = ${elapsedMs} - realNow();
      performance.now = () => realNow() + shift;
    `);
    try {
      await host.waitUntil("return document.readyState === 'complete'");
      await shiftClockTo(19000);
      await sleep(1000);
      assert.deepEqual(await host.eval(PAGE), {
        path: '/public/update.html',
        title: 'Looking for Updates...',
        status: 'Please wait while we check for the latest version.',
      });
      await shiftClockTo(20500);
      await host.waitUntil("return location.pathname === '/public/login.html'", { timeoutMs: 2000 });
      assert.equal((await host.evalAsync(STATUS)).phase, 'checking', 'the check goes on in the background');
    } finally {
      await host.stop();
    }
  });
});
