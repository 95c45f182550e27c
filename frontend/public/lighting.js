'use strict';
// lighting.js: the shared world clock turned into light. Soft ground
// shadows that turn with the sun, a darker and bluer night with warm light
// around the players and flickering halos around torches, a vignette, and
// the clock in the HUD's top bar. It wraps the renderer's frame call, so
// the frame loop needs no change.
(function lightingFeature() {
  if (typeof THREE === 'undefined' || !window.renderer || !window.scene || !window.camera) return;
  const mainRenderer = window.renderer;
  const mainScene = window.scene;
  const mainCamera = window.camera;

  const DEFAULT_DAY_MS = 20 * 60 * 1000;
  const MIN_DAY_LENGTH_MS = 60 * 1000;
  const SYNC_PERIOD_MS = 60 * 1000;
  const STORAGE_KEY = 'verdaneLighting';
  const DISPLAY_REFRESH_MS = 500;
  const NIGHT = [0.16, 0.2, 0.38];
  const DUSK = [1.0, 0.68, 0.5];
  const DAY = [1, 1, 1];
  const FULL_DAY = 0.995;

  const SHADOW_Z = -0.5;
  const DECOR_SHADOWS = 4096;
  const MOVING_SHADOWS = 512;
  const DECOR_SHADOW_MARGIN = 12;
  const MOVING_SHADOW_MARGIN = 6;
  const DECOR_SHADOW_MOVE = 2;
  const DECOR_SHADOW_MAX_AGE_MS = 1000;
  const DECOR_SHADOW_SUN_STEP = 0.02;
  const TREE_SCALE = 10;
  const SHADOW_LOOKS = {
    tree: { w: 0.55, f: 0.42 },
    decor: { w: 0.6, f: 0.38 },
    player: { w: 0.7, f: 0.47 },
    zidovovov: { w: 0.75, f: 0.42 },
    quackleas: { w: 0.7, f: 0.42 },
  };

  const LIGHT_MARGIN = 16;
  const MAX_LIGHTS = 96;
  const TORCH_SCAN_MS = 1000;
  const WARM = [1, 0.92, 0.8];
  const TORCH = [1, 0.58, 0.22];
  const OWN_LIGHT = { radius: 10, intensity: 0.65, drop: 0.5 };
  const OTHER_LIGHT = { radius: 7, intensity: 0.45 };
  const TORCH_LIGHT = { radius: 9, intensity: 1.6 };

  const VIGNETTE_BASE = 0.28;
  const VIGNETTE_NIGHT = 0.27;

  // Clock -----------------------------------------------------------------------------

  const clock = { dayLength: DEFAULT_DAY_MS, delta: 0, offset: 0, synced: false, forcedHour: null };
  const switches = { lighting: readStoredLighting(), shadows: true, vignette: true };
  let displayRefreshedAt = -Infinity;

  function readStoredLighting() {
    try {
      return localStorage.getItem(STORAGE_KEY) !== 'off';
    } catch (error) {
      return true;
    }
  }

  function storeLighting(on) {
    try {
      localStorage.setItem(STORAGE_KEY, on ? 'on' : 'off');
    } catch (error) {
      console.warn('[lighting] réglage non enregistré :', error);
    }
  }

  function isFiniteNumber(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  function applyWorldTime(data, roundTrip) {
    if (data === null || typeof data !== 'object' || !isFiniteNumber(data.serverNow)) {
      ignoreMessage('world_time', data, 'serverNow manquant');
      return;
    }
    clock.delta = data.serverNow + (roundTrip > 0 ? roundTrip / 2 : 0) - Date.now();
    if (isFiniteNumber(data.offsetMs)) clock.offset = data.offsetMs;
    // A shorter day would only flicker between day and night.
    if (isFiniteNumber(data.dayLengthMs) && data.dayLengthMs >= MIN_DAY_LENGTH_MS) clock.dayLength = data.dayLengthMs;
    clock.synced = true;
    displayRefreshedAt = -Infinity;
  }

  function askWorldTime() {
    if (!socket.connected) return;
    const sentAt = performance.now();
    socket.emit('get_world_time', function onWorldTime(data) {
      applyWorldTime(data, performance.now() - sentAt);
    });
  }

  function worldHour() {
    if (clock.forcedHour !== null) return clock.forcedHour;
    const length = clock.dayLength;
    const t = Date.now() + clock.delta + clock.offset;
    return ((((t % length) + length) % length) / length) * 24;
  }

  function smooth(x) {
    const c = Math.min(1, Math.max(0, x));
    return c * c * (3 - 2 * c);
  }

  function daylight(h) {
    if (h >= 8 && h < 18) return 1;
    if (h >= 21 || h < 5) return 0;
    if (h < 8) return smooth((h - 5) / 3);
    return 1 - smooth((h - 18) / 3);
  }

  const ambient = new THREE.Color();
  function ambientColour(h, d) {
    const twilight = 1 - Math.abs(2 * d - 1);
    const toDusk = twilight * (h < 12 ? 0.35 : 0.5);
    const r = NIGHT[0] + (DAY[0] - NIGHT[0]) * d;
    const g = NIGHT[1] + (DAY[1] - NIGHT[1]) * d;
    const b = NIGHT[2] + (DAY[2] - NIGHT[2]) * d;
    ambient.setRGB(r + (DUSK[0] - r) * toDusk, g + (DUSK[1] - g) * toDusk, b + (DUSK[2] - b) * toDusk);
    return ambient;
  }

  // Shadows ---------------------------------------------------------------------------

  function radialTexture(size, stops) {
    const canvasElement = document.createElement('canvas');
    canvasElement.width = size;
    canvasElement.height = size;
    const context = canvasElement.getContext('2d');
    const gradient = context.createRadialGradient(size / 2, size / 2, 0, size / 2, size / 2, size / 2);
    for (const [at, colour] of stops) gradient.addColorStop(at, colour);
    context.fillStyle = gradient;
    context.fillRect(0, 0, size, size);
    return new THREE.CanvasTexture(canvasElement);
  }

  function createShadowLayer(capacity) {
    const material = new THREE.MeshBasicMaterial({ map: shadowTexture, transparent: true, depthWrite: false, opacity: 0.44 });
    const mesh = new THREE.InstancedMesh(new THREE.PlaneGeometry(1, 1), material, capacity);
    mesh.count = 0;
    mesh.renderOrder = -1;
    mesh.frustumCulled = false;
    mesh.matrixAutoUpdate = false;
    mesh.raycast = function notPicked() {};
    mesh.userData.lightingShadows = true;
    mainScene.add(mesh);
    return mesh;
  }

  const shadowTexture = radialTexture(64, [[0, 'rgba(0,0,0,0.85)'], [0.55, 'rgba(0,0,0,0.45)'], [1, 'rgba(0,0,0,0)']]);
  const decorShadows = createShadowLayer(DECOR_SHADOWS);
  const movingShadows = createShadowLayer(MOVING_SHADOWS);
  const shadowMatrix = new THREE.Matrix4();
  const decorShadowState = { x: Infinity, y: Infinity, count: -1, at: -Infinity, offset: Infinity, dirty: true };
  const sun = { offset: 0, stretch: 1 };

  // The view's half extents plus a margin, around the camera.
  function inView(object, margin) {
    const halfWidth = (mainCamera.right - mainCamera.left) / 2 / mainCamera.zoom + margin;
    const halfHeight = (mainCamera.top - mainCamera.bottom) / 2 / mainCamera.zoom + margin;
    return Math.abs(object.position.x - mainCamera.position.x) <= halfWidth
      && Math.abs(object.position.y - mainCamera.position.y) <= halfHeight;
  }

  function putShadow(mesh, index, object, look) {
    const sx = Math.abs(object.scale.x);
    const sy = Math.abs(object.scale.y);
    shadowMatrix.makeScale(sx * look.w * sun.stretch, sx * look.w * 0.32, 1);
    shadowMatrix.setPosition(
      object.position.x + sun.offset * sx * 0.25,
      object.position.y - sy * look.f - sx * 0.03,
      SHADOW_Z,
    );
    mesh.setMatrixAt(index, shadowMatrix);
  }

  function updateDecorShadows(now) {
    const state = decorShadowState;
    const list = typeof decorSprites !== 'undefined' ? decorSprites : [];
    const stale = state.dirty
      || Math.abs(mainCamera.position.x - state.x) > DECOR_SHADOW_MOVE
      || Math.abs(mainCamera.position.y - state.y) > DECOR_SHADOW_MOVE
      || list.length !== state.count
      || now - state.at >= DECOR_SHADOW_MAX_AGE_MS
      || Math.abs(sun.offset - state.offset) >= DECOR_SHADOW_SUN_STEP;
    if (!stale) return;
    state.x = mainCamera.position.x;
    state.y = mainCamera.position.y;
    state.count = list.length;
    state.at = now;
    state.offset = sun.offset;
    state.dirty = false;
    let n = 0;
    for (let i = 0; i < list.length && n < DECOR_SHADOWS; i += 1) {
      const sprite = list[i];
      if (sprite.parent === null || !inView(sprite, DECOR_SHADOW_MARGIN)) continue;
      const opacity = sprite.material ? sprite.material.opacity : 1;
      // A tree fading out: no shadow from half-way, and a new look every
      // frame until it is done.
      if (opacity < 1) state.dirty = true;
      if (opacity < 0.5) continue;
      putShadow(decorShadows, n, sprite, Math.abs(sprite.scale.x) >= TREE_SCALE ? SHADOW_LOOKS.tree : SHADOW_LOOKS.decor);
      n += 1;
    }
    decorShadows.count = n;
    decorShadows.instanceMatrix.needsUpdate = true;
  }

  function forEachObject(source, fn) {
    if (!source) return;
    if (typeof source.forEach === 'function') source.forEach((object) => fn(object));
    else Object.keys(source).forEach((key) => fn(source[key]));
  }

  function updateMovingShadows() {
    let n = 0;
    const add = (object, look) => {
      if (n >= MOVING_SHADOWS || !object || !object.position || object.parent === null || !object.visible) return;
      if (!inView(object, MOVING_SHADOW_MARGIN)) return;
      putShadow(movingShadows, n, object, look);
      n += 1;
    };
    if (typeof player !== 'undefined' && player && player.sprite) add(player.sprite, SHADOW_LOOKS.player);
    forEachObject(otherClients, (record) => add(record && record.mesh, SHADOW_LOOKS.player));
    if (typeof zidovovov !== 'undefined') forEachObject(zidovovov, (sprite) => add(sprite, SHADOW_LOOKS.zidovovov));
    if (typeof quackleas !== 'undefined') forEachObject(quackleas, (sprite) => add(sprite, SHADOW_LOOKS.quackleas));
    movingShadows.count = n;
    movingShadows.instanceMatrix.needsUpdate = true;
  }

  function updateShadows(h, d, now) {
    const shown = switches.shadows;
    decorShadows.visible = shown;
    movingShadows.visible = shown;
    if (!shown) return;
    const a = switches.lighting ? Math.min(1, Math.max(-1, (h - 13) / 6)) : 0;
    sun.offset = 1.2 * a;
    sun.stretch = 1 + 0.35 * Math.abs(a);
    const opacity = switches.lighting ? 0.14 + 0.3 * d : 0.44;
    decorShadows.material.opacity = opacity;
    movingShadows.material.opacity = opacity;
    updateDecorShadows(now);
    updateMovingShadows();
  }

  // Light map -------------------------------------------------------------------------

  // A light's glow: white, 55 % at 35 % of the radius, nothing at the edge.
  const GLOW_STOPS = { middle: 0.35, middleAlpha: 0.55 };
  const lightScene = new THREE.Scene();
  // The lights of a frame, drawn as one instanced mesh (one draw call for
  // all of them) that grows when a frame needs more. The glow is the
  // radial gradient of GLOW_STOPS worked out per pixel rather than read
  // from a texture, on a disc rather than a square: on a software renderer
  // the lights' pixels are most of their cost.
  const lightMaterial = new THREE.RawShaderMaterial({
    vertexShader: [
      'precision mediump float;',
      'uniform mat4 modelViewMatrix;',
      'uniform mat4 projectionMatrix;',
      'attribute vec3 position;',
      'attribute mat4 instanceMatrix;',
      'attribute vec3 instanceColor;',
      'varying vec2 vOffset;',
      'varying vec3 vColour;',
      'void main() {',
      '  vOffset = position.xy * 2.0;',
      '  vColour = instanceColor;',
      '  gl_Position = projectionMatrix * modelViewMatrix * instanceMatrix * vec4(position, 1.0);',
      '}',
    ].join('\n'),
    fragmentShader: [
      'precision mediump float;',
      'varying vec2 vOffset;',
      'varying vec3 vColour;',
      'void main() {',
      '  float d = length(vOffset);',
      '  if (d >= 1.0) discard;',
      '  float glow = d < ' + GLOW_STOPS.middle.toFixed(2) + ' ? 1.0 - d / ' + GLOW_STOPS.middle.toFixed(2)
        + ' * ' + (1 - GLOW_STOPS.middleAlpha).toFixed(2)
        + ' : ' + GLOW_STOPS.middleAlpha.toFixed(2) + ' * (1.0 - d) / ' + (1 - GLOW_STOPS.middle).toFixed(2) + ';',
      '  gl_FragColor = vec4(vColour * glow, 1.0);',
      '}',
    ].join('\n'),
    blending: THREE.AdditiveBlending,
    transparent: true,
    depthTest: false,
    depthWrite: false,
  });
  // A 16-sided disc of diameter 1: the glow is round, its corners are not
  // worth rasterising.
  const lightPlane = new THREE.CircleGeometry(0.5, 16);
  const lightMatrix = new THREE.Matrix4();
  const lightColour = new THREE.Color();
  const placedLights = []; // reused records { x, y, radius, r, g, b }
  let lights = null;
  const torches = [];
  let torchesScannedAt = -Infinity;
  const bufferSize = new THREE.Vector2();
  let lightTarget = null;
  const overlayCamera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
  const overlayScene = new THREE.Scene();
  // result = frame colour x light map. The smallest shader that does it:
  // on a software renderer this full-screen pass is most of the cost.
  const overlayMaterial = new THREE.RawShaderMaterial({
    uniforms: { map: { value: null } },
    vertexShader: [
      'precision mediump float;',
      'attribute vec3 position;',
      'attribute vec2 uv;',
      'varying vec2 vUv;',
      'void main() { vUv = uv; gl_Position = vec4(position.xy, 0.0, 1.0); }',
    ].join('\n'),
    fragmentShader: [
      'precision lowp float;',
      'uniform sampler2D map;',
      'varying vec2 vUv;',
      'void main() { gl_FragColor = texture2D(map, vUv); }',
    ].join('\n'),
    transparent: true,
    depthTest: false,
    depthWrite: false,
    blending: THREE.CustomBlending,
    blendEquation: THREE.AddEquation,
    blendSrc: THREE.ZeroFactor,
    blendDst: THREE.SrcColorFactor,
  });
  const overlay = new THREE.Mesh(new THREE.PlaneGeometry(2, 2), overlayMaterial);
  overlay.frustumCulled = false;
  overlayScene.add(overlay);
  const savedClear = new THREE.Color();

  function ensureLights(needed) {
    if (lights && needed <= lights.userData.capacity) return;
    let capacity = lights ? lights.userData.capacity : 32;
    while (capacity < needed) capacity *= 2;
    if (lights) {
      lightScene.remove(lights);
      lights.dispose();
    }
    lights = new THREE.InstancedMesh(lightPlane, lightMaterial, capacity);
    lights.instanceColor = new THREE.InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
    lights.frustumCulled = false;
    lights.count = 0;
    lights.userData.capacity = capacity;
    lightScene.add(lights);
  }

  function scanTorches(now) {
    if (now - torchesScannedAt < TORCH_SCAN_MS) return;
    torchesScannedAt = now;
    torches.length = 0;
    for (const object of mainScene.children) {
      if (object.userData && object.userData.type === 'torch') torches.push(object);
    }
  }

  function placeLights(night, now) {
    let n = 0;
    const place = (x, y, radius, colour, intensity) => {
      let light = placedLights[n];
      if (!light) {
        light = { x: 0, y: 0, radius: 0, r: 0, g: 0, b: 0 };
        placedLights.push(light);
      }
      light.x = x;
      light.y = y;
      light.radius = radius;
      light.r = colour[0] * intensity;
      light.g = colour[1] * intensity;
      light.b = colour[2] * intensity;
      n += 1;
    };
    const near = (object) => object && object.position && inView(object, LIGHT_MARGIN);
    if (typeof player !== 'undefined' && player && player.sprite && near(player.sprite)) {
      place(player.sprite.position.x, player.sprite.position.y - OWN_LIGHT.drop, OWN_LIGHT.radius, WARM, OWN_LIGHT.intensity * night);
    }
    forEachObject(otherClients, (record) => {
      const mesh = record && record.mesh;
      if (near(mesh) && mesh.parent !== null) {
        place(mesh.position.x, mesh.position.y, OTHER_LIGHT.radius, WARM, OTHER_LIGHT.intensity * night);
      }
    });
    scanTorches(now);
    for (let i = 0; i < torches.length && n < MAX_LIGHTS; i += 1) {
      const torch = torches[i];
      if (torch.parent === null || !near(torch)) continue;
      const x = torch.position.x;
      const y = torch.position.y;
      const flicker = 0.9 + 0.1 * Math.sin(now / 90 + 3.1 * x) * Math.sin(now / 37 + y);
      place(x, y, TORCH_LIGHT.radius * flicker, TORCH, TORCH_LIGHT.intensity * night * flicker);
    }
    ensureLights(Math.max(1, n));
    for (let i = 0; i < n; i += 1) {
      const light = placedLights[i];
      lightMatrix.makeScale(2 * light.radius, 2 * light.radius, 1);
      lightMatrix.setPosition(light.x, light.y, 0);
      lights.setMatrixAt(i, lightMatrix);
      lights.setColorAt(i, lightColour.setRGB(light.r, light.g, light.b));
    }
    lights.count = n;
    lights.instanceMatrix.needsUpdate = true;
    lights.instanceColor.needsUpdate = true;
    return n;
  }

  function ensureLightTarget() {
    mainRenderer.getDrawingBufferSize(bufferSize);
    const width = Math.max(1, Math.floor(bufferSize.x / 2));
    const height = Math.max(1, Math.floor(bufferSize.y / 2));
    if (!lightTarget) {
      // Soft glows need no filtering: each light-map texel covers 2 x 2
      // pixels, and nearest sampling halves the cost of the pass.
      lightTarget = new THREE.WebGLRenderTarget(width, height, {
        depthBuffer: false, stencilBuffer: false, minFilter: THREE.NearestFilter, magFilter: THREE.NearestFilter,
      });
      overlayMaterial.uniforms.map.value = lightTarget.texture;
    } else if (lightTarget.width !== width || lightTarget.height !== height) {
      lightTarget.setSize(width, height);
    }
    return lightTarget;
  }

  // Draws the light map and lays it over the frame; the renderer's clear
  // settings are as before afterwards.
  function drawLightMap(render, h, d, now) {
    const night = 1 - d;
    placeLights(night, now);
    const target = ensureLightTarget();
    mainRenderer.getClearColor(savedClear);
    const savedAlpha = mainRenderer.getClearAlpha();
    const savedAutoClear = mainRenderer.autoClear;
    const savedTarget = mainRenderer.getRenderTarget();
    try {
      mainRenderer.setRenderTarget(target);
      mainRenderer.setClearColor(ambientColour(h, d), 1);
      mainRenderer.clear(true, false, false);
      mainRenderer.autoClear = false;
      render(lightScene, mainCamera);
      mainRenderer.setRenderTarget(savedTarget);
      render(overlayScene, overlayCamera);
    } finally {
      mainRenderer.setRenderTarget(savedTarget);
      mainRenderer.setClearColor(savedClear, savedAlpha);
      mainRenderer.autoClear = savedAutoClear;
    }
  }

  // Vignette and clock -----------------------------------------------------------------

  const vignette = document.createElement('div');
  vignette.id = 'light-vignette';
  vignette.style.cssText = 'position:fixed;inset:0;pointer-events:none;z-index:1;transition:background 2s linear;';
  document.body.appendChild(vignette);
  let vignetteBackground = null;

  function refreshVignette(d) {
    let strength = 0;
    if (switches.vignette) strength = switches.lighting ? VIGNETTE_BASE + VIGNETTE_NIGHT * (1 - d) : VIGNETTE_BASE;
    const background = strength === 0 ? 'none'
      : 'radial-gradient(ellipse at center, rgba(0, 0, 0, 0) 55%, rgba(0, 0, '
        + Math.round(20 * (1 - d)) + ', ' + strength.toFixed(2) + ') 100%)';
    if (background === vignetteBackground) return;
    vignetteBackground = background;
    vignette.style.background = background;
  }

  const clockElement = document.createElement('div');
  clockElement.id = 'hud-clock';
  clockElement.style.cursor = 'pointer';
  clockElement.addEventListener('click', function toggleLightingFromClock(event) {
    event.stopPropagation();
    setEnabled(!switches.lighting);
    toast(switches.lighting ? '💡 Effets de lumière activés' : '💡 Effets de lumière désactivés');
  });
  clockElement.addEventListener('mousedown', (event) => event.stopPropagation());

  // In the HUD's top bar when there is one; otherwise the clock floats at
  // the top of the screen, clear of the page buttons, until the bar appears.
  function placeClock() {
    const topbar = document.getElementById('hud-topbar');
    if (topbar) {
      if (clockElement.parentNode !== topbar) {
        clockElement.classList.remove('floating');
        clockElement.style.cssText = 'cursor:pointer;';
        topbar.appendChild(clockElement);
      }
      return;
    }
    if (clockElement.parentNode !== document.body) {
      clockElement.classList.add('floating');
      clockElement.style.cssText = 'cursor:pointer;position:fixed;top:8px;left:50%;transform:translateX(-50%);z-index:60;padding:2px 8px;'
        + 'border-radius:8px;background:rgba(0,0,0,0.55);color:#fff;font:bold 14px sans-serif;';
      document.body.appendChild(clockElement);
    }
  }

  function clockIcon(h, d) {
    if (d >= 0.99) return '☀️';
    if (d <= 0.01) return '🌙';
    return h < 12 ? '🌅' : '🌇';
  }

  function twoDigits(n) {
    return String(n).padStart(2, '0');
  }

  function clockText(h, d) {
    const hh = Math.floor(h);
    const mm = Math.floor(((h - hh) * 60) / 10) * 10;
    return clockIcon(h, d) + ' ' + twoDigits(hh) + ':' + twoDigits(mm);
  }

  function clockTooltip() {
    let text;
    if (clock.forcedHour !== null) text = "Aperçu local de l'heure";
    else if (clock.synced) text = 'Heure du monde (identique pour tous les joueurs)';
    else text = 'Heure du monde (synchronisation…)';
    return text + (switches.lighting ? ' · clic : désactiver les effets de lumière' : ' · effets désactivés, clic : réactiver');
  }

  function refreshDisplays(h, d, now) {
    if (now - displayRefreshedAt < DISPLAY_REFRESH_MS) return;
    displayRefreshedAt = now;
    placeClock();
    const text = clockText(h, d);
    if (clockElement.textContent !== text) clockElement.textContent = text;
    const tooltip = clockTooltip();
    if (clockElement.title !== tooltip) clockElement.title = tooltip;
    refreshVignette(d);
  }

  function toast(text) {
    if (typeof window.showGameToast === 'function') window.showGameToast(text);
    else console.log(text);
  }

  // Frame hook ------------------------------------------------------------------------

  const previousRender = mainRenderer.render;
  const render = (sceneArg, cameraArg) => previousRender.call(mainRenderer, sceneArg, cameraArg);
  let inHook = false;

  mainRenderer.render = function renderWithLighting(sceneArg, cameraArg) {
    if (sceneArg !== mainScene || inHook) return render(sceneArg, cameraArg);
    inHook = true;
    try {
      const now = performance.now();
      const h = worldHour();
      const d = daylight(h);
      try {
        refreshDisplays(h, d, now);
        updateShadows(h, d, now);
      } catch (error) {
        console.warn('[lighting] ombres ou affichage en échec :', error);
      }
      render(sceneArg, cameraArg);
      if (switches.lighting && d < FULL_DAY) drawLightMap(render, h, d, now);
    } finally {
      inHook = false;
    }
    return undefined;
  };

  // Switches --------------------------------------------------------------------------

  function setEnabled(on) {
    switches.lighting = Boolean(on);
    storeLighting(switches.lighting);
    displayRefreshedAt = -Infinity;
    decorShadowState.dirty = true;
  }

  function setShadows(on) {
    switches.shadows = Boolean(on);
    decorShadowState.dirty = true;
  }

  function setVignette(on) {
    switches.vignette = Boolean(on);
    displayRefreshedAt = -Infinity;
  }

  function setHour(hour) {
    if (hour === null || hour === undefined || !isFiniteNumber(Number(hour))) {
      clock.forcedHour = null;
    } else {
      clock.forcedHour = ((Number(hour) % 24) + 24) % 24;
    }
    displayRefreshedAt = -Infinity;
  }

  socket.on('world_time', function applyPushedWorldTime(data) { applyWorldTime(data, 0); });
  socket.on('connect', askWorldTime);
  setInterval(askWorldTime, SYNC_PERIOD_MS);
  askWorldTime();
  placeClock();

  window.verdaneLighting = {
    setHour: setHour,
    getHour: worldHour,
    setEnabled: setEnabled,
    isEnabled: () => switches.lighting,
    setShadows: setShadows,
    areShadowsEnabled: () => switches.shadows,
    setVignette: setVignette,
    isVignetteEnabled: () => switches.vignette,
  };
})();
