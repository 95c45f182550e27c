'use strict';
// decor.js: the world's trees and plants. The server cuts the world into
// square regions and sends each region's content; this module asks for the
// regions around the player, draws their items as flat sprites, and turns
// clicks on trees and berry plants into requests. The server judges every
// blow, pick and planting; the client only asks and shows.
(function decorFeature() {
  // Kind index order is the wire format: [id, kind index, x, y, felled].
  const DECOR_KINDS = [
    { name: 'tree', image: 'item/tree/tree.png', scale: 15, interactive: 'tree' },
    { name: 'pinktree', image: 'item/tree/pinktree.png', scale: 15, interactive: 'tree' },
    { name: 'buisson', image: 'item/tree/buisson.png', scale: 5.5, interactive: null },
    { name: 'plante1', image: 'item/tree/plante1.png', scale: 5.5, interactive: null },
    { name: 'plante2', image: 'item/tree/plante2.png', scale: 5.5, interactive: null },
    { name: 'plante3', image: 'item/tree/plante3.png', scale: 5.5, interactive: null },
    { name: 'baie', image: 'item/tree/baie_plante.png', scale: 4.2, interactive: 'berry' },
  ];
  const STUMP_IMAGE = 'item/tree/tronc.png';
  const STUMP_SCALE = 7.5;
  const PICKED_BERRY_IMAGE = 'item/tree/baie_plante_vide.png';
  const REGION = 430;
  // Items looked at in one message: a region holds at most one generated
  // plant in each of its 36 x 36 spots, and the berries players planted.
  const MAX_ITEMS_PER_MESSAGE = 5000;
  const VIEW = 2;
  const REGION_POLL_MS = 500;
  const DECOR_Z = -0.1;
  const FADE_MS = 500;
  const FADE_GROWTH = 0.5;
  const SHAKE_MS = 220;
  const SHAKE_AMPLITUDE = 0.35;
  const PLANTED_PREFIX = 'p_';
  const BERRY_BLOCK = 'baie';
  const UPROOT_BURST = { chips: 12, power: 0.9 };
  const DEFAULT_ERROR_ICON = '🪓';
  // Batched drawing: sprites at rest within this reach of the camera (on
  // top of half the view) are drawn by one instanced mesh per image, looked
  // at again when the camera has moved this far.
  const BATCH_REACH = 30;
  const BATCH_MOVE = 10;
  const BATCH_START_CAPACITY = 64;

  // id -> { sprite, kind, felled, shaking, x, y, fade, shake }
  const registry = new Map();
  // "rx,ry" of every region ever asked for; it only grows.
  const requestedRegions = new Set();
  let lastRegionKey = null;
  const picker = new THREE.Raycaster();
  const pointer = new THREE.Vector2();
  const groundPlane = new THREE.Plane(new THREE.Vector3(0, 0, 1), 0);
  const groundPoint = new THREE.Vector3();
  // Short animations (fades, shakes), each with step(now) -> done.
  const animations = new Set();
  let animating = false;

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function isFiniteNumber(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  function ignoreMessage(event, payload, why) {
    console.warn('[' + event + '] message ignoré (' + why + ') :', payload);
  }

  function regionOf(x, y) {
    return [Math.floor(x / REGION), Math.floor(y / REGION)];
  }

  function toast(text) {
    if (typeof window.showGameToast === 'function') window.showGameToast(text);
    else console.log(text);
  }

  // Animations ----------------------------------------------------------------------

  function runAnimations(now) {
    animations.forEach(function stepAnimation(animation) {
      let done = true;
      try {
        done = animation.step(now);
      } catch (error) {
        console.warn('[decor] animation arrêtée :', error);
      }
      if (done) animations.delete(animation);
    });
    if (animations.size > 0) requestAnimationFrame(runAnimations);
    else animating = false;
  }

  function startAnimation(animation) {
    animations.add(animation);
    if (animating) return;
    animating = true;
    requestAnimationFrame(runAnimations);
  }

  // Batched drawing -----------------------------------------------------------------
  // Thousands of decor sprites exist at once. A sprite at rest (in the
  // scene, shown, with its image's shared material) is drawn by the batch of
  // that image: the shared material itself is switched off, so the sprite
  // stays a scene object for picking, culling and the other modules, but
  // costs no draw call of its own. A sprite that shakes or fades gets a
  // private, drawn copy of the material until it is back at rest.

  const batchPlane = new THREE.PlaneGeometry(1, 1);
  const batchMatrix = new THREE.Matrix4();
  const batches = new Map(); // shared material -> { material, mesh, capacity, members }
  const batchState = { dirty: true, x: Infinity, y: Infinity, zoom: 0 };

  // The shared material of an image, registered with its batch.
  function sharedMaterial(image) {
    const material = getDecorMaterial(image);
    if (!batches.has(material)) {
      batches.set(material, {
        material: new THREE.MeshBasicMaterial({ map: material.map, transparent: true }),
        mesh: null,
        capacity: 0,
        members: [],
      });
      material.visible = false;
    }
    return material;
  }

  // A drawn copy of a sprite's shared material, for an animation.
  function privateMaterial(shared) {
    const material = shared.clone();
    material.visible = true;
    return material;
  }

  function touchBatches() {
    batchState.dirty = true;
  }

  function ensureBatchMesh(batch, needed) {
    if (batch.mesh && needed <= batch.capacity) return;
    let capacity = Math.max(BATCH_START_CAPACITY, batch.capacity);
    while (capacity < needed) capacity *= 2;
    if (batch.mesh) {
      scene.remove(batch.mesh);
      batch.mesh.dispose();
    }
    const mesh = new THREE.InstancedMesh(batchPlane, batch.material, capacity);
    // The instances spread over the world; the sprites are what clicks pick.
    mesh.frustumCulled = false;
    mesh.raycast = function notPicked() {};
    mesh.position.set(0, 0, DECOR_Z);
    mesh.matrixAutoUpdate = false;
    mesh.updateMatrix();
    mesh.count = 0;
    mesh.userData.decorBatch = true;
    scene.add(mesh);
    batch.mesh = mesh;
    batch.capacity = capacity;
  }

  // Lower sprites are drawn last, in front of those behind them.
  function byHeightDown(a, b) {
    return b.position.y - a.position.y;
  }

  function rebuildBatches() {
    const cx = camera.position.x;
    const cy = camera.position.y;
    const reachX = (camera.right - camera.left) / 2 / camera.zoom + BATCH_REACH;
    const reachY = (camera.top - camera.bottom) / 2 / camera.zoom + BATCH_REACH;
    batches.forEach((batch) => { batch.members.length = 0; });
    for (let i = 0; i < decorSprites.length; i += 1) {
      const sprite = decorSprites[i];
      if (sprite.parent === null || !sprite.visible) continue;
      const batch = batches.get(sprite.material);
      if (!batch || Math.abs(sprite.position.x - cx) > reachX || Math.abs(sprite.position.y - cy) > reachY) continue;
      batch.members.push(sprite);
    }
    batches.forEach((batch) => {
      const members = batch.members;
      if (members.length === 0 && !batch.mesh) return;
      members.sort(byHeightDown);
      ensureBatchMesh(batch, Math.max(1, members.length));
      for (let i = 0; i < members.length; i += 1) {
        const sprite = members[i];
        batchMatrix.makeScale(sprite.scale.x, sprite.scale.y, 1);
        batchMatrix.setPosition(sprite.position.x, sprite.position.y, 0);
        batch.mesh.setMatrixAt(i, batchMatrix);
      }
      batch.mesh.count = members.length;
      batch.mesh.instanceMatrix.needsUpdate = true;
    });
    batchState.dirty = false;
    batchState.x = cx;
    batchState.y = cy;
    batchState.zoom = camera.zoom;
  }

  // Once a frame, before the render.
  function updateBatches() {
    if (batchState.dirty || camera.zoom !== batchState.zoom
        || Math.abs(camera.position.x - batchState.x) >= BATCH_MOVE
        || Math.abs(camera.position.y - batchState.y) >= BATCH_MOVE) {
      rebuildBatches();
    }
  }

  // Looks ---------------------------------------------------------------------------

  function kindDef(entry) {
    return DECOR_KINDS.find((kind) => kind.name === entry.kind);
  }

  function setLook(entry, image, scale) {
    const sprite = entry.sprite;
    sprite.material = sharedMaterial(image);
    sprite.scale.set(scale, scale, 1);
    sprite.updateMatrix();
    touchBatches();
  }

  function applyFelledLook(entry) {
    if (entry.kind === 'tree') setLook(entry, STUMP_IMAGE, STUMP_SCALE);
    else if (entry.kind === 'baie') setLook(entry, PICKED_BERRY_IMAGE, kindDef(entry).scale);
    else if (entry.kind === 'pinktree' && entry.sprite.parent) {
      entry.sprite.parent.remove(entry.sprite);
      touchBatches();
    }
  }

  function applyStandingLook(entry) {
    const def = kindDef(entry);
    setLook(entry, def.image, def.scale);
    if (!entry.sprite.parent) scene.add(entry.sprite);
    entry.sprite.updateMatrixWorld();
  }

  // Ends a running fade at once, giving the sprite its shared material back.
  function cancelFade(entry) {
    const fade = entry.fade;
    if (!fade) return;
    entry.fade = null;
    fade.cancelled = true;
    entry.sprite.material = fade.shared;
    fade.material.dispose();
    touchBatches();
  }

  // The fall of a tree: a private copy of the material fades (the shared one
  // is used by every sprite of the image) while the sprite swells; then the
  // felled look, unless the tree grew back in the meantime.
  function fadeOut(entry) {
    const sprite = entry.sprite;
    const shared = sharedMaterial(kindDef(entry).image);
    const material = privateMaterial(shared);
    material.transparent = true;
    sprite.material = material;
    touchBatches();
    const base = sprite.scale.x;
    const fade = { shared: shared, material: material, cancelled: false, start: performance.now() };
    entry.fade = fade;
    startAnimation({
      step: function stepFade(now) {
        if (fade.cancelled) return true;
        const k = Math.min(1, Math.max(0, (now - fade.start) / FADE_MS));
        material.opacity = 1 - k;
        sprite.scale.set(base * (1 + FADE_GROWTH * k), base * (1 + FADE_GROWTH * k), 1);
        sprite.updateMatrix();
        if (k < 1) return false;
        entry.fade = null;
        sprite.material = shared;
        material.dispose();
        if (entry.felled) applyFelledLook(entry);
        else applyStandingLook(entry);
        return true;
      },
    });
  }

  // Brings an entry to the felled or standing state; only trees falling on
  // `tree_felled` are animated.
  function setFelled(entry, felled, animate) {
    if (entry.felled === felled) return;
    entry.felled = felled;
    cancelFade(entry);
    if (!felled) {
      applyStandingLook(entry);
      return;
    }
    if (animate && (entry.kind === 'tree' || entry.kind === 'pinktree') && entry.sprite.parent) fadeOut(entry);
    else applyFelledLook(entry);
  }

  function shake(entry) {
    if (entry.shaking || entry.felled) return;
    entry.shaking = true;
    const sprite = entry.sprite;
    const x0 = sprite.position.x;
    const start = performance.now();
    // Out of its batch while it moves.
    const shared = batches.has(sprite.material) ? sprite.material : null;
    const copy = shared ? privateMaterial(shared) : null;
    if (copy) {
      sprite.material = copy;
      touchBatches();
    }
    startAnimation({
      step: function stepShake(now) {
        const k = (now - start) / SHAKE_MS;
        if (k >= 1 || registry.get(sprite.userData.decorId) !== entry) {
          sprite.position.x = x0;
          sprite.updateMatrix();
          entry.shaking = false;
          if (copy) {
            if (sprite.material === copy) sprite.material = shared;
            copy.dispose();
            touchBatches();
          }
          return true;
        }
        sprite.position.x = x0 + Math.sin(4 * Math.PI * k) * SHAKE_AMPLITUDE * (1 - k);
        sprite.updateMatrix();
        return false;
      },
    });
  }

  // Items ---------------------------------------------------------------------------

  function isInteractive(kindIndex) {
    return DECOR_KINDS[kindIndex].interactive !== null;
  }

  function createEntry(id, kindIndex, x, y, felled) {
    const def = DECOR_KINDS[kindIndex];
    const sprite = new THREE.Sprite(sharedMaterial(def.image));
    sprite.position.set(x, y, DECOR_Z);
    sprite.scale.set(def.scale, def.scale, 1);
    // Decor never moves on its own: its matrix is computed on change only.
    sprite.matrixAutoUpdate = false;
    sprite.userData.decorId = id;
    sprite.userData.decorKind = def.name;
    if (def.interactive === 'tree') sprite.userData.isTree = true;
    if (def.interactive === 'berry') sprite.userData.isBerry = true;
    const entry = { sprite: sprite, kind: def.name, felled: false, shaking: false, x: x, y: y, fade: null };
    decorSprites.push(sprite);
    scene.add(sprite);
    registry.set(id, entry);
    sprite.updateMatrix();
    if (felled) {
      entry.felled = true;
      applyFelledLook(entry);
    }
    sprite.updateMatrixWorld();
    touchBatches();
    return entry;
  }

  function removeEntry(id, entry) {
    cancelFade(entry);
    const sprite = entry.sprite;
    if (sprite.parent) sprite.parent.remove(sprite);
    const index = decorSprites.indexOf(sprite);
    if (index !== -1) decorSprites.splice(index, 1);
    registry.delete(id);
    touchBatches();
  }

  // A valid item [id, kind, x, y, felled], or null.
  function readItem(item) {
    if (!Array.isArray(item) || item.length < 4) return null;
    const id = item[0];
    const kind = item[1];
    if (typeof id !== 'string' || id === '' || !Number.isInteger(kind) || kind < 0 || kind >= DECOR_KINDS.length) return null;
    if (!isFiniteNumber(item[2]) || !isFiniteNumber(item[3])) return null;
    return { id: id, kind: kind, x: item[2], y: item[3], felled: Boolean(item[4]) && isInteractive(kind) };
  }

  function addItems(event, items) {
    const ids = new Set();
    applyEntries(event, items, MAX_ITEMS_PER_MESSAGE, function addItem(raw) {
      const item = readItem(raw);
      if (!item) return false;
      ids.add(item.id);
      const entry = registry.get(item.id);
      if (entry) setFelled(entry, item.felled, false);
      else createEntry(item.id, item.kind, item.x, item.y, item.felled);
      return true;
    });
    return ids;
  }

  // A region's message holds its whole content: what the registry holds in
  // that region and the message does not (a plant pulled up while this
  // client was away) is gone.
  function dropMissing(region, keptIds) {
    const [rx, ry] = region;
    registry.forEach(function dropIfMissing(entry, id) {
      if (keptIds.has(id)) return;
      const [ex, ey] = regionOf(entry.x, entry.y);
      if (ex === rx && ey === ry) removeEntry(id, entry);
    });
  }

  function isRegionField(region) {
    return Array.isArray(region) && region.length === 2 && Number.isInteger(region[0]) && Number.isInteger(region[1]);
  }

  function applyItems(event, data) {
    if (!isPlainObject(data) || !Array.isArray(data.items)) {
      ignoreMessage(event, data, 'pas de liste items');
      return;
    }
    const ids = addItems(event, data.items);
    if (event === 'decor_region' && isRegionField(data.region)) dropMissing(data.region, ids);
  }

  function entryOf(event, data) {
    if (!isPlainObject(data) || typeof data.id !== 'string') {
      ignoreMessage(event, data, 'id manquant');
      return null;
    }
    return registry.get(data.id) || null;
  }

  // Regions -------------------------------------------------------------------------

  // Asks for the regions of the 5 x 5 block around the player that were never
  // asked for. While disconnected they are only noted: the next connection
  // asks for every noted region.
  function checkRegions(forced) {
    if (!player) return;
    const [rx, ry] = regionOf(square.position.x, square.position.y);
    const key = rx + ',' + ry;
    if (!forced && key === lastRegionKey) return;
    lastRegionKey = key;
    const wanted = [];
    for (let dx = -VIEW; dx <= VIEW; dx += 1) {
      for (let dy = -VIEW; dy <= VIEW; dy += 1) {
        const regionKey = (rx + dx) + ',' + (ry + dy);
        if (requestedRegions.has(regionKey)) continue;
        requestedRegions.add(regionKey);
        wanted.push([rx + dx, ry + dy]);
      }
    }
    if (wanted.length > 0 && socket.connected) socket.emit('decor_request', { regions: wanted });
  }

  // The server may have restarted and trees grown back: every known region
  // again, one per message.
  function requestKnownRegions() {
    requestedRegions.forEach(function requestRegion(regionKey) {
      const [rx, ry] = regionKey.split(',').map(Number);
      socket.emit('decor_request', { regions: [[rx, ry]] });
    });
  }

  // Clicks --------------------------------------------------------------------------

  function aimAt(event) {
    const rect = canvas.getBoundingClientRect();
    pointer.x = ((event.clientX - rect.left) / rect.width) * 2 - 1;
    pointer.y = -((event.clientY - rect.top) / rect.height) * 2 + 1;
    picker.setFromCamera(pointer, camera);
  }

  function isShown(object) {
    return Boolean(object) && object.parent !== null && object.visible;
  }

  function collectShown(source, into) {
    if (!source) return;
    const add = (object) => { if (isShown(object)) into.push(object); };
    if (typeof source.forEach === 'function') source.forEach(add);
    else Object.keys(source).forEach((key) => add(source[key]));
  }

  // Resource nodes, ground drops and creatures in front of a tree take the
  // click.
  function gameTakesClick() {
    const objects = [];
    if (typeof stones !== 'undefined') [stones, woods, irons, mechs].forEach((map) => collectShown(map, objects));
    if (typeof groundDrops !== 'undefined') collectShown(groundDrops, objects);
    if (objects.length > 0 && picker.intersectObjects(objects, false).length > 0) return true;
    // Creatures answer with the core's own hit test, the one a click on
    // them goes through (the orthographic ray's origin is the world point).
    return typeof isCreatureAt === 'function' && isCreatureAt(picker.ray.origin);
  }

  function nearestHit(candidates) {
    if (candidates.length === 0) return null;
    const hits = picker.intersectObjects(candidates, false);
    return hits.length > 0 ? hits[0].object : null;
  }

  function standingTargets() {
    const out = [];
    registry.forEach(function addStanding(entry) {
      if (!entry.felled && (entry.kind === 'tree' || entry.kind === 'pinktree' || entry.kind === 'baie') && isShown(entry.sprite)) {
        out.push(entry.sprite);
      }
    });
    return out;
  }

  function takeEvent(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function onWorldClick(event) {
    if (event.target !== canvas || event.button !== 0) return;
    const berriesInHand = selectedBlockType === BERRY_BLOCK;
    if (selectedBlockType !== null && !berriesInHand) return;
    aimAt(event);
    const hit = nearestHit(standingTargets());
    if (gameTakesClick()) return;
    if (hit && (!berriesInHand || hit.userData.isBerry)) {
      takeEvent(event);
      const id = hit.userData.decorId;
      socket.emit(hit.userData.isBerry ? 'berry_pick' : 'tree_chop', { id: id });
      return;
    }
    if (berriesInHand && picker.ray.intersectPlane(groundPlane, groundPoint)) {
      takeEvent(event);
      socket.emit('berry_plant', { x: groundPoint.x, y: groundPoint.y });
    }
  }

  function placedBlocksShown() {
    const out = [];
    for (const object of scene.children) {
      if (object.userData && typeof object.userData.type === 'string' && object.visible) out.push(object);
    }
    return out;
  }

  function onWorldContextMenu(event) {
    if (!event.shiftKey || event.target !== canvas) return;
    const planted = [];
    registry.forEach(function addPlanted(entry, id) {
      if (id.startsWith(PLANTED_PREFIX) && entry.sprite.parent !== null) planted.push(entry.sprite);
    });
    aimAt(event);
    const hit = nearestHit(planted);
    if (!hit) return;
    if (nearestHit(placedBlocksShown())) return;
    takeEvent(event);
    socket.emit('berry_remove', { id: hit.userData.decorId });
  }

  // Messages ------------------------------------------------------------------------

  socket.on('decor_region', function applyDecorRegion(data) { applyItems('decor_region', data); });
  socket.on('decor_added', function applyDecorAdded(data) { applyItems('decor_added', data); });

  socket.on('decor_removed', function applyDecorRemoved(data) {
    const entry = entryOf('decor_removed', data);
    if (!entry) return;
    const fx = window.verdaneBreakFx;
    if (entry.sprite.parent && fx && typeof fx.breakMesh === 'function') {
      try {
        fx.breakMesh(entry.sprite, 'baie', UPROOT_BURST);
      } catch (error) {
        console.warn('[decor] effet de destruction impossible :', error);
      }
    }
    removeEntry(data.id, entry);
  });

  socket.on('tree_hit', function applyTreeHit(data) {
    const entry = entryOf('tree_hit', data);
    if (entry) shake(entry);
  });

  socket.on('tree_felled', function applyTreeFelled(data) {
    const entry = entryOf('tree_felled', data);
    if (entry && DECOR_KINDS.some((kind) => kind.name === entry.kind && kind.interactive)) setFelled(entry, true, true);
  });

  socket.on('tree_regrown', function applyTreeRegrown(data) {
    const entry = entryOf('tree_regrown', data);
    if (entry && DECOR_KINDS.some((kind) => kind.name === entry.kind && kind.interactive)) setFelled(entry, false, false);
  });

  socket.on('tree_error', function showTreeError(data) {
    if (!isPlainObject(data)) {
      ignoreMessage('tree_error', data, 'pas un objet');
      return;
    }
    if (typeof data.message !== 'string' || data.message === '') return;
    const icon = typeof data.icon === 'string' && data.icon !== '' ? data.icon : DEFAULT_ERROR_ICON;
    toast(icon + ' ' + data.message);
  });

  socket.on('berry_picked', function showBerriesPicked(data) {
    const count = isPlainObject(data) ? data.count : undefined;
    if (!isFiniteNumber(count)) {
      ignoreMessage('berry_picked', data, 'count manquant');
      return;
    }
    if (count !== 0) toast('🫐 +' + count + ' baies');
  });

  socket.on('berry_planted', function showBerryPlanted() {
    toast('🌱 Baie plantée : la plante donnera des baies dans 3 minutes.');
  });

  socket.on('connect', requestKnownRegions);
  // The felled looks load now, so that the first stump is not a blank.
  sharedMaterial(STUMP_IMAGE);
  sharedMaterial(PICKED_BERRY_IMAGE);
  updatableObjects.push({ update: updateBatches });

  window.addEventListener('click', onWorldClick, true);
  window.addEventListener('contextmenu', onWorldContextMenu, true);
  setInterval(function pollRegions() { checkRegions(false); }, REGION_POLL_MS);
  checkRegions(true);

  window.verdaneDecor = {
    count: function count() { return registry.size; },
    regions: function regions() { return requestedRegions.size; },
    get: function get(id) {
      const entry = registry.get(id);
      return entry ? { sprite: entry.sprite, kind: entry.kind, felled: entry.felled } : undefined;
    },
  };
})();
