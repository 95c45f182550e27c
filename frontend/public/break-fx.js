'use strict';
// break-fx.js: what harvesting looks like. Each blow on a resource node
// shakes, squashes and darkens it and throws chips; a node, a placed block
// or a planted berry bush that goes bursts (a swelling ghost, chips, dust);
// blows on trees throw wood chips, a felled tree sheds wood and leaves.
// Chips take their colours from the object's own picture. Purely visual:
// it watches clicks and messages and never stops them.
(function breakFxFeature() {
  const PALETTES = {
    stone: ['#8d8d8d', '#6e6e6e', '#b5b5b5'],
    wood: ['#8d6e63', '#6d4c41', '#a1887f'],
    iron: ['#9e9e9e', '#b08d6a', '#757575'],
    mech: ['#7cb342', '#c0ca33', '#8d6e63'],
    tree: ['#6d4c41', '#8d6e63', '#4caf50', '#388e3c'],
    pinktree: ['#6d4c41', '#f48fb1', '#f06292', '#f8bbd0'],
    baie: ['#1e3a8a', '#3b5bdb', '#7cb342', '#558b2f'],
  };
  const BLOWS = { stone: 3, wood: 2, iron: 4, mech: 1 };
  const PICKAXE_STONE_BLOWS = 1;
  const REMOVAL_EVENTS = new Map([
    ['stone_removed', 'stone'], ['wood_removed', 'wood'], ['mech_removed', 'mech'], ['iron_removed', 'iron'],
  ]);
  const SERVER_ARM_MS = 500;
  const CLICK_ARM_MS = 1500;
  const BLOW_RESET_MS = 1000;
  // The spawn checks keep nodes within this many units of the player's grid
  // point and drop the others.
  const NODE_KEEP_DISTANCE = 25;
  const NODE_GRID = 5;
  const MAX_PARTICLES = 300;
  const MAX_STEP_S = 0.05;
  const GRAVITY = 38;
  const BOUNCE = -0.35;
  const DUST_COLOR = '#d7ccc8';
  const DUST_OPACITY = 0.55;
  const SAMPLE_SIZE = 24;
  const SAMPLE_ALPHA = 200;
  const SAMPLE_MIN_PIXELS = 8;
  const SAMPLED_COLORS = 12;
  const HIT = { amplitude: 0.18, ms: 220, chips: 5, power: 0.8, darken: 0.4 };
  const BREAK_DEFAULTS = { ghostMs: 260, chips: 16, power: 1.15, dust: DUST_COLOR, dustCount: 5 };
  const TREE_HIT = { chips: 6, power: 0.8, foot: 0.3, z: 0.05 };
  const TREE_FALL = { woodChips: 12, woodPower: 1.1, leafChips: 22, leafPower: 1.4, leafAt: 0.1, dust: 6 };
  const BERRY_FALL = { chips: 14, power: 0.8 };

  const chipGeometry = new THREE.PlaneGeometry(1, 1);
  const particles = [];
  const ghosts = [];
  const shakes = new Map(); // object -> shake state
  const damage = new WeakMap(); // mesh -> { count, timer }
  const arms = new Map(); // "kind|key" -> { until, byClick }
  const paletteCache = new Map();
  const picker = new THREE.Raycaster();
  const pointer = new THREE.Vector2();
  let dustTexture = null;
  let lastStep = 0;
  let running = false;

  function resourceMaps() {
    if (typeof stones === 'undefined') return [];
    return [['stone', stones], ['wood', woods], ['iron', irons], ['mech', mechs]];
  }

  function kindOfMesh(mesh) {
    const data = mesh.userData || {};
    if (data.isStone) return 'stone';
    if (data.isWood) return 'wood';
    if (data.isIron) return 'iron';
    if (data.isMech) return 'mech';
    return null;
  }

  function blowsNeeded(kind) {
    if (kind === 'stone' && equippedTool === 'pickaxe') return PICKAXE_STONE_BLOWS;
    return BLOWS[kind] || 1;
  }

  // Colours ---------------------------------------------------------------------------

  function paletteOf(mesh, kind) {
    const fallback = PALETTES[kind] || PALETTES.stone;
    const map = mesh && mesh.material && mesh.material.map;
    const image = map && map.image;
    if (!image || !image.complete || !(image.naturalWidth || image.width)) return fallback;
    const source = image.currentSrc || image.src;
    if (source && paletteCache.has(source)) return paletteCache.get(source);
    let palette = fallback;
    try {
      const sample = document.createElement('canvas');
      sample.width = SAMPLE_SIZE;
      sample.height = SAMPLE_SIZE;
      const context = sample.getContext('2d');
      context.drawImage(image, 0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
      const pixels = context.getImageData(0, 0, SAMPLE_SIZE, SAMPLE_SIZE).data;
      const found = [];
      for (let i = 0; i < pixels.length; i += 4) {
        if (pixels[i + 3] > SAMPLE_ALPHA) found.push('rgb(' + pixels[i] + ',' + pixels[i + 1] + ',' + pixels[i + 2] + ')');
      }
      if (found.length >= SAMPLE_MIN_PIXELS) {
        palette = [];
        for (let i = 0; i < SAMPLED_COLORS; i += 1) palette.push(found[Math.floor(Math.random() * found.length)]);
      }
    } catch (error) {
      palette = fallback;
    }
    if (source) paletteCache.set(source, palette);
    return palette;
  }

  // Particles -------------------------------------------------------------------------

  function getDustTexture() {
    if (!dustTexture) {
      const size = 32;
      const surface = document.createElement('canvas');
      surface.width = size;
      surface.height = size;
      const context = surface.getContext('2d');
      const gradient = context.createRadialGradient(size / 2, size / 2, 0, size / 2, size / 2, size / 2);
      gradient.addColorStop(0, 'rgba(255,255,255,0.9)');
      gradient.addColorStop(1, 'rgba(255,255,255,0)');
      context.fillStyle = gradient;
      context.fillRect(0, 0, size, size);
      dustTexture = new THREE.CanvasTexture(surface);
    }
    return dustTexture;
  }

  // Every object an effect puts in the scene carries `userData.breakFx`, so
  // anyone can tell them from the world's own.
  function addParticle(particle) {
    particle.mesh.userData.breakFx = true;
    particle.mesh.position.set(particle.x, particle.y + particle.h, particle.z);
    scene.add(particle.mesh);
    particles.push(particle);
    startLoop();
  }

  function throwChip(x, y, z, color, power) {
    if (particles.length >= MAX_PARTICLES) return;
    const material = new THREE.MeshBasicMaterial({ color: color, transparent: true, depthWrite: false, side: THREE.DoubleSide });
    const mesh = new THREE.Mesh(chipGeometry, material);
    const size = 0.25 + Math.random() * 0.35 * power;
    mesh.scale.set(size, size * (0.6 + Math.random() * 0.6), 1);
    mesh.rotation.z = Math.random() * Math.PI;
    mesh.raycast = function notPicked() {};
    const a = Math.random() * 2 * Math.PI;
    const v = (4 + Math.random() * 6) * power;
    addParticle({
      mesh: mesh, dust: false, x: x, y: y, z: z, h: 0,
      vx: Math.cos(a) * v, vy: Math.sin(a) * v * 0.45, vh: (6 + Math.random() * 8) * power,
      spin: (Math.random() - 0.5) * 14, age: 0, life: 0.45 + Math.random() * 0.35, base: 0,
    });
  }

  function throwDust(x, y, z, color) {
    if (particles.length >= MAX_PARTICLES) return;
    const material = new THREE.MeshBasicMaterial({
      map: getDustTexture(), color: color, transparent: true, opacity: DUST_OPACITY, depthWrite: false, side: THREE.DoubleSide,
    });
    const mesh = new THREE.Mesh(chipGeometry, material);
    const base = 1 + Math.random() * 1.2;
    mesh.scale.set(base, base, 1);
    mesh.raycast = function notPicked() {};
    const a = Math.random() * 2 * Math.PI;
    addParticle({
      mesh: mesh, dust: true, x: x, y: y, z: z - 0.01, h: 0,
      vx: Math.cos(a) * 2.5, vy: Math.sin(a) * 1.5, vh: 0.6, spin: 0, age: 0, life: 0.6 + Math.random() * 0.3, base: base,
    });
  }

  function burst(x, y, z, colors, count, power) {
    for (let i = 0; i < count; i += 1) throwChip(x, y, z, colors[i % colors.length], power);
  }

  function stepParticle(particle, dt) {
    particle.age += dt;
    const k = particle.age / particle.life;
    if (k >= 1) return true;
    particle.x += particle.vx * dt;
    particle.y += particle.vy * dt;
    const mesh = particle.mesh;
    if (particle.dust) {
      const size = particle.base * (1 + 1.5 * k);
      mesh.scale.set(size, size, 1);
      mesh.material.opacity = DUST_OPACITY * (1 - k);
      particle.h += particle.vh * dt;
    } else {
      particle.vh -= GRAVITY * dt;
      particle.h += particle.vh * dt;
      if (particle.h < 0) {
        particle.h = 0;
        particle.vh *= BOUNCE;
        particle.vx /= 2;
        particle.vy /= 2;
        particle.spin /= 2;
      }
      mesh.rotation.z += particle.spin * dt;
      mesh.material.opacity = k < 0.6 ? 1 : Math.max(0, (1 - k) / 0.4);
    }
    mesh.position.set(particle.x, particle.y + particle.h, particle.z);
    return false;
  }

  function releaseMesh(mesh) {
    if (mesh.parent) mesh.parent.remove(mesh);
    mesh.material.dispose();
  }

  // Shakes and ghosts -------------------------------------------------------------

  function shake(object, amplitude, ms) {
    const state = shakes.get(object);
    if (state) {
      state.start = performance.now();
      state.amplitude = amplitude;
      state.ms = ms;
      return;
    }
    shakes.set(object, {
      start: performance.now(), amplitude: amplitude, ms: ms,
      restX: object.position.x, restW: object.scale.x, restH: object.scale.y,
    });
    startLoop();
  }

  function endShake(object, state) {
    object.position.x = state.restX;
    object.scale.x = state.restW;
    object.scale.y = state.restH;
    if (!object.matrixAutoUpdate) object.updateMatrix();
    shakes.delete(object);
  }

  function stepShake(object, state, now) {
    const k = (now - state.start) / state.ms;
    if (k >= 1 || object.parent === null) {
      endShake(object, state);
      return;
    }
    const fall = 1 - k;
    object.position.x = state.restX + Math.sin(5 * Math.PI * k) * state.amplitude * fall;
    const squash = 1 - 0.12 * fall * Math.abs(Math.cos(2.5 * Math.PI * k));
    object.scale.x = state.restW * (2 - squash);
    object.scale.y = state.restH * squash;
    if (!object.matrixAutoUpdate) object.updateMatrix();
  }

  // The burst on a mesh or sprite that goes. The core may already have
  // taken it out of the scene: the ghost goes into the scene itself.
  function breakMesh(mesh, kind, opts) {
    if (!mesh || !mesh.material) return;
    const options = Object.assign({}, BREAK_DEFAULTS, opts || {});
    const colors = Array.isArray(options.colors) && options.colors.length > 0 ? options.colors : paletteOf(mesh, kind);
    const state = shakes.get(mesh);
    const restX = state ? state.restX : mesh.position.x;
    const width = state ? state.restW : mesh.scale.x;
    const height = state ? state.restH : mesh.scale.y;
    if (state) endShake(mesh, state);

    const material = mesh.material.clone();
    material.transparent = true;
    material.visible = true;
    if (material.color) material.color.setRGB(1, 1, 1);
    const ghost = mesh.isSprite ? new THREE.Sprite(material) : new THREE.Mesh(mesh.geometry, material);
    ghost.position.set(restX, mesh.position.y, mesh.position.z);
    ghost.scale.set(width, height, 1);
    ghost.raycast = function notPicked() {};
    ghost.userData.breakFx = true;
    scene.add(ghost);
    ghosts.push({ mesh: ghost, start: performance.now(), ms: Math.max(1, options.ghostMs), width: width, height: height });
    startLoop();

    const z = mesh.position.z + 0.1;
    burst(restX, mesh.position.y, z, colors, options.chips, options.power);
    for (let i = 0; i < options.dustCount; i += 1) throwDust(restX, mesh.position.y, z, options.dust);
  }

  function stepGhost(ghost, now) {
    const k = Math.min(1, (now - ghost.start) / ghost.ms);
    ghost.mesh.scale.set(ghost.width * (1 + 0.35 * k), ghost.height * (1 - 0.5 * k), 1);
    ghost.mesh.material.opacity = 1 - k;
    return k >= 1;
  }

  // One loop runs every effect while any is alive.
  function runLoop(now) {
    const dt = lastStep === 0 ? 0 : Math.min(MAX_STEP_S, Math.max(0, (now - lastStep) / 1000));
    lastStep = now;
    for (let i = particles.length - 1; i >= 0; i -= 1) {
      if (stepParticle(particles[i], dt)) {
        releaseMesh(particles[i].mesh);
        particles.splice(i, 1);
      }
    }
    for (let i = ghosts.length - 1; i >= 0; i -= 1) {
      if (stepGhost(ghosts[i], now)) {
        releaseMesh(ghosts[i].mesh);
        ghosts.splice(i, 1);
      }
    }
    shakes.forEach((state, object) => stepShake(object, state, now));
    if (particles.length > 0 || ghosts.length > 0 || shakes.size > 0) {
      requestAnimationFrame(runLoop);
    } else {
      running = false;
      lastStep = 0;
    }
  }

  function startLoop() {
    if (running) return;
    running = true;
    requestAnimationFrame(runLoop);
  }

  // Blows on resources ------------------------------------------------------------

  function hitResource(mesh, kind) {
    if (!mesh || !mesh.material) return;
    const record = damage.get(mesh) || { count: 0, timer: 0 };
    damage.set(mesh, record);
    record.count += 1;
    clearTimeout(record.timer);
    record.timer = setTimeout(function forgetBlows() {
      record.count = 0;
      if (mesh.material && mesh.material.color) mesh.material.color.setRGB(1, 1, 1);
    }, BLOW_RESET_MS);
    const v = 1 - HIT.darken * Math.min(1, record.count / blowsNeeded(kind));
    if (mesh.material.color) mesh.material.color.setRGB(v, 0.97 * v, 0.95 * v);
    shake(mesh, HIT.amplitude, HIT.ms);
    burst(mesh.position.x, mesh.position.y, mesh.position.z + 0.1, paletteOf(mesh, kind), HIT.chips, HIT.power);
    return record.count;
  }

  // Bursting nodes when they really go -------------------------------------------

  function arm(kind, key, ms, byClick) {
    arms.set(kind + '|' + key, { until: performance.now() + ms, byClick: byClick });
  }

  // The spawn checks drop nodes out of the block around the player's grid
  // point; a node deleted out there is being forgotten, not broken.
  function isKeptByDistance(mesh) {
    const px = Math.floor(square.position.x / NODE_GRID) * NODE_GRID;
    const py = Math.floor(square.position.y / NODE_GRID) * NODE_GRID;
    const data = mesh.userData || {};
    const x = isFinite(data.gridX) ? data.gridX : mesh.position.x;
    const y = isFinite(data.gridY) ? data.gridY : mesh.position.y;
    return Math.abs(x - px) <= NODE_KEEP_DISTANCE && Math.abs(y - py) <= NODE_KEEP_DISTANCE;
  }

  function wrapDelete(kind, map) {
    const originalDelete = map.delete;
    map.delete = function deleteWithBurst(key) {
      const armKey = kind + '|' + key;
      const armed = arms.get(armKey);
      if (armed) {
        arms.delete(armKey);
        const mesh = this.get(key);
        const live = armed.until >= performance.now();
        if (mesh && live && (!armed.byClick || isKeptByDistance(mesh))) {
          try {
            breakMesh(mesh, kind);
          } catch (error) {
            console.warn('[break-fx] éclat impossible :', error);
          }
        }
      }
      return originalDelete.call(this, key);
    };
  }

  function forgetExpiredArms() {
    const now = performance.now();
    arms.forEach((armed, key) => { if (armed.until < now) arms.delete(key); });
  }

  // Clicks ------------------------------------------------------------------------

  function shownObjects(source) {
    const out = [];
    if (!source) return out;
    const add = (object) => { if (object && object.parent !== null && object.visible) out.push(object); };
    if (typeof source.forEach === 'function') source.forEach(add);
    else Object.keys(source).forEach((key) => add(source[key]));
    return out;
  }

  function observeClick(event) {
    if (event.target !== canvas || event.button !== 0) return;
    const rect = canvas.getBoundingClientRect();
    pointer.x = ((event.clientX - rect.left) / rect.width) * 2 - 1;
    pointer.y = -((event.clientY - rect.top) / rect.height) * 2 + 1;
    picker.setFromCamera(pointer, camera);
    const first = [];
    if (typeof groundDrops !== 'undefined') first.push(...shownObjects(groundDrops));
    if (typeof quackleas !== 'undefined') first.push(...shownObjects(quackleas));
    if (typeof zidovovov !== 'undefined') first.push(...shownObjects(zidovovov));
    if (first.length > 0 && picker.intersectObjects(first, false).length > 0) return;
    const nodes = [];
    for (const [, map] of resourceMaps()) map.forEach((node) => { if (node.parent !== null) nodes.push(node); });
    const hits = picker.intersectObjects(nodes, false);
    if (hits.length === 0) return;
    const node = hits[0].object;
    const kind = kindOfMesh(node);
    if (!kind) return;
    hitResource(node, kind);
    arm(kind, node.userData.cellKey, CLICK_ARM_MS, true);
  }

  // Trees -------------------------------------------------------------------------

  function treeOf(data) {
    if (!data || typeof data.id !== 'string' || !window.verdaneDecor) return null;
    const entry = window.verdaneDecor.get(data.id);
    return entry && entry.sprite ? entry : null;
  }

  function treePalette(entry) {
    return PALETTES[entry.kind] && (entry.kind === 'tree' || entry.kind === 'pinktree' || entry.kind === 'baie')
      ? PALETTES[entry.kind] : PALETTES.tree;
  }

  function onTreeHit(data) {
    const entry = treeOf(data);
    if (!entry) return;
    const sprite = entry.sprite;
    const colors = treePalette(entry).slice(0, 2);
    const x = sprite.position.x + (Math.random() - 0.5);
    const y = sprite.position.y - TREE_HIT.foot * Math.abs(sprite.scale.y);
    burst(x, y, TREE_HIT.z, colors, TREE_HIT.chips, TREE_HIT.power);
  }

  function onTreeFelled(data) {
    const entry = treeOf(data);
    if (!entry) return;
    const sprite = entry.sprite;
    const palette = treePalette(entry);
    const x = sprite.position.x;
    const y = sprite.position.y;
    const height = Math.abs(sprite.scale.y);
    if (entry.kind === 'baie') {
      burst(x, y, TREE_HIT.z, palette, BERRY_FALL.chips, BERRY_FALL.power);
      return;
    }
    const foot = y - TREE_HIT.foot * height;
    burst(x, foot, TREE_HIT.z, palette.slice(0, 2), TREE_FALL.woodChips, TREE_FALL.woodPower);
    burst(x, y + TREE_FALL.leafAt * height, TREE_HIT.z, palette.slice(2), TREE_FALL.leafChips, TREE_FALL.leafPower);
    for (let i = 0; i < TREE_FALL.dust; i += 1) throwDust(x, foot, TREE_HIT.z, DUST_COLOR);
  }

  // Wiring ------------------------------------------------------------------------

  for (const [kind, map] of resourceMaps()) wrapDelete(kind, map);

  // Every incoming message passes here (voice frames too): a map lookup and
  // nothing more for all but the four removals.
  socket.onAny(function armServerRemoval(event, data) {
    const kind = REMOVAL_EVENTS.get(event);
    if (kind === undefined) return;
    if (data && typeof data.x === 'number' && typeof data.y === 'number') {
      arm(kind, String(data.x) + ',' + String(data.y), SERVER_ARM_MS, false);
    }
  });
  socket.on('tree_hit', function chipTree(data) {
    try { onTreeHit(data); } catch (error) { console.warn('[break-fx] éclats impossibles :', error); }
  });
  socket.on('tree_felled', function shedTree(data) {
    try { onTreeFelled(data); } catch (error) { console.warn('[break-fx] éclats impossibles :', error); }
  });
  window.addEventListener('click', observeClick, true);
  setInterval(forgetExpiredArms, 5000);

  window.verdaneBreakFx = {
    breakMesh: breakMesh,
    hitResource: hitResource,
    particles: function liveParticles() { return particles.length; },
  };
})();
