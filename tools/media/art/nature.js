'use strict';
// Trees, bushes, plants, berry bushes, flowers and the two creatures.
// Square images: the decor sprites are square (tree 15 units = 192 logical px, bush and plants
// 5.5 units = 72 px, berry bush 4.2 units = 54 px, stump 7.5 units = 96 px); creatures 3 units = 40 px.
const { Canvas, mix } = require('../lib/canvas');
const { P } = require('../lib/palette');
const { rng } = require('../lib/rng');
const { finish, groundShadow } = require('./entities');

const darker = (c, t = 0.3) => mix(c, P.ink, t);

// A cluster of leafy balls, drawn back to front, each shaded from the top-left.
function canopy(c, balls, tones, seed, dots) {
  const r = rng(seed);
  const sorted = [...balls].sort((a, b) => a[1] - b[1]);
  for (const [x, y, rad] of sorted) c.circle(x, y + 2, rad, tones[0]);
  for (const [x, y, rad] of sorted) {
    c.circle(x, y + 1, rad, tones[0]);
    c.circle(x, y, rad - 1, tones[1]);
    c.circle(x - rad * 0.2, y - rad * 0.22, rad * 0.72, tones[2]);
    c.circle(x - rad * 0.38, y - rad * 0.42, rad * 0.35, tones[3]);
  }
  // leaf texture: small darker and lighter flecks
  for (let k = 0; k < (dots || 220); k++) {
    const [x, y, rad] = r.pick(sorted);
    const a = r.range(0, Math.PI * 2), d = r.range(0, rad - 2);
    const px = Math.round(x + Math.cos(a) * d), py = Math.round(y + Math.sin(a) * d);
    if (c.alpha(px, py) === 255 && c.alpha(px + 1, py) === 255) {
      const up = Math.sin(a) < 0;
      c.put(px, py, up ? tones[3] : tones[0]);
      c.put(px + 1, py, up ? tones[2] : tones[1]);
    }
  }
}

function trunk(c, cx, top, bottom, w) {
  c.poly([[cx - w / 2, top], [cx + w / 2, top], [cx + w / 2 + 3, bottom], [cx - w / 2 - 3, bottom]], P.bark2);
  c.poly([[cx - w / 2, top], [cx - w / 2 + 4, top], [cx - w / 2 + 1, bottom], [cx - w / 2 - 3, bottom]], P.bark3);
  c.poly([[cx + w / 2 - 3, top], [cx + w / 2, top], [cx + w / 2 + 3, bottom], [cx + w / 2 - 1, bottom]], P.bark1);
  // roots
  c.poly([[cx - w / 2 - 3, bottom - 4], [cx - w / 2 - 9, bottom + 1], [cx - w / 2 + 2, bottom]], P.bark2);
  c.poly([[cx + w / 2 + 3, bottom - 4], [cx + w / 2 + 10, bottom + 1], [cx + w / 2 - 2, bottom]], P.bark1);
  for (let y = top + 6; y < bottom - 4; y += 7) c.vline(cx - 1 + ((y / 7) % 2 ? 2 : -2), y, y + 3, P.bark1);
}

function tree(kind) {
  const c = new Canvas(192, 192);
  groundShadow(c, 96, 182, 40, 7);
  const pink = kind === 'pink';
  const big = kind === 'big';
  trunk(c, 96, 110, 182, big ? 24 : 18);
  if (big) { c.line(96, 130, 66, 100, P.bark2, 6); c.line(96, 126, 128, 98, P.bark2, 6); }
  const tones = pink ? [P.pink0, P.pink1, P.pink2, P.pink3] : [P.leaf1, P.leaf2, P.leaf3, P.leaf4];
  const balls = big
    ? [[96, 40, 34], [56, 62, 30], [136, 62, 30], [72, 100, 30], [122, 100, 30], [96, 82, 36], [40, 96, 22], [154, 96, 22], [96, 118, 24]]
    : [[96, 44, 30], [64, 66, 26], [128, 66, 26], [78, 100, 26], [116, 100, 26], [96, 78, 30], [96, 112, 20]];
  canopy(c, balls, tones, kind, big ? 420 : 300);
  if (pink) {
    const r = rng('blossom');
    for (let k = 0; k < 60; k++) {
      const [x, y, rad] = r.pick(balls);
      const a = r.range(0, Math.PI * 2), d = r.range(0, rad - 3);
      const px = Math.round(x + Math.cos(a) * d), py = Math.round(y + Math.sin(a) * d);
      if (c.alpha(px, py) === 255) { c.put(px, py, P.pink4); c.put(px + 1, py, P.white); c.put(px, py + 1, P.pink4); }
    }
  } else if (!big) {
    // a few apples
    for (const [x, y] of [[70, 70], [118, 58], [104, 96], [84, 44]]) { c.circle(x, y, 3, P.red2); c.set(x - 1, y - 1, P.red4); }
  }
  const out = finish(c);
  if (pink) {
    // fallen petals around the trunk
    const r = rng('petals');
    for (let k = 0; k < 22; k++) { const x = r.int(50, 142), y = r.int(172, 188); if (out.alpha(x, y) < 255) out.put(x, y, P.pink3); }
  }
  return out;
}

function stump() {
  const c = new Canvas(96, 96);
  groundShadow(c, 48, 78, 30, 6);
  c.rect(30, 46, 36, 30, P.bark2);
  c.rect(30, 46, 8, 30, P.bark3); c.rect(58, 46, 8, 30, P.bark1);
  c.poly([[30, 70], [20, 79], [36, 77]], P.bark2); c.poly([[66, 70], [78, 79], [60, 77]], P.bark1);
  c.ellipse(48, 46, 18, 7, P.wood4);
  c.ellipse(48, 46, 13, 5, P.wood3);
  c.ellipse(48, 46, 8, 3, P.wood4);
  c.ellipse(48, 46, 3, 1.2, P.wood2);
  // chips and a small sprout
  for (const [x, y] of [[22, 80], [70, 83], [76, 76]]) c.rect(x, y, 3, 2, P.wood4);
  c.line(62, 46, 64, 36, P.leaf2, 1); c.ellipse(66, 35, 3, 2, P.leaf4); c.ellipse(61, 37, 2.5, 1.6, P.leaf3);
  return finish(c);
}

function bush(seed, tones, extra) {
  const c = new Canvas(72, 72);
  groundShadow(c, 36, 64, 28, 5);
  canopy(c, [[36, 38, 18], [20, 46, 14], [52, 46, 14], [36, 52, 14], [28, 30, 11], [46, 30, 11]], tones || [P.leaf1, P.leaf2, P.leaf3, P.leaf4], seed, 140);
  if (extra) extra(c);
  return finish(c);
}

function plant(n) {
  const c = new Canvas(72, 72);
  groundShadow(c, 36, 66, 18, 3.5);
  if (n === 1) {
    // tall grass tuft
    const r = rng('plante1');
    for (let k = 0; k < 16; k++) {
      const x0 = 24 + r.int(0, 24), lean = r.range(-10, 10), h = r.int(26, 48);
      c.line(x0, 66, x0 + lean, 66 - h, r.pick([P.grass2, P.grass3, P.grass4]), 2.2);
    }
    for (const x of [28, 44]) { c.ellipse(x, 22, 2, 4, P.sand2); c.ellipse(x + 1, 19, 1.5, 3, P.sand3); }
  } else if (n === 2) {
    // fern
    for (const [ang, len] of [[-2.5, 26], [-1.9, 30], [-1.57, 32], [-1.2, 30], [-0.6, 26]]) {
      const ex = 36 + Math.cos(ang) * len, ey = 64 + Math.sin(ang) * len;
      c.line(36, 64, ex, ey, P.leaf2, 2);
      for (let t = 0.2; t < 1; t += 0.12) {
        const px = 36 + (ex - 36) * t, py = 64 + (ey - 64) * t, s = 7 * (1 - t) + 2;
        c.line(px, py, px + Math.cos(ang - 1.2) * s, py + Math.sin(ang - 1.2) * s, P.leaf3, 2);
        c.line(px, py, px + Math.cos(ang + 1.2) * s, py + Math.sin(ang + 1.2) * s, P.leaf4, 2);
      }
    }
  } else {
    // sunflower-like bloom with broad leaves
    c.line(36, 66, 36, 22, P.leaf2, 3);
    c.poly([[36, 52], [18, 42], [24, 54]], P.leaf3); c.poly([[36, 44], [54, 34], [48, 46]], P.leaf4);
    c.poly([[36, 60], [52, 56], [44, 62]], P.leaf3);
    for (let k = 0; k < 12; k++) {
      const a = (k / 12) * Math.PI * 2;
      c.ellipse(36 + Math.cos(a) * 9, 20 + Math.sin(a) * 9, 4, 4, k % 2 ? P.gold2 : P.gold3);
    }
    c.circle(36, 20, 7, P.wood1); c.circle(36, 20, 5, P.wood2);
    for (let k = 0; k < 6; k++) c.set(33 + (k % 3) * 3, 18 + Math.floor(k / 3) * 3, P.wood0);
  }
  return finish(c);
}

function berryBush(withBerries) {
  const c = new Canvas(54, 54);
  groundShadow(c, 27, 48, 22, 4);
  canopy(c, [[27, 28, 14], [15, 34, 11], [39, 34, 11], [27, 38, 11], [20, 22, 9], [34, 22, 9]], [P.leaf1, P.leaf2, P.leaf3, P.leaf4], 'berry', 100);
  if (withBerries) {
    for (const [x, y] of [[16, 26], [27, 20], [36, 28], [22, 36], [33, 38], [11, 36], [42, 36], [26, 29]]) {
      c.circle(x, y, 2.6, P.red1); c.circle(x - 0.3, y - 0.3, 2, P.red2); c.set(x - 1, y - 1, P.red4);
    }
  } else {
    for (const [x, y] of [[16, 26], [36, 28], [26, 36]]) { c.set(x, y, P.leaf0); c.set(x + 1, y, P.wood2); }
  }
  return finish(c);
}

function flower(n) {
  const c = new Canvas(16, 16);
  const petals = [[P.white, P.gold3], [P.red2, P.gold3], [P.gold3, P.fire1], [P.pink3, P.gold3], [P.purple3, P.white], [P.blue3, P.gold3], [P.fire2, P.red1]][n];
  c.line(8, 15, 8, 8, P.leaf2, 1);
  c.poly([[8, 13], [3, 10], [5, 14]], P.leaf3);
  c.poly([[8, 12], [13, 9], [11, 13]], P.leaf4);
  for (const [dx, dy] of [[0, -3], [3, 0], [0, 3], [-3, 0], [2, -2], [-2, -2], [2, 2], [-2, 2]]) c.circle(8 + dx * 0.9, 6 + dy * 0.9, 1.8, petals[0]);
  c.circle(8, 6, 1.5, petals[1]);
  return c.outline(P.ink);
}

// ---- creatures -------------------------------------------------------------------------------
// Quackléa ("Vudavize"): a plump round duck-like bird; three views.
function vudavize(view) {
  const c = new Canvas(40, 40);
  c.ellipse(20, 36, 13, 3, [0, 0, 0, 64]);
  const body = P.white, bodyS = P.stone4, bodyD = P.stone3;
  // feet
  if (view !== 'coter') { c.rect(13, 32, 5, 3, P.fire1); c.rect(22, 32, 5, 3, P.fire1); }
  else { c.rect(17, 32, 6, 3, P.fire1); c.rect(14, 33, 4, 2, P.fire0); }
  if (view === 'face') {
    c.ellipse(20, 23, 13, 11, bodyS);
    c.ellipse(19.5, 22, 12, 10, body);
    c.ellipse(20, 12, 9, 8, body);
    c.ellipse(6.5, 23, 3.5, 6, bodyS); c.ellipse(33.5, 23, 3.5, 6, bodyS);
    c.poly([[17, 5], [20, 1], [22, 5]], P.gold3);
    c.rect(15, 10, 2, 3, P.ink); c.rect(23, 10, 2, 3, P.ink); c.set(15, 10, P.white); c.set(23, 10, P.white);
    c.ellipse(20, 15.5, 4.5, 2.2, P.fire1); c.hline(16, 23, 16, P.fire0);
    c.set(12, 14, P.pink2); c.set(28, 14, P.pink2);
    c.ellipse(20, 26, 6, 4, bodyS);
  } else if (view === 'dos') {
    c.ellipse(20, 23, 13, 11, bodyS);
    c.ellipse(20.5, 22, 12, 10, body);
    c.ellipse(20, 12, 9, 8, body);
    c.poly([[17, 5], [20, 1], [22, 5]], P.gold3);
    c.ellipse(8, 22, 4, 7, bodyD); c.ellipse(32, 22, 4, 7, bodyD);
    c.poly([[16, 30], [24, 30], [20, 35]], bodyS);
    c.hline(14, 26, 18, bodyS);
  } else {
    c.ellipse(19, 24, 14, 10, bodyS);
    c.ellipse(18.5, 23, 13, 9, body);
    c.poly([[4, 20], [8, 24], [1, 24]], body);
    c.ellipse(25, 12, 8, 7.5, body);
    c.ellipse(16, 22, 8, 5, bodyS); c.hline(10, 22, 24, bodyD);
    c.poly([[22, 5], [25, 1], [27, 5]], P.gold3);
    c.rect(28, 10, 2, 3, P.ink); c.set(28, 10, P.white);
    c.poly([[31, 13], [38, 14], [37, 16], [31, 16]], P.fire1); c.hline(31, 37, 16, P.fire0);
    c.set(27, 14, P.pink2);
  }
  return finish(c);
}

// Rerevoza: a stocky horned forest beast, seen three-quarters from the front.
function rerevoza() {
  const c = new Canvas(40, 40);
  c.ellipse(20, 36, 16, 3, [0, 0, 0, 64]);
  const fur = P.purple1, furL = P.purple2, furD = P.purple0;
  // legs
  for (const x of [9, 15, 24, 30]) { c.rect(x, 28, 4, 7, x < 20 ? furD : fur); c.rect(x, 34, 4, 2, P.ink); }
  // body
  c.ellipse(21, 22, 15, 10, furD);
  c.ellipse(21, 21, 14, 9, fur);
  c.ellipse(18, 17, 9, 4, furL);
  // mane ridge
  for (let x = 10; x < 30; x += 4) c.poly([[x, 14], [x + 4, 14], [x + 2, 9]], P.teal2);
  // head with tusks and horns
  c.ellipse(10, 22, 8, 7, fur);
  c.ellipse(8, 25, 5, 3.5, P.pink2);
  c.set(6, 25, P.pink0); c.set(9, 25, P.pink0);
  c.poly([[5, 27], [3, 23], [6, 25]], P.white); c.poly([[11, 27], [13, 23], [10, 25]], P.white);
  c.poly([[6, 16], [1, 9], [8, 14]], P.sand3); c.poly([[13, 15], [15, 8], [15, 16]], P.sand3);
  c.rect(7, 19, 2, 2, P.gold3); c.set(7, 19, P.fire1); c.rect(12, 19, 2, 2, P.gold3); c.set(12, 19, P.fire1);
  // tail
  c.line(35, 19, 38, 15, furD, 2); c.circle(38, 14, 1.6, P.teal2);
  return finish(c);
}

module.exports = { tree, stump, bush, plant, berryBush, flower, vudavize, rerevoza, canopy };
