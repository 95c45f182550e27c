'use strict';
// Placed furniture and buildings, drawn at the world's pixel scale (12.8 logical pixels per
// world unit): each image fills the plane or sprite size its block type is drawn with.
const { Canvas, mix } = require('../lib/canvas');
const { P } = require('../lib/palette');
const { rng } = require('../lib/rng');
const { drawText, textWidth } = require('../lib/font');

const darker = (c, t = 0.3) => mix(c, P.ink, t);
const lighter = (c, t = 0.25) => mix(c, P.white, t);

// Splits soft shadows (partly transparent) from solid pixels so only solids get the ink outline.
function finish(c) {
  const o = new Canvas(c.w, c.h);
  const solid = new Canvas(c.w, c.h);
  for (let y = 0; y < c.h; y++) for (let x = 0; x < c.w; x++) {
    const v = c.get(x, y);
    if (v[3] === 255) solid.put(x, y, v); else if (v[3]) o.put(x, y, v);
  }
  solid.outline(P.ink);
  return o.blit(solid, 0, 0);
}

function groundShadow(c, cx, cy, rx, ry) { c.ellipse(cx, cy, rx, ry, [0, 0, 0, 64]); }

function planks(c, x, y, w, h, tones, vertical, seed) {
  const r = rng(seed || 'planks');
  const step = 5;
  if (vertical) {
    for (let px = x; px < x + w; px += step) {
      const t = tones[((px - x) / step) % tones.length];
      c.rect(px, y, Math.min(step, x + w - px), h, t);
      c.rect(px, y, 1, h, darker(t, 0.25));
      for (let k = 0; k < h / 8; k++) c.set(px + r.int(2, 3), y + r.int(1, h - 2), darker(t, 0.15));
    }
  } else {
    for (let py = y; py < y + h; py += step) {
      const t = tones[((py - y) / step) % tones.length];
      c.rect(x, py, w, Math.min(step, y + h - py), t);
      c.rect(x, py + step - 1 < y + h ? py + step - 1 : y + h - 1, w, 1, darker(t, 0.25));
      for (let k = 0; k < w / 10; k++) c.rect(x + r.int(1, Math.max(1, w - 5)), py + r.int(1, 3), r.int(2, 4), 1, darker(t, 0.12));
    }
  }
}

function stoneWall(c, x, y, w, h, seed, tones = [P.stone2, P.stone3, P.stone4]) {
  const r = rng(seed);
  c.rect(x, y, w, h, P.stone1);
  for (let row = 0, py = y; py < y + h; row++, py += 6) {
    let px = x - (row % 2 ? 4 : 0);
    while (px < x + w) {
      const bw = r.int(7, 11);
      const t = r.pick(tones);
      for (let yy = 0; yy < 5 && py + yy < y + h; yy++) for (let xx = 0; xx < bw - 1; xx++) {
        const X = px + xx;
        if (X < x || X >= x + w) continue;
        let col = t;
        if (yy === 0) col = lighter(t, 0.15);
        if (yy === 4 || xx === bw - 2) col = darker(t, 0.18);
        c.put(X, py + yy, col);
      }
      px += bw;
    }
  }
}

function windowPane(c, x, y, w, h, lit) {
  c.rect(x - 1, y - 1, w + 2, h + 2, P.wood1);
  c.rect(x, y, w, h, lit ? P.fire3 : P.water3);
  c.rect(x, y, w, Math.floor(h / 2), lit ? P.fire4 : P.water4);
  c.line(x + 1, y + h - 2, x + w - 2, y + 1, lit ? P.white : P.water5, 1);
  c.rect(x + Math.floor(w / 2), y, 1, h, P.wood1);
  c.rect(x, y + Math.floor(h / 2), w, 1, P.wood1);
  c.rect(x - 2, y + h + 1, w + 4, 2, P.wood3);
}

// ---- oven ---------------------------------------------------------------------------------
// A rounded clay-and-stone bread oven with a chimney; lit versions glow inside and smoke.
function oven(lit, variant = 0) {
  const W = 73, H = 61;
  const c = new Canvas(W, H);
  groundShadow(c, 36, 56, 32, 4);
  // base
  stoneWall(c, 8, 36, 57, 20, 'ovenbase');
  c.rect(6, 34, 61, 3, P.stone4);
  // dome
  const clay = variant === 1 ? P.sand1 : P.rust;
  c.ellipse(36.5, 35, 27, 24, darker(clay, 0.15));
  c.ellipse(35.5, 34, 25.5, 23, clay);
  c.ellipse(28, 20, 10, 6, lighter(clay, 0.2));
  for (let k = 0; k < 5; k++) c.hline(14 + k * 2, 58 - k * 2, 18 + k * 4, darker(clay, 0.08));
  c.rect(6, 34, 61, 3, P.stone4);
  c.rect(6, 36, 61, 1, P.stone2);
  // chimney
  c.rect(48, 4, 9, 16, P.stone2); c.rect(47, 3, 11, 3, P.stone3); c.rect(48, 6, 2, 14, P.stone3);
  // mouth
  c.ellipse(36.5, 36, 12, 10, P.stone3);
  c.ellipse(36.5, 36.5, 10, 8.5, P.ink);
  c.rect(26, 36, 22, 8, P.ink);
  c.rect(24, 44, 26, 3, P.stone4);
  if (lit) {
    c.ellipse(36.5, 40, 9, 5, P.fire0);
    c.poly([[29, 44], [44, 44], [42, 36], [39, 39], [37, 31], [34, 38], [31, 35]], P.fire1);
    c.poly([[31, 44], [42, 44], [40, 39], [37, 35], [34, 40]], P.fire2);
    c.poly([[34, 44], [39, 44], [37, 39]], P.fire3);
    c.rect(30, 43, 13, 2, P.wood1);
    c.rect(33, 42, 8, 1, P.fire4);
    // smoke
    for (const [x, y, r2] of [[52, 1, 3], [55, -2, 3.5]]) c.ellipse(x, y + 1, r2, r2 * 0.8, [230, 230, 236, 160]);
  } else {
    // a cold mouth with ash and a log
    c.rect(30, 42, 14, 2, P.stone1);
    c.rect(31, 41, 10, 1, P.wood2);
    if (variant === 1) { c.rect(26, 29, 21, 15, P.wood2); planks(c, 27, 30, 19, 13, [P.wood2, P.wood3], true, 'ovendoor'); c.circle(43, 37, 1.2, P.iron3); }
  }
  const out = finish(c);
  if (lit) {
    // warm light spilling on the floor (drawn after the outline, translucent)
    for (let y = 44; y < 56; y++) for (let x = 20; x < 54; x++) {
      const d = Math.hypot((x - 37) / 17, (y - 46) / 9);
      if (d < 1 && out.alpha(x, y) === 0) out.put(x, y, [251, 214, 90, Math.round(80 * (1 - d))]);
    }
  }
  return out;
}

// ---- chest ---------------------------------------------------------------------------------
function chest() {
  const c = new Canvas(64, 64);
  groundShadow(c, 32, 55, 27, 5);
  // body
  c.rect(6, 26, 52, 28, P.wood2);
  planks(c, 6, 30, 52, 24, [P.wood3, P.wood2], false, 'chestbody');
  // lid (rounded top)
  c.ellipse(32, 24, 27, 12, P.wood3);
  c.rect(5, 22, 54, 8, P.wood3);
  c.ellipse(32, 23, 25, 10, P.wood4);
  c.rect(6, 22, 52, 6, P.wood4);
  c.hline(8, 56, 15, lighter(P.wood4, 0.25));
  c.rect(5, 28, 54, 3, P.wood1);
  // iron bands
  for (const x of [12, 48]) { c.rect(x, 13, 5, 41, P.iron1); c.rect(x, 13, 1, 41, P.iron3); c.set(x + 2, 34, P.iron3); c.set(x + 2, 46, P.iron3); }
  c.rect(5, 50, 54, 3, P.iron1);
  // lock
  c.rect(27, 26, 10, 11, P.gold1); c.rect(28, 27, 8, 9, P.gold2); c.rect(28, 27, 8, 2, P.gold3);
  c.rect(31, 30, 2, 4, P.ink); c.set(31, 29, P.ink); c.set(32, 29, P.ink);
  return finish(c);
}

// ---- table and chairs -----------------------------------------------------------------------
function table() {
  const c = new Canvas(96, 96);
  groundShadow(c, 48, 82, 40, 6);
  // legs
  for (const x of [14, 78]) { c.rect(x, 44, 6, 38, P.wood1); c.rect(x, 44, 2, 38, P.wood2); }
  for (const x of [24, 68]) { c.rect(x, 44, 5, 30, darker(P.wood1, 0.2)); }
  // top (seen slightly from above)
  c.rect(6, 26, 84, 20, P.wood3);
  planks(c, 6, 26, 84, 18, [P.wood4, P.wood3], false, 'tabletop');
  c.rect(6, 44, 84, 5, P.wood2);
  c.rect(6, 48, 84, 1, P.wood1);
  // cloth runner, a bowl of berries and a mug
  c.rect(36, 24, 24, 26, P.white); c.rect(36, 24, 24, 1, P.sand3);
  for (let x = 37; x < 60; x += 3) c.set(x, 49, P.red2);
  c.rect(36, 44, 24, 1, P.sand3);
  c.ellipse(48, 31, 8, 3, P.wood1);
  c.ellipse(48, 32, 7, 4, P.wood2);
  c.circle(45, 29, 2, P.red2); c.circle(49, 28, 2, P.red2); c.circle(52, 30, 2, P.purple2); c.set(44, 28, P.red4); c.set(48, 27, P.red4);
  c.rect(22, 26, 6, 8, P.stone4); c.rect(22, 26, 6, 2, P.stone5); c.rect(28, 28, 2, 4, P.stone3); c.rect(23, 27, 4, 1, P.wood2);
  return finish(c);
}

function chairSide() {
  const c = new Canvas(64, 64);
  groundShadow(c, 32, 58, 20, 3.5);
  // back rest on the left, seat, legs
  c.rect(16, 8, 5, 50, P.wood2); c.rect(16, 8, 2, 50, P.wood3);
  for (const y of [12, 20, 28]) c.rect(16, y, 5, 3, P.wood4);
  c.rect(16, 34, 32, 6, P.wood3); c.rect(16, 34, 32, 2, P.wood4);
  c.rect(44, 40, 4, 18, P.wood2); c.rect(44, 40, 1, 18, P.wood3);
  c.rect(18, 48, 28, 2, P.wood1);
  c.ellipse(31, 33, 12, 2.2, P.red2); c.hline(21, 41, 32, P.red3);
  return finish(c);
}

function chairFront() {
  const c = new Canvas(64, 64);
  groundShadow(c, 32, 58, 20, 3.5);
  c.rect(16, 6, 32, 30, P.wood2);
  c.rect(19, 9, 26, 24, P.wood3);
  for (const x of [24, 31, 38]) c.rect(x, 9, 3, 24, P.wood4);
  c.rect(16, 6, 32, 3, P.wood4);
  c.rect(12, 34, 40, 8, P.wood3); c.rect(12, 34, 40, 2, P.wood4);
  c.rect(14, 36, 36, 3, P.red2); c.hline(14, 49, 36, P.red3);
  for (const x of [14, 46]) { c.rect(x, 42, 4, 16, P.wood2); c.rect(x, 42, 1, 16, P.wood3); }
  c.rect(18, 50, 28, 2, P.wood1);
  return finish(c);
}

// ---- bathtub --------------------------------------------------------------------------------
function bathtub() {
  const c = new Canvas(90, 90);
  groundShadow(c, 45, 74, 40, 6);
  // claw feet
  for (const x of [14, 72]) { c.ellipse(x + 2, 70, 4, 3, P.gold2); c.rect(x, 64, 4, 6, P.gold1); }
  // tub
  c.ellipse(45, 42, 40, 14, P.stone4);
  c.rect(5, 42, 80, 14, P.stone5);
  c.ellipse(45, 56, 40, 12, P.stone5);
  c.ellipse(45, 58, 36, 8, P.stone4);
  c.ellipse(45, 42, 40, 14, P.stone5);
  c.ellipse(45, 42, 36, 11, P.stone3);
  // water and bubbles
  c.ellipse(45, 43, 34, 9.5, P.water3);
  c.ellipse(40, 41, 20, 4, P.water4);
  const r = rng('bubbles');
  for (let k = 0; k < 14; k++) {
    const x = r.int(16, 72), y = r.int(34, 48), rr = r.range(1.6, 3.4);
    c.circle(x, y, rr, P.white); c.set(x - 1, y - 1, P.water5);
  }
  c.ellipse(62, 38, 6, 4, P.white); c.ellipse(28, 46, 7, 3.5, P.white);
  // tap
  c.rect(80, 24, 4, 16, P.gold1); c.rect(72, 22, 12, 4, P.gold2); c.rect(72, 22, 3, 7, P.gold2); c.set(76, 23, P.gold3);
  // rubber duck
  c.ellipse(54, 40, 4, 3, P.gold3); c.circle(56, 36, 2.6, P.gold3); c.set(59, 36, P.fire1); c.set(58, 36, P.fire1); c.set(57, 35, P.ink);
  c.hline(8, 82, 36, P.white);
  return finish(c);
}

// ---- well -----------------------------------------------------------------------------------
function well() {
  const c = new Canvas(160, 160);
  groundShadow(c, 80, 142, 62, 10);
  // posts and roof
  for (const x of [30, 124]) { c.rect(x, 40, 7, 84, P.wood2); c.rect(x, 40, 2, 84, P.wood3); c.rect(x + 5, 40, 2, 84, P.wood1); }
  c.poly([[14, 48], [80, 10], [146, 48], [138, 54], [80, 22], [22, 54]], P.red1);
  c.poly([[20, 46], [80, 14], [140, 46], [80, 20]], P.red2);
  for (let k = 0; k < 8; k++) { const t = k / 8; c.line(22 + 58 * t, 52 - 38 * t + 1, 22 + 58 * t + 3, 52 - 38 * t + 2, P.red1, 1); c.line(138 - 58 * t, 52 - 38 * t + 1, 138 - 58 * t - 3, 52 - 38 * t + 2, P.red1, 1); }
  c.rect(76, 10, 8, 6, P.wood2);
  // crank axle, rope, bucket
  c.rect(33, 64, 95, 5, P.wood3); c.rect(33, 64, 95, 1, P.wood4);
  c.rect(126, 60, 4, 14, P.iron1); c.rect(126, 72, 10, 3, P.iron1);
  c.rect(79, 68, 2, 28, P.sand1);
  c.poly([[70, 94], [90, 94], [88, 110], [72, 110]], P.wood2);
  c.rect(70, 94, 20, 3, P.iron2); c.rect(71, 104, 18, 2, P.iron1);
  c.line(71, 94, 80, 86, P.iron1, 1); c.line(89, 94, 80, 86, P.iron1, 1);
  // stone ring
  c.ellipse(80, 110, 56, 16, P.stone1);
  stoneWall(c, 24, 110, 113, 28, 'wellwall');
  c.ellipse(80, 138, 56.5, 6, P.stone2);
  stoneWall(c, 24, 110, 113, 28, 'wellwall');
  c.ellipse(80, 110, 56, 16, P.stone3);
  c.ellipse(80, 110, 46, 11, P.stone1);
  c.ellipse(80, 111, 44, 9.5, P.water1);
  c.ellipse(74, 109, 18, 3, P.water2);
  c.hline(30, 130, 97, P.stone4);
  // redraw bucket over the water opening
  c.poly([[70, 94], [90, 94], [88, 110], [72, 110]], P.wood2);
  c.poly([[72, 94], [88, 94], [87, 108], [73, 108]], P.wood3);
  c.rect(70, 94, 20, 3, P.iron2); c.rect(71, 104, 18, 2, P.iron1);
  // grass tufts at the foot
  for (const x of [28, 40, 118, 132]) { c.line(x, 140, x - 2, 134, P.grass3, 1); c.line(x + 1, 140, x + 2, 133, P.grass4, 1); }
  return finish(c);
}

// ---- house ----------------------------------------------------------------------------------
function house() {
  const c = new Canvas(256, 256);
  groundShadow(c, 128, 236, 112, 14);
  // walls
  c.rect(28, 112, 200, 120, P.wood3);
  planks(c, 28, 112, 200, 118, [P.wood4, P.wood3, P.wood4], false, 'housewall');
  stoneWall(c, 24, 206, 208, 26, 'housebase');
  // corner beams
  for (const x of [24, 222]) { c.rect(x, 110, 10, 100, P.wood1); c.rect(x, 110, 3, 100, P.wood2); }
  c.rect(24, 108, 208, 8, P.wood1);
  // gable
  c.poly([[24, 114], [128, 40], [232, 114]], P.wood3);
  planks(c, 24, 40, 208, 74, [P.wood3, P.wood2], true, 'gable');
  for (let y = 40; y < 114; y++) for (let x = 0; x < 256; x++) {
    const half = ((y - 40) / 74) * 104;
    if (Math.abs(x + 0.5 - 128) > half) c.clear(x, y);
  }
  c.rect(24, 108, 208, 8, P.wood1);
  // chimney
  c.rect(176, 34, 22, 60, P.stone2); c.rect(174, 30, 26, 8, P.stone3); stoneWall(c, 178, 38, 18, 50, 'chimney');
  for (const [x, y, r2] of [[188, 22, 7], [196, 12, 9], [208, 2, 8]]) c.ellipse(x, y, r2, r2 * 0.8, [232, 232, 238, 150]);
  // roof
  const roof = P.red2;
  c.poly([[6, 122], [128, 28], [250, 122], [236, 128], [128, 44], [20, 128]], P.red0);
  c.poly([[10, 118], [128, 30], [246, 118], [128, 40]], roof);
  c.poly([[16, 120], [128, 36], [240, 120], [232, 126], [128, 50], [24, 126]], P.red1);
  c.poly([[128, 28], [138, 36], [128, 40], [118, 36]], P.red3);
  // gable window
  c.circle(128, 82, 11, P.wood1); c.circle(128, 82, 9, P.water3); c.rect(127, 73, 2, 18, P.wood1); c.rect(119, 81, 18, 2, P.wood1);
  c.ellipse(125, 78, 3, 2, P.water5);
  // door
  c.rect(108, 150, 40, 82, P.wood1);
  c.rect(111, 153, 34, 79, P.wood2);
  planks(c, 112, 154, 32, 78, [P.wood2, P.wood3], true, 'door');
  c.ellipse(128, 152, 20, 8, P.wood1); c.ellipse(128, 153, 17, 6, P.wood2);
  c.circle(139, 194, 2.5, P.gold2); c.set(138, 193, P.gold4);
  c.rect(100, 228, 56, 6, P.stone3); c.rect(100, 228, 56, 2, P.stone4);
  // windows with flower boxes
  for (const x of [48, 172]) {
    windowPane(c, x, 140, 36, 32, false);
    c.rect(x - 3, 176, 42, 8, P.wood2); c.rect(x - 3, 176, 42, 2, P.wood3);
    for (let k = 0; k < 6; k++) { c.circle(x + 3 + k * 6, 174, 2.6, k % 2 ? P.pink2 : P.gold3); c.set(x + 3 + k * 6, 174, P.white); }
    c.rect(x - 6, 138, 4, 36, P.leaf2); c.rect(x + 38, 138, 4, 36, P.leaf2);
  }
  // lantern and a small bush
  c.rect(154, 156, 6, 9, P.iron1); c.rect(155, 158, 4, 5, P.fire3); c.rect(153, 154, 8, 2, P.iron2);
  c.ellipse(40, 222, 16, 11, P.leaf2); c.ellipse(38, 219, 12, 7, P.leaf3); c.ellipse(34, 216, 5, 3, P.leaf4);
  c.ellipse(216, 222, 14, 10, P.leaf2); c.ellipse(214, 219, 10, 6, P.leaf3); c.circle(220, 216, 2, P.red2); c.circle(210, 220, 2, P.red2);
  return finish(c);
}

// ---- town hall ------------------------------------------------------------------------------
function townHall(variant = 0) {
  const W = 280, H = 280;
  const c = new Canvas(W, H);
  groundShadow(c, 140, 262, 130, 14);
  const wall = variant ? P.sand2 : P.sand3, wallS = variant ? P.sand1 : P.sand2;
  // wings
  c.rect(14, 120, 252, 128, wall);
  for (let y = 124; y < 244; y += 8) c.hline(14, 265, y, wallS);
  for (let y = 124, k = 0; y < 244; y += 8, k++) for (let x = 14 + (k % 2) * 12; x < 266; x += 24) c.vline(x, y - 7, y, wallS);
  stoneWall(c, 10, 232, 260, 18, 'hallbase');
  // wing roofs
  c.poly([[4, 124], [30, 92], [250, 92], [276, 124]], P.blue1);
  c.poly([[10, 120], [34, 96], [246, 96], [270, 120]], P.blue2);
  for (let x = 20; x < 262; x += 8) c.vline(x, 100, 119, P.blue1);
  c.rect(4, 120, 272, 6, P.stone4); c.rect(4, 125, 272, 2, P.stone2);
  // central tower
  c.rect(92, 64, 96, 180, wall);
  for (let y = 70; y < 240; y += 8) c.hline(92, 187, y, wallS);
  c.rect(88, 60, 104, 8, P.stone4);
  c.poly([[84, 64], [140, 14], [196, 64]], P.blue1);
  c.poly([[92, 62], [140, 20], [188, 62]], P.blue2);
  for (let k = 0; k < 5; k++) c.line(140, 22, 100 + k * 20, 62, P.blue1, 1);
  // flag
  c.rect(139, 0, 2, 22, P.iron1);
  c.poly([[141, 1], [160, 5], [141, 10]], P.grass4); c.poly([[141, 5], [154, 6], [141, 10]], P.grass3);
  // clock
  c.circle(140, 86, 15, P.stone4); c.circle(140, 86, 13, P.white);
  for (let k = 0; k < 12; k++) { const a = (k * Math.PI) / 6; c.set(140 + Math.round(Math.cos(a) * 11), 86 + Math.round(Math.sin(a) * 11), P.ink); }
  c.line(140, 86, 140, 77, P.ink, 1); c.line(140, 86, 147, 86, P.ink, 1); c.set(140, 86, P.red2);
  // sign
  const sign = 'MAIRIE';
  const tw = textWidth(sign, 2);
  c.rect(140 - tw / 2 - 6, 108, tw + 12, 20, P.wood1);
  c.rect(140 - tw / 2 - 4, 110, tw + 8, 16, P.wood3);
  drawText(c, sign, Math.round(140 - tw / 2), 111, P.gold4, 2);
  // columns and portico
  c.rect(86, 130, 108, 8, P.stone4); c.rect(86, 136, 108, 2, P.stone2);
  for (const x of [94, 118, 154, 178]) { c.rect(x, 138, 10, 94, P.stone5); c.rect(x + 7, 138, 3, 94, P.stone3); c.rect(x - 2, 138, 14, 4, P.stone4); c.rect(x - 2, 228, 14, 4, P.stone4); }
  // door
  c.rect(126, 170, 28, 62, P.wood1); c.ellipse(140, 171, 14, 10, P.wood1);
  planks(c, 129, 172, 22, 60, [P.wood2, P.wood3], true, 'halldoor'); c.ellipse(140, 172, 11, 7, P.wood3);
  c.rect(139, 164, 2, 68, P.wood1); c.set(136, 200, P.gold3); c.set(143, 200, P.gold3);
  // steps
  c.rect(110, 232, 60, 6, P.stone4); c.rect(104, 238, 72, 6, P.stone3); c.rect(98, 244, 84, 6, P.stone4);
  // wing windows and banners
  for (const x of [26, 56, 200, 230]) windowPane(c, x, 150, 22, 30, variant === 1);
  for (const x of [26, 56, 200, 230]) windowPane(c, x, 196, 22, 24, variant === 1);
  for (const x of [74, 196]) { c.rect(x, 132, 10, 30, variant ? P.purple2 : P.red2); c.poly([[x, 162], [x + 10, 162], [x + 5, 168]], variant ? P.purple2 : P.red2); c.rect(x + 3, 140, 4, 4, P.gold3); }
  // market stalls by the door
  for (const [x, col] of [[30, P.red2], [206, P.blue2]]) {
    c.rect(x, 236, 44, 4, P.wood2);
    for (let k = 0; k < 4; k++) c.rect(x + k * 11, 226, 11, 8, k % 2 ? P.white : col);
    c.rect(x + 2, 234, 2, 12, P.wood1); c.rect(x + 40, 234, 2, 12, P.wood1);
    c.circle(x + 12, 239, 3, P.fire2); c.circle(x + 20, 239, 3, P.red2); c.circle(x + 28, 239, 3, P.leaf3);
  }
  return finish(c);
}

// ---- stage ----------------------------------------------------------------------------------
function stage(variant = 0) {
  const c = new Canvas(320, 320);
  groundShadow(c, 160, 286, 150, 16);
  // back wall and arch
  c.rect(28, 60, 264, 170, P.purple1);
  c.ellipse(160, 64, 132, 48, P.purple1);
  c.ellipse(160, 70, 118, 38, P.purple0);
  c.rect(42, 70, 236, 160, P.purple0);
  // stars on the backdrop
  const r = rng('stage' + variant);
  for (let k = 0; k < 40; k++) { const x = r.int(50, 270), y = r.int(44, 200); if (c.get(x, y).join() === [46, 35, 72, 255].join()) c.set(x, y, r.pick([P.gold3, P.white, P.purple4])); }
  // curtains
  const curtain = variant === 2 ? P.blue2 : P.red2, curtainS = variant === 2 ? P.blue1 : P.red1;
  for (const side of [-1, 1]) {
    const x0 = side < 0 ? 28 : 232;
    c.rect(x0, 30, 60, 200, curtain);
    for (let x = x0 + 4; x < x0 + 60; x += 10) c.rect(x, 30, 3, 200, curtainS);
    c.poly(side < 0 ? [[x0 + 60, 30], [x0 + 60, 150], [x0 + 30, 200], [x0 + 40, 30]] : [[x0, 30], [x0, 150], [x0 + 30, 200], [x0 + 20, 30]], curtain);
    c.rect(side < 0 ? x0 + 40 : x0 + 8, 140, 12, 6, P.gold2);
  }
  // valance
  c.rect(20, 20, 280, 22, curtain);
  for (let x = 20; x < 300; x += 20) c.ellipse(x + 10, 42, 10, 6, curtain);
  c.rect(20, 20, 280, 4, P.gold2);
  for (let x = 20; x < 300; x += 20) c.set(x + 10, 47, P.gold3);
  // sign
  const sign = variant === 1 ? 'CONCERT' : 'SCENE';
  const tw = textWidth(sign, 3);
  c.rect(160 - tw / 2 - 8, 4, tw + 16, 28, P.wood1); c.rect(160 - tw / 2 - 6, 6, tw + 12, 24, P.wood3);
  drawText(c, sign, Math.round(160 - tw / 2), 8, P.gold4, 3);
  // platform
  c.rect(12, 224, 296, 16, P.wood3);
  planks(c, 12, 224, 296, 14, [P.wood4, P.wood3], false, 'stagefloor');
  c.rect(12, 238, 296, 40, P.wood2);
  for (let x = 12; x < 308; x += 16) c.rect(x, 238, 2, 40, P.wood1);
  c.rect(12, 238, 296, 3, P.wood1);
  // steps
  c.rect(132, 278, 56, 8, P.wood3); c.rect(126, 284, 68, 6, P.wood2);
  // speakers
  for (const x of [30, 262]) {
    c.rect(x, 160, 28, 64, P.stone0); c.rect(x + 2, 162, 24, 60, P.stone1);
    c.circle(x + 14, 180, 9, P.ink); c.circle(x + 14, 180, 4, P.stone2);
    c.circle(x + 14, 206, 11, P.ink); c.circle(x + 14, 206, 5, P.stone2);
  }
  // microphone and a drum kit
  c.rect(159, 150, 2, 74, P.iron2); c.ellipse(160, 148, 3, 4, P.iron1); c.rect(152, 222, 16, 2, P.iron1);
  c.ellipse(214, 206, 18, 16, P.white); c.ellipse(214, 206, 14, 12, P.red2); c.circle(214, 206, 4, P.gold2);
  c.rect(192, 186, 12, 8, P.red2); c.ellipse(198, 186, 7, 3, P.white);
  c.rect(226, 176, 2, 30, P.iron2); c.ellipse(227, 176, 12, 2.5, P.gold2);
  // guitar on a stand
  c.ellipse(104, 202, 12, 14, P.wood4); c.ellipse(104, 188, 9, 9, P.wood4); c.circle(104, 198, 4, P.wood1);
  c.rect(102, 150, 4, 40, P.wood1); c.rect(100, 146, 8, 6, P.wood2);
  // lights
  const on = variant !== 2;
  c.rect(40, 48, 240, 4, P.iron1);
  for (let k = 0; k < 6; k++) {
    const x = 60 + k * 40;
    c.rect(x - 5, 52, 10, 8, P.iron0);
    const col = [P.gold3, P.pink3, P.teal3][k % 3];
    if (on) {
      c.circle(x, 60, 3, col);
      for (let y = 62; y < 224; y++) {
        const w2 = (y - 60) * 0.22;
        for (let x2 = Math.floor(x - w2); x2 <= x + w2; x2++) if (x2 + Math.round((k - 2.5) * (y - 60) * 0.08) > 88 && x2 + Math.round((k - 2.5) * (y - 60) * 0.08) < 232) c.set(x2 + Math.round((k - 2.5) * (y - 60) * 0.08), y, [...require('../lib/canvas').rgba(col).slice(0, 3), 34]);
      }
    }
  }
  // floating notes
  if (variant !== 2) {
    for (const [x, y, col] of [[70, 110, P.gold3], [246, 100, P.teal3], [190, 120, P.pink3]]) {
      c.ellipse(x, y + 10, 3.5, 2.6, col); c.rect(x + 2, y, 2, 10, col); c.rect(x + 2, y, 6, 2, col);
    }
  }
  return finish(c);
}

// ---- small markers ---------------------------------------------------------------------------
function indicator() {
  // a bouncing gold arrow that points at something to use
  const c = new Canvas(32, 32);
  c.ellipse(16, 29, 6, 1.6, [0, 0, 0, 60]);
  c.poly([[10, 3], [22, 3], [22, 13], [27, 13], [16, 25], [5, 13], [10, 13]], P.gold2);
  c.poly([[12, 5], [20, 5], [20, 15], [23, 15], [16, 22], [9, 15], [12, 15]], P.gold3);
  c.rect(13, 5, 2, 10, P.gold4);
  return finish(c);
}

function sign() {
  // the placeable sign ("panneau"): a wooden board on a post
  const c = new Canvas(80, 80);
  groundShadow(c, 40, 74, 16, 3);
  c.rect(36, 36, 8, 38, P.wood2); c.rect(36, 36, 3, 38, P.wood3);
  c.rect(8, 12, 64, 32, P.wood1);
  planks(c, 10, 14, 60, 28, [P.wood4, P.wood3], false, 'signboard');
  for (const [x, y] of [[12, 16], [66, 16], [12, 38], [66, 38]]) c.set(x, y, P.iron1);
  // painted arrow and lines of text
  c.poly([[20, 23], [44, 23], [44, 19], [56, 27], [44, 35], [44, 31], [20, 31]], P.white);
  c.poly([[21, 24], [45, 24], [45, 21], [54, 27], [45, 33], [45, 30], [21, 30]], P.leaf3);
  c.ellipse(40, 76, 10, 2, P.grass3);
  return finish(c);
}

module.exports = { oven, chest, table, chairSide, chairFront, bathtub, well, house, townHall, stage, indicator, sign, finish, planks, stoneWall, windowPane, groundShadow };
