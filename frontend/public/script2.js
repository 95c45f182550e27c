'use strict';
// Game core, third script: skins, the other players, the role, the second
// frame loop with the position heartbeat, the ping, the grass, the F2 debug
// view, and last the local player (`player = new LocalPlayer(...)`).

// Skins -------------------------------------------------------------------------

const SHEET_FRAME_WIDTH = 117;
const SHEET_FRAME_HEIGHT = 192;
const SHEET_FRAMES = 80;
const SHEET_FPS = 15;
const SHEET_FRAME_MS = 1000 / SHEET_FPS;
const DIRECTIONS = ['idle', 'up', 'down', 'side', 'side2'];

// The front-facing walk serves for walking up too.
const DEFAULT_SHEETS = { idle: 'idle.png', up: 'down.png', down: 'down.png', side: 'coter.png', side2: 'coter2.png' };
const SKINS = {
  male: { label: 'Masculin', folder: 'item/perso/skins/male/', adminOnly: false, sheets: DEFAULT_SHEETS, sit: null },
  female: { label: 'Féminin', folder: 'item/perso/skins/female/', adminOnly: false, sheets: DEFAULT_SHEETS, sit: null },
  kesta: { label: 'Kesta', folder: 'item/perso/skins/kesta/', adminOnly: true, sheets: DEFAULT_SHEETS, sit: null },
  orla: { label: 'Orla', folder: 'item/perso/skins/orla/', adminOnly: true, sheets: DEFAULT_SHEETS, sit: null },
  tobin: {
    label: 'Tobin',
    folder: 'item/perso/',
    adminOnly: true,
    sheets: { idle: 'tobinIDLE.png', up: 'up.png', down: 'down.png', side: 'coter.png', side2: 'coter2.png' },
    sit: 'item/perso/Sit.png',
  },
  newtobin: {
    label: 'NewTobin',
    folder: 'item/perso/skins/newtobin/',
    adminOnly: true,
    sheets: { idle: 'idle.png', up: 'up.png', down: 'down.png', side: 'coter.png', side2: 'coter2.png' },
    sit: null,
  },
};
const FEMALE_ALIASES = ['female', 'femmelle', 'femme'];

function skinIdFrom(value) {
  const text = value === undefined || value === null ? '' : String(value).toLowerCase();
  if (FEMALE_ALIASES.includes(text)) return 'female';
  return Object.prototype.hasOwnProperty.call(SKINS, text) ? text : 'male';
}

function sheetPath(skinId, direction) {
  const skin = SKINS[skinId] || SKINS.male;
  return skin.folder + skin.sheets[direction];
}

// Next frame of a sheet: "idle" plays forward to the last frame and back to
// the first (ping-pong), walking sheets loop.
function nextSheetFrame(frame, reverse, pingPong) {
  if (!pingPong) return (frame + 1) % SHEET_FRAMES;
  return reverse ? Math.max(0, frame - 1) : Math.min(SHEET_FRAMES - 1, frame + 1);
}

// Whether ping-pong play goes backwards after showing `frame`.
function playsBackward(frame, reverse) {
  if (frame >= SHEET_FRAMES - 1) return true;
  if (frame <= 0) return false;
  return reverse;
}

function isImageReady(image) {
  return Boolean(image && image.width > 0 && (image.complete === undefined || image.complete));
}

// Breathing, shared by the local and the remote players.
const BREATH_PERIOD_MS = 3200;
const BREATH_Y = 0.03;
const BREATH_X = 0.012;
const BREATH_EASE = 0.08;

function breathAmount(now, phase, weight) {
  return ((1 - Math.cos((2 * Math.PI * now) / BREATH_PERIOD_MS + phase)) / 2) * weight;
}

// Other players ------------------------------------------------------------------

const REMOTE_WIDTH = 3;
const REMOTE_HEIGHT = 5;
const REMOTE_Z = 0.1;
const REMOTE_SMOOTHING = 0.2;
const REMOTE_WALK_THRESHOLD = 0.12;
const REMOTE_IDLE_AFTER_MS = 150;
const LABEL_OFFSET_Y = 1.1;
// The label looks like a 300 x 150 canvas shown 8 x 4 units with the name
// box in its top-left corner; only the box itself is kept as a texture
// (most of that canvas is transparent, and filling it costs on software
// renderers), placed where it would sit on the whole label.
const LABEL_CANVAS_WIDTH = 300;
const LABEL_WIDTH = 8;
const LABEL_HEIGHT = 4;
const LABEL_UNITS_PER_PX = LABEL_WIDTH / LABEL_CANVAS_WIDTH;

// One texture and one material per sheet image for every remote player;
// each player shows its own frame through its own plane's coordinates.
const remoteSheets = new Map();
let playerListTick = 0;
let connectedPlayerCount = 0;

function remoteSheet(path) {
  let sheet = remoteSheets.get(path);
  if (!sheet) {
    const texture = pixelTexture(textureLoader.load(path));
    sheet = {
      texture: texture,
      material: new THREE.MeshBasicMaterial({ map: texture, transparent: true, alphaTest: 0.05, side: THREE.DoubleSide }),
    };
    remoteSheets.set(path, sheet);
  }
  return sheet;
}

function createTextSprite(text, parameters, isAdmin) {
  const options = parameters || {};
  const fontFace = options.fontface || 'Arial';
  const fontSize = options.fontsize || 16;
  const borderThickness = options.borderThickness || 4;
  const borderColor = options.borderColor || 'rgba(0, 0, 0, 1)';
  const backgroundColor = options.backgroundColor || 'rgba(255, 255, 255, 1)';
  const label = (isAdmin ? '[ADMIN] ' : '') + text;

  const labelCanvas = document.createElement('canvas');
  let context = labelCanvas.getContext('2d');
  context.font = fontSize + 'px ' + fontFace;
  const textWidth = context.measureText(label).width;
  const boxWidth = textWidth + borderThickness;
  const boxHeight = fontSize * 1.4 + borderThickness;
  // The stroke reaches half its width past the box's right and bottom edges.
  labelCanvas.width = Math.max(1, Math.ceil(boxWidth + borderThickness / 2));
  labelCanvas.height = Math.max(1, Math.ceil(boxHeight + borderThickness / 2));
  context = labelCanvas.getContext('2d');
  context.font = fontSize + 'px ' + fontFace;
  context.fillStyle = backgroundColor;
  context.strokeStyle = borderColor;
  context.lineWidth = borderThickness;
  context.fillRect(0, 0, boxWidth, boxHeight);
  context.strokeRect(0, 0, boxWidth, boxHeight);
  context.fillStyle = isAdmin ? 'rgba(255, 0, 0, 1)' : 'rgba(0, 0, 0, 1)';
  context.textAlign = 'center';
  context.fillText(label, textWidth / 2 + borderThickness, 20);

  const texture = new THREE.CanvasTexture(labelCanvas);
  texture.minFilter = THREE.LinearFilter;
  texture.generateMipmaps = false;
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, transparent: true }));
  const width = labelCanvas.width * LABEL_UNITS_PER_PX;
  const height = labelCanvas.height * LABEL_UNITS_PER_PX;
  sprite.scale.set(width, height, 4);
  // Anchor where the centre of the whole 8 x 4 label would be.
  sprite.center.set(LABEL_WIDTH / 2 / width, 1 - LABEL_HEIGHT / 2 / height);
  return sprite;
}

function setRemoteFrame(record, frame) {
  const image = record.sheet.texture.image;
  if (!isImageReady(image)) return;
  const width = SHEET_FRAME_WIDTH / image.width;
  const u0 = frame * width;
  const u1 = u0 + width;
  const uv = record.uv;
  uv.setXY(0, u0, 1);
  uv.setXY(1, u1, 1);
  uv.setXY(2, u0, 0);
  uv.setXY(3, u1, 0);
  uv.needsUpdate = true;
  record.shownFrame = frame;
}

function setRemoteDirection(record, direction) {
  const anim = record.anim;
  if (anim.dir === direction) return;
  anim.dir = direction;
  anim.frame = 0;
  anim.reverse = false;
  record.sheet = remoteSheet(sheetPath(anim.skin, direction));
  record.mesh.material = record.sheet.material;
  record.shownFrame = -1;
}

function setRemoteSkin(record, gender) {
  record.anim.skin = skinIdFrom(gender);
  record.anim.dir = null;
  setRemoteDirection(record, 'idle');
}

function createRemotePlayer(entry) {
  const x = entry.position.x;
  const y = entry.position.y;
  const geometry = new THREE.PlaneGeometry(REMOTE_WIDTH, REMOTE_HEIGHT);
  const mesh = new THREE.Mesh(geometry, remoteSheet(sheetPath('male', 'idle')).material);
  mesh.position.set(x, y, REMOTE_Z);
  mesh.visible = false;
  const usernameSprite = createTextSprite(entry.username, null, entry.isAdmin === true);
  usernameSprite.position.set(x, y + LABEL_OFFSET_Y, 0);
  scene.add(mesh);
  scene.add(usernameSprite);
  const record = {
    id: entry.id,
    mesh: mesh,
    usernameSprite: usernameSprite,
    username: entry.username,
    targetPosition: new THREE.Vector3(x, y, 0),
    basePos: null,
    anim: {
      skin: 'male',
      dir: null,
      frame: 0,
      reverse: false,
      lastFrame: 0,
      lastMove: 0,
      breath: 0,
      breathPhase: Math.random() * 2 * Math.PI,
    },
    sheet: null,
    uv: geometry.attributes.uv,
    shownFrame: -1,
    seenTick: 0,
  };
  setRemoteSkin(record, entry.gender);
  return record;
}

function removeRemotePlayer(record) {
  scene.remove(record.mesh);
  scene.remove(record.usernameSprite);
  record.mesh.geometry.dispose();
  record.usernameSprite.material.map.dispose();
  record.usernameSprite.material.dispose();
  delete otherClients[record.id];
}

function isPlayerEntry(entry) {
  // `otherClients` is a plain object: an id such as "__proto__" or
  // "constructor" must never become one of its keys.
  return isPlainObject(entry) && typeof entry.id === 'string' && !(entry.id in Object.prototype) && isPlainObject(entry.position)
    && isFiniteNumber(entry.position.x) && isFiniteNumber(entry.position.y) && typeof entry.username === 'string';
}

function dropUnseenPlayer(record) {
  if (record.seenTick !== playerListTick) removeRemotePlayer(record);
}

socket.on('all_players_positions', function applyPlayerPositions(list) {
  if (!Array.isArray(list)) {
    ignoreMessage('all_players_positions', list, 'pas une liste');
    return;
  }
  playerListTick += 1;
  connectedPlayerCount = list.length;
  for (let i = 0; i < list.length; i += 1) {
    const entry = list[i];
    if (!isPlayerEntry(entry)) {
      ignoreMessage('all_players_positions', entry, 'joueur invalide');
      continue;
    }
    if (entry.id === socket.id) continue;
    let record = otherClients[entry.id];
    if (!record) {
      record = createRemotePlayer(entry);
      otherClients[entry.id] = record;
    } else {
      record.targetPosition.set(entry.position.x, entry.position.y, 0);
      if (skinIdFrom(entry.gender) !== record.anim.skin) setRemoteSkin(record, entry.gender);
    }
    record.seenTick = playerListTick;
  }
  for (const id in otherClients) dropUnseenPlayer(otherClients[id]);
});

// Called by gameLoop for every remote player, once per frame; `steps` is
// the time since the previous frame in 60-fps frames.
function animateRemotePlayer(record, now, steps) {
  const anim = record.anim;
  const mesh = record.mesh;
  if (record.basePos === null) record.basePos = mesh.position.clone();
  const base = record.basePos;
  const target = record.targetPosition;

  // 1. Direction from movement, before smoothing.
  const dx = target.x - base.x;
  const dy = target.y - base.y;
  if (Math.abs(dx) > REMOTE_WALK_THRESHOLD || Math.abs(dy) > REMOTE_WALK_THRESHOLD) {
    anim.lastMove = now;
    if (Math.abs(dx) >= Math.abs(dy)) setRemoteDirection(record, dx < 0 ? 'side2' : 'side');
    else setRemoteDirection(record, dy > 0 ? 'up' : 'down');
  } else if (now - anim.lastMove >= REMOTE_IDLE_AFTER_MS) {
    setRemoteDirection(record, 'idle');
  }

  // 2. Shown only while its sheet has its image.
  const ready = isImageReady(record.sheet.texture.image);
  mesh.visible = ready;

  // 3. Animation.
  if (ready && now - anim.lastFrame >= SHEET_FRAME_MS) {
    anim.lastFrame = now;
    anim.frame = nextSheetFrame(anim.frame, anim.reverse, anim.dir === 'idle');
    anim.reverse = playsBackward(anim.frame, anim.reverse);
  }
  if (ready && record.shownFrame !== anim.frame) setRemoteFrame(record, anim.frame);

  // 4. Smoothing, scaled by elapsed time.
  const k = smoothingFor(REMOTE_SMOOTHING, steps);
  base.x += dx * k;
  base.y += dy * k;

  // 5. Breathing.
  anim.breath += ((anim.dir === 'idle' ? 1 : 0) - anim.breath) * smoothingFor(BREATH_EASE, steps);
  const b = breathAmount(now, anim.breathPhase, anim.breath);
  mesh.scale.set(1 - BREATH_X * b, 1 + BREATH_Y * b, 1);
  mesh.position.set(base.x, base.y + (REMOTE_HEIGHT / 2) * BREATH_Y * b, REMOTE_Z);

  // 6. Label.
  record.usernameSprite.position.set(base.x, base.y + LABEL_OFFSET_Y, 0);
}

// Role ---------------------------------------------------------------------------

let playerRole = 'unknown';

socket.on('role_update', function applyRole(data) {
  if (!isPlainObject(data) || typeof data.role !== 'string') {
    ignoreMessage('role_update', data, 'rôle invalide');
    return;
  }
  playerRole = data.role;
  updateCraftMenuDisplay();
  refreshPositionDisplay();
});

// Ping ---------------------------------------------------------------------------

const PING_INTERVAL_MS = 2000;

function sendPing() {
  // A ping queued while disconnected would measure the outage, not the link.
  if (!socket.connected) return;
  const sentAt = performance.now();
  socket.emit('ping', function pingAnswered() {
    socket.latency = Math.round(performance.now() - sentAt);
  });
}

// Second frame loop ------------------------------------------------------------

const SPAWN_CHECK_MS = 500;
const HEARTBEAT_MS = 16;
const loopTiming = { spawnCheck: -Infinity, heartbeat: -Infinity, fpsSince: 0, fpsFrames: 0, fps: 0 };

function animate(timestamp) {
  requestAnimationFrame(animate);
  lastFrameTime = timestamp;
  if (timestamp - loopTiming.spawnCheck > SPAWN_CHECK_MS) {
    loopTiming.spawnCheck = timestamp;
    if (typeof checkCollectibleSpawns === 'function') checkCollectibleSpawns();
  }
  if (timestamp - loopTiming.heartbeat > HEARTBEAT_MS) {
    loopTiming.heartbeat = timestamp;
    sendPosition(square.position.x, square.position.y, true);
  }
  camera.position.x = square.position.x;
  camera.position.y = square.position.y;
  grassBackground.followRenderScale();

  loopTiming.fpsFrames += 1;
  if (timestamp - loopTiming.fpsSince >= 1000) {
    loopTiming.fps = (loopTiming.fpsFrames * 1000) / (timestamp - loopTiming.fpsSince);
    loopTiming.fpsSince = timestamp;
    loopTiming.fpsFrames = 0;
  }
  refreshPositionDisplay();
}

// Grass background ---------------------------------------------------------------

// `grassBackground.mesh` is the plane once its image has loaded.
const grassBackground = (function grassScope() {
  const GRASS_SIZE = 2000;
  const GRASS_REPEAT_X = 255;
  const GRASS_REPEAT_Y = 250;
  const layer = { mesh: null, shown: true, create: createGrassBackground, followRenderScale, setShown };
  const grass = { image: null, texture: null, canvas: null, tileWidth: 0, tileHeight: 0, pixelRatio: 0 };

  // The grass tile is drawn once at the size it has on screen and sampled
  // nearest-neighbour: sharp, and much cheaper than filtering the full-window
  // plane through mipmaps in every frame (software rendering is fill-bound).
  function fitGrassTexture() {
    const image = grass.image;
    if (!image) return;
    grass.pixelRatio = renderer.getPixelRatio();
    const pixelsPerUnit = (Math.max(1, canvas.clientHeight) * renderer.getPixelRatio()) / CAMERA_VIEW_HEIGHT;
    const width = Math.min(image.width, Math.max(1, Math.round((GRASS_SIZE / GRASS_REPEAT_X) * pixelsPerUnit)));
    const height = Math.min(image.height, Math.max(1, Math.round((GRASS_SIZE / GRASS_REPEAT_Y) * pixelsPerUnit)));
    if (width === grass.tileWidth && height === grass.tileHeight) return;
    grass.tileWidth = width;
    grass.tileHeight = height;
    if (!grass.canvas) grass.canvas = document.createElement('canvas');
    grass.canvas.width = width;
    grass.canvas.height = height;
    const context = grass.canvas.getContext('2d');
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, 0, 0, width, height);
    if (grass.texture) grass.texture.dispose();
    grass.texture = pixelTexture(new THREE.CanvasTexture(grass.canvas));
    grass.texture.wrapS = THREE.RepeatWrapping;
    grass.texture.wrapT = THREE.RepeatWrapping;
    grass.texture.repeat.set(GRASS_REPEAT_X, GRASS_REPEAT_Y);
    if (layer.mesh) {
      layer.mesh.material.map = grass.texture;
      layer.mesh.material.needsUpdate = true;
    }
  }

  function createGrassBackground() {
    new THREE.ImageLoader().load('item/grass.png', function grassLoaded(image) {
      grass.image = image;
      fitGrassTexture();
      layer.mesh = new THREE.Mesh(
        new THREE.PlaneGeometry(GRASS_SIZE, GRASS_SIZE),
        new THREE.MeshBasicMaterial({ map: grass.texture }),
      );
      layer.mesh.position.set(0, 0, -1);
      layer.mesh.visible = layer.shown;
      scene.add(layer.mesh);
    }, undefined, function grassFailed() {
      console.error('herbe non chargée : item/grass.png');
    });
    window.addEventListener('resize', fitGrassTexture);
  }

  // The render resolution may change (options, diagnostic mode).
  function followRenderScale() {
    if (grass.image !== null && renderer.getPixelRatio() !== grass.pixelRatio) fitGrassTexture();
  }

  function setShown(shown) {
    layer.shown = shown;
    if (layer.mesh) layer.mesh.visible = shown;
  }

  return layer;
})();

// F2 debug view -------------------------------------------------------------------

const positionDisplay = document.createElement('pre');
positionDisplay.id = 'position-display';
// The panel is shown and hidden through its style, by F2 and by the
// options' "show coordinates" alike.
positionDisplay.style.display = 'none';
document.body.appendChild(positionDisplay);

const TRAIL_MAX_POINTS = 100;
const movementTrail = new THREE.Line(
  new THREE.BufferGeometry().setAttribute('position', new THREE.BufferAttribute(new Float32Array(TRAIL_MAX_POINTS * 3), 3)),
  new THREE.LineBasicMaterial({ color: 0xff0000, transparent: true, opacity: 0.7, depthTest: false }),
);
movementTrail.geometry.setDrawRange(0, 0);
movementTrail.renderOrder = 999;
movementTrail.frustumCulled = false;
movementTrail.visible = false;
scene.add(movementTrail);

// The red box drawn around `square`; Part-specific markers join this list.
const hitboxes = [];

const { toggleDebugView, refreshPositionDisplay, addTrailPoint } = (function debugViewScope() {
  const TRAIL_Z = 0.1;
  const NEARBY_RANGE = 50;
  const DEBUG_JOKES = [
    'Les poules complotent encore dans le poulailler.',
    'Aucune carotte n’a été blessée pendant le développement.',
    'Si tu lis ceci, va boire un verre d’eau.',
    'Le bug que tu cherches est derrière toi.',
  ];

  const debugWindow = document.createElement('pre');
  debugWindow.id = 'debug-window';
  document.body.appendChild(debugWindow);

  const trailGeometry = movementTrail.geometry;
  const trailPoints = trailGeometry.attributes.position.array;
  const trail = { count: 0 };

  const squareBox = new THREE.LineSegments(
    new THREE.EdgesGeometry(new THREE.PlaneGeometry(SQUARE_SIZE, SQUARE_SIZE)),
    new THREE.LineBasicMaterial({ color: 0xff0000 }),
  );
  squareBox.visible = false;
  square.add(squareBox);
  hitboxes.push(squareBox);

  debugWindow.style.display = 'none';
  let grids = null;

  function addTrailPoint(x, y) {
    if (trail.count === TRAIL_MAX_POINTS) {
      trailPoints.copyWithin(0, 3);
      trail.count -= 1;
    }
    const at = trail.count * 3;
    trailPoints[at] = x;
    trailPoints[at + 1] = y;
    trailPoints[at + 2] = TRAIL_Z;
    trail.count += 1;
    trailGeometry.attributes.position.needsUpdate = true;
    trailGeometry.setDrawRange(0, trail.count);
  }

  function trailLength() {
    let length = 0;
    for (let i = 1; i < trail.count; i += 1) {
      length += Math.hypot(trailPoints[i * 3] - trailPoints[i * 3 - 3], trailPoints[i * 3 + 1] - trailPoints[i * 3 - 2]);
    }
    return length;
  }

  function scriptMemoryMb() {
    const memory = performance.memory;
    return memory && isFiniteNumber(memory.usedJSHeapSize) ? (memory.usedJSHeapSize / 1048576).toFixed(1) : null;
  }

  function countNear(nodes, x, y) {
    let count = 0;
    nodes.forEach(function near(node) {
      const at = node && node.position;
      if (at && Math.abs(at.x - x) <= NEARBY_RANGE && Math.abs(at.y - y) <= NEARBY_RANGE) count += 1;
    });
    return count;
  }

  function debugCount(key) {
    return isCreativeMode ? '∞' : String(inventoryCount(key));
  }

  function playerCount() {
    const inView = Object.keys(otherClients).length + 1;
    return socket.connected ? Math.max(connectedPlayerCount, inView) : inView;
  }

  // Refreshes the coordinates panel while it is shown.
  function refreshPositionDisplay() {
    if (positionDisplay.style.display !== 'block') return;
    const x = square.position.x;
    const y = square.position.y;
    const info = renderer.info;
    const line = '----------------------------';
    const seconds = Math.floor(performance.now() / 1000);
    const memory = scriptMemoryMb();
    positionDisplay.textContent = [
      "QU'ES TU FAIS ICI ?",
      line,
      'Mode créatif : ' + (isCreativeMode ? 'ON' : 'OFF'),
      'FPS : ' + Math.round(loopTiming.fps),
      'Position : ' + x.toFixed(2) + ', ' + y.toFixed(2),
      'Rôle : ' + playerRole,
      'Case (5) : ' + Math.floor(x / 5) + ', ' + Math.floor(y / 5),
      line,
      'Pierres : ' + debugCount('stones') + '   Bois : ' + debugCount('woods'),
      'Blocs de pierre : ' + debugCount('stoneBlocks') + '   Blocs de bois : ' + debugCount('woodBlocks'),
      'Mechs : ' + debugCount('mechs') + '   Fer : ' + debugCount('irons'),
      line,
      'Objets de la scène : ' + scene.children.length,
      'Ressources : ' + (stones.size + woods.size + irons.size + mechs.size)
        + ' (pierres ' + stones.size + ', bois ' + woods.size + ', fer ' + irons.size + ', mechs ' + mechs.size + ')',
      'Temps de jeu : ' + Math.floor(seconds / 60) + ' min ' + (seconds % 60) + ' s',
      'Connexion : ' + (socket.connected ? 'Connected' : 'Disconnected'),
      'Mémoire rendu : ' + info.memory.geometries + ' géométries, ' + info.memory.textures + ' textures'
        + '   Draw calls : ' + info.render.calls,
      'Joueurs : ' + playerCount(),
      'À moins de ' + NEARBY_RANGE + ' : ' + countNear(stones, x, y) + ' pierres, ' + countNear(woods, x, y) + ' bois',
      'Latence : ' + (socket.latency === null ? 'N/A' : socket.latency + ' ms'),
      'Mémoire JS : ' + (memory === null ? 'N/A' : memory + ' Mo'),
      'Boîtes de debug : ' + hitboxes.length,
      'Case (32) : ' + getCellKeyFromPos(x, y),
      'Trace : ' + trail.count + ' points, ' + trailLength().toFixed(2) + ' unités',
      line,
    ].concat(DEBUG_JOKES).join('\n');
  }

  function fillDebugWindow() {
    const memory = scriptMemoryMb();
    const fps = Math.round(loopTiming.fps);
    debugWindow.textContent = [
      'Role: ' + playerRole,
      'Position: ' + square.position.x.toFixed(2) + ', ' + square.position.y.toFixed(2),
      'FPS: ' + fps + ' ' + (fps < 20 ? '⚠️' : '✅'),
      'Connected Players: ' + playerCount(),
      'Memory: ' + (memory === null ? 'N/A' : memory + ' MB'),
      'Network Latency: ' + (socket.latency === null ? 'N/A' : socket.latency + ' ms'),
      'Inventory Items: ' + Object.keys(playerInventory).length,
    ].join('\n');
  }

  function debugGrids() {
    if (!grids) {
      const blue = new THREE.GridHelper(10000, 1000, 0x0000ff, 0x0000ff);
      const red = new THREE.GridHelper(10000, 4000, 0xff0000, 0xff0000);
      for (const grid of [blue, red]) {
        grid.rotation.x = Math.PI / 2; // into the world plane
        grid.visible = false;
        scene.add(grid);
      }
      grids = [blue, red];
    }
    return grids;
  }

  // F2 flips the whole view, starting from the coordinates panel's state
  // (the options may have shown that panel alone).
  function toggleDebugView() {
    const shown = positionDisplay.style.display !== 'block';
    positionDisplay.style.display = shown ? 'block' : 'none';
    debugWindow.style.display = shown ? 'block' : 'none';
    if (shown) {
      refreshPositionDisplay();
      fillDebugWindow();
    }
    for (const box of hitboxes) box.visible = shown;
    movementTrail.visible = shown;
    for (const grid of debugGrids()) grid.visible = shown;
    // The grass is put away while the grids are shown and comes back after.
    grassBackground.setShown(!shown);
  }

  return { toggleDebugView, refreshPositionDisplay, addTrailPoint };
})();

// Local player ---------------------------------------------------------------------

const GRID_BOUNDARY = 1000;
const PLAYER_WIDTH = 3;
const PLAYER_HEIGHT = 5;
const PLAYER_Z = 0.1;
const MOVE_STEP = 1.0;
const INTERPOLATION_FACTOR = 0.2;
const MOVE_REPORT_DISTANCE = 0.01;
const COLLISION_REACH = 2.5;
const SOLID_BLOCK_TYPES = ['stone', 'wood'];
const INACTIVITY_MS = 15000;
const TUNE_PATH = 'Son/ingame/musics/Untitled(14).mp3';
const TUNE_VOLUME = 0.2;
const FADE_STEPS = 20;
const FADE_STEP_MS = 50;
const PUFF_RADIUS = 0.5;
const PUFF_SEGMENTS = 16;
const PUFF_OPACITY = 0.6;
const PUFF_Z = 0.09;
const PUFF_DROP_Y = 2.2;
const PUFF_MS = 650;
const PUFF_POOL_SIZE = 64;
const PRESENCE_IDLE = 'Immobile';
const PRESENCE_SEATED = 'Assis sur le sol';
const PRESENCE_MOVING = 'Exploration du monde';

// Movement puffs: a fixed pool of discs, each an independent short effect.
const puffGeometry = new THREE.CircleGeometry(PUFF_RADIUS, PUFF_SEGMENTS);
const puffPool = [];
let nextPuff = 0;

function makePuff() {
  const mesh = new THREE.Mesh(
    puffGeometry,
    new THREE.MeshBasicMaterial({ color: 0xffffff, transparent: true, opacity: PUFF_OPACITY, depthWrite: false }),
  );
  mesh.visible = false;
  scene.add(mesh);
  const puff = {
    mesh: mesh,
    start: 0,
    running: false,
    step: function puffStep(now) {
      const t = Math.min(1, Math.max(0, (now - puff.start) / PUFF_MS));
      const scale = 0.5 + 0.7 * t;
      mesh.scale.set(scale, scale, 1);
      mesh.material.opacity = PUFF_OPACITY * (1 - t);
      if (t < 1) return false;
      mesh.visible = false;
      puff.running = false;
      return true;
    },
  };
  return puff;
}

function leavePuff(x, y) {
  if (puffPool.length < PUFF_POOL_SIZE) puffPool.push(makePuff());
  const puff = puffPool[nextPuff % puffPool.length];
  nextPuff += 1;
  puff.mesh.position.set(x, y, PUFF_Z);
  puff.mesh.scale.set(0.5, 0.5, 1);
  puff.mesh.material.opacity = PUFF_OPACITY;
  puff.mesh.visible = true;
  puff.start = performance.now();
  if (!puff.running) {
    puff.running = true;
    startEffect(puff);
  }
}

function isCollision(position) {
  for (let i = 0; i < placedBlocks.length; i += 1) {
    const block = placedBlocks[i];
    if (SOLID_BLOCK_TYPES.includes(block.userData.type)
        && Math.abs(block.position.x - position.x) < COLLISION_REACH
        && Math.abs(block.position.y - position.y) < COLLISION_REACH) return true;
  }
  return false;
}

const MOVEMENT_KEYS = ['z', 'q', 's', 'd'];
const playerTextures = new Map();
const sheetWaiters = new Map(); // path -> callbacks waiting for the image

// Loads a sheet once; `onReady(texture)` runs when its image is there.
function loadSheet(path, onReady) {
  let texture = playerTextures.get(path);
  if (texture) {
    if (isImageReady(texture.image)) {
      if (onReady) onReady(texture);
    } else if (onReady) {
      sheetWaiters.get(path).push(onReady);
    }
    return texture;
  }
  texture = pixelTexture(new THREE.Texture());
  texture.wrapS = THREE.RepeatWrapping;
  playerTextures.set(path, texture);
  sheetWaiters.set(path, onReady ? [onReady] : []);
  new THREE.ImageLoader().load(path, function sheetLoaded(image) {
    texture.image = image;
    // A one-frame window on the sheet.
    texture.repeat.set(SHEET_FRAME_WIDTH / image.width, 1);
    texture.offset.set(0, 0);
    texture.needsUpdate = true;
    const waiting = sheetWaiters.get(path);
    sheetWaiters.set(path, []);
    for (const callback of waiting) callback(texture);
  }, undefined, function sheetFailed() {
    console.error('planche non chargée :', path);
  });
  return texture;
}

function showSheetFrame(texture, frame) {
  if (!isImageReady(texture.image)) return;
  texture.offset.x = (frame * SHEET_FRAME_WIDTH) / texture.image.width;
}

class LocalPlayer {
  constructor(playerScene, playerCamera) {
    this.scene = playerScene;
    this.camera = playerCamera;
    this.currentPosition = playerCamera.position.clone();
    this.targetPosition = this.currentPosition.clone();
    this.candidate = new THREE.Vector3();
    this.interpolationFactor = INTERPOLATION_FACTOR;
    this.keys = { z: false, q: false, s: false, d: false };
    this.currentDirection = 'idle';
    this.currentFrame = 0;
    this.reverse = false;
    this.lastFrameTime = 0;
    this.lastUpdateTime = 0;
    this.frameWidthPx = SHEET_FRAME_WIDTH;
    this.frameHeightPx = SHEET_FRAME_HEIGHT;
    this.totalFrames = SHEET_FRAMES;
    this.fps = SHEET_FPS;
    this.skinId = null;
    this.textures = {};
    this.sitTexture = null;
    this.isSitting = false;
    this.sitAnimationDone = false;
    this.sitCurrentFrame = 0;
    this.sitLastFrameTime = 0;
    this.lastPosition = { x: this.currentPosition.x, y: this.currentPosition.y };
    this.breathWeight = 0;
    this.presenceState = null;
    // A timer, so that it also fires while frames are paused (hidden page).
    this.inactivityTimeout = 0;
    this.fadeTimer = null;

    this.sprite = new THREE.Sprite(new THREE.SpriteMaterial({ transparent: true }));
    this.sprite.scale.set(PLAYER_WIDTH, PLAYER_HEIGHT, 1);
    this.sprite.position.set(this.currentPosition.x, this.currentPosition.y, PLAYER_Z);
    this.sprite.visible = false; // until its sheet has loaded
    playerScene.add(this.sprite);
    this.applySkin(localStorage.getItem('characterGender'));

    this.listener = new THREE.AudioListener();
    playerCamera.add(this.listener);
    this.inactivityAudio = new THREE.Audio(this.listener);
    this.inactivityAudioLoaded = false;
    new THREE.AudioLoader().load(TUNE_PATH, (buffer) => {
      this.inactivityAudio.setBuffer(buffer);
      this.inactivityAudio.setLoop(true);
      this.inactivityAudio.setVolume(TUNE_VOLUME);
      this.inactivityAudioLoaded = true;
    }, undefined, (error) => console.warn('air d’inactivité non chargé :', error));

    this.onKeyDown = this.onKeyDown.bind(this);
    this.onKeyUp = this.onKeyUp.bind(this);
    this.releaseAllKeys = this.releaseAllKeys.bind(this);
    window.addEventListener('keydown', this.onKeyDown);
    window.addEventListener('keyup', this.onKeyUp, true);
    window.addEventListener('blur', this.releaseAllKeys);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') this.releaseAllKeys();
    });

    updatableObjects.push(this);
    this.restartInactivity();
  }

  // Skins and sheets ------------------------------------------------------------

  applySkin(value) {
    const skinId = skinIdFrom(value);
    if (skinId === this.skinId) return;
    this.skinId = skinId;
    for (const direction of DIRECTIONS) {
      this.textures[direction] = loadSheet(sheetPath(skinId, direction), (texture) => {
        if (this.skinId === skinId && this.sheetFor(this.currentDirection) === texture) this.showSheet(texture, 0);
      });
    }
    this.sitTexture = null;
    this.isSitting = false;
    this.sitAnimationDone = false;
    const sitPath = SKINS[skinId].sit;
    if (sitPath) {
      loadSheet(sitPath, (texture) => {
        if (this.skinId === skinId) this.sitTexture = texture; // a later skin change wins
      });
    }
    this.currentDirection = this.currentDirection === 'sit' ? 'idle' : this.currentDirection;
    this.currentFrame = 0;
    this.reverse = false;
    this.showSheet(this.textures[this.currentDirection], 0);
  }

  sheetFor(direction) {
    return direction === 'sit' ? this.sitTexture : this.textures[direction];
  }

  showSheet(texture, frame) {
    if (!texture) return;
    const material = this.sprite.material;
    if (material.map !== texture) {
      const hadMap = material.map !== null;
      material.map = texture;
      if (!hadMap) material.needsUpdate = true;
    }
    showSheetFrame(texture, frame);
    this.sprite.visible = isImageReady(texture.image);
  }

  showDirection(direction) {
    this.currentDirection = direction;
    this.currentFrame = 0;
    this.reverse = false;
    this.showSheet(this.sheetFor(direction), 0);
  }

  // Keyboard and inactivity -----------------------------------------------------

  // Any key pressed or released counts as activity, typing included.
  onKeyDown(event) {
    if (this.isSitting) this.standUp();
    this.restartInactivity();
    if (event.key === 'F2') {
      event.preventDefault();
      toggleDebugView();
      return;
    }
    const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
    if (!MOVEMENT_KEYS.includes(key) || isTypingTarget(document.activeElement)) return;
    this.keys[key] = true;
  }

  onKeyUp(event) {
    this.restartInactivity();
    const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
    if (MOVEMENT_KEYS.includes(key)) this.keys[key] = false;
  }

  releaseAllKeys() {
    this.keys.z = false;
    this.keys.q = false;
    this.keys.s = false;
    this.keys.d = false;
  }

  restartInactivity() {
    clearTimeout(this.inactivityTimeout);
    this.inactivityTimeout = setTimeout(() => this.onInactive(), INACTIVITY_MS);
    this.fadeOutTune();
  }

  onInactive() {
    if (this.sitTexture && isImageReady(this.sitTexture.image)) {
      this.isSitting = true;
      this.sitAnimationDone = false;
      this.sitCurrentFrame = 0;
      this.sitLastFrameTime = performance.now();
      this.showDirection('sit');
    }
    const tune = this.inactivityAudio;
    if (this.inactivityAudioLoaded && !tune.isPlaying) {
      this.cancelFade();
      tune.setVolume(TUNE_VOLUME);
      tune.play();
    }
  }

  standUp() {
    this.isSitting = false;
    this.sitAnimationDone = false;
    this.showDirection('idle');
    this.fadeOutTune();
  }

  unsetSitAnimation() {
    if (this.isSitting) this.standUp();
  }

  cancelFade() {
    if (this.fadeTimer !== null) {
      clearInterval(this.fadeTimer.interval);
      this.inactivityAudio.setVolume(this.fadeTimer.volume);
      this.fadeTimer = null;
    }
  }

  fadeOutTune() {
    const tune = this.inactivityAudio;
    if (!tune || !tune.isPlaying) return;
    this.cancelFade();
    const volume = tune.getVolume();
    let step = 0;
    const fade = { volume: volume, interval: 0 };
    fade.interval = setInterval(() => {
      step += 1;
      tune.setVolume(volume * (1 - step / FADE_STEPS));
      if (step < FADE_STEPS) return;
      clearInterval(fade.interval);
      this.fadeTimer = null;
      if (tune.isPlaying) tune.stop();
      tune.setVolume(volume);
    }, FADE_STEP_MS);
    this.fadeTimer = fade;
  }

  // Frame -----------------------------------------------------------------------

  update(time) {
    const now = typeof time === 'number' ? time : performance.now();
    const steps = this.lastUpdateTime === 0 ? 1
      : Math.min(MAX_FRAME_STEPS, Math.max(0, (now - this.lastUpdateTime) / REFERENCE_FRAME_MS));
    this.lastUpdateTime = now;
    this.presenceState = null;
    this.updateMovement(steps);
    this.updateDirection();
    this.updateAnimation(now);
    this.updatePosition(now, steps);
    // At most one presence message per frame, and only when it changes.
    if (this.presenceState !== null) setPresenceState(this.presenceState);
  }

  updateMovement(steps) {
    const keys = this.keys;
    const dx = (keys.d ? 1 : 0) - (keys.q ? 1 : 0);
    const dy = (keys.z ? 1 : 0) - (keys.s ? 1 : 0);
    if (dx === 0 && dy === 0) return;
    const length = Math.hypot(dx, dy);
    // At 60 fps the target is one step ahead and the drawn position covers
    // 0.2 of the way each frame (0.2 units per frame). For other frame
    // times the lead is set so that the speed stays 0.2 units per 1/60 s.
    const covered = smoothingFor(this.interpolationFactor, steps);
    const lead = covered > 0 ? (this.interpolationFactor * steps) / covered : 1;
    const step = MOVE_STEP * this.speedFactor() * lead;
    const candidate = this.candidate;
    candidate.set(
      this.currentPosition.x + (dx / length) * step,
      this.currentPosition.y + (dy / length) * step,
      this.currentPosition.z,
    );
    if (Math.abs(candidate.x) > GRID_BOUNDARY || Math.abs(candidate.y) > GRID_BOUNDARY || isCollision(candidate)) return;
    this.targetPosition.copy(candidate);
  }

  // The inventory weight may slow the player down.
  speedFactor() {
    const weight = window.verdaneWeight;
    if (!weight || typeof weight.speedFactor !== 'function') return 1;
    const factor = Number(weight.speedFactor());
    return Number.isFinite(factor) && factor >= 0 ? factor : 1;
  }

  updateDirection() {
    if (this.isSitting) {
      this.presenceState = PRESENCE_SEATED;
      return;
    }
    const keys = this.keys;
    let direction = 'idle';
    if (keys.q) direction = 'side2';
    else if (keys.z) direction = 'up';
    else if (keys.s) direction = 'down';
    else if (keys.d) direction = 'side';
    if (direction === 'idle') this.presenceState = PRESENCE_IDLE;
    if (direction !== this.currentDirection) this.showDirection(direction);
  }

  updateAnimation(now) {
    if (this.isSitting) {
      if (this.sitAnimationDone || (now >= this.sitLastFrameTime && now - this.sitLastFrameTime < SHEET_FRAME_MS)) return;
      if (!this.sitTexture || !isImageReady(this.sitTexture.image)) return;
      this.sitLastFrameTime = now;
      if (this.sitCurrentFrame < SHEET_FRAMES - 1) this.sitCurrentFrame += 1;
      else this.sitAnimationDone = true;
      showSheetFrame(this.sitTexture, this.sitCurrentFrame);
      return;
    }
    if (now >= this.lastFrameTime && now - this.lastFrameTime < SHEET_FRAME_MS) return;
    const texture = this.sheetFor(this.currentDirection);
    if (!texture || !isImageReady(texture.image)) return;
    this.lastFrameTime = now;
    this.currentFrame = nextSheetFrame(this.currentFrame, this.reverse, this.currentDirection === 'idle');
    this.reverse = playsBackward(this.currentFrame, this.reverse);
    showSheetFrame(texture, this.currentFrame);
    this.sprite.visible = true;
  }

  updatePosition(now, steps) {
    const current = this.currentPosition;
    const k = smoothingFor(this.interpolationFactor, steps);
    current.x += (this.targetPosition.x - current.x) * k;
    current.y += (this.targetPosition.y - current.y) * k;
    const x = current.x;
    const y = current.y;

    const breathing = this.currentDirection === 'idle' && !this.isSitting ? 1 : 0;
    this.breathWeight += (breathing - this.breathWeight) * smoothingFor(BREATH_EASE, steps);
    const b = breathAmount(now, 0, this.breathWeight);
    this.sprite.scale.set(PLAYER_WIDTH * (1 - BREATH_X * b), PLAYER_HEIGHT * (1 + BREATH_Y * b), 1);
    this.sprite.position.set(x, y + (PLAYER_HEIGHT * BREATH_Y * b) / 2, PLAYER_Z);

    this.camera.position.x = x;
    this.camera.position.y = y;
    square.position.set(x, y, 0);

    const movedX = x - this.lastPosition.x;
    const movedY = y - this.lastPosition.y;
    if (Math.hypot(movedX, movedY) <= MOVE_REPORT_DISTANCE) return;
    this.presenceState = PRESENCE_MOVING;
    leavePuff(x, Math.abs(movedX) > Math.abs(movedY) ? y - PUFF_DROP_Y : y);
    this.lastPosition.x = x;
    this.lastPosition.y = y;
    if (this.isSitting) this.standUp();
    this.restartInactivity();
    refreshPositionDisplay();
    addTrailPoint(x, y);
    sendPosition(x, y, true);
  }
}

// Set-up: the grass, the loops, the ping, then the local player, last.
grassBackground.create();
requestAnimationFrame(animate);
setInterval(sendPing, PING_INTERVAL_MS);
player = new LocalPlayer(scene, camera);
