// The page bridge and the host commands, on the real executable.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { readFileSync, statSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeProfile, runHost, startHost } from './lib/host.mjs';
import { installLinkRecorder } from './lib/link-recorder.mjs';

// Calls a host command from the page; never throws, reports the outcome.
const INVOKE = `
  const [cmd, args, done] = arguments;
  window.__VERDANE_HOST__.invoke(cmd, args).then(
    (value) => done({ value }),
    (error) => done({ error: error.message }));
`;

// The splash page moves on after 1.6 s; tests that need a quiet page stop it.
async function openQuietPage(host) {
  await host.open('index.html');
  await host.eval('window.requestAnimationFrame = function () { return 0; }');
}

async function windowLabels(host) {
  const handles = await host.session.windowHandles();
  return handles.length;
}

describe('page bridge', () => {
  let host;
  let links;
  before(async () => {
    const profile = makeProfile();
    links = installLinkRecorder(profile);
    // Diagnostic mode for debug_log and debug_snapshot.
    host = await startHost({ profile, env: { VERDANE_DEBUG: '' } });
    await openQuietPage(host);
  });
  after(async () => { await host?.stop(); });

  const invoke = (cmd, args) => host.evalAsync(INVOKE, cmd, args);

  test('defines the desktop globals and module shims', async () => {
    const globals = await host.eval(`
      const { ipcRenderer } = require('electron');
      return {
        desktop: window.__VERDANE_DESKTOP__,
        dirname: window.__dirname,
        chained: ipcRenderer.on('x', () => {}) === ipcRenderer,
        join: require('path').join('', '..', 'package.json'),
        os: (() => { try { require('os'); return 'no error'; } catch (e) { return e.message; } })(),
      };
    `);
    assert.deepEqual(globals, {
      desktop: true,
      dirname: '',
      chained: true,
      join: '/../package.json',
      os: 'Module non disponible dans la version native : os',
    });
    const version = await host.evalAsync(`
      const done = arguments[0];
      require('fs').readFile('package.json', 'utf8', (error, text) => done(error ? String(error) : text));
    `);
    assert.deepEqual(JSON.parse(version), { version: '1.0.98' });
  });

  test('app_version and update_status answer', async () => {
    assert.deepEqual(await invoke('app_version', {}), { value: '1.0.98' });
    const status = await invoke('update_status', {});
    assert.deepEqual(Object.keys(status.value).sort(), ['message', 'percent', 'phase', 'version']);
  });

  const badCalls = [
    ['open_window', {}, /open_window.*path.*manquant/],
    ['open_window', { path: 7 }, /open_window.*path/],
    ['open_window', { path: 'public/admin.html', width: 'big' }, /open_window.*width/],
    ['debug_log', { level: 1, message: 'x' }, /debug_log.*level/],
    ['ipc_send', { payload: 1 }, /ipc_send.*channel.*manquant/],
    ['debug_snapshot', { dataUrl: null }, /debug_snapshot.*dataUrl/],
    ['launch_missiles', {}, /commande inconnue : launch_missiles/],
    ['open_window', { path: 'public/admin.html', width: -5 }, /width.*hors limites/],
  ];
  for (const [cmd, args, pattern] of badCalls) {
    test(`${cmd} ${JSON.stringify(args)} is refused before running`, async () => {
      const result = await invoke(cmd, args);
      assert.match(result.error ?? '', pattern);
    });
  }

  const channelErrors = [
    ['Close-App', null, 'canal IPC inconnu : Close-App'],
    ['open-external-link', 'ftp://host/file', 'URL refusée : ftp://host/file'],
    ['open-external-link', 'HTTPS://x', 'URL refusée : HTTPS://x'],
    ['open-external-link', 42, 'URL manquante'],
    ['open-external-link', null, 'URL manquante'],
  ];
  for (const [channel, payload, text] of channelErrors) {
    test(`ipc_send ${channel} ${JSON.stringify(payload)} rejects with "${text}"`, async () => {
      assert.deepEqual(await invoke('ipc_send', { channel, payload }), { error: text });
    });
  }

  test('ipcRenderer.send turns a rejection into a console warning', async () => {
    const warning = await host.evalAsync(`
      const done = arguments[0];
      const warn = console.warn;
      console.warn = (...args) => { console.warn = warn; done(args.map(String)); };
      require('electron').ipcRenderer.send('no-such-channel', { a: 1 });
    `);
    assert.deepEqual(warning, ['[ipc] no-such-channel :', 'Error: canal IPC inconnu : no-such-channel']);
  });

  test('open-external-link hands the URL to the desktop handler', async () => {
    assert.deepEqual(await invoke('ipc_send', { channel: 'open-external-link', payload: 'https://example.org/a?b=1' }),
      { value: null });
    await links.waitFor('https://example.org/a?b=1');
  });

  test('window.open to another origin opens the browser, not a window', async () => {
    const before = await windowLabels(host);
    const result = await host.eval("return window.open('https://example.org/wiki', 'x', 'width=300')");
    assert.equal(result, null);
    await links.waitFor('https://example.org/wiki');
    await sleep(300);
    assert.equal(await windowLabels(host), before);
  });

  test('links for another window go to the desktop handler, cancelled clicks do not', async () => {
    await host.eval(`
      const make = (href, target) => {
        const a = document.createElement('a');
        a.href = href;
        if (target) a.target = target;
        a.textContent = href;
        document.body.appendChild(a);
        return a;
      };
      make('https://example.org/blank', '_blank').click();
      const cancelled = make('https://example.org/cancelled', '_blank');
      cancelled.addEventListener('click', (e) => e.preventDefault());
      cancelled.click();
      make('mailto:team@example.org', '_blank').click();
    `);
    await links.waitFor('https://example.org/blank');
    await links.waitFor('mailto:team@example.org');
    assert.ok(!links.urls().includes('https://example.org/cancelled'));
  });

  test('debug_snapshot checks the data URL', async () => {
    assert.deepEqual(await invoke('debug_snapshot', { dataUrl: 'data:image/jpeg;base64,AAAA' }),
      { error: 'format de capture inattendu' });
    assert.deepEqual(await invoke('debug_snapshot', { dataUrl: 'data:image/png;base64,iVBO@Rw0K' }),
      { error: 'base64 invalide' });
  });

  test('debug_snapshot writes the capture file and reports it', async () => {
    const dataUrl = await host.eval(`
      const c = document.createElement('canvas'); c.width = 4; c.height = 3;
      return c.toDataURL('image/png');
    `);
    const result = await invoke('debug_snapshot', { dataUrl });
    const second = await invoke('debug_snapshot', { dataUrl });
    // A private file of its own each time, with a name nobody could guess.
    assert.match(result.value, /\/verdane-capture-\w{6}\.png$/);
    assert.notEqual(second.value, result.value);
    assert.equal(statSync(result.value).mode & 0o777, 0o600);
    assert.equal(readFileSync(result.value).subarray(1, 4).toString(), 'PNG');
    await host.waitForStderr((line) => line === `[page:capture] ${result.value}`, 5000, 'the capture line');
    // Valid base64 of something that is not a PNG is not written.
    assert.deepEqual(await invoke('debug_snapshot', { dataUrl: 'data:image/png;base64,R0lGODlhAQABAAAAACw=' }),
      { error: "la capture n'est pas une image PNG" });
  });

  test('debug_log writes one tagged line, line breaks escaped', async () => {
    await invoke('debug_log', { level: 'essai', message: 'bonjour | é' });
    await host.waitForStderr((line) => line === '[page:essai] bonjour | é', 5000, 'the log line');
    await invoke('debug_log', { level: 'essai', message: 'a\n[page:error] faux' });
    await host.waitForStderr((line) => line === '[page:essai] a\\n[page:error] faux', 5000, 'the escaped line');
    assert.ok(!host.stderr.lines.includes('[page:error] faux'));
  });
});

describe('app windows', () => {
  let host;
  before(async () => {
    host = await startHost();
    await openQuietPage(host);
  });
  after(async () => { await host?.stop(); });

  const invoke = (cmd, args) => host.evalAsync(INVOKE, cmd, args);

  async function urlsOfWindows() {
    const main = await host.session.windowHandle();
    const urls = {};
    for (const handle of await host.session.windowHandles()) {
      await host.session.switchToWindow(handle);
      urls[handle] = await host.session.currentUrl();
    }
    await host.session.switchToWindow(main);
    return urls;
  }

  test('debug_log and debug_snapshot work only in diagnostic mode', async () => {
    assert.deepEqual(await invoke('debug_log', { level: 'x', message: 'y' }),
      { error: 'debug_log : mode diagnostic inactif' });
    assert.deepEqual(await invoke('debug_snapshot', { dataUrl: 'data:image/png;base64,' }),
      { error: 'debug_snapshot : mode diagnostic inactif' });
  });

  test('refused paths', async () => {
    for (const path of ['public/../index.html', 'public/script.js', 'public/admin', '../x.html']) {
      assert.deepEqual(await invoke('open_window', { path, name: null, width: null, height: null }),
        { error: `page refusée : ${path}` });
    }
  });

  test('window.open of the admin page opens it once, then only focuses it', async () => {
    // The admin page sends a visitor without a session to the login page.
    await host.eval("localStorage.setItem('token', 'bridge-test-session')");
    const before = (await host.session.windowHandles()).length;
    const open = "window.open('public/admin.html', 'AdminPanel', 'width=1000,height=700,menubar=no,toolbar=no')";
    assert.equal(await host.eval(`return ${open}`), null);
    const deadline = Date.now() + 5000;
    while ((await host.session.windowHandles()).length === before && Date.now() < deadline) await sleep(50);
    assert.equal((await host.session.windowHandles()).length, before + 1);
    await host.eval(`return ${open}`);
    await sleep(500);
    assert.equal((await host.session.windowHandles()).length, before + 1);
    const urls = Object.values(await urlsOfWindows());
    assert.equal(urls.filter((u) => u === 'verdane://localhost/public/admin.html').length, 1);
  });

  test('a popup opens with its query and fragment at the given size', async () => {
    const before = new Set(await host.session.windowHandles());
    assert.deepEqual(await invoke('open_window', { path: 'public/admin.html?tab=1#top', name: 'tabbed', width: 640, height: 480 }),
      { value: null });
    assert.deepEqual(await invoke('open_window', { path: 'public/x.html?a=..', name: 'dots', width: null, height: null }),
      { value: null });
    const main = await host.session.windowHandle();
    const added = (await host.session.windowHandles()).filter((h) => !before.has(h));
    assert.equal(added.length, 2);
    const seen = {};
    for (const handle of added) {
      await host.session.switchToWindow(handle);
      const url = await host.session.currentUrl();
      seen[url] = await host.eval('return [innerWidth, innerHeight]');
    }
    await host.session.switchToWindow(main);
    assert.deepEqual(seen['verdane://localhost/public/admin.html?tab=1#top'], [640, 480]);
    assert.deepEqual(seen['verdane://localhost/public/x.html?a=..'], [1200, 800]);
    await host.eval("localStorage.removeItem('token')");
  });

  test('names that give no label, or "main", use the popup window', async () => {
    const before = (await host.session.windowHandles()).length;
    await invoke('open_window', { path: 'public/wiki.html', name: 'main' });
    await invoke('open_window', { path: 'public/forum.html', name: '!!!' });
    await invoke('open_window', { path: 'public/forum.html', name: null });
    assert.equal((await host.session.windowHandles()).length, before + 1);
  });

  test('fullscreen from a popup affects the popup only', async () => {
    const main = await host.session.windowHandle();
    await invoke('open_window', { path: 'public/update.html', name: 'fs', width: 500, height: 400 });
    const handles = await host.session.windowHandles();
    let popup;
    for (const handle of handles) {
      await host.session.switchToWindow(handle);
      if ((await host.session.currentUrl()).endsWith('/public/update.html')) popup = handle;
    }
    assert.ok(popup);
    await host.session.switchToWindow(popup);
    await host.eval("require('electron').ipcRenderer.send('go-fullscreen')");
    await host.waitUntil('return innerWidth === 1920 && innerHeight === 1080', { timeoutMs: 5000 });
    await host.session.switchToWindow(main);
    assert.notDeepEqual(await host.eval('return [innerWidth, innerHeight]'), [1920, 1080]);
    await host.session.switchToWindow(popup);
    await host.eval("require('electron').ipcRenderer.send('exit-fullscreen')");
    await host.waitUntil('return innerWidth < 1920 && innerHeight < 1080', { timeoutMs: 5000 });
    await host.session.switchToWindow(main);
  });
});

// What a page stored just before the game closes is there at the next start
// (WebKit writes the storage out in batches, half a second late).
const closings = [
  { how: 'the close-app command', then: "require('electron').ipcRenderer.send('close-app')" },
  { how: 'a SIGTERM', then: "__verdaneLog('stored')", signal: 'SIGTERM' },
  { how: 'a ^C', then: "__verdaneLog('stored')", signal: 'SIGINT' },
];
for (const { how, then, signal } of closings) {
  test(`${how} ends the process with status 0, keeping what the page had just stored`, { timeout: 60000 }, async () => {
    const profile = makeProfile();
    try {
      const stamp = String(Date.now());
      const first = await runHost({
        env: {
          VERDANE_DEBUG: '',
          VERDANE_START_PAGE: 'public/login.html',
          VERDANE_DEBUG_EVAL: `localStorage.setItem('stamp', '${stamp}'); ${then}`,
        },
        profile,
        keepProfile: true,
        timeoutMs: 30000,
        until: signal && (async (log, child) => {
          await log.waitFor((line) => line === '[page:eval] login.html | stored', 25000);
          child.kill(signal);
          await new Promise((resolve) => child.once('exit', resolve));
        }),
      });
      assert.equal(first.timedOut, false, first.lines.join('\n'));
      assert.deepEqual([first.code, first.signal], [0, null], first.lines.join('\n'));
      assert.deepEqual(first.leftovers, [], 'no WebKit process left behind');

      const second = await runHost({
        env: {
          VERDANE_DEBUG: '',
          VERDANE_START_PAGE: 'public/login.html',
          VERDANE_DEBUG_EVAL: "__verdaneLog('stamp ' + localStorage.getItem('stamp'))",
        },
        profile,
        keepProfile: true,
        timeoutMs: 30000,
        until: (log) => log.waitFor((line) => line.startsWith('[page:eval] login.html | stamp '), 25000),
      });
      assert.ok(second.lines.includes(`[page:eval] login.html | stamp ${stamp}`), second.lines.join('\n'));
    } finally {
      profile.remove();
    }
  });
}

test('restart-app relaunches the executable', { timeout: 60000 }, async () => {
  // The first run asks for a restart right after writing a mark in the local
  // storage; the relaunched process finds it and reports it.
  const script = `
    if (localStorage.getItem('restarted') === null) {
      localStorage.setItem('restarted', String(Date.now()));
      require('electron').ipcRenderer.send('restart-app');
    } else {
      __verdaneLog('relaunched');
    }`;
  const result = await runHost({
    env: { VERDANE_DEBUG: '', VERDANE_START_PAGE: 'public/login.html', VERDANE_DEBUG_EVAL: script },
    timeoutMs: 45000,
    until: (log) => log.waitFor((line) => line === '[page:eval] login.html | relaunched', 40000),
  });
  assert.ok(result.lines.includes('[page:eval] login.html | relaunched'), result.lines.join('\n'));
});

test('F3 opens the web inspector and closes it again', { timeout: 60000 }, async () => {
  const host = await startHost({ env: { VERDANE_START_PAGE: 'public/login.html' } });
  try {
    // The inspector docks inside the window, so the page gets smaller.
    const size = () => host.eval('return innerWidth * innerHeight');
    const full = await size();
    const pressF3 = "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F3', cancelable: true }))";
    await host.eval(pressF3);
    await host.waitUntil(`return innerWidth * innerHeight < ${full}`, { timeoutMs: 8000, what: 'the inspector to open' });
    await host.eval(pressF3);
    await host.waitUntil(`return innerWidth * innerHeight === ${full}`, { timeoutMs: 8000, what: 'the inspector to close' });
  } finally {
    await host.stop();
  }
});
