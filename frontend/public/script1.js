'use strict';
// Game core, second script: the resource node maps, the ground drops and
// the picking state shared by the canvas click handlers.

// Resource nodes in view, cell key "x,y" of the 5-unit grid -> object.
const stones = new Map();
const woods = new Map();
const irons = new Map();
const mechs = new Map();
// Items lying on the ground, drop id -> sprite.
const groundDrops = new Map();
const SPAWN_DISTANCE = 50;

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
