// Diagnostic mode: report lines on standard error and steering of a run,
// read from the real executable's standard error.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { makeProfile, runHost } from './lib/host.mjs';

function pageLines(lines, level) {
  const prefix = `[page:${level}] `;
  return lines.filter((line) => line.startsWith(prefix)).map((line) => line.slice(prefix.length));
}

function waitForAll(predicates) {
  return async (log) => {
    for (const predicate of predicates) await log.waitFor(predicate, 30000);
  };
}

// Runs in the login page 6 s after load: a small canvas "renderer" that the
// profile, the pixel ratio and the capture find, a missing image, errors.
const STEERING_SCRIPT = `
  __verdaneLog('storage=' + JSON.stringify({
    username: localStorage.getItem('username'),
    token: localStorage.getItem('token'),
    characterGender: localStorage.getItem('characterGender'),
    n: localStorage.getItem('n'),
  }));
  __verdaneLog('backendUrl=' + window.VERDANE_CONFIG.backendUrl);
  __verdaneLog('hidden=' + getComputedStyle(document.getElementById('login-container')).display);
  const canvas = document.createElement('canvas');
  canvas.width = 64; canvas.height = 48;
  const ctx = canvas.getContext('2d');
  window.renderer = {
    domElement: canvas,
    info: { render: { calls: 1 }, memory: { textures: 0 } },
    setPixelRatio(ratio) { __verdaneLog('pixelRatio=' + ratio); },
    render() { ctx.fillStyle = '#3a7'; ctx.fillRect(0, 0, 64, 48); },
  };
  requestAnimationFrame(function drawLoop() { window.renderer.render(); requestAnimationFrame(drawLoop); });
  const probe = document.createElement('img');
  probe.id = 'probe';
  probe.src = 'HUD/nothing-here.png';
  document.body.appendChild(probe);
  console.error('boom', { a: 1 });
  Promise.reject(new Error('nope'));
`;

test('reports, steering and capture on a page with a renderer', { timeout: 60000 }, async () => {
  const result = await runHost({
    env: {
      VERDANE_DEBUG: '',
      VERDANE_START_PAGE: 'public/login.html',
      VERDANE_BACKEND_HOST: '127.0.0.2',
      VERDANE_DEBUG_SESSION: 'alice:tok:123',
      VERDANE_DEBUG_STORAGE: '{"characterGender":"male","n":5,"username":"overridden"}',
      VERDANE_DEBUG_PIXEL_RATIO: '1.5',
      VERDANE_DEBUG_HIDE_UI: '',
      VERDANE_DEBUG_EVAL: STEERING_SCRIPT,
    },
    timeoutMs: 45000,
    until: waitForAll([
      (l) => l.startsWith('[page:capture] /'),
      (l) => l.startsWith('[page:dom] login.html | urls='),
      (l) => l.startsWith('[page:profil] '),
      (l) => l.startsWith('[page:scene] '),
    ]),
  });
  const lines = result.lines;
  const text = lines.join('\n');
  const evals = pageLines(lines, 'eval');
  assert.ok(evals.includes('login.html | storage={"username":"alice","token":"tok:123","characterGender":"male","n":"5"}'), text);
  assert.ok(evals.includes('login.html | backendUrl=http://127.0.0.2:6660'), text);
  assert.ok(evals.includes('login.html | hidden=none'), text);
  assert.ok(evals.includes('login.html | pixelRatio=1.5'), text);

  assert.ok(pageLines(lines, 'error').includes('login.html | boom {"a":1}'), text);
  assert.ok(pageLines(lines, 'error').some((l) => l.startsWith('login.html | promesse rejetée : Error: nope')), text);
  assert.ok(pageLines(lines, 'ressource').includes('login.html | échec du chargement : verdane://localhost/public/HUD/nothing-here.png'), text);
  assert.ok(pageLines(lines, 'dom').includes('login.html | ECHEC HUD/nothing-here.png <- #probe [img complete=true w=0]'), text);
  assert.match(pageLines(lines, 'dom').find((l) => l.includes('urls=')), /urls=\d+ echecs=[1-9]\d*$/);
  assert.ok(pageLines(lines, 'fps').some((l) => /^login\.html \| \d+\.\d FPS \(1600x900 @1x\)$/.test(l)), text);
  assert.match(pageLines(lines, 'gpu')[0], /^login\.html \| WebGL[12] \| .+ \| MAX_TEXTURE_SIZE=\d+$/);
  assert.match(pageLines(lines, 'profil')[0],
    /^login\.html \| JS\/rAF \d+\.\d ms \(\d+ appels\) \| render \d+\.\d ms \(\d+ rendus\) \| draw calls 1 \| objets scène \? \| textures 0 \| rAF par fonction .*drawLoop=\d+/);
  assert.ok(pageLines(lines, 'scene').includes('login.html | pas de scène'), text);

  const capturePath = lines.find((l) => l.startsWith('[page:capture] ')).slice('[page:capture] '.length);
  assert.match(capturePath, /verdane-capture-\w{6}\.png$/);
});

test('a page without a renderer, a click and its report, options that do not apply', { timeout: 60000 }, async () => {
  const result = await runHost({
    env: {
      VERDANE_DEBUG: '',
      VERDANE_START_PAGE: 'public/login.html',
      VERDANE_DEBUG_SESSION: 'no-colon-here',
      VERDANE_DEBUG_STORAGE: '["username", "bob"]',
      VERDANE_DEBUG_PIXEL_RATIO: 'abc',
      VERDANE_DEBUG_CLICK: '#show-register',
      VERDANE_DEBUG_REPORT: '#register-container h2',
      VERDANE_DEBUG_EVAL: "__verdaneLog(JSON.stringify(window.__VERDANE_DEBUG__)); __verdaneLog('user=' + localStorage.getItem('username'))",
    },
    timeoutMs: 45000,
    until: waitForAll([(l) => l.startsWith('[page:capture] '), (l) => l.startsWith('[page:rapport] ')]),
  });
  const lines = result.lines;
  const text = lines.join('\n');
  assert.deepEqual(pageLines(lines, 'capture'), ['login.html | pas de window.renderer sur cette page']);
  assert.deepEqual(pageLines(lines, 'profil'), []);
  assert.deepEqual(pageLines(lines, 'clic'), ['login.html | #show-register cliqué']);
  assert.deepEqual(pageLines(lines, 'rapport'), ['login.html | #register-container h2 = "REGISTER" (visible)']);
  const evals = pageLines(lines, 'eval');
  const optionsLine = evals.find((l) => l.startsWith('login.html | {'));
  assert.ok(optionsLine, text);
  const options = JSON.parse(optionsLine.slice('login.html | '.length));
  delete options.hostGpu;  // the host's own GPU name, when it has GL
  assert.deepEqual(options, {
    click: '#show-register',
    report: '#register-container h2',
    eval: "__verdaneLog(JSON.stringify(window.__VERDANE_DEBUG__)); __verdaneLog('user=' + localStorage.getItem('username'))",
  });
  assert.ok(evals.includes('login.html | user=null'), text);
});

test('the capture file is a PNG of the rendered canvas', { timeout: 150000 }, async () => {
  const profile = makeProfile();
  try {
    // The capture comes 8 s after the start, the script that makes the
    // renderer 6 s after the load: on a loaded machine the load can come too
    // late, and the capture then finds no renderer. Such a run is tried again.
    let line;
    let result;
    for (let run = 1; run <= 3 && !line; run += 1) {
      result = await runHost({
        profile,
        keepProfile: true,
        env: { VERDANE_DEBUG: '', VERDANE_START_PAGE: 'public/login.html', VERDANE_DEBUG_EVAL: STEERING_SCRIPT },
        timeoutMs: 45000,
        until: (log) => log.waitFor((l) => l.startsWith('[page:capture] '), 30000),
      });
      line = result.lines.find((l) => l.startsWith('[page:capture] /'));
      if (!line) assert.ok(result.lines.includes('[page:capture] login.html | pas de window.renderer sur cette page'), result.lines.join('\n'));
    }
    assert.ok(line, result.lines.join('\n'));
    const capturePath = line.slice('[page:capture] '.length);
    assert.ok(capturePath.startsWith(profile.env.TMPDIR), 'written in the temporary directory');
    const png = readFileSync(capturePath);
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.toString('ascii', 12, 16), 'IHDR');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [64, 48]);
  } finally {
    profile.remove();
  }
});
