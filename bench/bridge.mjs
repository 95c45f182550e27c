// Bridge round trip: app_version called one after another and 500 at once,
// and the cost of diagnostic mode on a page's frame time (a three.js scene
// animating in the real host, measured with diagnostic mode off and on in
// the same run).
//   node bench/bridge.mjs      (under xvfb-run)
import { setTimeout as sleep } from 'node:timers/promises';

import { startHost } from '../tests/e2e/lib/host.mjs';

const ROUND_TRIPS = `
  const done = arguments[0];
  (async () => {
    const invoke = window.__VERDANE_HOST__.invoke;
    for (let i = 0; i < 50; i += 1) await invoke('app_version', {});
    // The page clock is coarse (about 1 ms), so batches of 20 calls are
    // timed and their per-call means give the median.
    const sequential = [];
    for (let batch = 0; batch < 25; batch += 1) {
      const start = performance.now();
      for (let i = 0; i < 20; i += 1) await invoke('app_version', {});
      sequential.push((performance.now() - start) / 20);
    }
    const parallelStart = performance.now();
    await Promise.all(Array.from({ length: 500 }, () => invoke('app_version', {})));
    const parallelMs = performance.now() - parallelStart;
    sequential.sort((a, b) => a - b);
    done({ sequentialMedian: sequential[12], sequentialP99: sequential[24], parallelPerCall: parallelMs / 500 });
  })();
`;

// A three.js scene of 400 textured sprites animated for 6 s; reports the
// mean JS time per frame and the frame rate.
const FRAME_COST = `
  const done = arguments[0];
  const script = document.createElement('script');
  script.src = 'vendor/three.min.js';
  script.onload = () => {
    const renderer = new THREE.WebGLRenderer();
    renderer.setSize(800, 600);
    document.body.appendChild(renderer.domElement);
    const scene = new THREE.Scene();
    const camera = new THREE.OrthographicCamera(-20, 20, 15, -15, 0.1, 100);
    camera.position.z = 10;
    const texture = new THREE.TextureLoader().load('item/blocpierre.png');
    const sprites = [];
    for (let i = 0; i < 400; i += 1) {
      const sprite = new THREE.Mesh(new THREE.PlaneGeometry(1, 1), new THREE.MeshBasicMaterial({ map: texture }));
      sprite.position.set((i % 40) - 20, Math.floor(i / 40) - 5, 0);
      scene.add(sprite);
      sprites.push(sprite);
    }
    let frames = 0, jsMs = 0;
    const start = performance.now();
    function frame(now) {
      const t0 = performance.now();
      for (const s of sprites) s.rotation.z = now / 1000;
      renderer.render(scene, camera);
      jsMs += performance.now() - t0;
      frames += 1;
      if (performance.now() - start < 6000) requestAnimationFrame(frame);
      else done({ fps: frames * 1000 / (performance.now() - start), jsPerFrame: jsMs / frames });
    }
    requestAnimationFrame(frame);
  };
  document.head.appendChild(script);
`;

async function measure(env) {
  const host = await startHost({ env: { VERDANE_START_PAGE: 'public/selector.html', ...env } });
  try {
    await host.session.setTimeouts({ script: 60000 });
    const trips = await host.evalAsync(ROUND_TRIPS);
    // Past the one-off capture and image checks of diagnostic mode (8-10 s),
    // so both runs measure the steady state.
    await sleep(11000);
    const frames = await host.evalAsync(FRAME_COST);
    return { ...trips, ...frames };
  } finally {
    await host.stop();
  }
}

const off = await measure({});
const on = await measure({ VERDANE_DEBUG: '' });
console.log(`app_version round trip: sequential median ${off.sequentialMedian.toFixed(3)} ms (slowest batch ${off.sequentialP99.toFixed(3)} ms), `
  + `500 in parallel ${off.parallelPerCall.toFixed(3)} ms per call`);
console.log(`frame (400 sprites): diagnostic mode off ${off.jsPerFrame.toFixed(2)} ms JS/frame at ${off.fps.toFixed(1)} fps; `
  + `on ${on.jsPerFrame.toFixed(2)} ms at ${on.fps.toFixed(1)} fps; ratio on/off ${(on.jsPerFrame / off.jsPerFrame).toFixed(2)}x`);
