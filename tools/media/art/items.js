'use strict';
// Blocks, ground tiles, resource nodes, food, tools: 32 x 32 logical pixels each
// (one 2.5-unit block), except the ground tile (100 x 100) and the mech parts (40 x 40).
const { Canvas, mix } = require('../lib/canvas');
const { P } = require('../lib/palette');
const { rng } = require('../lib/rng');

const darker = (c, t = 0.3) => mix(c, P.ink, t);
const lighter = (c, t = 0.25) => mix(c, P.white, t);

// Shaded blob: base ellipse, a highlight toward the top-left and a shadow toward the bottom-right.
function blob(c, cx, cy, rx, ry, base, hi, lo) {
  c.ellipse(cx, cy, rx, ry, lo);
  c.ellipse(cx - rx * 0.12, cy - ry * 0.15, rx * 0.9, ry * 0.85, base);
  c.ellipse(cx - rx * 0.35, cy - ry * 0.4, rx * 0.35, ry * 0.25, hi);
}

// ---- opaque blocks ------------------------------------------------------------------------
function cobble(seed, tones) {
  const c = new Canvas(32, 32).fill(tones.mortar);
  const r = rng(seed);
  const rows = [[0, 8], [8, 8], [16, 8], [24, 8]];
  rows.forEach(([y, h], j) => {
    let x = j % 2 ? -6 : 0;
    while (x < 32) {
      const w = r.int(8, 12);
      const t = r.pick(tones.stone);
      // wrap horizontally so the block tiles seamlessly
      const piece = new Canvas(w - 1, h - 1);
      piece.rect(1, 0, w - 3, h - 1, t[1]).rect(0, 1, w - 1, h - 3, t[1]);
      piece.rect(1, h - 3, w - 3, 1, t[0]).rect(w - 2, 1, 1, h - 3, t[0]);
      piece.rect(1, 1, w - 4, 1, t[2]).rect(1, 1, 1, h - 5, t[2]);
      for (let k = 0; k < 3; k++) piece.set(r.int(2, w - 4), r.int(2, h - 4), t[0]);
      for (let xx = 0; xx < piece.w; xx++) for (let yy = 0; yy < piece.h; yy++) {
        const v = piece.get(xx, yy);
        if (v[3]) c.put(((x + xx) % 32 + 32) % 32, y + yy, v);
      }
      x += w;
    }
  });
  return c;
}

const STONE_TONES = { mortar: P.stone0, stone: [[P.stone1, P.stone2, P.stone3], [P.stone1, P.stone3, P.stone4], [P.stone2, P.stone3, P.stone4]] };

function blocPierre() { return cobble('blocpierre', STONE_TONES); }
function blocPierreOld() { return cobble('blocpierreOLD', { mortar: P.ink, stone: [[P.stone0, P.stone1, P.stone2], [P.stone1, P.stone2, P.stone3]] }); }

function blocPierreBrique() {
  const c = new Canvas(32, 32).fill(P.stone1);
  for (let row = 0; row < 4; row++) {
    const off = row % 2 ? 8 : 0;
    for (let k = -1; k < 3; k++) {
      const x = k * 16 + off, y = row * 8;
      for (let yy = 0; yy < 7; yy++) for (let xx = 0; xx < 15; xx++) {
        let col = P.stone3;
        if (yy === 0 || xx === 0) col = P.stone4;
        if (yy === 6 || xx === 14) col = P.stone2;
        c.put(((x + xx) % 32 + 32) % 32, y + yy, col);
      }
      c.put(((x + 5) % 32 + 32) % 32, y + 3, P.stone2);
      c.put(((x + 10) % 32 + 32) % 32, y + 4, P.stone2);
    }
  }
  return c;
}

function blocPierreLisse() {
  const c = new Canvas(32, 32).fill(P.stone4);
  const r = rng('lisse');
  c.rect(0, 0, 32, 1, P.stone5).rect(0, 0, 1, 32, P.stone5);
  c.rect(0, 31, 32, 1, P.stone2).rect(31, 0, 1, 32, P.stone2);
  c.rect(2, 2, 28, 28, P.stone3);
  c.rect(3, 3, 26, 26, P.stone4);
  c.rect(2, 15, 28, 1, P.stone3);
  c.rect(2, 16, 28, 1, P.stone5);
  for (let k = 0; k < 18; k++) c.set(r.int(3, 28), r.int(3, 28), r.chance(0.5) ? P.stone3 : P.stone5);
  return c;
}

function blocBois() {
  // stacked logs with round cut ends at the left edge
  const c = new Canvas(32, 32).fill(P.wood0);
  const r = rng('blocbois');
  for (let i = 0; i < 4; i++) {
    const y = i * 8;
    c.rect(0, y, 32, 7, P.bark2);
    c.rect(0, y, 32, 1, P.bark3);
    c.rect(0, y + 5, 32, 2, P.bark1);
    for (let k = 0; k < 6; k++) { const x = r.int(0, 30); c.rect(x, y + 2 + r.int(0, 2), r.int(2, 5), 1, P.bark1); }
    const ex = i % 2 ? 26 : 4;
    c.ellipse(ex, y + 3.5, 4, 3.5, P.wood4);
    c.ellipse(ex, y + 3.5, 2.5, 2, P.wood3);
    c.set(ex, y + 3, P.wood2);
  }
  return c;
}

function boisPlanche() {
  const c = new Canvas(32, 32).fill(P.wood1);
  const r = rng('planche');
  const tones = [P.wood3, P.wood4, P.wood3, P.wood4];
  for (let i = 0; i < 4; i++) {
    const y = i * 8;
    const t = tones[i];
    c.rect(0, y, 32, 7, t);
    c.rect(0, y, 32, 1, lighter(t, 0.18));
    c.rect(0, y + 6, 32, 1, darker(t, 0.2));
    for (let k = 0; k < 3; k++) { const x = r.int(0, 28); c.rect(x, y + r.int(2, 4), r.int(3, 7), 1, darker(t, 0.15)); }
    const seam = (i * 13 + 9) % 32;
    c.rect(seam, y, 1, 7, P.wood1);
    c.set((seam + 2) % 32, y + 2, P.wood0); c.set((seam + 2) % 32, y + 4, P.wood0);
    c.set((seam + 29) % 32, y + 2, P.wood0); c.set((seam + 29) % 32, y + 4, P.wood0);
  }
  return c;
}

function sable() {
  const c = new Canvas(32, 32).fill(P.sand2);
  const r = rng('sable');
  for (let k = 0; k < 70; k++) c.set(r.int(0, 31), r.int(0, 31), r.pick([P.sand1, P.sand3, P.sand3, P.sand0]));
  for (let k = 0; k < 4; k++) {
    const y = 4 + k * 8 + r.int(-1, 1), x0 = r.int(0, 31);
    for (let x = 0; x < 9; x++) c.put((x0 + x) % 32, y + (x > 2 && x < 6 ? -1 : 0), P.sand3);
    for (let x = 0; x < 9; x++) c.put((x0 + x) % 32, y + 1 + (x > 2 && x < 6 ? -1 : 0), P.sand1);
  }
  c.set(r.int(4, 27), r.int(4, 27), P.white);
  return c;
}

function watter() {
  const c = new Canvas(32, 32).fill(P.water2);
  const r = rng('watter');
  for (let y = 0; y < 32; y++) for (let x = 0; x < 32; x++) {
    const v = Math.sin((x + y * 0.5) * 0.4) + Math.sin((y - x * 0.3) * 0.55);
    if (v > 1.2) c.put(x, y, P.water3);
    else if (v < -1.4) c.put(x, y, P.water1);
  }
  for (let k = 0; k < 6; k++) {
    const x = r.int(0, 27), y = r.int(2, 29);
    c.put(x, y, P.water4); c.put(x + 1, y - 1, P.water4); c.put(x + 2, y - 1, P.water5); c.put(x + 3, y, P.water4);
  }
  return c;
}

function torch() {
  const c = new Canvas(32, 32);
  // warm glow
  for (let y = 0; y < 32; y++) for (let x = 0; x < 32; x++) {
    const d = Math.hypot(x + 0.5 - 16, y + 0.5 - 9);
    if (d < 10) c.put(x, y, [246, 165, 58, Math.round(70 * (1 - d / 10) ** 1.5)]);
  }
  c.rect(14, 13, 4, 17, P.wood2);
  c.rect(14, 13, 1, 17, P.wood3);
  c.rect(17, 13, 1, 17, P.wood1);
  c.rect(13, 12, 6, 3, P.iron1);
  c.rect(13, 12, 6, 1, P.iron2);
  c.rect(14, 29, 4, 1, P.wood1);
  // flame
  c.poly([[12, 12], [20, 12], [21, 8], [17, 1], [16, 4], [14, 2], [11, 8]], P.fire1);
  c.poly([[13.5, 12], [18.5, 12], [19, 8], [16.5, 4], [15, 6], [13, 8]], P.fire2);
  c.poly([[14.5, 12], [17.5, 12], [17.5, 9], [16, 7], [14.5, 9]], P.fire3);
  c.rect(15, 10, 2, 2, P.fire4);
  const o = new Canvas(32, 32);
  o.blit(c, 0, 0);
  // outline only the solid parts (not the glow)
  const solid = new Canvas(32, 32);
  for (let y = 0; y < 32; y++) for (let x = 0; x < 32; x++) { const v = c.get(x, y); if (v[3] === 255) solid.put(x, y, v); }
  solid.outline(P.ink);
  o.blit(solid, 0, 0);
  return o;
}

// Seamless ground tile; the world repeats it every 7.8 units.
function grass(seedName = 'grass', size = 100) {
  const c = new Canvas(size, size).fill(P.grass3);
  const r = rng(seedName);
  const put = (x, y, col) => c.put(((x % size) + size) % size, ((y % size) + size) % size, col);
  // large soft patches
  for (let k = 0; k < 14; k++) {
    const cx = r.int(0, size), cy = r.int(0, size), rad = r.range(6, 14);
    const col = r.chance(0.5) ? mix(P.grass3, P.grass2, 0.45) : mix(P.grass3, P.grass4, 0.22);
    for (let y = -rad; y <= rad; y++) for (let x = -rad; x <= rad; x++) {
      if (x * x + y * y <= rad * rad && ((x + y) & 1 || (x * x + y * y) < rad * rad * 0.55)) put(cx + x, cy + y, col);
    }
  }
  // blades
  for (let k = 0; k < 260; k++) {
    const x = r.int(0, size), y = r.int(0, size);
    const col = r.pick([P.grass2, P.grass4, P.grass4, P.grass1]);
    put(x, y, col);
    put(x, y - 1, col === P.grass1 ? P.grass2 : col);
    if (r.chance(0.4)) put(x + 1, y - 2, col);
  }
  // a few flowers and pebbles
  for (let k = 0; k < 7; k++) {
    const x = r.int(0, size), y = r.int(0, size);
    const col = r.pick([P.white, P.gold3, P.pink3, P.purple4]);
    put(x, y, col); put(x - 1, y, col); put(x + 1, y, col); put(x, y - 1, col); put(x, y + 1, col); put(x, y, P.gold2);
    if (col === P.gold3) put(x, y, P.fire1);
  }
  for (let k = 0; k < 5; k++) { const x = r.int(0, size), y = r.int(0, size); put(x, y, P.stone3); put(x + 1, y, P.stone2); }
  return c;
}

// ---- resource nodes ------------------------------------------------------------------------
function rock(seed, opts = {}) {
  const c = new Canvas(32, 32);
  const r = rng(seed);
  const big = opts.big;
  const base = opts.base || P.stone3, hi = opts.hi || P.stone4, lo = opts.lo || P.stone1;
  c.ellipse(16, 27, big ? 14 : 11, 3, [0, 0, 0, 60]);
  if (big) {
    blob(c, 13, 18, 11, 10, base, hi, lo);
    blob(c, 22, 21, 8, 7, base, hi, lo);
  } else {
    blob(c, 16, 20, 10, 7.5, base, hi, lo);
  }
  // cracks and specks
  for (let k = 0; k < (big ? 3 : 2); k++) {
    let x = r.int(9, 22), y = r.int(14, 22);
    for (let s = 0; s < 4; s++) { c.set(x, y, mix(lo, P.ink, 0.3)); x += r.int(-1, 1); y += 1; }
  }
  if (opts.moss) {
    c.ellipse(11, big ? 10 : 14, 6, 2.5, P.grass3);
    c.hline(7, 14, big ? 9 : 13, P.grass4);
  }
  if (opts.ore) {
    for (let k = 0; k < 7; k++) {
      const x = r.int(9, 23), y = r.int(14, 24);
      if (c.alpha(x, y) === 255 && c.alpha(x + 1, y + 1) === 255) {
        c.set(x, y, opts.ore[0]); c.set(x + 1, y, opts.ore[1]); c.set(x, y + 1, opts.ore[1]); c.set(x + 1, y + 1, opts.ore[2]);
      }
    }
  }
  const shadow = new Canvas(32, 32);
  for (let y = 0; y < 32; y++) for (let x = 0; x < 32; x++) { const v = c.get(x, y); if (v[3] && v[3] < 255) shadow.put(x, y, v); }
  const solid = new Canvas(32, 32);
  for (let y = 0; y < 32; y++) for (let x = 0; x < 32; x++) { const v = c.get(x, y); if (v[3] === 255) solid.put(x, y, v); }
  solid.outline(P.ink);
  shadow.blit(solid, 0, 0);
  return shadow;
}

function pierre() { return rock('pierre'); }
function bigRock() { return rock('bigrock', { big: true, moss: true }); }
function iron() { return rock('iron', { base: P.iron1, hi: P.iron2, lo: P.iron0, ore: [P.rust2, P.rust, P.gold3] }); }

function brockWood() {
  const c = new Canvas(32, 32);
  c.ellipse(16, 27, 14, 3, [0, 0, 0, 60]);
  const log = (x, y, len) => {
    c.rect(x, y, len, 8, P.bark2);
    c.rect(x, y, len, 2, P.bark3);
    c.rect(x, y + 6, len, 2, P.bark1);
    c.ellipse(x + len, y + 4, 3, 4, P.wood4);
    c.ellipse(x + len, y + 4, 1.8, 2.5, P.wood3);
    c.set(x + len, y + 4, P.wood2);
    c.rect(x + 3, y + 3, 4, 1, P.bark1); c.rect(x + 9, y + 4, 3, 1, P.bark1);
  };
  log(3, 18, 20);
  log(7, 10, 17);
  // a sprig of leaves
  c.ellipse(8, 11, 3, 2, P.leaf3); c.set(7, 10, P.leaf4);
  const o = new Canvas(32, 32);
  const solid = new Canvas(32, 32);
  for (let y = 0; y < 32; y++) for (let x = 0; x < 32; x++) { const v = c.get(x, y); if (v[3] === 255) solid.put(x, y, v); else if (v[3]) o.put(x, y, v); }
  solid.outline(P.ink);
  return o.blit(solid, 0, 0);
}

function gear(c, cx, cy, r, teeth, col, hole) {
  for (let k = 0; k < teeth; k++) {
    const a = (2 * Math.PI * k) / teeth;
    c.disc(cx + Math.cos(a) * r, cy + Math.sin(a) * r, r * 0.28 + 0.6, col[0]);
  }
  c.circle(cx, cy, r, col[0]);
  c.circle(cx - 0.5, cy - 0.5, r - 1, col[1]);
  c.ellipse(cx - r * 0.35, cy - r * 0.4, r * 0.35, r * 0.2, col[2]);
  if (hole) c.circle(cx, cy, Math.max(1.2, r * 0.3), col[3] || P.iron0);
}

function mech(variant) {
  const c = new Canvas(40, 40);
  c.ellipse(20, 34, 15, 3.5, [0, 0, 0, 60]);
  const steel = [P.iron1, P.iron2, P.iron3, P.iron0];
  const brass = [P.gold1, P.gold2, P.gold3, P.gold0];
  if (variant === 1) {
    gear(c, 16, 22, 9, 9, steel, true);
    gear(c, 28, 26, 6, 7, brass, true);
  } else if (variant === 2) {
    // a copper spring, a bolt and a small gear
    for (let k = 0; k < 5; k++) c.ellipse(14, 14 + k * 4, 6, 2.4, k % 2 ? P.rust : P.rust2);
    c.rect(11, 14, 6, 17, [0, 0, 0, 0]);
    for (let y = 13; y < 32; y++) for (let x = 11; x < 17; x++) if (c.alpha(x, y) === 255 && Math.abs(x - 13.5) < 2.6 && (y - 12) % 4 !== 0) c.clear(x, y);
    c.rect(24, 18, 5, 12, P.iron2); c.rect(22, 16, 9, 4, P.iron1); c.rect(24, 16, 5, 1, P.iron3);
    for (let y = 21; y < 30; y += 2) c.hline(24, 28, y, P.iron1);
    gear(c, 31, 29, 4.5, 6, brass, true);
  } else {
    // a scrap box with a dial and a lamp
    c.rect(8, 14, 24, 18, P.iron1);
    c.rect(8, 14, 24, 3, P.iron2);
    c.rect(9, 17, 22, 14, P.iron0);
    c.circle(15, 24, 4.5, P.iron3); c.circle(15, 24, 3.5, P.white); c.line(15, 24, 17, 22, P.red2, 1);
    c.rect(22, 20, 7, 2, P.gold2); c.rect(22, 24, 7, 2, P.teal3); c.rect(22, 28, 4, 1, P.red2);
    c.circle(27, 10, 3, P.teal3); c.set(26, 9, P.teal4); c.rect(26, 12, 3, 2, P.iron2);
    gear(c, 8, 31, 4, 6, brass, true);
  }
  const o = new Canvas(40, 40);
  const solid = new Canvas(40, 40);
  for (let y = 0; y < 40; y++) for (let x = 0; x < 40; x++) { const v = c.get(x, y); if (v[3] === 255) solid.put(x, y, v); else if (v[3]) o.put(x, y, v); }
  solid.outline(P.ink);
  return o.blit(solid, 0, 0);
}

// ---- food and small items ------------------------------------------------------------------
function outlined(c) { return c.outline(P.ink); }

function berries(c, pts, tone) {
  for (const [x, y] of pts) {
    c.circle(x, y, 3, tone[0]);
    c.circle(x - 0.4, y - 0.4, 2.4, tone[1]);
    c.set(Math.floor(x) - 1, Math.floor(y) - 1, tone[2]);
  }
}

function baies() {
  const c = new Canvas(32, 32);
  c.poly([[16, 6], [24, 3], [22, 9]], P.leaf3);
  c.line(16, 7, 22, 5, P.leaf2, 1);
  c.line(15, 6, 15, 11, P.wood2, 1);
  berries(c, [[11, 16], [18, 15], [14, 21], [21, 21], [9, 23], [17, 26]], [P.red1, P.red2, P.red4]);
  return outlined(c);
}

function drumstick(cooked, variant = 0) {
  const c = new Canvas(32, 32);
  const meat = cooked ? [P.wood1, P.wood2, P.wood3, P.fire2] : [P.red1, P.red3, P.pink3, P.pink4];
  // bone
  c.line(19, 17, 26, 26, P.white, 3);
  c.circle(26, 27, 2.2, P.white); c.circle(28, 25, 2.2, P.white);
  c.set(27, 25, P.sand3);
  // meat
  c.ellipse(13, 13, 9.5, 8, meat[0]);
  c.ellipse(12.5, 12.5, 8.5, 7, meat[1]);
  c.ellipse(10, 10, 4, 2.5, meat[2]);
  c.set(8, 9, meat[3]); c.set(9, 9, meat[3]);
  if (cooked) {
    c.line(9, 15, 16, 8, P.wood1, 1); c.line(12, 17, 18, 11, P.wood1, 1);
    if (variant === 0) { c.set(17, 4, P.white); c.set(19, 2, P.white); c.set(15, 1, P.stone5); }
  } else {
    c.ellipse(15, 16, 3, 2, P.pink2);
  }
  return outlined(c);
}

function veloria() {
  const c = new Canvas(32, 32);
  c.line(16, 30, 16, 16, P.leaf2, 2);
  c.poly([[16, 24], [9, 20], [12, 26]], P.leaf3);
  c.poly([[16, 22], [23, 18], [21, 24]], P.leaf3);
  for (let k = 0; k < 5; k++) {
    const a = -Math.PI / 2 + (2 * Math.PI * k) / 5;
    c.ellipse(16 + Math.cos(a) * 5, 11 + Math.sin(a) * 5, 3.6, 3.6, P.purple2);
    c.ellipse(16 + Math.cos(a) * 5, 11 + Math.sin(a) * 5, 2.4, 2.4, P.purple3);
  }
  c.circle(16, 11, 2.5, P.gold3);
  c.set(15, 10, P.gold4);
  outlined(c);
  for (const [x, y] of [[5, 6], [27, 8], [25, 27], [6, 22]]) { c.set(x, y, P.purple4); c.set(x + 1, y, P.white); }
  return c;
}

function baiplante() {
  // a berry seedling in a small mound of earth: what the player plants
  const c = new Canvas(32, 32);
  c.ellipse(16, 26, 11, 4, P.wood1);
  c.ellipse(16, 25, 10, 3, P.wood2);
  c.line(16, 25, 16, 12, P.leaf2, 2);
  c.poly([[16, 16], [7, 11], [9, 17]], P.leaf3);
  c.poly([[16, 14], [25, 8], [23, 15]], P.leaf4);
  c.poly([[16, 12], [13, 5], [18, 6]], P.leaf3);
  berries(c, [[11, 19], [21, 18]], [P.red1, P.red2, P.red4]);
  return outlined(c);
}

function bairecolter() {
  // a small basket full of picked berries
  const c = new Canvas(32, 32);
  berries(c, [[10, 14], [15, 12], [20, 13], [24, 15], [13, 16], [19, 16]], [P.red1, P.red2, P.red4]);
  c.circle(17, 11, 2.5, P.purple2); c.set(16, 10, P.purple4);
  c.poly([[5, 16], [27, 16], [24, 28], [8, 28]], P.wood3);
  for (let y = 18; y < 28; y += 3) c.hline(7, 25, y, P.wood2);
  for (let x = 9; x < 25; x += 4) c.vline(x, 17, 27, P.wood2);
  c.rect(5, 16, 22, 2, P.wood4);
  c.line(7, 16, 16, 4, P.wood2, 1); c.line(25, 16, 16, 4, P.wood2, 1);
  return outlined(c);
}

function axe() {
  const c = new Canvas(32, 32);
  c.line(8, 28, 22, 6, P.wood2, 3);
  c.line(8, 27, 21, 6, P.wood3, 1);
  c.rect(7, 26, 3, 3, P.wood1);
  // head
  c.poly([[17, 5], [24, 2], [29, 7], [28, 15], [21, 12], [19, 9]], P.iron2);
  c.poly([[24, 2], [29, 7], [28, 15], [26, 13], [27, 7]], P.iron3);
  c.line(25, 4, 28.5, 9, P.white, 1);
  c.rect(19, 6, 4, 4, P.iron1);
  return outlined(c);
}

function pickaxe() {
  const c = new Canvas(32, 32);
  c.line(8, 28, 21, 8, P.wood2, 3);
  c.line(8, 27, 20, 8, P.wood3, 1);
  c.rect(7, 26, 3, 3, P.wood1);
  // curved head
  c.line(6, 9, 12, 5, P.iron2, 3);
  c.line(12, 5, 20, 4, P.iron2, 3.4);
  c.line(20, 4, 27, 7, P.iron2, 3.4);
  c.line(27, 7, 30, 12, P.iron2, 2.6);
  c.line(8, 8, 20, 3.5, P.iron3, 1);
  c.line(21, 4, 28, 8, P.iron3, 1);
  c.rect(18, 5, 5, 5, P.iron1);
  c.set(30, 13, P.iron1); c.set(5, 10, P.iron1);
  return outlined(c);
}

function gun() {
  // a wooden-gripped pistol
  const c = new Canvas(32, 32);
  c.rect(4, 11, 22, 5, P.iron2);
  c.rect(4, 11, 22, 1, P.iron3);
  c.rect(25, 12, 3, 3, P.iron1);
  c.rect(3, 12, 2, 3, P.ink);
  c.rect(14, 9, 8, 3, P.iron1);
  c.poly([[16, 16], [24, 16], [26, 27], [19, 28]], P.wood2);
  c.poly([[17, 16], [23, 16], [24.5, 26], [20, 27]], P.wood3);
  c.line(13, 16, 15, 20, P.iron1, 1); c.line(15, 20, 18, 20, P.iron1, 1);
  c.set(21, 20, P.gold2); c.set(22, 24, P.gold2);
  return outlined(c);
}

module.exports = {
  blocPierre, blocPierreOld, blocPierreBrique, blocPierreLisse, blocBois, boisPlanche, sable, watter, torch, grass,
  pierre, bigRock, iron, brockWood, mech, baies, drumstick, veloria, baiplante, bairecolter, axe, pickaxe, gun, rock, blob, gear,
};
