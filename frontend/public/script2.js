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

// Batched pictures -----------------------------------------------------------------
// Many small pictures that share one image (the other players wearing one
// sprite sheet, every name label, every creature of a kind) are drawn as
// one instanced mesh: one draw call however many there are. The objects the
// other scripts know (each player's `mesh` and `usernameSprite`, each
// creature's sprite and label) stay in the scene, placed, sized and shown
// or hidden as before, but their material is never drawn: the batches copy
// them every frame.

const createSpriteBatch = (function spriteBatchScope() {
  const FIRST_CAPACITY = 16;

  // A basic material whose texture window comes from each instance: the
  // attribute instanceUv holds (u, v) of the window's lower-left corner and
  // its (width, height) in texture coordinates. Cut-out pictures (pixel art
  // whose pixels are painted or not) are drawn opaque with an alpha test:
  // no blending, and the pictures in front hide the ones behind before
  // they cost anything.
  function windowedMaterial(texture, cutOut) {
    const material = new THREE.MeshBasicMaterial({
      map: texture, transparent: !cutOut, alphaTest: cutOut ? 0.5 : 0, side: THREE.DoubleSide,
    });
    material.onBeforeCompile = function useInstanceWindow(shader) {
      shader.vertexShader = 'attribute vec4 instanceUv;\n' + shader.vertexShader.replace(
        '#include <uv_vertex>',
        '#include <uv_vertex>\n#ifdef USE_UV\n\tvUv = instanceUv.xy + uv * instanceUv.zw;\n#endif',
      );
    };
    material.customProgramCacheKey = function instanceWindowKey() { return 'verdane-instance-window'; };
    return material;
  }

  // `z` is the drawing layer of the whole batch (it also orders the batch
  // among the other objects); `tinted` gives every picture its own colour;
  // `cutOut` draws it opaque with an alpha test.
  return function createSpriteBatch(texture, options) {
    const z = options.z;
    const tinted = options.tinted === true;
    const material = windowedMaterial(texture, options.cutOut === true);
    const batch = {
      material: material,
      mesh: null,
      capacity: 0,
      count: 0,
      matrices: null,
      windows: null,
      colors: null,
      begin: begin,
      add: add,
      end: end,
    };

    function allocate(capacity) {
      const old = batch.mesh;
      const geometry = new THREE.PlaneGeometry(1, 1);
      const windows = new THREE.InstancedBufferAttribute(new Float32Array(capacity * 4), 4);
      windows.setUsage(THREE.DynamicDrawUsage);
      geometry.setAttribute('instanceUv', windows);
      const mesh = new THREE.InstancedMesh(geometry, material, capacity);
      mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
      if (tinted) {
        mesh.instanceColor = new THREE.InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
        mesh.instanceColor.setUsage(THREE.DynamicDrawUsage);
      }
      // The instances are everywhere: the mesh's own bounds mean nothing.
      mesh.frustumCulled = false;
      mesh.position.z = z;
      mesh.count = 0;
      if (old) {
        mesh.instanceMatrix.array.set(old.instanceMatrix.array);
        windows.array.set(old.geometry.attributes.instanceUv.array);
        if (tinted) mesh.instanceColor.array.set(old.instanceColor.array);
        scene.remove(old);
        old.geometry.dispose();
        old.dispose();
      }
      scene.add(mesh);
      batch.mesh = mesh;
      batch.capacity = capacity;
      batch.matrices = mesh.instanceMatrix.array;
      batch.windows = windows.array;
      batch.colors = tinted ? mesh.instanceColor.array : null;
    }

    function begin() {
      batch.count = 0;
    }

    // One picture of width w and height h centred on (x, y), dz in front of
    // the batch's layer, showing the texture window (u, v, du, dv), tinted
    // (r, g, b) in a tinted batch.
    function add(x, y, dz, w, h, u, v, du, dv, r, g, b) {
      if (batch.count === batch.capacity) allocate(Math.max(FIRST_CAPACITY, batch.capacity * 2));
      const i = batch.count;
      const m = batch.matrices;
      const at = i * 16;
      m[at] = w;
      m[at + 5] = h;
      m[at + 10] = 1;
      m[at + 12] = x;
      m[at + 13] = y;
      m[at + 14] = dz;
      m[at + 15] = 1;
      const win = batch.windows;
      win[i * 4] = u;
      win[i * 4 + 1] = v;
      win[i * 4 + 2] = du;
      win[i * 4 + 3] = dv;
      if (batch.colors) {
        batch.colors[i * 3] = r;
        batch.colors[i * 3 + 1] = g;
        batch.colors[i * 3 + 2] = b;
      }
      batch.count = i + 1;
    }

    function end() {
      const mesh = batch.mesh;
      if (!mesh) return;
      mesh.count = batch.count;
      mesh.visible = batch.count > 0;
      if (batch.count === 0) return;
      mesh.instanceMatrix.updateRange.count = batch.count * 16;
      mesh.instanceMatrix.needsUpdate = true;
      const windows = mesh.geometry.attributes.instanceUv;
      windows.updateRange.count = batch.count * 4;
      windows.needsUpdate = true;
      if (batch.colors) {
        mesh.instanceColor.updateRange.count = batch.count * 3;
        mesh.instanceColor.needsUpdate = true;
      }
    }

    allocate(FIRST_CAPACITY);
    return batch;
  };
})();

// A material for the objects that stand in the scene for a batched picture:
// they can be placed, hidden, picked and looked up, never drawn.
function standInMaterial(MaterialType) {
  const material = new MaterialType({ transparent: true });
  material.visible = false;
  return material;
}

// The part of the view (plus a margin) where batched pictures are worth
// drawing.
const viewBounds = { left: 0, right: 0, bottom: 0, top: 0 };
function updateViewBounds(margin) {
  const halfWidth = (camera.right - camera.left) / 2 / camera.zoom + margin;
  const halfHeight = (camera.top - camera.bottom) / 2 / camera.zoom + margin;
  viewBounds.left = camera.position.x - halfWidth;
  viewBounds.right = camera.position.x + halfWidth;
  viewBounds.bottom = camera.position.y - halfHeight;
  viewBounds.top = camera.position.y + halfHeight;
}
function isInView(x, y) {
  return x >= viewBounds.left && x <= viewBounds.right && y >= viewBounds.bottom && y <= viewBounds.top;
}

// Within a layer, what stands lower on the screen stands in front: a small
// depth offset from the height on screen (a few thousandths of a unit over
// the view, well inside the layer and still apart in the depth buffer).
const DEPTH_PER_UNIT = 2e-4;
function depthOffset(y) {
  return (camera.position.y - y) * DEPTH_PER_UNIT;
}

// Pictures of the same layer are drawn front first, so that the depth test
// drops what they hide before it is painted.
function frontFirst(a, b) {
  return a.position.y - b.position.y;
}
function meshFrontFirst(a, b) {
  return a.mesh.position.y - b.mesh.position.y;
}

// Other players ------------------------------------------------------------------

const REMOTE_WIDTH = 3;
const REMOTE_HEIGHT = 5;
const REMOTE_Z = 0.1;
const REMOTE_SMOOTHING = 0.2;
const REMOTE_WALK_THRESHOLD = 0.12;
const REMOTE_IDLE_AFTER_MS = 150;
const LABEL_OFFSET_Y = 1.1;
// A name label reads like a 300 x 150 canvas shown 8 x 4 units, with the
// name in a box at its top-left corner: only the box is drawn, where it
// would sit on the whole label, and as wide as the name needs.
const LABEL_CANVAS_WIDTH = 300;
const LABEL_WIDTH = 8;
const LABEL_HEIGHT = 4;
const LABEL_UNITS_PER_PX = LABEL_WIDTH / LABEL_CANVAS_WIDTH;
const LABEL_FONT_SIZE = 16;
const LABEL_FONT_FACE = 'Arial';
const LABEL_BORDER = 4;
const LABEL_ADMIN_PREFIX = '[ADMIN] ';
// Names wider than this shrink to fit (and, at the smallest size, end with
// an ellipsis), instead of being cut.
const LABEL_MAX_TEXT_PX = 480;
const LABEL_MIN_FONT_SIZE = 9;
const LABEL_VIEW_MARGIN = 16;

let playerListTick = 0;
let connectedPlayerCount = 0;

// Draws a name box on `context` at its top-left corner: the measured name
// (shrunk to fit when too wide), white box, black border, black text or red
// for admins. Returns the drawn size in pixels, border included.
function drawNameBox(context, text, parameters, isAdmin) {
  const options = parameters || {};
  const fontFace = options.fontface || LABEL_FONT_FACE;
  let fontSize = options.fontsize || LABEL_FONT_SIZE;
  const borderThickness = options.borderThickness || LABEL_BORDER;
  let label = (isAdmin ? LABEL_ADMIN_PREFIX : '') + text;
  context.font = fontSize + 'px ' + fontFace;
  let textWidth = context.measureText(label).width;
  if (textWidth > LABEL_MAX_TEXT_PX) {
    fontSize = Math.max(LABEL_MIN_FONT_SIZE, Math.floor((fontSize * LABEL_MAX_TEXT_PX) / textWidth));
    context.font = fontSize + 'px ' + fontFace;
    textWidth = context.measureText(label).width;
    while (textWidth > LABEL_MAX_TEXT_PX && label.length > 1) {
      label = Array.from(label).slice(0, -2).join('') + '…';
      textWidth = context.measureText(label).width;
    }
  }
  const boxWidth = textWidth + borderThickness;
  // The box keeps the height of the full-size font.
  const boxHeight = (options.fontsize || LABEL_FONT_SIZE) * 1.4 + borderThickness;
  context.fillStyle = options.backgroundColor || 'rgba(255, 255, 255, 1)';
  context.strokeStyle = options.borderColor || 'rgba(0, 0, 0, 1)';
  context.lineWidth = borderThickness;
  context.fillRect(0, 0, boxWidth, boxHeight);
  context.strokeRect(0, 0, boxWidth, boxHeight);
  context.fillStyle = isAdmin ? 'rgba(255, 0, 0, 1)' : 'rgba(0, 0, 0, 1)';
  context.textAlign = 'center';
  context.textBaseline = 'alphabetic';
  context.fillText(label, textWidth / 2 + borderThickness, 20 - (LABEL_FONT_SIZE - fontSize) / 2);
  // The stroke reaches half its width past the box's right and bottom edges.
  return { width: Math.ceil(boxWidth + borderThickness / 2), height: Math.ceil(boxHeight + borderThickness / 2) };
}

// A name label of its own (a sprite with its own canvas texture), for any
// script that wants one; the other players' labels share one atlas.
function createTextSprite(text, parameters, isAdmin) {
  const measure = document.createElement('canvas').getContext('2d');
  measure.canvas.width = LABEL_MAX_TEXT_PX + 16;
  measure.canvas.height = 64;
  const size = drawNameBox(measure, String(text), parameters, isAdmin);
  const labelCanvas = document.createElement('canvas');
  labelCanvas.width = Math.max(1, size.width);
  labelCanvas.height = Math.max(1, size.height);
  labelCanvas.getContext('2d').drawImage(measure.canvas, 0, 0);
  const texture = new THREE.CanvasTexture(labelCanvas);
  texture.minFilter = THREE.LinearFilter;
  texture.generateMipmaps = false;
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, transparent: true }));
  placeLabelSprite(sprite, size.width, size.height);
  return sprite;
}

// Sizes a label sprite of a w x h px box and anchors it where the centre
// of the whole 8 x 4 label would be.
function placeLabelSprite(sprite, widthPx, heightPx) {
  const width = widthPx * LABEL_UNITS_PER_PX;
  const height = heightPx * LABEL_UNITS_PER_PX;
  sprite.scale.set(width, height, 4);
  sprite.center.set(LABEL_WIDTH / 2 / width, 1 - LABEL_HEIGHT / 2 / height);
}

// The other players' name labels, drawn once each into slots of one shared
// texture and shown by one batch. A slot is freed when its player leaves.
const nameLabels = (function nameLabelScope() {
  const SLOT_WIDTH = 512;
  const SLOT_HEIGHT = 32;
  const COLUMNS = 4;
  const ATLAS_WIDTH = SLOT_WIDTH * COLUMNS;
  const FIRST_ROWS = 32;
  const slotCanvas = document.createElement('canvas');
  slotCanvas.width = SLOT_WIDTH;
  slotCanvas.height = SLOT_HEIGHT;
  const slotContext = slotCanvas.getContext('2d');
  const slotTexture = new THREE.CanvasTexture(slotCanvas);
  const corner = new THREE.Vector2();
  const atlas = { rows: 0, texture: null, free: [], labels: new Map() };
  let batch = null;

  function makeTexture(rows) {
    const texture = new THREE.DataTexture(null, ATLAS_WIDTH, rows * SLOT_HEIGHT, THREE.RGBAFormat);
    texture.minFilter = THREE.LinearFilter;
    texture.magFilter = THREE.LinearFilter;
    texture.generateMipmaps = false;
    // Slots arrive from a canvas, top row first.
    texture.flipY = true;
    texture.needsUpdate = true;
    return texture;
  }

  function paint(slot, label) {
    slotContext.clearRect(0, 0, SLOT_WIDTH, SLOT_HEIGHT);
    const size = drawNameBox(slotContext, label.text, null, label.isAdmin);
    label.width = Math.min(SLOT_WIDTH, size.width);
    label.height = Math.min(SLOT_HEIGHT, size.height);
    // The slot's canvas lands upside down in texture rows: its top row at
    // the top of the slot.
    corner.set((slot % COLUMNS) * SLOT_WIDTH, Math.floor(slot / COLUMNS) * SLOT_HEIGHT);
    renderer.copyTextureToTexture(corner, slotTexture, atlas.texture);
  }

  function grow() {
    const rows = atlas.rows === 0 ? FIRST_ROWS : atlas.rows * 2;
    const old = atlas.texture;
    atlas.texture = makeTexture(rows);
    for (let slot = atlas.rows * COLUMNS; slot < rows * COLUMNS; slot += 1) atlas.free.push(slot);
    atlas.free.sort((a, b) => b - a);
    atlas.rows = rows;
    if (batch) batch.material.map = atlas.texture;
    else batch = createSpriteBatch(atlas.texture, { z: 0, cutOut: true });
    for (const [slot, label] of atlas.labels) paint(slot, label);
    if (old) old.dispose();
  }

  // Takes a slot for a label; returns it.
  function add(text, isAdmin) {
    if (atlas.free.length === 0) grow();
    const slot = atlas.free.pop();
    const label = { text: text, isAdmin: isAdmin, width: 0, height: 0 };
    atlas.labels.set(slot, label);
    paint(slot, label);
    return { slot: slot, width: label.width, height: label.height };
  }

  function remove(slot) {
    if (!atlas.labels.delete(slot)) return;
    atlas.free.push(slot);
  }

  // Shows label `slot` for a label object placed like a whole 8 x 4 label
  // centred on (x, y).
  function draw(slot, x, y) {
    const label = atlas.labels.get(slot);
    const width = label.width * LABEL_UNITS_PER_PX;
    const height = label.height * LABEL_UNITS_PER_PX;
    const atlasHeight = atlas.rows * SLOT_HEIGHT;
    const left = (slot % COLUMNS) * SLOT_WIDTH;
    const bottom = Math.floor(slot / COLUMNS) * SLOT_HEIGHT + (SLOT_HEIGHT - label.height);
    batch.add(
      x - LABEL_WIDTH / 2 + width / 2, y + LABEL_HEIGHT / 2 - height / 2, 0, width, height,
      left / ATLAS_WIDTH, bottom / atlasHeight, label.width / ATLAS_WIDTH, label.height / atlasHeight,
    );
  }

  grow();
  return {
    add: add,
    remove: remove,
    begin: function beginLabels() { batch.begin(); },
    draw: draw,
    end: function endLabels() { batch.end(); },
  };
})();

// One texture and one batch per sheet image for all the other players; each
// player shows its own frame through its own texture window.
const remoteSheets = (function remoteSheetScope() {
  const sheets = new Map();
  const playerGeometry = new THREE.PlaneGeometry(REMOTE_WIDTH, REMOTE_HEIGHT);
  const playerStandIn = standInMaterial(THREE.MeshBasicMaterial);
  const labelStandIn = standInMaterial(THREE.SpriteMaterial);

  // The part of a frame that any frame of the sheet paints (alpha above
  // the alpha test), in frame pixels from the top-left: pictures are drawn
  // that size only, since a software renderer pays for every pixel of a
  // quad, painted or not. The whole frame when the pixels cannot be read.
  function paintedArea(image) {
    const whole = { left: 0, right: SHEET_FRAME_WIDTH, top: 0, bottom: SHEET_FRAME_HEIGHT };
    try {
      const reader = document.createElement('canvas');
      reader.width = image.width;
      reader.height = image.height;
      const context = reader.getContext('2d');
      context.drawImage(image, 0, 0);
      const alpha = context.getImageData(0, 0, image.width, image.height).data;
      const area = { left: SHEET_FRAME_WIDTH, right: 0, top: SHEET_FRAME_HEIGHT, bottom: 0 };
      for (let y = 0; y < image.height; y += 1) {
        const row = y * image.width * 4;
        for (let x = 0; x < image.width; x += 1) {
          if (alpha[row + x * 4 + 3] <= 12) continue;
          const fx = x % SHEET_FRAME_WIDTH;
          if (fx < area.left) area.left = fx;
          if (fx + 1 > area.right) area.right = fx + 1;
          if (y < area.top) area.top = y;
          if (y + 1 > area.bottom) area.bottom = y + 1;
        }
      }
      return area.right > area.left && area.bottom > area.top ? area : whole;
    } catch (error) {
      console.warn('planche illisible, dessinée entière :', error);
      return whole;
    }
  }

  function sheet(path) {
    let found = sheets.get(path);
    if (!found) {
      const entry = { texture: null, batch: null, area: null };
      entry.texture = pixelTexture(textureLoader.load(path, function sheetReady(texture) {
        entry.area = paintedArea(texture.image);
      }));
      entry.batch = createSpriteBatch(entry.texture, { z: REMOTE_Z, cutOut: true });
      sheets.set(path, entry);
      found = entry;
    }
    return found;
  }

  return {
    sheet: sheet,
    all: sheets,
    playerGeometry: playerGeometry,
    playerStandIn: playerStandIn,
    labelStandIn: labelStandIn,
  };
})();

function setRemoteDirection(record, direction) {
  const anim = record.anim;
  if (anim.dir === direction) return;
  anim.dir = direction;
  anim.frame = 0;
  anim.reverse = false;
  record.sheet = remoteSheets.sheet(sheetPath(anim.skin, direction));
}

// A new skin: the record's sheets are looked up again from the shared ones
// (nothing of the player's own is left to free).
function setRemoteSkin(record, gender) {
  record.anim.skin = skinIdFrom(gender);
  record.anim.dir = null;
  setRemoteDirection(record, 'idle');
}

function createRemotePlayer(entry) {
  const x = entry.position.x;
  const y = entry.position.y;
  const isAdmin = entry.isAdmin === true;
  const mesh = new THREE.Mesh(remoteSheets.playerGeometry, remoteSheets.playerStandIn);
  mesh.position.set(x, y, REMOTE_Z);
  mesh.visible = false;
  const label = nameLabels.add(entry.username, isAdmin);
  const usernameSprite = new THREE.Sprite(remoteSheets.labelStandIn);
  placeLabelSprite(usernameSprite, label.width, label.height);
  usernameSprite.position.set(x, y + LABEL_OFFSET_Y, 0);
  usernameSprite.visible = !(window.verdaneSettings && typeof window.verdaneSettings.get === 'function'
    && window.verdaneSettings.get().playerNames === false);
  scene.add(mesh);
  scene.add(usernameSprite);
  const record = {
    id: entry.id,
    mesh: mesh,
    usernameSprite: usernameSprite,
    username: entry.username,
    isAdmin: isAdmin,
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
    labelSlot: label.slot,
    seenTick: 0,
  };
  setRemoteSkin(record, entry.gender);
  return record;
}

function removeRemotePlayer(record) {
  scene.remove(record.mesh);
  scene.remove(record.usernameSprite);
  nameLabels.remove(record.labelSlot);
  delete otherClients[record.id];
}

function isPlayerEntry(entry) {
  // `otherClients` is a plain object: an id such as "__proto__" or
  // "constructor" must never become one of its keys.
  return isPlainObject(entry) && typeof entry.id === 'string' && !(entry.id in Object.prototype) && isPlainObject(entry.position)
    && isFiniteNumber(entry.position.x) && isFiniteNumber(entry.position.y)
    && Math.abs(entry.position.x) <= GRID_BOUNDARY && Math.abs(entry.position.y) <= GRID_BOUNDARY && typeof entry.username === 'string';
}

function dropUnseenPlayer(record) {
  if (record.seenTick !== playerListTick) removeRemotePlayer(record);
}

// Players drawn at once: each has a name label and a place in the batches.
const MAX_REMOTE_PLAYERS = 500;

socket.on('all_players_positions', function applyPlayerPositions(list) {
  if (!Array.isArray(list)) {
    ignoreMessage('all_players_positions', list, 'pas une liste');
    return;
  }
  playerListTick += 1;
  connectedPlayerCount = list.length;
  let shown = 0;
  applyEntries('all_players_positions', list, list.length, function applyPlayerEntry(entry) {
    if (!isPlayerEntry(entry)) return false;
    if (entry.id === socket.id) return true;
    let record = otherClients[entry.id];
    if (!record) {
      if (shown >= MAX_REMOTE_PLAYERS) return false;
      record = createRemotePlayer(entry);
      otherClients[entry.id] = record;
    } else {
      record.targetPosition.set(entry.position.x, entry.position.y, 0);
      if (skinIdFrom(entry.gender) !== record.anim.skin) setRemoteSkin(record, entry.gender);
    }
    shown += 1;
    record.seenTick = playerListTick;
    return true;
  });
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

// The pictures of one remote player, into the batches.
function drawRemotePlayer(record) {
  const mesh = record.mesh;
  const x = mesh.position.x;
  const y = mesh.position.y;
  if (!isInView(x, y)) return;
  const sheet = record.sheet;
  if (mesh.visible && sheet.area) {
    // Only the painted part of the 3 x 5 frame, where it sits in the frame.
    const area = sheet.area;
    const imageWidth = sheet.texture.image.width;
    const unitsX = (REMOTE_WIDTH * mesh.scale.x) / SHEET_FRAME_WIDTH;
    const unitsY = (REMOTE_HEIGHT * mesh.scale.y) / SHEET_FRAME_HEIGHT;
    sheet.batch.add(
      x + ((area.left + area.right) / 2 - SHEET_FRAME_WIDTH / 2) * unitsX,
      y + (SHEET_FRAME_HEIGHT / 2 - (area.top + area.bottom) / 2) * unitsY,
      depthOffset(record.basePos.y),
      (area.right - area.left) * unitsX,
      (area.bottom - area.top) * unitsY,
      (record.anim.frame * SHEET_FRAME_WIDTH + area.left) / imageWidth,
      1 - area.bottom / SHEET_FRAME_HEIGHT,
      (area.right - area.left) / imageWidth,
      (area.bottom - area.top) / SHEET_FRAME_HEIGHT,
    );
  }
  const label = record.usernameSprite;
  if (label.visible) nameLabels.draw(record.labelSlot, label.position.x, label.position.y);
}

// Step 2 of gameLoop: every remote player moves and animates, then all of
// them are drawn in a few batches.
const playerDrawOrder = [];
function updateOtherPlayers(now, steps) {
  updateViewBounds(LABEL_VIEW_MARGIN);
  for (const sheet of remoteSheets.all.values()) sheet.batch.begin();
  nameLabels.begin();
  playerDrawOrder.length = 0;
  for (const id in otherClients) {
    const record = otherClients[id];
    animateRemotePlayer(record, now, steps);
    playerDrawOrder.push(record);
  }
  playerDrawOrder.sort(meshFrontFirst);
  for (let i = 0; i < playerDrawOrder.length; i += 1) drawRemotePlayer(playerDrawOrder[i]);
  for (const sheet of remoteSheets.all.values()) sheet.batch.end();
  nameLabels.end();
  drawCreatures();
}

// Creatures ----------------------------------------------------------------------
// Both kinds are moved by the server; the page shows them where it says.
// `quackleas` / `vudavizeLabels` hold the 150 Quackléas (`vudavize` in
// messages) by server id, made at start; `zidovovov` / `rerevozaLabels` the
// Rerevozas, made on their first position. They are stand-ins, drawn by
// three batches (one per creature picture, one for every creature label).

const VUDAVIZE_COUNT = 150;
// Rerevozas the server keeps: ids run from 0 below this.
const REREVOZA_COUNT = 20;
const CREATURE_SIZE = 3;
const CREATURE_Z = 0.2;
const CREATURE_LABEL_Z = 0.21;
const CREATURE_LABEL_OFFSET_Y = 2.5;
const CREATURE_LABEL_WIDTH = 6;
const CREATURE_LABEL_HEIGHT = 1.5;
const VUDAVIZE_PARKED = -1000; // where they stand until the first list
const HIT_TINT = 0xff5050;
const HIT_TINT_MS = 180;
const PUFF_FEATHERS = 8;
const PUFF_FEATHER_SCALE = 0.5;
const PUFF_FEATHER_OPACITY = 0.9;
const PUFF_FEATHER_SPEED = 0.08; // units per 60-fps frame
const PUFF_FEATHER_Z = 0.3;
const PUFF_FEATHER_MS = 500;
const CREATURE_VIEW_MARGIN = 6;

const zidovovov = [];
const rerevozaLabels = [];
const quackleas = [];
const vudavizeLabels = [];

const { drawCreatures, animateCreatures, clickCreature, hitCreatureAt, isCreatureAt } = (function creatureScope() {
  const hitFlashes = new Map(); // Quackléa id -> time its tint ends
  const feathers = [];
  const featherMaterial = new THREE.SpriteMaterial({ color: 0xffffff, transparent: true, depthWrite: false });
  const rerevozaStandIn = standInMaterial(THREE.SpriteMaterial);
  const labelStandIn = standInMaterial(THREE.SpriteMaterial);

  // Both names on one small texture: "Rerevoza" on the top half,
  // "Quackléa" on the bottom half, each as a 128 x 32 label; each is drawn
  // only as large as its letters (plus a pixel), where they sit on it.
  const LABEL_PX_WIDTH = 128;
  const LABEL_PX_HEIGHT = 32;
  const labelCanvas = document.createElement('canvas');
  labelCanvas.width = LABEL_PX_WIDTH;
  labelCanvas.height = LABEL_PX_HEIGHT * 2;
  const labelContext = labelCanvas.getContext('2d');
  labelContext.font = 'bold 24px Arial';
  labelContext.fillStyle = '#fff';
  labelContext.textAlign = 'center';
  function writeLabel(text, top) {
    labelContext.fillText(text, LABEL_PX_WIDTH / 2, top + 24);
    const m = labelContext.measureText(text);
    const left = Math.max(0, Math.floor(LABEL_PX_WIDTH / 2 - m.actualBoundingBoxLeft) - 1);
    const right = Math.min(LABEL_PX_WIDTH, Math.ceil(LABEL_PX_WIDTH / 2 + m.actualBoundingBoxRight) + 1);
    const high = Math.max(0, Math.floor(24 - m.actualBoundingBoxAscent) - 1);
    const low = Math.min(LABEL_PX_HEIGHT, Math.ceil(24 + m.actualBoundingBoxDescent) + 1);
    const valid = right > left && low > high;
    // Texture coordinates of the letters (v up), and where their centre
    // sits from the label's centre, in label fractions.
    const area = valid ? { left, right, high, low } : { left: 0, right: LABEL_PX_WIDTH, high: 0, low: LABEL_PX_HEIGHT };
    return {
      u: area.left / LABEL_PX_WIDTH,
      v: 1 - (top + area.low) / (LABEL_PX_HEIGHT * 2),
      du: (area.right - area.left) / LABEL_PX_WIDTH,
      dv: (area.low - area.high) / (LABEL_PX_HEIGHT * 2),
      width: (area.right - area.left) / LABEL_PX_WIDTH,
      height: (area.low - area.high) / LABEL_PX_HEIGHT,
      offsetX: ((area.left + area.right) / 2 - LABEL_PX_WIDTH / 2) / LABEL_PX_WIDTH,
      offsetY: (LABEL_PX_HEIGHT / 2 - (area.high + area.low) / 2) / LABEL_PX_HEIGHT,
    };
  }
  const labelWindows = { rerevoza: writeLabel('Rerevoza', 0), vudavize: writeLabel('Quackléa', LABEL_PX_HEIGHT) };
  const labelTexture = new THREE.CanvasTexture(labelCanvas);
  labelTexture.minFilter = THREE.LinearFilter;
  labelTexture.generateMipmaps = false;

  function drawLabel(label, w) {
    batches.labels.add(
      label.position.x + w.offsetX * label.scale.x, label.position.y + w.offsetY * label.scale.y, 0,
      w.width * label.scale.x, w.height * label.scale.y, w.u, w.v, w.du, w.dv,
    );
  }

  const batches = {
    vudavize: createSpriteBatch(pixelTexture(textureLoader.load('mobs/Vudavize/Vudavizeface.png')), { z: CREATURE_Z, tinted: true, cutOut: true }),
    rerevoza: createSpriteBatch(pixelTexture(textureLoader.load('mobs/Rerevoza/Rerevoza.png')), { z: CREATURE_Z, cutOut: true }),
    labels: createSpriteBatch(labelTexture, { z: CREATURE_LABEL_Z }),
  };

  function namesShown() {
    const settings = window.verdaneSettings;
    return !(settings && typeof settings.get === 'function' && settings.get().creatureNames === false);
  }

  function makeCreature(material, kind, id) {
    const sprite = new THREE.Sprite(material);
    sprite.scale.set(CREATURE_SIZE, CREATURE_SIZE, 1);
    sprite.name = (kind === 'vudavize' ? 'Vudavize_' : 'Rerevoza_') + id;
    sprite.userData.kind = kind;
    sprite.userData.id = id;
    return sprite;
  }

  function makeLabel() {
    const label = new THREE.Sprite(labelStandIn);
    label.scale.set(CREATURE_LABEL_WIDTH, CREATURE_LABEL_HEIGHT, 1);
    return label;
  }

  for (let id = 0; id < VUDAVIZE_COUNT; id += 1) {
    // A material of its own, so that it can be tinted alone.
    const sprite = makeCreature(standInMaterial(THREE.SpriteMaterial), 'vudavize', id);
    sprite.position.set(VUDAVIZE_PARKED, VUDAVIZE_PARKED, CREATURE_Z);
    sprite.visible = false;
    const label = makeLabel();
    label.position.set(VUDAVIZE_PARKED, VUDAVIZE_PARKED + CREATURE_LABEL_OFFSET_Y, CREATURE_LABEL_Z);
    label.visible = false;
    scene.add(sprite);
    scene.add(label);
    quackleas.push(sprite);
    vudavizeLabels.push(label);
  }

  function isCreatureEntry(entry) {
    return isPlainObject(entry) && Number.isInteger(entry.id) && entry.id >= 0
      && isFiniteNumber(entry.x) && isFiniteNumber(entry.y);
  }

  socket.on('rerevoza_positions', function applyRerevozaPositions(list) {
    if (!Array.isArray(list)) {
      ignoreMessage('rerevoza_positions', list, 'pas une liste');
      return;
    }
    for (const entry of list) {
      if (!isCreatureEntry(entry) || entry.id >= REREVOZA_COUNT) continue;
      let sprite = zidovovov[entry.id];
      if (!sprite) {
        sprite = makeCreature(rerevozaStandIn, 'rerevoza', entry.id);
        const label = makeLabel();
        label.visible = namesShown();
        scene.add(sprite);
        scene.add(label);
        zidovovov[entry.id] = sprite;
        rerevozaLabels[entry.id] = label;
      }
      sprite.position.set(entry.x, entry.y, CREATURE_Z);
      rerevozaLabels[entry.id].position.set(entry.x, entry.y + CREATURE_LABEL_OFFSET_Y, CREATURE_LABEL_Z);
    }
  });

  function setQuackleaShown(id, shown) {
    const sprite = quackleas[id];
    if (sprite.visible !== shown) {
      sprite.visible = shown;
      sprite.material.color.set(0xffffff);
      hitFlashes.delete(id);
    }
    const label = vudavizeLabels[id];
    if (!shown) label.visible = false;
    else if (!label.visible && namesShown()) label.visible = true;
  }

  const alive = new Uint8Array(VUDAVIZE_COUNT);
  socket.on('vudavize_positions', function applyVudavizePositions(list) {
    if (!Array.isArray(list)) {
      ignoreMessage('vudavize_positions', list, 'pas une liste');
      return;
    }
    alive.fill(0);
    for (const entry of list) {
      if (!isCreatureEntry(entry) || entry.id >= VUDAVIZE_COUNT) continue;
      alive[entry.id] = 1;
      quackleas[entry.id].position.set(entry.x, entry.y, CREATURE_Z);
      vudavizeLabels[entry.id].position.set(entry.x, entry.y + CREATURE_LABEL_OFFSET_Y, CREATURE_LABEL_Z);
    }
    for (let id = 0; id < VUDAVIZE_COUNT; id += 1) setQuackleaShown(id, alive[id] === 1);
  });

  function quackleaId(data, event) {
    if (isPlainObject(data) && Number.isInteger(data.id) && data.id >= 0 && data.id < VUDAVIZE_COUNT) return data.id;
    ignoreMessage(event, data, 'identifiant invalide');
    return -1;
  }

  socket.on('vudavize_hit', function tintHitQucklea(data) {
    const id = quackleaId(data, 'vudavize_hit');
    if (id < 0) return;
    quackleas[id].material.color.set(HIT_TINT);
    hitFlashes.set(id, performance.now() + HIT_TINT_MS);
  });

  socket.on('vudavize_killed', function removeKilledQuacklea(data) {
    const id = quackleaId(data, 'vudavize_killed');
    if (id < 0) return;
    setQuackleaShown(id, false);
    if (isFiniteNumber(data.x) && isFiniteNumber(data.y)) puffFeathers(data.x, data.y);
  });

  // Eight feathers flying apart from (x, y).
  function puffFeathers(x, y) {
    const born = performance.now();
    for (let i = 0; i < PUFF_FEATHERS; i += 1) {
      const feather = new THREE.Sprite(featherMaterial.clone());
      feather.material.opacity = PUFF_FEATHER_OPACITY;
      feather.scale.set(PUFF_FEATHER_SCALE, PUFF_FEATHER_SCALE, 1);
      feather.position.set(x, y, PUFF_FEATHER_Z);
      const angle = (i / PUFF_FEATHERS) * 2 * Math.PI;
      feather.userData.velocity = { x: Math.cos(angle) * PUFF_FEATHER_SPEED, y: Math.sin(angle) * PUFF_FEATHER_SPEED };
      feather.userData.born = born;
      scene.add(feather);
      feathers.push(feather);
    }
  }

  // The creature animation loop's share: tints that are over, feathers.
  let lastAnimation = 0;
  function animateCreatures(now) {
    const steps = lastAnimation === 0 ? 1 : Math.min(MAX_FRAME_STEPS, Math.max(0, (now - lastAnimation) / REFERENCE_FRAME_MS));
    lastAnimation = now;
    const clock = performance.now();
    for (const [id, until] of hitFlashes) {
      if (clock < until) continue;
      quackleas[id].material.color.set(0xffffff);
      hitFlashes.delete(id);
    }
    for (let i = feathers.length - 1; i >= 0; i -= 1) {
      const feather = feathers[i];
      const t = (clock - feather.userData.born) / PUFF_FEATHER_MS;
      if (t >= 1) {
        scene.remove(feather);
        feather.material.dispose();
        feathers[i] = feathers[feathers.length - 1];
        feathers.pop();
        continue;
      }
      feather.position.x += feather.userData.velocity.x * steps;
      feather.position.y += feather.userData.velocity.y * steps;
      feather.material.opacity = PUFF_FEATHER_OPACITY * (1 - t);
    }
  }

  // Called by gameLoop before it renders: the creatures into their batches.
  const drawOrder = [];
  function drawCreatures() {
    updateViewBounds(CREATURE_VIEW_MARGIN);
    batches.vudavize.begin();
    batches.rerevoza.begin();
    batches.labels.begin();
    drawOrder.length = 0;
    for (let id = 0; id < quackleas.length; id += 1) {
      const sprite = quackleas[id];
      if (sprite.visible && isInView(sprite.position.x, sprite.position.y)) drawOrder.push(sprite);
    }
    for (let id = 0; id < zidovovov.length; id += 1) {
      const sprite = zidovovov[id];
      if (sprite && sprite.visible && isInView(sprite.position.x, sprite.position.y)) drawOrder.push(sprite);
    }
    drawOrder.sort(frontFirst);
    for (let i = 0; i < drawOrder.length; i += 1) {
      const sprite = drawOrder[i];
      const quacklea = sprite.userData.kind === 'vudavize';
      const batch = quacklea ? batches.vudavize : batches.rerevoza;
      const tint = sprite.material.color;
      batch.add(sprite.position.x, sprite.position.y, depthOffset(sprite.position.y), sprite.scale.x, sprite.scale.y,
        0, 0, 1, 1, tint.r, tint.g, tint.b);
      const label = (quacklea ? vudavizeLabels : rerevozaLabels)[sprite.userData.id];
      if (label.visible) drawLabel(label, quacklea ? labelWindows.vudavize : labelWindows.rerevoza);
    }
    batches.vudavize.end();
    batches.rerevoza.end();
    batches.labels.end();
  }

  // The visible creature of `list` whose picture holds world point (x, y),
  // nearest to its centre first; -1 when none.
  function creatureAt(list, x, y) {
    let best = -1;
    let bestDistance = Infinity;
    for (let id = 0; id < list.length; id += 1) {
      const sprite = list[id];
      if (!sprite || !sprite.visible) continue;
      const dx = Math.abs(x - sprite.position.x);
      const dy = Math.abs(y - sprite.position.y);
      if (dx > sprite.scale.x / 2 || dy > sprite.scale.y / 2) continue;
      const distance = Math.hypot(dx, dy);
      if (distance < bestDistance) {
        best = id;
        bestDistance = distance;
      }
    }
    return best;
  }

  // A left click at a world point: a Quackléa under it is hit, else a
  // Rerevoza is scared. True when a creature took the click.
  function hitCreatureAt(point) {
    if (!point || !isFiniteNumber(point.x) || !isFiniteNumber(point.y)) return false;
    const quacklea = creatureAt(quackleas, point.x, point.y);
    if (quacklea >= 0) {
      socket.emit('hit_vudavize', { id: quacklea });
      return true;
    }
    const rerevoza = creatureAt(zidovovov, point.x, point.y);
    if (rerevoza >= 0) {
      socket.emit('scare_rerevoza', { id: rerevoza });
      return true;
    }
    return false;
  }

  // Whether a left click at a world point would reach a creature: what
  // other click handlers ask before taking the click for themselves.
  function isCreatureAt(point) {
    if (!point || !isFiniteNumber(point.x) || !isFiniteNumber(point.y)) return false;
    return creatureAt(quackleas, point.x, point.y) >= 0 || creatureAt(zidovovov, point.x, point.y) >= 0;
  }

  // The same for a picking ray of the canvas click handler: the orthographic
  // camera looks straight down, so the ray's origin is the world point.
  function clickCreature(ray) {
    return Boolean(ray && ray.ray && hitCreatureAt(ray.ray.origin));
  }

  return { drawCreatures, animateCreatures, clickCreature, hitCreatureAt, isCreatureAt };
})();

// Chat ---------------------------------------------------------------------------
// The chat box: lines above a text input, each line gone after 10 s. Enter
// sends the trimmed text (commands too, unchanged: the server reads them).
// Player text is always inserted as text.

const chatbox = document.createElement('div');
chatbox.id = 'chatbox';

const { addChatLine, focusChat } = (function chatScope() {
  const LINE_LIFETIME_MS = 10000;
  const MAX_LINES = 50;
  const MAX_MESSAGE_CHARS = 200;
  const SYSTEM_NAME = 'System';

  const input = document.createElement('input');
  input.type = 'text';
  input.placeholder = 'Type a message...';
  input.maxLength = MAX_MESSAGE_CHARS;
  input.autocomplete = 'off';
  input.spellcheck = false;
  chatbox.appendChild(input);
  document.body.appendChild(chatbox);
  // Clicks and keys in the box stay there (no world click, no shortcut).
  for (const type of ['mousedown', 'mouseup', 'click', 'contextmenu', 'wheel']) {
    chatbox.addEventListener(type, function stayInChat(event) { event.stopPropagation(); });
  }

  function sendChat() {
    const text = input.value.trim();
    input.value = '';
    if (text === '') return;
    socket.emit('chat_message', { message: text });
  }

  input.addEventListener('keydown', function chatKeys(event) {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      sendChat();
      input.blur();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      input.blur();
    }
  });

  // Enter anywhere else (not in a field) opens the chat.
  function focusChat() {
    input.focus();
  }
  window.addEventListener('keydown', function openChat(event) {
    if (event.key !== 'Enter' || event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
    if (isTypingTarget(document.activeElement) || chatbox.style.display === 'none') return;
    event.preventDefault();
    focusChat();
  });

  function addChatLine(data) {
    const line = document.createElement('div');
    line.className = 'chat-line';
    line.textContent = (data.isAdmin === true ? LABEL_ADMIN_PREFIX : '') + data.username + ': ' + data.message;
    if (data.isSystem === true) line.classList.add('chat-system');
    if (data.username === SYSTEM_NAME) line.classList.add('chat-server');
    chatbox.insertBefore(line, input);
    const lines = chatbox.getElementsByClassName('chat-line');
    while (lines.length > MAX_LINES) lines[0].remove();
    chatbox.scrollTop = chatbox.scrollHeight;
    setTimeout(function fadeChatLine() { line.remove(); }, LINE_LIFETIME_MS);
  }

  return { addChatLine, focusChat };
})();

// The server sends nothing longer (chat lines, command answers, notices):
// a longer text is no chat line, and would hold the page up to lay it out.
const MAX_CHAT_TEXT_CHARS = 4000;
const MAX_CHAT_NAME_CHARS = 100;

function isChatLine(data) {
  return isPlainObject(data) && typeof data.username === 'string' && typeof data.message === 'string'
    && data.username.length <= MAX_CHAT_NAME_CHARS && data.message.length <= MAX_CHAT_TEXT_CHARS;
}

// Reports (admins) -------------------------------------------------------------------

const showReport = (function reportsScope() {
  const MAX_REPORTS = 10;
  const reports = [];
  const panel = document.createElement('div');
  panel.id = 'reports-display';
  panel.style.display = 'none';
  const title = document.createElement('div');
  title.className = 'reports-title';
  title.textContent = 'Signalements';
  const list = document.createElement('div');
  list.className = 'reports-list';
  panel.append(title, list);
  document.body.appendChild(panel);
  for (const type of ['mousedown', 'mouseup', 'click', 'contextmenu', 'wheel']) {
    panel.addEventListener(type, function stayInReports(event) { event.stopPropagation(); });
  }

  function redraw() {
    const entries = reports.map(function reportEntry(report) {
      const entry = document.createElement('div');
      entry.className = 'report-entry';
      const time = document.createElement('div');
      time.className = 'report-time';
      time.textContent = report.time + ' · ' + report.username;
      const message = document.createElement('div');
      message.className = 'report-message';
      message.textContent = report.message;
      entry.append(time, message);
      return entry;
    });
    if (entries.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'report-empty';
      empty.textContent = 'Aucun signalement.';
      entries.push(empty);
    }
    list.replaceChildren(...entries);
  }

  function showReport(data) {
    const now = new Date();
    reports.unshift({ time: now.toLocaleTimeString(), username: data.username, message: data.message, id: now.getTime() });
    reports.length = Math.min(reports.length, MAX_REPORTS);
    redraw();
  }

  showReport.setShown = function setReportsShown(shown) {
    panel.style.display = shown ? 'block' : 'none';
  };
  redraw();
  return showReport;
})();

// Chat messages: reports first, then the ban notice, then the line itself.
socket.on('chat_message', function collectReport(data) {
  if (!isChatLine(data)) return;
  if (data.isReport === true && playerRole === 'admin') showReport(data);
});

const BAN_NOTICE_TEXT = 'You are banned';
const BANNED_LEAVE_MS = 5000;
socket.on('chat_message', function endBannedGame(data) {
  // Only the server's own lines (isSystem) can end the game: a player
  // named like the server cannot.
  if (!isChatLine(data) || data.isSystem !== true) return;
  if (!data.message.includes(BAN_NOTICE_TEXT) || data.message.includes('unbanned')) return;
  canvas.style.display = 'none';
  // The start-up check may have shown it already.
  if (!bannedMessage.isConnected || bannedMessage.hidden) showBanNotice();
  setTimeout(function leaveAfterBan() {
    socket.disconnect();
    localStorage.removeItem('token');
  }, BANNED_LEAVE_MS);
});

socket.on('chat_message', function showChatLine(data) {
  if (!isChatLine(data)) {
    ignoreMessage('chat_message', data, 'ligne invalide');
    return;
  }
  addChatLine(data);
});

// Role ---------------------------------------------------------------------------

let playerRole = 'unknown';

socket.on('role_update', function applyRole(data) {
  if (!isPlainObject(data) || typeof data.role !== 'string') {
    ignoreMessage('role_update', data, 'rôle invalide');
    return;
  }
  playerRole = data.role;
  updateCraftMenuDisplay();
  showReport.setShown(playerRole === 'admin');
  refreshPositionDisplay();
});

// An admin changed this player's skin.
socket.on('skin_update', function applySkinUpdate(data) {
  if (!isPlainObject(data) || typeof data.character !== 'string') {
    ignoreMessage('skin_update', data, 'sans personnage');
    return;
  }
  localStorage.setItem('characterGender', data.character);
  if (player) player.applySkin(data.character);
});

// Health and experience ------------------------------------------------------------
// Experience belongs to the server: the bar shows what `xp_update` says,
// and a level rise seen there shows the "Niveau N !" banner.

const XP_PER_ACTION = {
  collect_stone: 2,
  collect_wood: 2,
  collect_iron: 5,
  collect_mech: 10,
  craft_stone_block: 5,
  craft_wood_block: 5,
  craft_wood_plank_block: 8,
  craft_smooth_stone_block: 10,
};
const playerHealth = 100;
const playerMaxHealth = 100;
let playerXP = 0;
let playerLevel = 1;
const MAX_LEVEL = 1000;

function xpForLevel(level) {
  return 50 + (level - 1) * 50;
}

const healthBarContainer = document.createElement('div');
healthBarContainer.id = 'health-bar-container';
const healthText = document.createElement('div');
healthText.id = 'health-text';
const xpBarContainer = document.createElement('div');
xpBarContainer.id = 'xp-bar-container';
const xpText = document.createElement('div');
xpText.id = 'xp-text';
const levelText = document.createElement('div');
levelText.id = 'level-text';

const { updateHealthBar, updateXPBar, showLevelUp } = (function barsScope() {
  const BAR_WIDTH_PX = 200;
  const BANNER_MS = 2200;
  const healthFill = document.createElement('div');
  healthFill.id = 'health-bar';
  healthBarContainer.append(healthFill, healthText);
  const xpFill = document.createElement('div');
  xpFill.id = 'xp-bar';
  xpBarContainer.append(xpFill, xpText, levelText);
  document.body.append(healthBarContainer, xpBarContainer);

  function updateHealthBar() {
    const share = Math.min(1, Math.max(0, playerHealth / playerMaxHealth));
    healthFill.style.width = BAR_WIDTH_PX * share + 'px';
    if (share > 0.6) healthFill.style.background = 'linear-gradient(90deg, #4caf50, #b6ff3c)';
    else if (share > 0.3) healthFill.style.background = 'linear-gradient(90deg, #ffb43c, #ffe53c)';
    else healthFill.style.background = 'linear-gradient(90deg, #ff3c3c, #ffb43c)';
    healthText.textContent = Math.round(playerHealth) + ' / ' + playerMaxHealth;
  }

  function updateXPBar() {
    const needed = xpForLevel(playerLevel);
    xpFill.style.width = Math.round(BAR_WIDTH_PX * Math.min(1, Math.max(0, playerXP / needed))) + 'px';
    xpText.textContent = 'XP: ' + playerXP + ' / ' + needed;
    levelText.textContent = 'Lvl ' + playerLevel;
  }

  function showLevelUp(level) {
    const banner = document.createElement('div');
    banner.className = 'level-up-banner';
    banner.textContent = 'Niveau ' + level + ' !';
    document.body.appendChild(banner);
    setTimeout(function removeLevelBanner() { banner.remove(); }, BANNER_MS);
  }

  updateHealthBar();
  updateXPBar();
  return { updateHealthBar, updateXPBar, showLevelUp };
})();

// The points an action brings (the server grants them and says so in
// `xp_update`). Kept for the scripts that report their gains.
function giveXPForAction(type, amount) {
  const each = Object.prototype.hasOwnProperty.call(XP_PER_ACTION, type) ? XP_PER_ACTION[type] : 0;
  return isFiniteNumber(amount) && amount > 0 ? each * amount : 0;
}

// Experience is counted by the server from what it saw happen: a gain
// reported here changes nothing, and nothing is sent back (a client that
// pushed its own points could forge them, and would count them twice).
function addXP() {
  return 0;
}

let serverLevelKnown = false;
socket.on('xp_update', function applyXPUpdate(data) {
  if (!isPlainObject(data)) {
    ignoreMessage('xp_update', data, 'pas un objet');
    return;
  }
  const xpKnown = Number.isSafeInteger(data.xp) && data.xp >= 0;
  const levelKnown = Number.isSafeInteger(data.level) && data.level >= 1 && data.level <= MAX_LEVEL;
  if (!xpKnown && !levelKnown) {
    ignoreMessage('xp_update', data, 'ni points ni niveau');
    return;
  }
  const before = playerLevel;
  if (xpKnown) playerXP = data.xp;
  if (levelKnown) playerLevel = data.level;
  updateXPBar();
  // The first figures of the session are no rise.
  if (serverLevelKnown && playerLevel > before) showLevelUp(playerLevel);
  if (levelKnown) serverLevelKnown = true;
});

// Teleport -----------------------------------------------------------------------

socket.on('teleport', function teleportPlayer(data) {
  if (!isPlainObject(data) || !isFiniteNumber(data.x) || !isFiniteNumber(data.y)
      || Math.abs(data.x) > GRID_BOUNDARY || Math.abs(data.y) > GRID_BOUNDARY) {
    ignoreMessage('teleport', data, 'coordonnées invalides');
    return;
  }
  if (player) player.teleport(data.x, data.y);
});

// Wind ---------------------------------------------------------------------------
// A gust now and then: wait, fade in, play a while, fade out, wait again.
// A play ends once, whichever comes first of its planned length and the
// sound's own end; the other is cancelled.

function startWind(listener) {
  const WIND_PATH = 'Son/ingame/SondEffect/Ven.mp3';
  const WAIT_MIN_MS = 10000;
  const WAIT_SPREAD_MS = 30000;
  const PLAY_MIN_MS = 10000;
  const PLAY_SPREAD_MS = 20000;
  const FADE_MS = 1500;
  const FADE_STEPS = 20;
  const VOLUME = 0.1;
  const wind = new THREE.Audio(listener);
  wind.setLoop(false);
  wind.setVolume(0);
  // `current` is the id of the gust playing, 0 between gusts.
  const state = { timer: 0, fade: 0, plays: 0, current: 0 };

  function clampVolume(volume) {
    return Math.min(1, Math.max(0, volume));
  }

  // 20 equal steps over FADE_MS, the first at once; then `done`.
  function fade(from, to, done) {
    clearInterval(state.fade);
    let step = 0;
    function fadeStep() {
      step += 1;
      wind.setVolume(clampVolume(from + ((to - from) * step) / FADE_STEPS));
      if (step < FADE_STEPS) return;
      clearInterval(state.fade);
      state.fade = 0;
      if (done) done();
    }
    fadeStep();
    if (step < FADE_STEPS) state.fade = setInterval(fadeStep, FADE_MS / FADE_STEPS);
  }

  function schedule() {
    clearTimeout(state.timer);
    state.timer = setTimeout(gust, WAIT_MIN_MS + Math.random() * WAIT_SPREAD_MS);
  }

  function gust() {
    if (wind.isPlaying) {
      schedule();
      return;
    }
    state.plays += 1;
    const play = state.plays;
    state.current = play;
    wind.setVolume(0);
    wind.play();
    fade(0, VOLUME);
    state.timer = setTimeout(function gustOver() { endGust(play); }, PLAY_MIN_MS + Math.random() * PLAY_SPREAD_MS);
  }

  function endGust(play) {
    if (state.current === 0 || play !== state.current) return; // already ending
    state.current = 0;
    clearTimeout(state.timer);
    fade(wind.getVolume(), 0, function windSilent() {
      if (wind.isPlaying) wind.stop();
      schedule();
    });
  }

  wind.onEnded = function windEnded() {
    this.isPlaying = false;
    endGust(state.current);
  };

  new THREE.AudioLoader().load(WIND_PATH, function windLoaded(buffer) {
    wind.setBuffer(buffer);
    schedule();
  }, undefined, function windFailed(error) {
    console.warn('son du vent non chargé :', error);
  });
  return wind;
}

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

  // The server moved the player (a command): all at once, so no glide, no
  // puff and no trail segment; the server hears the new place.
  teleport(x, y) {
    this.currentPosition.x = x;
    this.currentPosition.y = y;
    this.targetPosition.x = x;
    this.targetPosition.y = y;
    this.lastPosition.x = x;
    this.lastPosition.y = y;
    this.sprite.position.set(x, y, PLAYER_Z);
    square.position.set(x, y, 0);
    this.camera.position.x = x;
    this.camera.position.y = y;
    sendPosition(x, y, false);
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
startWind(player.listener);
// The creature and drop animation loop belongs to the drops' script; until
// it runs one, the creatures have their own.
if (typeof animateCreaturesAndDrops !== 'function') {
  requestAnimationFrame(function creatureLoop(now) {
    requestAnimationFrame(creatureLoop);
    animateCreatures(now);
  });
}
