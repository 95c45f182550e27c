'use strict';
// Game core, first script: the scene, camera and renderer, the decor
// material cache, the player plane `square`, placed blocks and loading
// cells, the core frame loop `gameLoop`, the inventory panel, and the one
// Socket.IO connection with its connection and inventory handlers.
// Names declared here are shared with every later script of the page.

// World frame -----------------------------------------------------------------

const CAMERA_VIEW_HEIGHT = 30;
const CAMERA_Z = 10;
const CLEAR_COLOR = 0x1d2a17;
// Motion is tuned per frame at 60 frames per second and scaled by elapsed
// time, so that speed does not depend on the display or a frame limiter.
const REFERENCE_FRAME_MS = 1000 / 60;
const MAX_FRAME_STEPS = 6; // a longer pause (hidden page) moves as 100 ms

const canvas = document.getElementById('three-canvas');
const scene = new THREE.Scene();
const camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 1, 1000);
camera.position.set(0, 0, CAMERA_Z);
camera.zoom = 1;
const renderer = new THREE.WebGLRenderer({ canvas: canvas, antialias: false });
renderer.setClearColor(CLEAR_COLOR, 1);
window.scene = scene;
window.camera = camera;
window.renderer = renderer;

// The view is 30 units high and as wide as the canvas's aspect allows.
function fitViewToCanvas() {
  const width = Math.max(1, canvas.clientWidth);
  const height = Math.max(1, canvas.clientHeight);
  const halfHeight = CAMERA_VIEW_HEIGHT / 2;
  const halfWidth = halfHeight * (width / height);
  camera.left = -halfWidth;
  camera.right = halfWidth;
  camera.top = halfHeight;
  camera.bottom = -halfHeight;
  camera.updateProjectionMatrix();
  renderer.setSize(width, height, false);
}
fitViewToCanvas();
// Without this the picture would stay stretched after the window changes
// size (the login page asks for fullscreen just before this page loads).
window.addEventListener('resize', fitViewToCanvas);

let lastFrameTime = 0;
const updatableObjects = [];
// The local player (script2.js creates it last) and the other players in
// view: a plain object, socket id -> remote player record (drawn by
// script2.js, which never takes an id that Object.prototype has).
let player = null;
const otherClients = {};

// Share of the remaining distance covered in `steps` frames when
// `perFrame` is covered in one frame at 60 frames per second.
function smoothingFor(perFrame, steps) {
  return 1 - Math.pow(1 - perFrame, steps);
}

// Payload checks shared by the socket handlers of every script.
function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}
// A short account of a payload for the console: a hostile server may send
// megabytes, which the console would keep and copy.
const PAYLOAD_PREVIEW_CHARS = 120;
function describePayload(value) {
  if (typeof value === 'string') {
    return value.length > PAYLOAD_PREVIEW_CHARS
      ? JSON.stringify(value.slice(0, PAYLOAD_PREVIEW_CHARS)) + '… (' + value.length + ' caractères)' : JSON.stringify(value);
  }
  if (Array.isArray(value)) return 'liste de ' + value.length + ' entrée(s)';
  if (isPlainObject(value)) {
    const keys = Object.keys(value);
    return 'objet {' + keys.slice(0, 8).join(', ') + (keys.length > 8 ? ', … ' + keys.length + ' clés' : '') + '}';
  }
  return String(value);
}
function ignoreMessage(event, payload, why) {
  console.warn('[' + event + '] message ignoré (' + why + ') : ' + describePayload(payload));
}
// Applies `apply` to the first `limit` entries of a list message; `apply`
// returns false for an entry it refuses. One warning for the whole message,
// however many entries were refused or left out. False when `list` is not a
// list (warned about too).
function applyEntries(event, list, limit, apply) {
  if (!Array.isArray(list)) {
    ignoreMessage(event, list, 'pas une liste');
    return false;
  }
  const count = Math.min(list.length, limit);
  let refused = 0;
  for (let i = 0; i < count; i += 1) if (apply(list[i]) === false) refused += 1;
  if (refused > 0 || list.length > limit) {
    console.warn('[' + event + '] ' + refused + ' entrée(s) ignorée(s)'
      + (list.length > limit ? ', ' + (list.length - limit) + ' au-delà de ' + limit : '') + ' sur ' + list.length);
  }
  return true;
}

const textureLoader = new THREE.TextureLoader();

function pixelTexture(texture) {
  texture.magFilter = THREE.NearestFilter;
  texture.minFilter = THREE.NearestFilter;
  texture.generateMipmaps = false;
  return texture;
}

// Decor material cache --------------------------------------------------------

const decorMaterials = new Map();
const decorSprites = [];
const DECOR_CULL_MARGIN = 30;
const DECOR_CULL_MOVE = 5;
const decorCull = { x: Infinity, y: Infinity, zoom: 0, count: -1 };

function getDecorMaterial(path) {
  let material = decorMaterials.get(path);
  if (!material) {
    material = new THREE.SpriteMaterial({ map: pixelTexture(textureLoader.load(path)), transparent: true });
    decorMaterials.set(path, material);
  }
  return material;
}

function updateDecorVisibility() {
  const zoom = camera.zoom;
  if (Math.abs(camera.position.x - decorCull.x) < DECOR_CULL_MOVE
      && Math.abs(camera.position.y - decorCull.y) < DECOR_CULL_MOVE
      && zoom === decorCull.zoom && decorSprites.length === decorCull.count) return;
  decorCull.x = camera.position.x;
  decorCull.y = camera.position.y;
  decorCull.zoom = zoom;
  decorCull.count = decorSprites.length;
  const reachX = (camera.right - camera.left) / 2 / zoom + DECOR_CULL_MARGIN;
  const reachY = (camera.top - camera.bottom) / 2 / zoom + DECOR_CULL_MARGIN;
  for (let i = 0; i < decorSprites.length; i += 1) {
    const sprite = decorSprites[i];
    sprite.visible = Math.abs(sprite.position.x - decorCull.x) <= reachX
      && Math.abs(sprite.position.y - decorCull.y) <= reachY;
  }
}

// The player plane: invisible, 30 x 30, always at the local player's place.
const SQUARE_SIZE = 30;
const square = new THREE.Mesh(
  new THREE.PlaneGeometry(SQUARE_SIZE, SQUARE_SIZE),
  new THREE.MeshBasicMaterial({ color: 0xff0000, transparent: true, opacity: 0, side: THREE.DoubleSide, depthWrite: false }),
);
square.position.set(0, 0, 0);
// Fully transparent: not drawn at all (a 30-unit blended quad every frame
// costs fill rate for nothing), yet still hit by picking rays.
square.material.visible = false;
scene.add(square);

// Placed blocks and loading cells ---------------------------------------------

const CELL_SIZE = 32;
const BLOCK_GRID = 2.5;
const BLOCK_VISIBILITY_MS = 150;
const CELL_CHECK_MS = 1000;
const BLOCK_VISIBLE_DISTANCE = 30;
const BLOCK_PLACE_EFFECT_MS = 200;
const PROTECTED_RADIUS = 150;
const PROTECTED_ZONE_TEXT = 'Placement interdit dans la zone protégée.';
const BATCH_START_CAPACITY = 64;

// Block catalogue: inventory item, texture, plane size (or sprite size),
// scale, z, drawing, placement effect, and whether blocks of the type are
// drawn together (`batched`: plain tiles that a player lays by the
// hundred; furniture and buildings stay objects of their own, because the
// oven, the chest and the market change or pick them one by one).
const BLOCK_CATALOGUE = {
  stone: { item: 'stoneBlocks', texture: 'item/blocpierre.png', size: 2.5, z: 0, transparent: false, effect: true, batched: true },
  wood: { item: 'woodBlocks', texture: 'item/blocbois.png', size: 2.5, z: 0, transparent: false, effect: true, batched: true },
  woodPlank: { item: 'woodPlanks', texture: 'item/boisplanche.png', size: 2.5, z: 0, transparent: false, effect: true, batched: true },
  smoothStone: { item: 'smoothStoneBlocks', texture: 'item/blocpierrelisse.png', size: 2.5, z: 0, transparent: false, effect: true, batched: true },
  sand: { item: 'sand', texture: 'item/Sable.png', size: 2.5, z: 0, transparent: false, effect: true, batched: true },
  torch: { item: 'torches', texture: 'item/torch.png', size: 2.5, z: 1, transparent: true, alphaTest: 0.1, effect: true, batched: true },
  homebasic: { item: 'homebasic', texture: 'item/entites/maisonbase.png', size: 20, z: 0, transparent: true, effect: true },
  bainoir: { item: 'bainoir', texture: 'item/entites/bainoir.png', size: 7, z: 0, transparent: true },
  chaise: { item: 'chaise', texture: 'item/entites/chaisecoter.png', size: 5, z: 0, transparent: true },
  coffre: { item: 'coffre', texture: 'item/entites/coffre.png', size: 5, z: 0, transparent: true },
  pui: { item: 'pui', texture: 'item/entites/pui.png', size: 2.5, scaleX: 5, scaleY: 5, z: 0.1, transparent: true },
  table: { item: 'table', texture: 'item/entites/table.png', size: 2.5, scaleX: 3, scaleY: 3, z: 0.1, transparent: true },
  four: { item: 'four', texture: 'item/entites/four.png', size: 2.5, scaleX: 2.27, scaleY: 1.91, z: 0.1, transparent: true },
  paneau: { item: 'paneau', texture: 'item/YAPADEPANOOO.png', size: 2.5, scaleX: 2.5, scaleY: 2.5, z: 0.1, transparent: true },
  watter: { item: 'watter', texture: 'item/watter.png', size: 2.5, z: 0.1, transparent: true, batched: true },
  mairie: { item: 'mairie', texture: 'item/entites/mairie.png', size: 22, z: 0.1, transparent: true, sprite: true },
  scnene: { item: 'scnene', texture: 'item/evnetMusique/scene.png', size: 25, z: 0.1, transparent: true, sprite: true },
};
// What `initial_blocks` may bring.
const INITIAL_BLOCK_TYPES = ['stone', 'wood', 'smoothStone', 'woodPlank', 'sand', 'bainoir', 'chaise', 'coffre'];

let isCreativeMode = false;
let canPlaceCollectibles = false;
// The creative panel's choice: "stone", "wood", "irons", "mech" or null.
let selectedCollectibleType = null;
let currentCellKey = null;
const loadedCells = new Set();
// Every placed block in the scene (the objects built by createAnyBlock),
// and the same blocks by type and grid point.
const placedBlocks = [];
const blockIndex = new Map();
const sharedTextures = new Map();
const sharedPlanes = new Map();
// Batched block types: type -> draw batch (below).
const blockBatches = new Map();
const blockTiming = { visibility: -Infinity, cells: -Infinity };

function getCellKeyFromPos(x, y) {
  return Math.floor(x / CELL_SIZE) + '_' + Math.floor(y / CELL_SIZE);
}

function ownUsername() {
  return localStorage.getItem('username') || '';
}

function blockCatalogueEntry(type) {
  return typeof type === 'string' && Object.prototype.hasOwnProperty.call(BLOCK_CATALOGUE, type) ? BLOCK_CATALOGUE[type] : null;
}

function blockIndexKey(type, x, y) {
  return type + '|' + x + '|' + y;
}

// A short notice for this player alone.
function showPlayerNotice(text) {
  if (typeof window.showGameToast === 'function') window.showGameToast(text);
  else console.log(text);
}

// One texture per image and one square plane per size, shared by the
// blocks and resource nodes that show them; each keeps its own material,
// so effects and tints stay its own.
function sharedTexture(path) {
  let texture = sharedTextures.get(path);
  if (!texture) {
    texture = pixelTexture(textureLoader.load(path));
    sharedTextures.set(path, texture);
  }
  return texture;
}

function sharedPlane(size) {
  let geometry = sharedPlanes.get(size);
  if (!geometry) {
    geometry = new THREE.PlaneGeometry(size, size);
    sharedPlanes.set(size, geometry);
  }
  return geometry;
}

function blockMaterial(entry) {
  return new THREE.MeshBasicMaterial({
    map: sharedTexture(entry.texture),
    transparent: entry.transparent,
    alphaTest: entry.alphaTest || 0,
    side: THREE.DoubleSide,
  });
}

function buildBlockObject(type, entry) {
  let object;
  if (entry.sprite) {
    object = new THREE.Sprite(new THREE.SpriteMaterial({ map: sharedTexture(entry.texture), transparent: true }));
    object.scale.set(entry.size, entry.size, 1);
  } else {
    object = new THREE.Mesh(sharedPlane(entry.size), blockMaterial(entry));
    object.scale.set(entry.scaleX || 1, entry.scaleY || 1, 1);
  }
  object.userData.type = type;
  // Blocks never move: their matrices are computed when they change.
  object.matrixAutoUpdate = false;
  return object;
}

// Half the width and height a block covers in the world.
function blockHalfExtent(block) {
  const entry = BLOCK_CATALOGUE[block.userData.type];
  const size = entry ? entry.size : BLOCK_GRID;
  const half = entry && entry.sprite ? 0.5 : size / 2;
  return { x: half * Math.abs(block.scale.x), y: half * Math.abs(block.scale.y) };
}

// Batched drawing ---------------------------------------------------------------
// Many immobile objects of one look (plain block tiles, resource nodes) are
// drawn by one instanced mesh per look. Each object stays a scene object of
// its own, with its own material: picking, user data, tints and the other
// modules see it as before. While it rests where it was put, shown and
// untouched, its own material is not drawn and the batch draws it; moved,
// scaled, tinted or faded (a placement or break effect), it draws itself
// until it is back at rest.

const drawBatches = [];
const batchMatrix = new THREE.Matrix4();
// Object -> its resting place and batch. Kept out of user data, which
// three.js copies as JSON when an object is cloned.
const batchPlaces = new WeakMap();
// Members to look at again in the next frame (see touchDrawBatch).
const touchedBatchMembers = new Set();

// `z`: the depth the batch is sorted at (its objects' z). `watched`: its
// members are looked at in every frame, because other modules move or tint
// them (the break effects on resource nodes); the members of other batches
// are looked at when their own code says they changed (touchDrawBatch).
function createDrawBatch(geometry, material, z, watched) {
  const batch = {
    geometry: geometry, material: material, z: z, watched: watched, mesh: null, capacity: 0, members: [], dirty: false,
  };
  drawBatches.push(batch);
  return batch;
}

// The object may have moved, changed or been shown or hidden.
function touchDrawBatch(object) {
  const rest = batchPlaces.get(object);
  if (rest && rest.batch) touchedBatchMembers.add(object);
}

// Whether a batch draws the object in its place.
function isDrawnByBatch(object) {
  const rest = batchPlaces.get(object);
  return Boolean(rest && rest.batch && rest.drawn);
}

// Adds an object to a batch; where it stands now, at scale `restScale`
// (x and y), is its resting place.
function addToDrawBatch(batch, object, restScaleX, restScaleY) {
  batchPlaces.set(object, {
    x: object.position.x, y: object.position.y, z: object.position.z, sx: restScaleX, sy: restScaleY, batch: batch, drawn: false,
  });
  batch.members.push(object);
  batch.dirty = true;
  touchedBatchMembers.add(object);
}

function removeFromDrawBatch(object) {
  const rest = batchPlaces.get(object);
  if (!rest || !rest.batch) return;
  const members = rest.batch.members;
  const index = members.indexOf(object);
  if (index !== -1) {
    members[index] = members[members.length - 1];
    members.pop();
  }
  rest.batch.dirty = true;
  rest.batch = null;
  touchedBatchMembers.delete(object);
  // Whoever copies its material from now on (the break effects) gets a
  // drawn one.
  object.material.visible = true;
}

function isAtRest(object, rest) {
  const material = object.material;
  const color = material.color;
  return object.visible && object.parent === scene
    && object.position.x === rest.x && object.position.y === rest.y && object.position.z === rest.z
    && object.scale.x === rest.sx && object.scale.y === rest.sy && object.rotation.z === 0
    && material.opacity === 1 && color.r === 1 && color.g === 1 && color.b === 1;
}

function ensureBatchCapacity(batch, needed) {
  if (batch.mesh && needed <= batch.capacity) return;
  let capacity = Math.max(BATCH_START_CAPACITY, batch.capacity);
  while (capacity < needed) capacity *= 2;
  if (batch.mesh) {
    scene.remove(batch.mesh);
    batch.mesh.dispose();
  }
  const mesh = new THREE.InstancedMesh(batch.geometry, batch.material, capacity);
  // The instances spread over the world: the geometry's own bounds say
  // nothing about them. The objects themselves are what clicks pick.
  mesh.frustumCulled = false;
  mesh.raycast = function notPicked() {};
  mesh.position.set(0, 0, batch.z);
  // Opaque tiles go before the other opaque things (the grass), which
  // three.js orders by shader rather than depth: the grass hidden under
  // them is then never painted, which counts on a software renderer.
  if (!batch.material.transparent) mesh.renderOrder = -1;
  mesh.matrixAutoUpdate = false;
  mesh.updateMatrix();
  mesh.count = 0;
  mesh.userData.drawBatch = true;
  scene.add(mesh);
  batch.mesh = mesh;
  batch.capacity = capacity;
}

function rebuildDrawBatch(batch) {
  batch.dirty = false;
  let drawn = 0;
  for (const object of batch.members) if (batchPlaces.get(object).drawn) drawn += 1;
  ensureBatchCapacity(batch, Math.max(1, drawn));
  let n = 0;
  for (const object of batch.members) {
    const rest = batchPlaces.get(object);
    if (!rest.drawn) continue;
    batchMatrix.makeScale(rest.sx, rest.sy, 1);
    batchMatrix.setPosition(rest.x, rest.y, rest.z - batch.z);
    batch.mesh.setMatrixAt(n, batchMatrix);
    n += 1;
  }
  batch.mesh.count = n;
  batch.mesh.instanceMatrix.needsUpdate = true;
}

function lookAtBatchMember(object) {
  const rest = batchPlaces.get(object);
  if (!rest || !rest.batch) return;
  const atRest = isAtRest(object, rest);
  if (atRest === rest.drawn) return;
  rest.drawn = atRest;
  object.material.visible = !atRest;
  rest.batch.dirty = true;
}

// Once a frame, before the render: objects that came to rest go to their
// batch, objects that left it draw themselves.
function syncDrawBatches() {
  for (const batch of drawBatches) {
    if (batch.watched) for (let i = 0; i < batch.members.length; i += 1) lookAtBatchMember(batch.members[i]);
  }
  if (touchedBatchMembers.size > 0) {
    touchedBatchMembers.forEach(lookAtBatchMember);
    touchedBatchMembers.clear();
  }
  for (const batch of drawBatches) if (batch.dirty) rebuildDrawBatch(batch);
}

// Batched block types: type -> batch.
function blockBatch(type) {
  let batch = blockBatches.get(type);
  if (!batch) {
    const entry = BLOCK_CATALOGUE[type];
    batch = createDrawBatch(sharedPlane(entry.size), blockMaterial(entry), entry.z, false);
    blockBatches.set(type, batch);
  }
  return batch;
}

// Blocks ----------------------------------------------------------------------

function findBlockAt(type, x, y) {
  return blockIndex.get(blockIndexKey(type, x, y)) || null;
}

// The only way blocks enter the scene.
function createAnyBlock(data) {
  if (!isPlainObject(data) || typeof data.type !== 'string' || !isFiniteNumber(data.x) || !isFiniteNumber(data.y)) {
    console.warn('bloc ignoré : ' + describePayload(data));
    return undefined;
  }
  if (findBlockAt(data.type, data.x, data.y)) {
    console.log('bloc déjà présent :', data.type, data.x, data.y);
    return undefined;
  }
  const entry = blockCatalogueEntry(data.type);
  if (!entry) {
    console.warn('type de bloc inconnu : ' + describePayload(data.type));
    return undefined;
  }
  const block = buildBlockObject(data.type, entry);
  block.position.set(data.x, data.y, entry.z);
  block.updateMatrix();
  block.userData.placedBy = ownUsername();
  scene.add(block);
  block.updateMatrixWorld(); // pickable before the next frame
  placedBlocks.push(block);
  blockIndex.set(blockIndexKey(data.type, data.x, data.y), block);
  if (entry.batched) addToDrawBatch(blockBatch(data.type), block, block.scale.x, block.scale.y);
  if (entry.effect) playBlockPlaceEffect(block);
  block.userData.placedBy = typeof data.placedBy === 'string' ? data.placedBy : undefined;
  block.userData.cellKey = getCellKeyFromPos(data.x, data.y);
  return block;
}

function removeBlockObject(block) {
  const index = placedBlocks.indexOf(block);
  if (index !== -1) {
    placedBlocks[index] = placedBlocks[placedBlocks.length - 1];
    placedBlocks.pop();
  }
  const key = blockIndexKey(block.userData.type, block.position.x, block.position.y);
  if (blockIndex.get(key) === block) blockIndex.delete(key);
  scene.remove(block);
  removeFromDrawBatch(block);
  block.material.dispose();
}

// Short effect animations: one animation-frame loop runs them while any is
// active. An effect is an object with step(now) returning true when done.
const activeEffects = [];
let effectsRunning = false;

function runEffects(now) {
  for (let i = activeEffects.length - 1; i >= 0; i -= 1) {
    if (activeEffects[i].step(now)) {
      activeEffects[i] = activeEffects[activeEffects.length - 1];
      activeEffects.pop();
    }
  }
  effectsRunning = activeEffects.length > 0;
  if (effectsRunning) requestAnimationFrame(runEffects);
}

function startEffect(effect) {
  activeEffects.push(effect);
  if (!effectsRunning) {
    effectsRunning = true;
    requestAnimationFrame(runEffects);
  }
}

function playBlockPlaceEffect(mesh) {
  const sx = mesh.scale.x;
  const sy = mesh.scale.y;
  const material = mesh.material;
  const staysTransparent = mesh.userData.type === 'homebasic' || material.transparent;
  const start = performance.now();
  material.transparent = true;
  material.opacity = 0.5;
  mesh.scale.set(sx * 1.5, sy * 1.5, 1);
  mesh.updateMatrix();
  touchDrawBatch(mesh);
  startEffect({
    step: function placeEffectStep(now) {
      const t = Math.min(1, Math.max(0, (now - start) / BLOCK_PLACE_EFFECT_MS));
      const grow = 1.5 - 0.5 * t;
      mesh.scale.set(sx * grow, sy * grow, 1);
      mesh.updateMatrix();
      material.opacity = 0.5 + 0.5 * t;
      if (t < 1) return false;
      mesh.scale.set(sx, sy, 1);
      mesh.updateMatrix();
      material.opacity = 1;
      material.transparent = staysTransparent;
      material.needsUpdate = true;
      touchDrawBatch(mesh);
      return true;
    },
  });
}

function playBlockDestroyEffect(mesh, done) {
  if (!mesh.userData.destroyEffectPlayed) {
    mesh.userData.destroyEffectPlayed = true;
    const fx = window.verdaneBreakFx;
    if (fx && typeof fx.breakMesh === 'function') {
      // The pieces copy the block's material, which a batch may be drawing
      // in its place.
      mesh.material.visible = true;
      try {
        fx.breakMesh(mesh, mesh.userData.type === 'wood' || mesh.userData.isWood ? 'wood' : 'stone');
      } catch (error) {
        console.error('effet de casse :', error);
      }
    }
  }
  if (typeof done === 'function') done();
}

// A block is shown while its nearest edge is within 30 units of the
// player's drawn position (3D: the player stands at the camera height), so
// that a 20-unit house whose centre is off screen still shows its part
// that is on screen.
function updateBlocksVisibility() {
  if (!player) return;
  const from = player.currentPosition;
  const limit = BLOCK_VISIBLE_DISTANCE * BLOCK_VISIBLE_DISTANCE;
  for (let i = 0; i < placedBlocks.length; i += 1) {
    const block = placedBlocks[i];
    if (!block.userData.type || !block.userData.placedBy) continue;
    const half = blockHalfExtent(block);
    const dx = Math.max(0, Math.abs(block.position.x - from.x) - half.x);
    const dy = Math.max(0, Math.abs(block.position.y - from.y) - half.y);
    const dz = block.position.z - from.z;
    const shown = dx * dx + dy * dy + dz * dz <= limit;
    if (block.visible !== shown) {
      block.visible = shown;
      touchDrawBatch(block);
    }
  }
}

function updateCells() {
  const key = getCellKeyFromPos(square.position.x, square.position.y);
  if (key === currentCellKey) return;
  currentCellKey = key;
  const cx = Math.floor(square.position.x / CELL_SIZE);
  const cy = Math.floor(square.position.y / CELL_SIZE);
  const required = [];
  for (let dx = -1; dx <= 1; dx += 1) {
    for (let dy = -1; dy <= 1; dy += 1) required.push((cx + dx) + '_' + (cy + dy));
  }
  const unloaded = new Set();
  for (const cell of loadedCells) if (!required.includes(cell)) unloaded.add(cell);
  if (unloaded.size > 0) {
    let removed = 0;
    for (let i = placedBlocks.length - 1; i >= 0; i -= 1) {
      if (unloaded.has(placedBlocks[i].userData.cellKey)) {
        removeBlockObject(placedBlocks[i]);
        removed += 1;
      }
    }
    console.log(removed + ' objets retirés de ' + unloaded.size + ' cellules déchargées');
  }
  const toLoad = required.filter((cell) => !loadedCells.has(cell));
  if (toLoad.length > 0) socket.emit('load_cells', toLoad);
  loadedCells.clear();
  for (const cell of required) loadedCells.add(cell);
}

// Placing and removing ----------------------------------------------------------

const placePoint = new THREE.Vector3();

// Where on the player plane the ray points, on the `grid`, or null when it
// misses the plane.
function pointOnPlayerPlane(ray, grid) {
  const hits = ray.intersectObject(square, false);
  if (hits.length === 0) return null;
  placePoint.copy(hits[0].point);
  return { x: Math.round(placePoint.x / grid) * grid + 0, y: Math.round(placePoint.y / grid) * grid + 0 };
}

// Left click with an item in hand: place it at the grid point under the
// pointer (the last step of the left-click order).
function placeHeldBlock(ray) {
  const type = selectedBlockType;
  const at = pointOnPlayerPlane(ray, BLOCK_GRID);
  if (at === null) return;
  if (Math.hypot(at.x, at.y) < PROTECTED_RADIUS && playerRole !== 'admin') {
    releaseHeldItem();
    window.updateInventoryDisplay();
    alert(PROTECTED_ZONE_TEXT);
    return;
  }
  const entry = blockCatalogueEntry(type);
  // Iron and mechs in hand are materials, not blocks.
  if (!entry) return;
  if (!isCreativeMode && !(inventoryCount(entry.item) > 0)) {
    showPlayerNotice('Not enough ' + type + ' to place.');
    return;
  }
  createAnyBlock({ type: type, x: at.x, y: at.y, placedBy: ownUsername() });
  socket.emit('place_' + type + '_block', { x: at.x, y: at.y });
}

// Right click: the nearest visible block under the pointer goes if it is
// the player's own (or the player is creative); the server's block_removed
// takes it off the screen. In empty space the held item is dropped.
function removeBlockUnderPointer(ray) {
  let nearest = null;
  const hits = ray.intersectObjects(placedBlocks, false);
  for (const hit of hits) {
    if (hit.object.visible && hit.object.parent === scene) {
      nearest = hit.object;
      break;
    }
  }
  if (nearest) {
    if (nearest.userData.placedBy === ownUsername() || isCreativeMode) {
      socket.emit('remove_block', { x: nearest.position.x, y: nearest.position.y, type: nearest.userData.type });
    }
    return;
  }
  if (selectedBlockType !== null) {
    releaseHeldItem();
    window.updateInventoryDisplay();
  }
}

// Creative panel ------------------------------------------------------------------

const COLLECTIBLE_BUTTONS = [
  { type: 'stone', label: '🪨' },
  { type: 'wood', label: '🌲' },
  { type: 'irons', label: '⚙️' },
  { type: 'mech', label: '🤖' },
];
const creativePanel = document.createElement('div');
creativePanel.id = 'creative-panel';
creativePanel.hidden = true;

function drawCreativePanel() {
  creativePanel.hidden = !canPlaceCollectibles;
  for (const button of creativePanel.children) {
    button.classList.toggle('chosen', button.dataset.type === selectedCollectibleType);
  }
}

for (const { type, label } of COLLECTIBLE_BUTTONS) {
  const button = document.createElement('button');
  button.type = 'button';
  button.dataset.type = type;
  button.textContent = label;
  button.addEventListener('click', function chooseCollectible() {
    selectedCollectibleType = selectedCollectibleType === type ? null : type;
    drawCreativePanel();
  });
  creativePanel.appendChild(button);
}
document.body.appendChild(creativePanel);
keepInside(creativePanel);

// Core frame loop ---------------------------------------------------------------

// Each frame also tells the remote players the time since the previous
// frame, in 60-fps frames (clamped).
const gameLoop = (function coreFrameLoop() {
  let previousTime = 0;
  return function gameLoop(time) {
    requestAnimationFrame(gameLoop);
    const steps = Math.min(MAX_FRAME_STEPS, Math.max(0, (time - (previousTime || time)) / REFERENCE_FRAME_MS));
    previousTime = time;

    for (let i = 0; i < updatableObjects.length; i += 1) updatableObjects[i].update(time);
    // Remote players and creatures (their handlers and drawing are in
    // script2.js, which may not have run yet in the very first frames).
    if (typeof updateOtherPlayers === 'function') updateOtherPlayers(time, steps);
    if (time - blockTiming.visibility >= BLOCK_VISIBILITY_MS) {
      blockTiming.visibility = time;
      updateBlocksVisibility();
    }
    if (time - blockTiming.cells >= CELL_CHECK_MS) {
      blockTiming.cells = time;
      updateCells();
    }
    camera.position.x = square.position.x;
    camera.position.y = square.position.y;
    updateDecorVisibility();
    syncDrawBatches();
    renderer.render(scene, camera);
  };
})();
requestAnimationFrame(gameLoop);

// Inventory and tools -------------------------------------------------------------

// Item catalogue, in display order.
const INVENTORY_ITEMS = {
  stones: { name: 'Pierre', image: 'item/pierre.png', category: 'resources', block: 'stone' },
  woods: { name: 'Bois', image: 'item/brockwood.png', category: 'resources', block: 'wood' },
  irons: { name: 'Fer', image: 'item/iron.png', category: 'resources', block: 'iron' },
  mechs: { name: 'Mech', image: 'item/Mech1.png', category: 'resources', block: 'mech' },
  stoneBlocks: { name: 'Bloc de pierre', image: 'item/blocpierre.png', category: 'blocks', block: 'stone' },
  woodBlocks: { name: 'Bloc de bois', image: 'item/blocbois.png', category: 'blocks', block: 'wood' },
  smoothStoneBlocks: { name: 'Pierre lisse', image: 'item/blocpierrelisse.png', category: 'blocks', block: 'smoothStone' },
  woodPlanks: { name: 'Planche', image: 'item/boisplanche.png', category: 'blocks', block: 'woodPlank' },
  sand: { name: 'Sable', image: 'item/Sable.png', category: 'blocks', block: 'sand' },
  watter: { name: 'Eau', image: 'item/watter.png', category: 'blocks', block: 'watter' },
  cuisses: { name: 'Cuisse', image: 'item/cuisse.png', category: 'food' },
  cuissesCuites: { name: 'Cuisse cuite', image: 'item/cuisse_cuite.png', category: 'food' },
  baies: { name: 'Baies', image: 'item/baies.png', category: 'food', block: 'baie' },
  axes: { name: 'Hache', image: 'item/outils/axe.png', category: 'tools', tool: 'axe' },
  pickaxes: { name: 'Pioche', image: 'item/outils/pikaxe.png', category: 'tools', tool: 'pickaxe' },
  torches: { name: 'Torche', image: 'item/torch.png', category: 'deco', block: 'torch' },
  paneau: { name: 'Panneau', image: 'item/YAPADEPANOOO.png', category: 'deco', block: 'paneau' },
  chaise: { name: 'Chaise', image: 'item/entites/chaisecoter.png', category: 'deco', block: 'chaise' },
  coffre: { name: 'Coffre', image: 'item/entites/coffre.png', category: 'deco', block: 'coffre' },
  table: { name: 'Table', image: 'item/entites/table.png', category: 'deco', block: 'table' },
  four: { name: 'Four', image: 'item/entites/four.png', category: 'deco', block: 'four' },
  bainoir: { name: 'Baignoire', image: 'item/entites/bainoir.png', category: 'deco', block: 'bainoir' },
  pui: { name: 'Puits', image: 'item/entites/pui.png', category: 'building', block: 'pui' },
  homebasic: { name: 'Maison', image: 'item/entites/maisonbase.png', category: 'building', block: 'homebasic' },
  mairie: { name: 'Mairie', image: 'item/entites/mairie.png', category: 'building', block: 'mairie' },
  scnene: { name: 'Scène', image: 'item/evnetMusique/scene.png', category: 'building', block: 'scnene' },
};
// Later scripts find an entry by its `type` and show its `img`.
for (const key of Object.keys(INVENTORY_ITEMS)) {
  INVENTORY_ITEMS[key].type = key;
  INVENTORY_ITEMS[key].img = INVENTORY_ITEMS[key].image;
}
const INVENTORY_KEYS = Object.keys(INVENTORY_ITEMS);

const INVENTORY_CATEGORIES = [
  { id: 'all', label: 'Tout' },
  { id: 'resources', label: '🪨 Ressources' },
  { id: 'blocks', label: '🧱 Blocs' },
  { id: 'tools', label: '🪓 Outils' },
  { id: 'food', label: '🍗 Nourriture' },
  { id: 'deco', label: '🪑 Mobilier' },
  { id: 'building', label: '🏠 Bâtiments' },
];

const TOOLS = {
  axe: { item: 'axes', wearKey: 'axeDurability', maxUses: 50, image: 'item/outils/axe.png', name: 'Hache' },
  pickaxe: { item: 'pickaxes', wearKey: 'pickaxeDurability', maxUses: 50, image: 'item/outils/pikaxe.png', name: 'Pioche' },
};

// Counts gained from these keys feed quests and experience.
// Keys one inventory message may carry: the catalogue and the wear keys,
// with room for the items of a newer server (shown by their keys).
const MAX_INVENTORY_KEYS = 500;
const COLLECTION_GAINS = { stones: 'collect_stone', woods: 'collect_wood', irons: 'collect_iron', mechs: 'collect_mech' };
const CREATIVE_INFINITE_KEYS = ['stones', 'woods', 'stoneBlocks', 'woodBlocks', 'mechs'];
// What "the whole stack" means for a count the client holds as infinite
// (creative mode): JSON would turn Infinity into null.
const CREATIVE_STACK = 64;

const playerInventory = {
  stones: 0, woods: 0, stoneBlocks: 0, woodBlocks: 0, woodPlanks: 0, smoothStoneBlocks: 0, torches: 0, sand: 0,
  mechs: 0, irons: 0, pui: 0, table: 0, paneau: 0, homebasic: 0, mairie: 0, scnene: 0, watter: 0,
};
// The counts of the last inventory_update, against which gains are measured
// (playerInventory may hold the creative mode's infinite counts).
let lastServerInventory = null;
let equippedTool = null;
let selectedBlockType = null;
let selectedInventoryType = null;

const equippedToolBox = document.getElementById('equipped-tool-box');

function inventoryCount(key) {
  const value = playerInventory[key];
  return typeof value === 'number' && !Number.isNaN(value) ? value : 0;
}

// What the server holds of an item, rounded down: the count to put in a
// request. In creative mode some shown counts are infinite, which JSON
// would send as null; the server's own count stands for them.
function ownedCount(key) {
  const shown = playerInventory[key];
  const count = isFiniteNumber(shown) ? shown : lastServerInventory !== null ? lastServerInventory[key] : 0;
  return isFiniteNumber(count) && count > 0 ? Math.floor(count) : 0;
}

function itemName(key) {
  return Object.prototype.hasOwnProperty.call(INVENTORY_ITEMS, key) ? INVENTORY_ITEMS[key].name : key;
}

function getToolDurability(toolId) {
  const tool = TOOLS[toolId];
  if (!tool) return 0;
  const value = playerInventory[tool.wearKey];
  return isFiniteNumber(value) && value > 0 ? Math.min(value, tool.maxUses) : tool.maxUses;
}

function buildWearBar(toolId) {
  const maxUses = TOOLS[toolId].maxUses;
  const remaining = getToolDurability(toolId);
  const ratio = remaining / maxUses;
  const bar = document.createElement('div');
  bar.className = 'wear-bar';
  bar.title = 'Usure : ' + remaining + ' / ' + maxUses;
  const fill = document.createElement('div');
  fill.className = 'wear-fill';
  fill.style.width = Math.round(ratio * 100) + '%';
  fill.style.backgroundColor = ratio > 0.5 ? '#4caf50' : ratio > 0.2 ? '#ffc107' : '#f44336';
  bar.appendChild(fill);
  return bar;
}

// Small builders of the panels, shared with the feature windows.
function makeElement(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function keyCap(text) {
  return makeElement('span', 'key-cap', text);
}

function makeButton(text, className, onClick, disabled) {
  const button = makeElement('button', className, text);
  button.type = 'button';
  button.disabled = Boolean(disabled);
  button.addEventListener('click', onClick);
  return button;
}

// A feature's own style rules, added to the page once.
function addStyle(css) {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.appendChild(style);
}

// The catalogue picture of an item, or null for a key the catalogue lacks.
function itemIcon(key) {
  if (!Object.prototype.hasOwnProperty.call(INVENTORY_ITEMS, key)) return null;
  const icon = document.createElement('img');
  icon.src = INVENTORY_ITEMS[key].img;
  icon.alt = '';
  icon.draggable = false;
  return icon;
}

// An item's tile in a feature window: `className` on the tile, its count
// (`className`-count), picture and name (`className`-name); the key in
// `data-key`.
function itemTile(key, count, className) {
  const tile = makeElement('div', className);
  tile.dataset.key = key;
  tile.title = itemName(key) + ' ×' + count;
  tile.appendChild(makeElement('span', className + '-count', String(count)));
  const icon = itemIcon(key);
  if (icon) tile.appendChild(icon);
  tile.appendChild(makeElement('span', className + '-name', itemName(key)));
  return tile;
}

// Clicks and presses inside a panel never reach the game.
function keepInside(element) {
  for (const type of ['mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu', 'wheel', 'pointerdown', 'pointerup']) {
    element.addEventListener(type, function stayInPanel(event) { event.stopPropagation(); });
  }
}

// A feature window (crafting, quests, jobs…): built once, hidden, shown by
// the class `open`; its look is the `game-window` rules of style.css.
// `footer` lists texts and { key } caps. The letter `shortcut` (not while
// typing, nor with Ctrl, Meta or Alt) and a click on the page button
// `buttonId` call `onToggle`; Escape calls `onClose` while it is open.
// Returns its parts.
function buildGameWindow({
  id, label, title, searchPlaceholder = null, onSearch, onClose, onToggle, closeTitle = 'Fermer', footer = [],
  shortcut = null, buttonId = null,
}) {
  const part = (tag, className) => {
    const node = document.createElement(tag);
    node.className = className;
    return node;
  };
  const root = part('div', 'game-window');
  root.id = id;
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-label', label);
  const header = part('div', 'game-window-header');
  const heading = document.createElement('h2');
  heading.textContent = title;
  const subtitle = part('span', 'game-window-subtitle');
  header.append(heading, subtitle);
  let search = null;
  if (searchPlaceholder !== null) {
    search = part('input', 'game-window-search');
    search.type = 'search';
    search.placeholder = searchPlaceholder;
    search.autocomplete = 'off';
    search.addEventListener('input', function searchWindow() { onSearch(search.value); });
    header.appendChild(search);
  }
  const close = part('button', 'game-window-close');
  close.type = 'button';
  close.textContent = '✖';
  close.title = closeTitle;
  close.setAttribute('aria-label', 'Fermer');
  close.addEventListener('click', function closeWindow() { onClose(); });
  header.appendChild(close);
  const tabs = part('div', 'game-window-tabs');
  const body = part('div', 'game-window-body');
  const foot = part('div', 'game-window-footer');
  for (const piece of footer) {
    if (typeof piece === 'string') {
      foot.append(piece);
    } else {
      const cap = document.createElement('kbd');
      cap.textContent = piece.key;
      foot.appendChild(cap);
    }
  }
  root.append(header, tabs, body, foot);
  keepInside(root);
  document.body.appendChild(root);

  window.addEventListener('keydown', function gameWindowKeys(event) {
    if (event.defaultPrevented) return;
    if (event.key === 'Escape' && root.classList.contains('open')) {
      // Taken: the options menu must not open on the same press.
      event.preventDefault();
      event.stopImmediatePropagation();
      onClose();
      return;
    }
    if (shortcut !== null && event.key.toLowerCase() === shortcut && !event.ctrlKey && !event.metaKey && !event.altKey
        && !isTypingTarget(document.activeElement)) {
      event.preventDefault();
      onToggle();
    }
  });
  const button = buttonId === null ? null : document.getElementById(buttonId);
  if (button) {
    button.addEventListener('click', function toggleGameWindow(event) {
      event.stopPropagation();
      onToggle();
    });
    keepInside(button);
  }
  return { root, subtitle, search, tabs, body };
}

// Fields where key presses are text, not game shortcuts.
function isTypingTarget(element) {
  if (!element || element === document.body) return false;
  if (element.isContentEditable) return true;
  const tag = element.tagName;
  if (tag === 'TEXTAREA') return true;
  if (tag !== 'INPUT') return false;
  return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'].includes(element.type);
}

function releaseHeldItem() {
  selectedBlockType = null;
  selectedInventoryType = null;
}

// Shown and hidden through its style: the HUD watches the box's style to
// light its tool slot.
function updateEquippedToolBox() {
  const tool = equippedTool ? TOOLS[equippedTool] : null;
  if (!tool) {
    equippedToolBox.style.display = 'none';
    equippedToolBox.replaceChildren();
    equippedToolBox.removeAttribute('title');
    return;
  }
  const remaining = getToolDurability(equippedTool);
  const picture = document.createElement('img');
  picture.src = tool.image;
  picture.alt = tool.name + ' équipée';
  equippedToolBox.replaceChildren(picture, buildWearBar(equippedTool));
  equippedToolBox.title = tool.name + ' équipée : ' + remaining + ' / ' + tool.maxUses
    + ' utilisations (cliquer pour la ranger)';
  equippedToolBox.style.display = 'flex';
}

function updateCraftMenuDisplay() {
  if (typeof window.renderCraftMenu === 'function') window.renderCraftMenu();
}

equippedToolBox.addEventListener('click', function putToolAway(event) {
  event.stopPropagation();
  socket.emit('equip_tool', { tool: null });
});
keepInside(equippedToolBox);

// Inventory panel and throwing: the panel's own state stays in this scope;
// other scripts reach it through window.updateInventoryDisplay and
// window.toggleInventory.
(function inventoryPanelScope() {
  const DRAG_START_PX = 6;
  const SHAKE_MS = 500;

  const inventoryPanel = {
    category: 'all',
    search: '',
    signature: '',
    built: false,
    container: document.getElementById('inventory-container'),
    title: null,
    total: null,
    searchField: null,
    tabs: null,
    grid: null,
    footer: null,
  };

  function formatCount(count) {
    if (isCreativeMode || count === Infinity) return '∞';
    return String(count);
  }


  function buildInventorySkeleton() {
    const panel = inventoryPanel;
    const header = document.createElement('div');
    header.className = 'inventory-header';
    panel.title = document.createElement('h3');
    panel.title.className = 'inventory-title';
    panel.title.textContent = '🎒 Inventaire';
    panel.total = document.createElement('span');
    panel.total.className = 'inventory-total';
    panel.searchField = document.createElement('input');
    panel.searchField.type = 'search';
    panel.searchField.className = 'inventory-search';
    panel.searchField.placeholder = 'Rechercher un objet…';
    panel.searchField.addEventListener('input', function searchInventory() {
      panel.search = panel.searchField.value;
      window.updateInventoryDisplay();
    });
    panel.searchField.addEventListener('keydown', function leaveSearch(event) {
      if (event.key !== 'Escape' || inventoryDrag.active) return;
      event.preventDefault();
      event.stopPropagation();
      panel.searchField.blur();
      setInventoryOpen(false);
    });
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'inventory-close';
    close.textContent = '✖';
    close.setAttribute('aria-label', 'Fermer');
    close.title = 'Fermer';
    close.addEventListener('click', function closeInventory() { setInventoryOpen(false); });
    header.append(panel.title, panel.total, panel.searchField, close);

    panel.tabs = document.createElement('div');
    panel.tabs.className = 'inventory-tabs';
    panel.grid = document.createElement('div');
    panel.grid.className = 'inventory-grid';
    panel.footer = document.createElement('div');
    panel.footer.className = 'inventory-footer';
    panel.container.replaceChildren(header, panel.tabs, panel.grid, panel.footer);
    keepInside(panel.container);
    panel.built = true;
  }

  function shakeInventoryButton() {
    const button = document.getElementById('toggle-inventory-btn');
    if (!button) return;
    button.classList.remove('shake-animation');
    void button.offsetWidth; // restart the animation
    button.classList.add('shake-animation');
    setTimeout(function endShake() { button.classList.remove('shake-animation'); }, SHAKE_MS);
  }

  function slotTooltip(key, item) {
    if (item.tool) return item.name + ' : clic pour ' + (equippedTool === item.tool ? 'ranger' : 'équiper');
    if (item.block) return item.name + ' : clic pour ' + (selectedInventoryType === key ? 'lâcher' : 'prendre en main et poser');
    return item.name;
  }

  function buildSlot(key, item) {
    const slot = document.createElement('div');
    slot.className = 'inventory-slot';
    slot.dataset.key = key;
    slot.title = slotTooltip(key, item);
    const held = selectedInventoryType === key && selectedBlockType !== null;
    const equipped = Boolean(item.tool) && equippedTool === item.tool;
    if (held || equipped) {
      slot.classList.add(held ? 'held' : 'equipped');
      const badge = document.createElement('span');
      badge.className = 'slot-badge';
      badge.textContent = held ? 'EN MAIN' : 'ÉQUIPÉ';
      slot.appendChild(badge);
    }
    const count = document.createElement('span');
    count.className = 'slot-count';
    count.textContent = formatCount(inventoryCount(key));
    const picture = document.createElement('img');
    picture.src = item.image;
    picture.alt = '';
    picture.draggable = false;
    const name = document.createElement('span');
    name.className = 'slot-name';
    name.textContent = item.name;
    slot.append(count, picture, name);
    if (item.tool) slot.appendChild(buildWearBar(item.tool));
    slot.addEventListener('mousedown', startInventoryDrag);
    slot.addEventListener('click', clickInventorySlot);
    return slot;
  }

  function buildFooter() {
    const footer = inventoryPanel.footer;
    footer.replaceChildren();
    const pieces = [];
    if (selectedBlockType !== null && selectedInventoryType !== null) {
      const bold = document.createElement('b');
      bold.textContent = itemName(selectedInventoryType);
      pieces.push([document.createTextNode('En main : '), bold, document.createTextNode(' (clic droit dans le vide pour lâcher)')]);
    }
    if (equippedTool && TOOLS[equippedTool]) {
      const bold = document.createElement('b');
      bold.textContent = TOOLS[equippedTool].name;
      pieces.push([document.createTextNode('Outil : '), bold]);
    }
    if (pieces.length === 0) {
      pieces.push([document.createTextNode("Clic sur un bloc pour le poser, sur un outil pour l'équiper · glisser hors de l'inventaire pour jeter (Maj : toute la pile)")]);
    }
    pieces.forEach(function appendPiece(nodes, index) {
      if (index > 0) footer.appendChild(document.createTextNode(' · '));
      footer.append(...nodes);
    });
    footer.append(document.createTextNode(' · '), keyCap('I'), document.createTextNode(' ouvrir / fermer'));
  }

  function updateInventoryDisplay() {
    const panel = inventoryPanel;
    if (!panel.built) buildInventorySkeleton();

    // 1. The held item.
    if (selectedBlockType === null) selectedInventoryType = null;
    if (selectedInventoryType !== null && !isCreativeMode && inventoryCount(selectedInventoryType) <= 0) releaseHeldItem();

    // 2. Count signature: shake the button when counts changed.
    const signature = INVENTORY_KEYS.map(inventoryCount).join(',');
    if (panel.signature !== '' && signature !== panel.signature) shakeInventoryButton();
    panel.signature = signature;

    // 3-4. Owned and shown items.
    const owned = INVENTORY_KEYS.filter((key) => isCreativeMode || inventoryCount(key) > 0);
    const perCategory = { all: owned.length };
    for (const key of owned) {
      const category = INVENTORY_ITEMS[key].category;
      perCategory[category] = (perCategory[category] || 0) + 1;
    }
    if (!perCategory[panel.category]) panel.category = 'all';
    const needle = panel.search.trim().toLowerCase();
    const shown = owned.filter((key) => {
      const item = INVENTORY_ITEMS[key];
      return (panel.category === 'all' || item.category === panel.category)
        && (needle === '' || item.name.toLowerCase().includes(needle));
    });

    // 6. Total.
    if (isCreativeMode) {
      panel.total.textContent = '(créatif)';
    } else {
      let total = 0;
      for (const key of owned) total += inventoryCount(key);
      panel.total.textContent = total + ' objet' + (total > 1 ? 's' : '');
    }

    // 7. Tabs.
    const tabs = [];
    for (const category of INVENTORY_CATEGORIES) {
      if (category.id !== 'all' && !perCategory[category.id]) continue;
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.className = 'inventory-tab' + (category.id === panel.category ? ' active' : '');
      tab.dataset.category = category.id;
      const count = document.createElement('span');
      count.className = 'inventory-tab-count';
      count.textContent = String(perCategory[category.id] || 0);
      tab.append(document.createTextNode(category.label), count);
      tab.addEventListener('click', function selectCategory() {
        panel.category = category.id;
        window.updateInventoryDisplay();
      });
      tabs.push(tab);
    }
    panel.tabs.replaceChildren(...tabs);

    // 8. Grid.
    if (shown.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'inventory-empty';
      if (needle !== '') {
        empty.textContent = 'Aucun objet ne correspond à cette recherche.';
      } else {
        const title = document.createElement('strong');
        title.textContent = 'Inventaire vide.';
        empty.append(title, document.createTextNode('Récolte du bois 🌲 et de la pierre 🪨, puis fabrique des objets avec '),
          keyCap('C'), document.createTextNode('.'));
      }
      panel.grid.replaceChildren(empty);
    } else {
      panel.grid.replaceChildren(...shown.map((key) => buildSlot(key, INVENTORY_ITEMS[key])));
    }

    // 9. Footer.
    buildFooter();
  }

  function isInventoryOpen() {
    return !inventoryPanel.container.classList.contains('inventory-hidden');
  }

  function setInventoryOpen(open) {
    inventoryPanel.container.classList.toggle('inventory-hidden', !open);
    if (open) window.updateInventoryDisplay();
    else if (document.activeElement === inventoryPanel.searchField) inventoryPanel.searchField.blur();
  }

  function toggleInventory() {
    setInventoryOpen(!isInventoryOpen());
  }
  window.updateInventoryDisplay = updateInventoryDisplay;
  window.toggleInventory = toggleInventory;

  function clickInventorySlot(event) {
    if (inventoryDrag.suppressClick) {
      inventoryDrag.suppressClick = false;
      return;
    }
    const key = event.currentTarget.dataset.key;
    const item = INVENTORY_ITEMS[key];
    if (!item) return;
    if (item.tool) {
      socket.emit('equip_tool', { tool: equippedTool === item.tool ? null : item.tool });
      return;
    }
    if (selectedInventoryType === key && selectedBlockType !== null) {
      releaseHeldItem();
    } else if (item.block) {
      selectedBlockType = item.block;
      selectedInventoryType = key;
    } else {
      return;
    }
    window.updateInventoryDisplay();
  }

  // Throwing: drag a slot out of the panel ---------------------------------------

  const inventoryDrag = {
    pending: false,
    active: false,
    suppressClick: false,
    key: null,
    startX: 0,
    startY: 0,
    x: 0,
    y: 0,
    shift: false,
    outside: false,
    ghost: null,
    ghostImage: null,
    ghostLabel: null,
  };
  const dragPointer = new THREE.Vector3();

  function buildDragGhost() {
    const ghost = document.createElement('div');
    ghost.id = 'inventory-drag-ghost';
    inventoryDrag.ghostImage = document.createElement('img');
    inventoryDrag.ghostImage.alt = '';
    inventoryDrag.ghostLabel = document.createElement('span');
    ghost.append(inventoryDrag.ghostImage, inventoryDrag.ghostLabel);
    document.body.appendChild(ghost);
    inventoryDrag.ghost = ghost;
  }

  function dragCount() {
    const count = inventoryCount(inventoryDrag.key);
    if (!inventoryDrag.shift) return 1;
    // The whole stack; an infinite creative count must still travel as a number.
    return Number.isFinite(count) ? count : CREATIVE_STACK;
  }

  function pointerIsOverPanel(event) {
    if (!isInventoryOpen()) return false;
    const rect = inventoryPanel.container.getBoundingClientRect();
    return event.clientX >= rect.left && event.clientX <= rect.right && event.clientY >= rect.top && event.clientY <= rect.bottom;
  }

  function drawDragGhost() {
    const drag = inventoryDrag;
    drag.ghost.style.transform = 'translate(' + (drag.x - 24) + 'px, ' + (drag.y - 24) + 'px)';
    drag.ghost.style.opacity = drag.outside ? '1' : '0.6';
    drag.ghostLabel.textContent = drag.outside ? 'Jeter ×' + dragCount() : '';
    drag.ghostLabel.style.display = drag.outside ? '' : 'none';
    document.body.classList.toggle('dragging-out', drag.outside);
    document.body.classList.toggle('dragging-in', !drag.outside);
  }

  function endInventoryDrag() {
    const drag = inventoryDrag;
    drag.pending = false;
    drag.active = false;
    if (drag.ghost) drag.ghost.style.display = 'none';
    document.body.classList.remove('dragging-out', 'dragging-in');
  }

  function startInventoryDrag(event) {
    if (event.button !== 0) return;
    const key = event.currentTarget.dataset.key;
    inventoryDrag.suppressClick = false;
    if (!(inventoryCount(key) > 0)) return;
    inventoryDrag.pending = true;
    inventoryDrag.active = false;
    inventoryDrag.key = key;
    inventoryDrag.startX = event.clientX;
    inventoryDrag.startY = event.clientY;
    inventoryDrag.shift = event.shiftKey;
  }

  function moveInventoryDrag(event) {
    const drag = inventoryDrag;
    if (!drag.pending) return;
    drag.x = event.clientX;
    drag.y = event.clientY;
    drag.shift = event.shiftKey;
    if (!drag.active) {
      if (Math.hypot(drag.x - drag.startX, drag.y - drag.startY) < DRAG_START_PX) return;
      drag.active = true;
      if (!drag.ghost) buildDragGhost();
      drag.ghostImage.src = INVENTORY_ITEMS[drag.key].image;
      drag.ghost.style.display = 'block';
    }
    drag.outside = !pointerIsOverPanel(event);
    drawDragGhost();
  }

  // The world point under a window position, on the plane z = 0.
  function worldPointAt(clientX, clientY, target) {
    const rect = canvas.getBoundingClientRect();
    dragPointer.set(
      ((clientX - rect.left) / rect.width) * 2 - 1,
      -((clientY - rect.top) / rect.height) * 2 + 1,
      0,
    );
    dragPointer.unproject(camera);
    target.x = dragPointer.x;
    target.y = dragPointer.y;
    return target;
  }

  function throwDraggedItem(event) {
    const drag = inventoryDrag;
    const count = dragCount();
    const at = worldPointAt(event.clientX, event.clientY, { x: 0, y: 0 });
    if (!(count >= 1) || !isFiniteNumber(at.x) || !isFiniteNumber(at.y)) {
      console.warn('lancer ignoré :', drag.key, count, at);
      return;
    }
    const stack = inventoryCount(drag.key);
    if (selectedInventoryType === drag.key && count >= stack) releaseHeldItem();
    socket.emit('drop_item', { type: drag.key, count: count, x: at.x, y: at.y });
    window.updateInventoryDisplay();
  }

  function releaseInventoryDrag(event) {
    const drag = inventoryDrag;
    if (!drag.pending) return;
    const wasActive = drag.active;
    endInventoryDrag();
    if (!wasActive) return; // an ordinary click
    drag.suppressClick = true;
    drag.shift = event.shiftKey;
    if (!pointerIsOverPanel(event)) throwDraggedItem(event);
  }

  function followDragShift(event) {
    if (event.key !== 'Shift' || !inventoryDrag.active) return;
    inventoryDrag.shift = event.type === 'keydown';
    drawDragGhost();
  }

  window.addEventListener('mousemove', moveInventoryDrag, true);
  window.addEventListener('mouseup', releaseInventoryDrag, true);
  window.addEventListener('keyup', followDragShift, true);
  // Registered before every feature module, so Escape during a drag cancels
  // it and nothing else handles that key press.
  window.addEventListener('keydown', function inventoryKeysFirst(event) {
    if (event.key === 'Shift') {
      followDragShift(event);
      return;
    }
    if (event.key === 'Escape' && inventoryDrag.active) {
      event.preventDefault();
      event.stopImmediatePropagation();
      inventoryDrag.suppressClick = true;
      endInventoryDrag();
    }
  }, true);

  window.addEventListener('keydown', function inventoryKeys(event) {
    if (event.defaultPrevented) return;
    if (event.key === 'Escape' && isInventoryOpen()) {
      // Taken: the options menu must not open on the same press.
      event.preventDefault();
      event.stopImmediatePropagation();
      setInventoryOpen(false);
      return;
    }
    if ((event.key === 'i' || event.key === 'I') && !event.ctrlKey && !event.metaKey && !event.altKey
        && !isTypingTarget(document.activeElement)) {
      event.preventDefault();
      window.toggleInventory();
    }
  });

  // The panel is drawn once, empty, at start-up.
  updateInventoryDisplay();
})();

updateEquippedToolBox();

// Server connection -------------------------------------------------------------

const SOCKET_OPTIONS = {
  reconnection: true,
  reconnectionAttempts: Infinity,
  reconnectionDelay: 1000,
  reconnectionDelayMax: 5000,
  timeout: 20000,
  // Without a stored session the page is already leaving for the login page.
  autoConnect: Boolean(localStorage.getItem('token') && localStorage.getItem('username')),
};
const CONNECT_FAILED_TEXT = 'Failed to connect to the server. Please try again later.';

const socket = io('http://' + window.VERDANE_CONFIG.backendHost + ':' + window.VERDANE_CONFIG.backendPort, SOCKET_OPTIONS);
socket.latency = null;

function sendPosition(x, y, volatile) {
  if (!isFiniteNumber(x) || !isFiniteNumber(y)) return;
  // Per-frame reports are volatile: while the connection is down they are
  // dropped instead of piling up and flooding the server on reconnection.
  (volatile ? socket.volatile : socket).emit('update_position', { x: x, y: y });
}

socket.on('connect', function sendConnectSequence() {
  socket.emit('authenticate', { token: localStorage.getItem('token') || '' });
  sendPosition(square.position.x, square.position.y, false);
  socket.emit('get_quests');
  socket.emit('get_xp');
  // The server forgets the tool in hand across connections.
  if (equippedTool) socket.emit('equip_tool', { tool: equippedTool });
});

// A failed attempt shows one banner for the whole outage (attempts go on
// every 1 to 5 s); the next connection hides it. Never a modal dialog: that
// would stop the page's scripts and trap the player.
const connectionBanner = document.createElement('div');
connectionBanner.id = 'connection-banner';
connectionBanner.setAttribute('role', 'status');
connectionBanner.textContent = CONNECT_FAILED_TEXT;
connectionBanner.hidden = true;
document.body.appendChild(connectionBanner);

socket.on('connect_error', function reportConnectError(error) {
  if (!connectionBanner.hidden) return;
  console.error('connexion au serveur impossible :', error);
  connectionBanner.hidden = false;
});

socket.on('connect', function hideConnectionBanner() {
  connectionBanner.hidden = true;
});

// The server refuses an unknown or expired session: back to the login page.
// A banned account is refused too; the ban notice then leads the way out.
socket.on('auth_error', function leaveRefusedSession(data) {
  if (!isPlainObject(data) || (data.message !== undefined && typeof data.message !== 'string')) {
    ignoreMessage('auth_error', data, 'refus mal formé');
    return;
  }
  console.warn('session refusée par le serveur : ' + describePayload(data.message));
  if (data.banned === true) return;
  localStorage.removeItem('token');
  window.location.href = 'login.html';
});

socket.on('disconnect', function noteDisconnect(reason) {
  console.log('déconnecté du serveur :', reason);
});

socket.on('message', function logServerMessage(data) {
  console.log('message du serveur : ' + describePayload(data));
});

function reportCollectionGains(gains) {
  for (const key of Object.keys(gains)) {
    const type = COLLECTION_GAINS[key];
    if (typeof notifyQuestProgress === 'function') notifyQuestProgress(type, gains[key]);
    if (typeof giveXPForAction === 'function') giveXPForAction(type, gains[key]);
  }
}

// A count the server can send: items and wear are whole, never negative,
// and no stack grows past MAX_STACK.
const MAX_STACK = 1000000000;
function isItemCount(value) {
  return Number.isSafeInteger(value) && value >= 0 && value <= MAX_STACK;
}

socket.on('inventory_update', function applyInventoryUpdate(data) {
  if (!isPlainObject(data)) {
    ignoreMessage('inventory_update', data, 'pas un objet');
    return;
  }
  const keys = Object.keys(data);
  if (keys.length > MAX_INVENTORY_KEYS) {
    ignoreMessage('inventory_update', data, 'plus de ' + MAX_INVENTORY_KEYS + ' clés');
    return;
  }
  // Only counts are taken: a key such as "__proto__" never becomes one.
  const counts = keys.filter((key) => !(key in Object.prototype) && isItemCount(data[key]));
  if (counts.length < keys.length) {
    console.warn('[inventory_update] compte(s) ignoré(s) : ' + keys.filter((key) => !counts.includes(key)).slice(0, 8).join(', '));
  }
  // 1. Gains, measured once against the last inventory the server sent.
  const gains = {};
  if (lastServerInventory !== null) {
    for (const key of Object.keys(COLLECTION_GAINS)) {
      const before = lastServerInventory[key];
      const after = data[key];
      if (counts.includes(key) && isFiniteNumber(before) && after > before) gains[key] = after - before;
    }
  } else {
    lastServerInventory = {};
  }
  for (const key of counts) lastServerInventory[key] = data[key];
  reportCollectionGains(gains);
  // 2. Copy; keys the payload does not carry keep their values.
  for (const key of counts) playerInventory[key] = data[key];
  // 3. Redraw.
  window.updateInventoryDisplay();
  updateCraftMenuDisplay();
  updateEquippedToolBox();
});

socket.on('tool_equipped', function applyToolEquipped(data) {
  const tool = isPlainObject(data) && typeof data.tool === 'string' && Object.prototype.hasOwnProperty.call(TOOLS, data.tool)
    ? data.tool : null;
  if (!isPlainObject(data)) ignoreMessage('tool_equipped', data, 'pas un objet');
  equippedTool = tool;
  updateEquippedToolBox();
  window.updateInventoryDisplay();
});

socket.on('creative_mode', function applyCreativeMode(data) {
  if (!isPlainObject(data)) {
    ignoreMessage('creative_mode', data, 'pas un objet');
    return;
  }
  const wasCreative = isCreativeMode;
  isCreativeMode = data.enabled === true;
  canPlaceCollectibles = data.canPlaceCollectibles === true;
  if (!canPlaceCollectibles) selectedCollectibleType = null;
  if (isCreativeMode) {
    for (const key of CREATIVE_INFINITE_KEYS) playerInventory[key] = Infinity;
  } else if (wasCreative && lastServerInventory !== null) {
    // Back to the counts the server last sent.
    for (const key of CREATIVE_INFINITE_KEYS) playerInventory[key] = isFiniteNumber(lastServerInventory[key]) ? lastServerInventory[key] : 0;
  }
  window.updateInventoryDisplay();
  updateCraftMenuDisplay();
  drawCreativePanel();
});

// Blocks come only for the loading cells the page holds: an answer for a
// cell left meanwhile, or a block placed far away, would stay in the scene
// with no cell to unload it. The cell brings them when the player comes.
function isInLoadedCell(data) {
  return isPlainObject(data) && isFiniteNumber(data.x) && isFiniteNumber(data.y) && loadedCells.has(getCellKeyFromPos(data.x, data.y));
}

function isBlockPayload(data) {
  return isPlainObject(data) && typeof data.type === 'string' && isFiniteNumber(data.x) && isFiniteNumber(data.y);
}

// Entries looked at in one list of blocks: a full answer (25 cells of 32
// units on the 2.5-unit grid) holds fewer.
const MAX_BLOCKS_PER_MESSAGE = 5000;

// A block of a list: out of the loaded cells is no fault (see above).
function applyListedBlock(block, types) {
  if (!isBlockPayload(block) || (types && !types.includes(block.type))) return false;
  if (isInLoadedCell(block)) createAnyBlock(block);
  return true;
}

socket.on('cells_data', function applyCellsData(blocks) {
  applyEntries('cells_data', blocks, MAX_BLOCKS_PER_MESSAGE, (block) => applyListedBlock(block, null));
});

// Older servers send the blocks around the player at once: each keeps its
// owner and its loading cell, like the blocks of cells_data.
socket.on('initial_blocks', function applyInitialBlocks(blocks) {
  applyEntries('initial_blocks', blocks, MAX_BLOCKS_PER_MESSAGE, (block) => applyListedBlock(block, INITIAL_BLOCK_TYPES));
});

socket.on('block_placed', function applyBlockPlaced(data) {
  if (!isBlockPayload(data)) {
    ignoreMessage('block_placed', data, 'bloc invalide');
    return;
  }
  if (isInLoadedCell(data)) createAnyBlock(data);
});

// Also the server's answer to a placement it refused: the block shown at
// once leaves again.
socket.on('block_removed', function applyBlockRemoved(data) {
  if (!isPlainObject(data) || typeof data.type !== 'string' || !isFiniteNumber(data.x) || !isFiniteNumber(data.y)) {
    ignoreMessage('block_removed', data, 'bloc invalide');
    return;
  }
  for (let i = placedBlocks.length - 1; i >= 0; i -= 1) {
    const block = placedBlocks[i];
    if (block.userData.type === data.type && Math.abs(block.position.x - data.x) <= 0.01
        && Math.abs(block.position.y - data.y) <= 0.01) {
      playBlockDestroyEffect(block, function removeDestroyedBlock() { removeBlockObject(block); });
    }
  }
});
