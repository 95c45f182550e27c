'use strict';
// Game core, second script: resource nodes and harvesting, ground drops,
// the picking state and the world's mouse clicks (left: a drop, a
// creature, a node, else the held item is placed; right: creative placing
// and block removal).

// Picking -----------------------------------------------------------------------

// Shared picking state: the ray cast from the camera and the pointer in
// normalised device coordinates.
const raycaster = new THREE.Raycaster();
const mouse = new THREE.Vector2();

// Sets `mouse` from a pointer event over the canvas and casts the ray.
function pickFromEvent(event) {
  const rect = canvas.getBoundingClientRect();
  mouse.x = ((event.clientX - rect.left) / rect.width) * 2 - 1;
  mouse.y = -((event.clientY - rect.top) / rect.height) * 2 + 1;
  raycaster.setFromCamera(mouse, camera);
  return raycaster;
}

// The nearest shown placed object of `type` (its user data type) under the
// pointer, or null.
function blockUnderPointer(event, type) {
  const ray = pickFromEvent(event);
  const candidates = scene.children.filter((object) => object.userData.type === type && object.visible);
  const hits = ray.intersectObjects(candidates, false);
  return hits.length ? hits[0].object : null;
}

// Block windows -------------------------------------------------------------------
// The windows of placed blocks whose content the server holds (the oven's,
// the chest's). A right click without Shift (Shift destroys the block) on a
// shown block of `type` sends `<prefix>_open {x, y}`, taken before the
// world's own right click. Only the answer to the player's own open opens
// the window: any other state, or one after Escape or the answer wait, is
// not for it. Escape, the window's ✖ and walking beyond `range` close it
// and send `<prefix>_close`; the server's `<prefix>_closed` and a lost
// connection close it without a word back. The feature reads its
// `<prefix>_contents`, asks `takes(x, y)` and calls `show(state)`.

const BLOCK_WINDOW_ANSWER_MS = 3000;
const BLOCK_WINDOW_CHECK_MS = 500;

function createBlockWindow({ type, prefix, panel, range, mark, noAnswerText, awayText }) {
  let state = null; // what the window shows, from the server
  let pending = null; // {x, y, timer}: the player's own open, until answered

  function stopWaiting() {
    if (pending) clearTimeout(pending.timer);
    pending = null;
  }

  function close(tellServer) {
    if (state === null) return;
    state = null;
    panel.classList.remove('open');
    panel.replaceChildren();
    if (tellServer) socket.emit(prefix + '_close');
  }

  function open(x, y) {
    close(false);
    stopWaiting();
    socket.emit(prefix + '_open', { x: x, y: y });
    pending = {
      x: x,
      y: y,
      timer: setTimeout(function noBlockAnswer() {
        pending = null;
        console.warn('[' + prefix + '_open] pas de réponse du serveur en ' + BLOCK_WINDOW_ANSWER_MS + ' ms');
        showPlayerNotice(noAnswerText);
      }, BLOCK_WINDOW_ANSWER_MS),
    };
  }

  function takes(x, y) {
    if (state !== null) return state.x === x && state.y === y;
    return pending !== null && pending.x === x && pending.y === y;
  }

  function show(next) {
    stopWaiting();
    state = next;
    panel.classList.add('open');
  }

  window.addEventListener('contextmenu', function openBlockWindow(event) {
    if (event.target !== canvas || event.shiftKey) return;
    const block = blockUnderPointer(event, type);
    if (!block) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    open(block.position.x, block.position.y);
  }, true);

  window.addEventListener('keydown', function closeBlockWindowOnEscape(event) {
    if (event.key !== 'Escape') return;
    if (pending !== null && state === null) {
      // Not opened yet: its answer must not open it after all.
      stopWaiting();
      socket.emit(prefix + '_close');
    }
    if (state === null) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    close(true);
  }, true);

  keepInside(panel);
  panel.addEventListener('contextmenu', function noMenuInBlockWindow(event) { event.preventDefault(); });

  socket.on(prefix + '_closed', function applyBlockWindowClosed(data) {
    const info = isPlainObject(data) ? data : {};
    stopWaiting();
    if (typeof info.reason === 'string') showPlayerNotice(mark + ' ' + info.reason);
    if (state !== null && (!isFiniteNumber(info.x) || (info.x === state.x && info.y === state.y))) close(false);
  });

  socket.on(prefix + '_error', function showBlockWindowError(data) {
    if (!isPlainObject(data) || typeof data.message !== 'string') {
      ignoreMessage(prefix + '_error', data, 'message manquant');
      return;
    }
    showPlayerNotice(mark + ' ' + data.message);
  });

  socket.on('disconnect', function closeBlockWindowOffline() {
    stopWaiting();
    close(false);
  });

  setInterval(function closeDistantBlockWindow() {
    if (state === null || !player) return;
    if (Math.hypot(square.position.x - state.x, square.position.y - state.y) <= range) return;
    close(true);
    showPlayerNotice(awayText);
  }, BLOCK_WINDOW_CHECK_MS);

  return {
    isOpen: function isBlockWindowOpen() { return state !== null; },
    state: function blockWindowState() { return state; },
    close: close,
    takes: takes,
    show: show,
  };
}

// Resource nodes ----------------------------------------------------------------

const SPAWN_DISTANCE = 50;
const SPAWN_CHECK_HALF = SPAWN_DISTANCE / 2;
// Entries looked at in one initial list of nodes: the whole world's grid
// points ((2000 / 5 + 1) squared) are fewer.
const MAX_NODES_PER_LIST = 170000;
const RESOURCE_GRID = 5;
const NODE_Z = -0.5;
const NODE_CLICK_RESET_MS = 1000;
const MARKER_RADIUS = 0.5;
const MARKER_SEGMENTS = 32;
const MARKER_Z = 1;

// Resource nodes in view, cell key "x,y" of the 5-unit grid -> object.
const stones = new Map();
const woods = new Map();
const irons = new Map();
const mechs = new Map();

// Node kinds: map, user-data marker, look, clicks to break (`pickaxeClicks`
// with the pickaxe in hand), whether a debug marker goes with it.
const NODE_KINDS = {
  stone: {
    map: stones, flag: 'isStone', size: 2.5, textures: ['item/pierre.png', 'item/bigrock.png'],
    clicks: 3, pickaxeClicks: 1, marked: true,
  },
  wood: { map: woods, flag: 'isWood', size: 2.5, textures: ['item/brockwood.png'], clicks: 2, marked: true },
  iron: { map: irons, flag: 'isIron', size: 2.5, textures: ['item/iron.png'], clicks: 4, marked: false },
  mech: {
    map: mechs, flag: 'isMech', size: 3, textures: ['item/Mech1.png', 'item/Mech2.png', 'item/Mech3.png'],
    clicks: 1, marked: true,
  },
};
const NODE_KIND_NAMES = Object.keys(NODE_KINDS);
// The order of the spawn checks at each grid point.
const SPAWN_CHECK_ORDER = ['stone', 'wood', 'mech', 'iron'];

// Texture path -> the draw batch of the nodes that show it.
const nodeBatches = new Map();
// Clicks counted per node: "kind key" -> { count, at }.
const nodeClicks = new Map();
let markerGeometry = null;
let markerMaterial = null;
// Node -> its debug marker.
const nodeMarkers = new Map();

function nodeKey(x, y) {
  return String(x) + ',' + String(y);
}

// The coordinates a node key stands for, or null.
function nodeKeyPoint(key) {
  const parts = typeof key === 'string' ? key.split(',') : [];
  if (parts.length !== 2) return null;
  const x = Number(parts[0]);
  const y = Number(parts[1]);
  return isFiniteNumber(x) && isFiniteNumber(y) ? { x: x, y: y } : null;
}

function nodeBatch(path, size) {
  let batch = nodeBatches.get(path);
  if (!batch) {
    const material = new THREE.MeshBasicMaterial({ map: sharedTexture(path), transparent: true, side: THREE.DoubleSide });
    batch = createDrawBatch(sharedPlane(size), material, NODE_Z, true);
    nodeBatches.set(path, batch);
  }
  return batch;
}

// Markers are made while the F2 coordinates panel is shown.
function debugMarkersShown() {
  return typeof positionDisplay !== 'undefined' && positionDisplay.style.display === 'block';
}

// A red disc on a node, shown and hidden with the F2 debug view.
function addDebugMarker(node) {
  if (!markerGeometry) {
    markerGeometry = new THREE.CircleGeometry(MARKER_RADIUS, MARKER_SEGMENTS);
    markerMaterial = new THREE.MeshBasicMaterial({ color: 0xff0000, transparent: true, opacity: 0.5, side: THREE.DoubleSide });
  }
  const marker = new THREE.Mesh(markerGeometry, markerMaterial);
  marker.position.set(node.position.x, node.position.y, MARKER_Z);
  marker.visible = true;
  scene.add(marker);
  if (typeof hitboxes !== 'undefined') hitboxes.push(marker);
  nodeMarkers.set(node, marker);
}

function dropDebugMarker(node) {
  const marker = nodeMarkers.get(node);
  if (!marker) return;
  scene.remove(marker);
  if (typeof hitboxes !== 'undefined') {
    const index = hitboxes.indexOf(marker);
    if (index !== -1) hitboxes.splice(index, 1);
  }
  nodeMarkers.delete(node);
}

// Draws a node of `kind` at (x, y) and stores it under its key; nothing
// when one is there already.
function createNode(kind, x, y) {
  const def = NODE_KINDS[kind];
  const key = nodeKey(x, y);
  if (def.map.has(key)) return null;
  const path = def.textures[Math.floor(Math.random() * def.textures.length)];
  // One material per node: the break effects shake and darken nodes one
  // by one. A node at rest is drawn by the batch of its picture.
  const material = new THREE.MeshBasicMaterial({ map: sharedTexture(path), transparent: true, side: THREE.DoubleSide });
  const node = new THREE.Mesh(sharedPlane(def.size), material);
  node.position.set(x, y, NODE_Z);
  node.userData[def.flag] = true;
  node.userData.cellKey = key;
  node.userData.nodeKind = kind;
  node.userData.gridX = x;
  node.userData.gridY = y;
  scene.add(node);
  addToDrawBatch(nodeBatch(path, def.size), node, 1, 1);
  def.map.set(key, node);
  if (def.marked && debugMarkersShown()) addDebugMarker(node);
  return node;
}

// Takes a node out of the scene, then out of its map through the map's own
// `delete` (the break effects wrap it).
function removeNode(kind, key) {
  const def = NODE_KINDS[kind];
  const node = def.map.get(key);
  if (!node) return;
  scene.remove(node);
  removeFromDrawBatch(node);
  def.map.delete(key);
  dropDebugMarker(node);
  node.material.dispose();
  nodeClicks.delete(kind + ' ' + key);
}

function isGridPayload(data) {
  return isPlainObject(data) && isFiniteNumber(data.x) && isFiniteNumber(data.y);
}

for (const kind of NODE_KIND_NAMES) {
  socket.on(kind + '_spawned', function applyNodeSpawned(data) {
    if (!isGridPayload(data)) {
      ignoreMessage(kind + '_spawned', data, 'position invalide');
      return;
    }
    createNode(kind, data.x, data.y);
  });

  socket.on(kind + '_removed', function applyNodeRemoved(data) {
    if (!isGridPayload(data)) {
      ignoreMessage(kind + '_removed', data, 'position invalide');
      return;
    }
    removeNode(kind, nodeKey(data.x, data.y));
  });

  // Only the nodes of the spawn check block around the player: the next
  // check would forget the others at once.
  socket.on('initial_' + kind + 's', function applyInitialNodes(list) {
    applyEntries('initial_' + kind + 's', list, MAX_NODES_PER_LIST, function applyInitialNode(entry) {
      if (!Array.isArray(entry)) return false;
      if (entry[1] !== true) return true;
      const at = nodeKeyPoint(entry[0]);
      if (!at) return false;
      if (isInSpawnBlock(at.x, at.y)) createNode(kind, at.x, at.y);
      return true;
    });
  });
}

// Spawn checks (second frame loop, every 500 ms): ask about every grid
// point of the 10 x 10 block around the player that has no node of a kind
// yet, then forget the nodes that are out of that block. Only while
// connected: checks queued during an outage would all reach the server at
// once on reconnection, and answer for positions long left.
function spawnBlockCentre() {
  return {
    x: Math.floor(square.position.x / RESOURCE_GRID) * RESOURCE_GRID,
    y: Math.floor(square.position.y / RESOURCE_GRID) * RESOURCE_GRID,
  };
}

// Whether a node there is kept by the spawn checks.
function isInSpawnBlock(x, y) {
  const centre = spawnBlockCentre();
  return Math.abs(x - centre.x) <= SPAWN_CHECK_HALF && Math.abs(y - centre.y) <= SPAWN_CHECK_HALF;
}

function checkCollectibleSpawns() {
  const { x: px, y: py } = spawnBlockCentre();
  if (socket.connected) {
    for (let x = px - SPAWN_CHECK_HALF; x < px + SPAWN_CHECK_HALF; x += RESOURCE_GRID) {
      for (let y = py - SPAWN_CHECK_HALF; y < py + SPAWN_CHECK_HALF; y += RESOURCE_GRID) {
        const key = nodeKey(x, y);
        for (const kind of SPAWN_CHECK_ORDER) {
          if (!NODE_KINDS[kind].map.has(key)) socket.emit('check_' + kind + '_spawn', { x: x, y: y });
        }
      }
    }
  }
  for (const kind of NODE_KIND_NAMES) {
    NODE_KINDS[kind].map.forEach(function forgetDistantNode(node, key) {
      const data = node.userData;
      if (Math.abs(data.gridX - px) > SPAWN_CHECK_HALF || Math.abs(data.gridY - py) > SPAWN_CHECK_HALF) removeNode(kind, key);
    });
  }
  // Click counts of nodes that are gone or long left.
  const now = performance.now();
  nodeClicks.forEach(function forgetStaleCount(entry, id) {
    if (now - entry.at > NODE_CLICK_RESET_MS) nodeClicks.delete(id);
  });
}

// The nearest node of the four maps under the ray, or null.
function nodeUnderRay(ray) {
  const candidates = [];
  for (const kind of NODE_KIND_NAMES) NODE_KINDS[kind].map.forEach((node) => candidates.push(node));
  const hits = ray.intersectObjects(candidates, false);
  return hits.length ? hits[0].object : null;
}

function clicksToBreak(kind) {
  const def = NODE_KINDS[kind];
  return kind === 'stone' && equippedTool === 'pickaxe' ? def.pickaxeClicks : def.clicks;
}

// A harvesting click. Clicks are counted per node, each within a second of
// the previous one on the same node; the node breaks on the server, which
// answers with its removal.
function harvestNode(node) {
  const kind = node.userData.nodeKind;
  const key = node.userData.cellKey;
  const at = { x: node.userData.gridX, y: node.userData.gridY };
  if (!NODE_KINDS[kind]) return;
  const id = kind + ' ' + key;
  const now = performance.now();
  const entry = nodeClicks.get(id);
  const count = entry && now - entry.at <= NODE_CLICK_RESET_MS ? entry.count + 1 : 1;
  if (count >= clicksToBreak(kind)) {
    nodeClicks.delete(id);
    socket.emit('destroy_' + kind, { x: at.x, y: at.y });
  } else {
    nodeClicks.set(id, { count: count, at: now });
  }
}

// Ground drops --------------------------------------------------------------------

const DROP_SIZE = 1.6;
const DROP_Z = 0.25;
const DROP_BOB_HEIGHT = 0.15;
const DROP_BOB_SLOWNESS = 300;
const DROP_ARM_DISTANCE = 3;
const DROP_PICKUP_DISTANCE = 1.5;
const DROP_PICKUP_RETRY_MS = 1000;
const DROP_FALLBACK_PICTURE = 'item/cuisse.png';
const DROP_LABEL_FONT = 'bold 26px Arial';

// Items lying on the ground, drop id -> sprite.
const groundDrops = new Map();
// Drops shown at once: more would only slow every frame.
const MAX_GROUND_DROPS = 1000;
// The walkable world's half width (script2's GRID_BOUNDARY, not yet
// declared when this script runs).
const DROP_WORLD_BOUND = 1000;
// One material per item type, shared by its drops.
const dropMaterials = new Map();

function itemPicture(key) {
  const item = Object.prototype.hasOwnProperty.call(INVENTORY_ITEMS, key) ? INVENTORY_ITEMS[key] : null;
  return item ? item.img || item.image : DROP_FALLBACK_PICTURE;
}

function dropMaterial(type) {
  let material = dropMaterials.get(type);
  if (!material) {
    material = new THREE.SpriteMaterial({ map: pixelTexture(textureLoader.load(itemPicture(type))), transparent: true });
    dropMaterials.set(type, material);
  }
  return material;
}

// "×N" under the right of a drop of more than one item.
function createDropLabel(count) {
  const labelCanvas = document.createElement('canvas');
  labelCanvas.width = 64;
  labelCanvas.height = 32;
  const context = labelCanvas.getContext('2d');
  context.font = DROP_LABEL_FONT;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.lineWidth = 5;
  context.strokeStyle = '#000';
  context.fillStyle = '#fff';
  const text = '×' + count;
  context.strokeText(text, 32, 16);
  context.fillText(text, 32, 16);
  const texture = new THREE.CanvasTexture(labelCanvas);
  const label = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, transparent: true }));
  label.scale.set(1.1, 0.55, 1);
  label.position.set(0.4, -0.42, 0.01);
  label.userData.dropLabel = text;
  return label;
}

// Drops lie in the walkable world and hold whole counts.
function isDropPayload(data) {
  return isPlainObject(data) && (typeof data.id === 'string' || isFiniteNumber(data.id))
    && typeof data.type === 'string' && isFiniteNumber(data.x) && isFiniteNumber(data.y)
    && Math.abs(data.x) <= DROP_WORLD_BOUND && Math.abs(data.y) <= DROP_WORLD_BOUND
    && Number.isSafeInteger(data.count) && data.count > 0;
}

// False when the drop is refused (malformed, or past the bound).
function showGroundDrop(data) {
  if (!isDropPayload(data) || groundDrops.size >= MAX_GROUND_DROPS) return false;
  if (groundDrops.has(data.id)) return true;
  const sprite = new THREE.Sprite(dropMaterial(data.type));
  sprite.scale.set(DROP_SIZE, DROP_SIZE, 1);
  sprite.position.set(data.x, data.y, DROP_Z);
  // A drop the player has just thrown under its feet waits until the
  // player has walked away before it can be picked up by walking.
  const near = Math.hypot(data.x - square.position.x, data.y - square.position.y) < DROP_ARM_DISTANCE;
  sprite.userData = {
    dropId: data.id, type: data.type, count: data.count, baseY: data.y, phase: Math.random() * 2 * Math.PI,
    pickupSent: 0, armed: !near,
  };
  if (data.count > 1) sprite.add(createDropLabel(data.count));
  scene.add(sprite);
  groundDrops.set(data.id, sprite);
  return true;
}

function addGroundDrop(data) {
  if (!showGroundDrop(data)) ignoreMessage('drop_spawned', data, 'objet au sol invalide ou en trop');
}

function removeGroundDrop(id) {
  const sprite = groundDrops.get(id);
  if (!sprite) return;
  scene.remove(sprite);
  for (const label of sprite.children) {
    label.material.map.dispose();
    label.material.dispose();
  }
  groundDrops.delete(id);
}

function requestPickup(sprite, now) {
  sprite.userData.pickupSent = now;
  socket.emit('pickup_drop', { id: sprite.userData.dropId });
}

// Every frame: drops bob on the spot; an armed drop under the player is
// asked for, at most once a second, until the server takes it away.
function animateGroundDrops(now) {
  if (groundDrops.size === 0) return;
  const px = square.position.x;
  const py = square.position.y;
  groundDrops.forEach(function animateDrop(sprite) {
    const data = sprite.userData;
    sprite.position.y = data.baseY + Math.sin(now / DROP_BOB_SLOWNESS + data.phase) * DROP_BOB_HEIGHT;
    const distance = Math.hypot(sprite.position.x - px, data.baseY - py);
    if (!data.armed) {
      if (distance > DROP_ARM_DISTANCE) data.armed = true;
      return;
    }
    if (distance < DROP_PICKUP_DISTANCE && now - data.pickupSent >= DROP_PICKUP_RETRY_MS) requestPickup(sprite, now);
  });
}

socket.on('initial_drops', function applyInitialDrops(list) {
  if (list === undefined || list === null) return;
  applyEntries('initial_drops', list, MAX_GROUND_DROPS, showGroundDrop);
});

socket.on('drop_spawned', addGroundDrop);

socket.on('drop_removed', function applyDropRemoved(data) {
  if (!isPlainObject(data) || !(typeof data.id === 'string' || isFiniteNumber(data.id))) {
    ignoreMessage('drop_removed', data, 'identifiant invalide');
    return;
  }
  removeGroundDrop(data.id);
});

// Creature and drop animation loop: every frame, after gameLoop and before
// the second frame loop (animation frames run in the order first asked).
// `animateCreatures(now)`, where the creatures' script defines it, runs
// first.
function animateCreaturesAndDrops(now) {
  requestAnimationFrame(animateCreaturesAndDrops);
  if (typeof animateCreatures === 'function') animateCreatures(now);
  animateGroundDrops(now);
}
requestAnimationFrame(animateCreaturesAndDrops);

// World clicks ------------------------------------------------------------------
// Feature modules listen earlier, on the window in the capture phase, and
// may take a click first. What reaches the canvas is tried in this order:
// a ground drop, a creature (`clickCreature(ray)` of the creatures' script,
// true when it took the click), a resource node, else the held item is
// placed.

function dropUnderRay(ray) {
  if (groundDrops.size === 0) return null;
  const hits = ray.intersectObjects([...groundDrops.values()], false);
  return hits.length ? hits[0].object : null;
}

function onWorldLeftClick(event) {
  if (event.button !== 0) return;
  const ray = pickFromEvent(event);
  const drop = dropUnderRay(ray);
  if (drop) {
    requestPickup(drop, performance.now());
    return;
  }
  if (typeof clickCreature === 'function' && clickCreature(ray, event) === true) return;
  const node = nodeUnderRay(ray);
  if (node) {
    harvestNode(node);
    return;
  }
  if (selectedBlockType !== null) placeHeldBlock(ray);
}

// Right click: the browser menu never opens; creative placing of a node,
// then block removal, both run.
function onWorldRightClick(event) {
  event.preventDefault();
  const ray = pickFromEvent(event);
  if (canPlaceCollectibles && selectedCollectibleType !== null) {
    // Nodes stand on the 5-unit grid only.
    const at = pointOnPlayerPlane(ray, RESOURCE_GRID);
    if (at) socket.emit('place_collectible', { type: selectedCollectibleType, x: at.x, y: at.y });
  }
  removeBlockUnderPointer(ray);
}

canvas.addEventListener('click', onWorldLeftClick);
canvas.addEventListener('contextmenu', onWorldRightClick);
