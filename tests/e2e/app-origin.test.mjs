// App windows stay on the app origin, the bridge belongs to app pages, and
// the host answers pages' permission requests and dialogs: on the real
// executable.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeProfile, runHost, startHost } from './lib/host.mjs';
import { installLinkRecorder } from './lib/link-recorder.mjs';

const INVOKE = `
  const [cmd, args, done] = arguments;
  window.__VERDANE_HOST__.invoke(cmd, args).then(
    (value) => done({ value }),
    (error) => done({ error: error.message }));
`;

describe('app windows stay home', () => {
  let host;
  let links;
  before(async () => {
    const profile = makeProfile();
    links = installLinkRecorder(profile);
    host = await startHost({ profile, args: ['--mock-capture-devices'] });
  });
  after(async () => { await host?.stop(); });

  // The splash page moves on after 1.6 s; a quiet page stays.
  async function openQuietPage() {
    await host.open('index.html');
    await host.eval('window.requestAnimationFrame = function () { return 0; }');
  }

  const invoke = (cmd, args) => host.evalAsync(INVOKE, cmd, args);

  test('remote addresses open in the system browser and the window stays', async () => {
    await openQuietPage();
    await host.eval("location.href = 'https://example.org/by-location'");
    await links.waitFor('https://example.org/by-location');
    await host.eval(`
      const a = document.createElement('a');
      a.href = 'http://example.org/by-link';
      document.body.appendChild(a);
      a.click();`);
    await links.waitFor('http://example.org/by-link');
    await sleep(300);
    assert.equal(await host.session.currentUrl(), 'verdane://localhost/index.html');
    assert.equal(await host.eval('return typeof window.__VERDANE_HOST__'), 'object', 'the page still runs');
  });

  test('data:, file: and unknown schemes are refused', async () => {
    await openQuietPage();
    const targets = ['data:text/html,<p>x</p>', 'other://host/page', 'verdane://elsewhere/x.html'];
    for (const target of targets) {
      await host.eval('location.href = arguments[0]', target);
      await host.waitForStderr((line) => line === `[host] navigation refusée : ${target}`, 5000, `the refusal of ${target}`);
    }
    // WebKit itself never lets an app page reach a file.
    await host.eval("location.href = 'file:///etc/hostname'");
    await sleep(300);
    assert.equal(await host.session.currentUrl(), 'verdane://localhost/index.html');
    assert.deepEqual(links.urls().filter((u) => !u.startsWith('http')), []);
  });

  test('subframes get no bridge, and frames of other origins are not loaded', async () => {
    await openQuietPage();
    const seen = await host.evalAsync(`
      const done = arguments[0];
      const report = {};
      // An app page in a frame: same origin, but not the top frame.
      const same = document.createElement('iframe');
      same.src = 'public/update.html';
      // An opaque origin running its own script; it reports through postMessage.
      const sandboxed = document.createElement('iframe');
      sandboxed.sandbox = 'allow-scripts';
      sandboxed.srcdoc = \`<script>
        let relay = 'no answer';
        try {
          window.dispatchEvent(new CustomEvent('verdane-host-call',
            { cancelable: true, detail: JSON.stringify({ id: 1, cmd: 'ipc_send', args: { channel: 'close-app' } }) }));
          parent.dispatchEvent(new CustomEvent('verdane-host-call',
            { cancelable: true, detail: JSON.stringify({ id: 2, cmd: 'ipc_send', args: { channel: 'close-app' } }) }));
        } catch (error) { relay = error.name; }
        parent.postMessage(JSON.stringify({ bridge: typeof window.__VERDANE_HOST__,
          handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.verdane),
          relay }), '*');
      <\\/script>\`;
      const remote = document.createElement('iframe');
      remote.src = 'http://127.0.0.1:9/remote.html';
      window.addEventListener('message', (e) => { report.sandboxed = JSON.parse(e.data); });
      document.body.append(same, sandboxed, remote);
      same.onload = () => { report.same = typeof same.contentWindow.__VERDANE_HOST__; };
      const started = Date.now();
      (function wait() {
        if ((report.same && report.sandboxed) || Date.now() - started > 8000) {
          done({ ...report, top: typeof window.__VERDANE_HOST__ });
        } else setTimeout(wait, 50);
      })();
    `);
    assert.deepEqual(seen, {
      same: 'undefined',
      sandboxed: { bridge: 'undefined', handler: 'undefined', relay: 'SecurityError' },
      top: 'object',
    });
    // The frame of another origin was stopped by the page's policy: it never
    // reached the window's navigation rules, let alone the browser.
    assert.equal(host.stderr.find((line) => line.includes('127.0.0.1:9')), undefined);
    assert.equal(await host.session.currentUrl(), 'verdane://localhost/index.html');
    // The top page's bridge still answers, and nothing closed the app.
    assert.deepEqual(await invoke('app_version', {}), { value: '1.0.98' });
  });

  test('pages may connect only to the app origin, the game server and the media server', async () => {
    await openQuietPage();
    const outcomes = await host.evalAsync(`
      const done = arguments[0];
      const attempt = (url) => fetch(url).then(() => 'loaded', (e) => e.name);
      Promise.all([attempt('public/config.js'), attempt('https://example.org/'), attempt('http://127.0.0.1:6660/x')])
        .then(done);
    `);
    // The game server (here not running) is allowed: the fetch fails on the
    // network, not on the policy.
    assert.equal(outcomes[0], 'loaded');
    assert.equal(outcomes[1], 'TypeError');
    const policy = await host.evalAsync(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
      fetch('https://example.org/blocked').catch(() => {});
      fetch('http://127.0.0.1:6660/allowed').catch(() => {});
      setTimeout(() => done(violations), 1000);
    `);
    assert.deepEqual(policy, ['https://example.org/blocked']);
  });

});

// Under automation WebKit grants capture by itself, so this runs the
// executable directly; the page reports through diagnostic mode and reloads
// itself between the steps (WebKit remembers a refusal until the page changes,
// and a grant for the origin until the process ends).
test('the microphone only once the player turned voice on; never the camera', { timeout: 90000 }, async () => {
  const script = `
    const step = Number(localStorage.getItem('step') || '0');
    const host = window.__VERDANE_HOST__;
    const capture = (constraints) => navigator.mediaDevices.getUserMedia(constraints).then(
      (stream) => { const kinds = stream.getTracks().map((t) => t.kind).join('+'); stream.getTracks().forEach((t) => t.stop()); return kinds; },
      (error) => error.name);
    const next = () => { localStorage.setItem('step', String(step + 1)); location.reload(); };
    (async () => {
      if (step === 0) {
        __verdaneLog('avant : ' + await capture({ audio: true }));
        await host.invoke('voice_permission', { enabled: true });
        next();
      } else if (step === 1) {
        __verdaneLog('micro : ' + await capture({ audio: true }));
        __verdaneLog('caméra : ' + await capture({ video: true }));
        __verdaneLog('notifications : ' + await Notification.requestPermission());
        __verdaneLog('fin');
      }
    })();`;
  const result = await runHost({
    args: ['--mock-capture-devices'],
    env: { VERDANE_DEBUG: '', VERDANE_START_PAGE: 'public/login.html', VERDANE_DEBUG_EVAL: script },
    timeoutMs: 80000,
    until: (log) => log.waitFor((line) => line === '[page:eval] login.html | fin', 75000),
  });
  const reports = result.lines.filter((l) => l.startsWith('[page:eval] ')).map((l) => l.slice('[page:eval] login.html | '.length));
  assert.deepEqual(reports, [
    'avant : NotAllowedError',
    'micro : audio',
    'caméra : NotAllowedError',
    'notifications : denied',
    'fin',
  ], result.lines.join('\n'));
});

// X11 properties of the display's windows, through xwininfo and xprop.
function topWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)"/gm)].map(([, id, name]) => ({ id, name }));
}

function property(id, name) {
  // Of an icon, only its size (its first 8 bytes).
  const length = name === '_NET_WM_ICON' ? ['-len', '8'] : [];
  return execFileSync('xprop', ['-id', id, ...length, name], { encoding: 'utf8' }).trim();
}

test('page dialogs carry the application name and are modal to their window; windows carry the app id and icon',
  { timeout: 60000 }, async () => {
    let found;
    const result = await runHost({
      env: { VERDANE_DEBUG: '', VERDANE_START_PAGE: 'public/login.html', VERDANE_DEBUG_EVAL: "alert('Bonjour')" },
      timeoutMs: 40000,
      until: async () => {
        const deadline = Date.now() + 35000;
        while (Date.now() < deadline) {
          const windows = topWindows().filter((w) => w.name === 'Verdane' || w.name.startsWith('JavaScript'));
          const dialog = windows.find((w) => /window id #/.test(property(w.id, 'WM_TRANSIENT_FOR')));
          const main = dialog && windows.find((w) => w !== dialog && /CARDINAL/.test(property(w.id, '_NET_WM_ICON')));
          if (dialog && main) {
            found = {
              names: windows.map((w) => w.name),
              dialogType: property(dialog.id, '_NET_WM_WINDOW_TYPE'),
              mainClass: property(main.id, 'WM_CLASS'),
              mainIcon: property(main.id, '_NET_WM_ICON').match(/Icon \(\d+ x \d+\)/)?.[0],
            };
            return;
          }
          await sleep(200);
        }
      },
    });
    assert.ok(found, result.lines.join('\n'));
    assert.ok(found.names.every((name) => name === 'Verdane'), found.names.join(', '));
    assert.match(found.dialogType, /_NET_WM_WINDOW_TYPE_DIALOG/);
    assert.equal(found.mainClass, 'WM_CLASS(STRING) = "com.tonapp.verdane", "com.tonapp.verdane"');
    assert.equal(found.mainIcon, 'Icon (504 x 504)', 'the logo as the window icon');
  });
