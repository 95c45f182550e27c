'use strict';
// Interface pictures: logo, application icon, HUD buttons, the Discord-ID help picture,
// the Discord button and the landscape used as the login background and video.
const { Canvas, mix } = require('../lib/canvas');
const { P } = require('../lib/palette');
const { rng } = require('../lib/rng');
const { drawText, textWidth } = require('../lib/font');
const { canopy } = require('./nature');
const { finish } = require('./entities');
const chars = require('./characters');

const darker = (c, t = 0.3) => mix(c, P.ink, t);
const lighter = (c, t = 0.25) => mix(c, P.white, t);

function centredText(c, text, cx, y, col, scale = 1, shadow) {
  const w = textWidth(text, scale);
  const x = Math.round(cx - w / 2);
  if (shadow) drawText(c, text, x + scale, y + scale, shadow, scale);
  drawText(c, text, x, y, col, scale);
}

// ---- icons (32 x 32) -------------------------------------------------------------------------
function iconInventory() {
  const c = new Canvas(32, 32);
  c.rect(7, 10, 18, 19, P.wood2);
  c.ellipse(16, 11, 9, 5, P.wood3);
  c.rect(8, 12, 16, 16, P.wood3);
  c.rect(7, 26, 18, 3, P.wood1);
  c.rect(9, 8, 14, 10, P.wood4); c.ellipse(16, 18, 7, 3, P.wood4);
  c.hline(10, 21, 9, lighter(P.wood4, 0.3));
  c.rect(14, 15, 4, 5, P.gold2); c.rect(15, 17, 2, 2, P.ink);
  c.rect(10, 21, 12, 5, P.wood2); c.hline(10, 21, 21, P.wood1);
  c.line(11, 9, 13, 3, P.wood1, 2); c.line(21, 9, 19, 3, P.wood1, 2); c.hline(13, 19, 3, P.wood1);
  return c.outline(P.ink);
}

function iconCraft() {
  const c = new Canvas(32, 32);
  // wrench
  c.line(7, 26, 22, 11, P.iron2, 3);
  c.circle(23, 9, 5, P.iron2); c.circle(25, 7, 2.5, [0, 0, 0, 0]);
  c.eraseEllipse(25.5, 6.5, 2.6, 2.6);
  c.line(8, 25, 21, 12, P.iron3, 1);
  // hammer
  c.line(24, 27, 11, 12, P.wood2, 3);
  c.line(23, 27, 11, 13, P.wood3, 1);
  c.poly([[4, 11], [12, 3], [17, 8], [9, 16]], P.iron1);
  c.poly([[5, 11], [12, 4], [14, 6], [7, 13]], P.iron3);
  return c.outline(P.ink);
}

function iconQuest() {
  const c = new Canvas(32, 32);
  c.rect(8, 5, 16, 22, P.sand3);
  c.rect(8, 5, 16, 1, P.sand4);
  c.ellipse(8, 6, 3, 3, P.sand2); c.ellipse(24, 26, 3, 3, P.sand2);
  c.rect(5, 3, 22, 4, P.sand2); c.rect(5, 3, 22, 1, P.sand3);
  c.rect(5, 25, 22, 4, P.sand2);
  for (const y of [10, 13, 16, 19]) c.hline(11, y === 19 ? 17 : 21, y, P.wood2);
  c.circle(21, 22, 4, P.red2); c.circle(21, 22, 2, P.red1); c.set(20, 20, P.red4);
  c.rect(14, 0, 4, 0, P.ink);
  return c.outline(P.ink);
}

function iconLogout() {
  const c = new Canvas(32, 32);
  c.rect(5, 3, 15, 26, P.wood1);
  c.rect(7, 5, 11, 24, P.wood3);
  c.poly([[7, 5], [14, 8], [14, 30], [7, 29]], P.wood2);
  c.set(12, 18, P.gold3);
  c.rect(4, 28, 17, 2, P.stone3);
  // green arrow out of the door
  c.poly([[15, 14], [23, 14], [23, 10], [30, 17], [23, 24], [23, 20], [15, 20]], P.grass4);
  c.poly([[16, 15], [24, 15], [24, 12], [28, 17], [24, 22], [24, 19], [16, 19]], P.grass5);
  return c.outline(P.ink);
}

function iconMute() {
  const c = new Canvas(32, 32);
  c.rect(4, 12, 6, 9, P.stone3);
  c.poly([[9, 12], [17, 5], [17, 27], [9, 21]], P.stone4);
  c.rect(5, 13, 4, 3, P.stone5);
  c.line(20, 11, 28, 21, P.red2, 3);
  c.line(28, 11, 20, 21, P.red2, 3);
  return c.outline(P.ink);
}

// ---- logo and icon ---------------------------------------------------------------------------
function emblem(size) {
  // the round green badge with a sprout, used by the logo and the application icon
  const c = new Canvas(size, size);
  const m = size / 2;
  const k = size / 64;
  c.circle(m, m, m - 1, P.wood1);
  c.circle(m, m, m - 1 - 2 * k, P.gold2);
  c.circle(m, m, m - 1 - 4 * k, P.water4);
  c.circle(m - 1, m - 1, m - 1 - 4 * k, P.water4);
  // sky band and sun
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) {
    const d = Math.hypot(x + 0.5 - m, y + 0.5 - m);
    if (d < m - 1 - 4 * k && y < m) c.put(x, y, mix(P.water3, P.water5, y / m));
  }
  c.circle(m + 12 * k, m - 12 * k, 7 * k, P.gold3);
  c.circle(m + 12 * k, m - 12 * k, 5 * k, P.gold4);
  // hills
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) {
    const d = Math.hypot(x + 0.5 - m, y + 0.5 - m);
    if (d >= m - 1 - 4 * k) continue;
    const h1 = m + 4 * k + Math.sin((x / size) * 6) * 3 * k;
    const h2 = m + 12 * k + Math.cos((x / size) * 5) * 2 * k;
    if (y > h2) c.put(x, y, ((x + y) & 3) === 0 ? P.grass3 : P.grass2);
    else if (y > h1) c.put(x, y, P.grass4);
  }
  // sprout
  c.line(m, m + 16 * k, m, m - 2 * k, P.leaf2, Math.max(1, 2.5 * k));
  c.ellipse(m - 8 * k, m - 4 * k, 8 * k, 4.5 * k, P.leaf3);
  c.ellipse(m + 8 * k, m - 8 * k, 8 * k, 4.5 * k, P.leaf4);
  c.ellipse(m - 9 * k, m - 5 * k, 4 * k, 1.5 * k, P.leaf4);
  c.ellipse(m + 7 * k, m - 9 * k, 4 * k, 1.5 * k, P.leaf5);
  return c.outline(P.ink);
}

function logo() {
  const c = new Canvas(168, 168);
  const e = emblem(128);
  c.blit(e, 20, 4);
  // ribbon with the name
  const y = 108;
  c.poly([[4, y + 6], [18, y + 6], [18, y + 30], [4, y + 30], [11, y + 18]], P.leaf1);
  c.poly([[164, y + 6], [150, y + 6], [150, y + 30], [164, y + 30], [157, y + 18]], P.leaf1);
  c.rect(14, y, 140, 28, P.leaf2);
  c.rect(14, y, 140, 3, P.leaf3);
  c.rect(14, y + 25, 140, 3, P.leaf1);
  centredText(c, 'VERDANE', 84, y + 7, P.sand4, 2, P.leaf0);
  c.outline(P.ink);
  // sparkles
  for (const [x, yy] of [[16, 20], [150, 30], [140, 92]]) { c.set(x, yy, P.white); c.set(x - 1, yy, P.gold3); c.set(x + 1, yy, P.gold3); c.set(x, yy - 1, P.gold3); c.set(x, yy + 1, P.gold3); }
  return c;
}

function smallIcon() {
  // a 16 px version of the emblem, drawn pixel by pixel for sharpness
  const c = new Canvas(16, 16);
  c.circle(8, 8, 7.5, P.wood1);
  c.circle(8, 8, 6.5, P.water4);
  c.rect(2, 9, 12, 5, P.grass3); c.rect(3, 13, 10, 1, P.grass2); c.rect(4, 14, 8, 1, P.grass2);
  c.vline(8, 5, 10, P.leaf1); c.vline(7, 5, 10, P.leaf2);
  c.rect(3, 5, 4, 2, P.leaf3); c.rect(9, 3, 4, 2, P.leaf4);
  c.set(12, 3, P.gold3);
  return c.outline(P.ink);
}

// ---- help pictures and buttons ----------------------------------------------------------------
function discordButton() {
  const c = new Canvas(96, 32);
  const base = '#5b6ee1', baseS = '#4656b8', baseL = '#8596f0';
  c.rect(2, 4, 92, 24, baseS);
  c.rect(4, 2, 88, 24, base);
  c.rect(2, 4, 92, 22, base);
  c.hline(4, 91, 3, baseL);
  // chat bubble
  c.ellipse(17, 14, 9, 7, P.white);
  c.poly([[11, 18], [9, 25], [16, 20]], P.white);
  c.rect(12, 13, 2, 3, base); c.rect(20, 13, 2, 3, base);
  drawText(c, 'DISCORD', 32, 11, P.white);
  drawText(c, 'DISCORD', 32, 12, baseS);
  drawText(c, 'DISCORD', 32, 11, P.white);
  return c.outline(P.ink);
}

function idHelp() {
  // how to copy one's Discord ID: a little mock-up of a chat profile and its menu
  const W = 200, H = 120;
  const c = new Canvas(W, H).fill('#2b2d36');
  c.rect(0, 0, W, 16, '#1f2027');
  drawText(c, 'PROFIL', 6, 5, P.stone4);
  c.circle(186, 8, 3, P.red2); c.circle(176, 8, 3, P.gold2); c.circle(166, 8, 3, P.grass4);
  // avatar and name
  c.circle(24, 40, 14, '#5b6ee1');
  c.blit(chars.still(chars.LOOKS.male, 'idle', 0).crop(6, 4, 27, 30).resize(18, 20), 15, 29);
  c.circle(34, 50, 4, P.grass4);
  drawText(c, 'FERMIER', 44, 30, P.white);
  drawText(c, '@FERMIER', 44, 42, P.stone3);
  // context menu
  c.rect(92, 22, 102, 70, '#18191f');
  c.rect(92, 22, 102, 1, P.stone1);
  drawText(c, 'PROFIL', 98, 28, P.stone4);
  drawText(c, 'MESSAGE', 98, 40, P.stone4);
  c.rect(94, 51, 98, 13, '#5b6ee1');
  drawText(c, 'COPIER ID', 98, 54, P.white);
  drawText(c, 'BLOQUER', 98, 70, P.red3);
  // mouse pointer
  c.poly([[170, 56], [170, 70], [173, 67], [176, 73], [178, 72], [175, 66], [179, 66]], P.white);
  c.outline(P.ink);
  // the ID to paste
  c.rect(6, 98, 188, 16, '#1f2027');
  c.rect(6, 98, 188, 1, P.stone1);
  drawText(c, 'ID: 1234 5678 9012 3456', 12, 103, P.gold3);
  return c;
}

// ---- landscape --------------------------------------------------------------------------------
// A farm valley. `t` moves clouds and walkers (seconds); `mood` is 'day', 'dusk' or 'night'.
function landscape(W, H, t = 0, mood = 'day', camX = 0) {
  const c = new Canvas(W, H);
  const skies = {
    day: [P.water3, P.water4, P.water5],
    dusk: [P.purple2, P.pink2, P.fire2],
    night: [P.blue0, P.blue1, P.purple1],
  }[mood];
  const horizon = Math.round(H * 0.55);
  // sky with ordered dithering between bands
  const bayer = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]];
  for (let y = 0; y < horizon + 10; y++) {
    const v = (y / (horizon + 10)) * 2;
    const band = Math.min(1, Math.floor(v));
    const f = v - band;
    for (let x = 0; x < W; x++) {
      const th = (bayer[y & 3][(x + camX) & 3] + 0.5) / 16;
      c.put(x, y, f > th ? skies[Math.min(2, band + 1)] : skies[band]);
    }
  }
  // sun or moon
  if (mood === 'night') {
    c.circle(W * 0.78, H * 0.16, 9, P.stone5); c.circle(W * 0.78 + 4, H * 0.16 - 2, 8, skies[0]);
    const r = rng('stars');
    for (let k = 0; k < 60; k++) c.put(r.int(0, W - 1), r.int(0, horizon - 10), r.chance(0.3) ? P.gold4 : P.stone4);
  } else {
    const sy = mood === 'dusk' ? horizon - 14 : H * 0.16;
    c.circle(W * 0.78, sy, 14, mix(P.gold4, skies[1], 0.5));
    c.circle(W * 0.78, sy, 10, mood === 'dusk' ? P.fire3 : P.gold4);
  }
  // clouds drifting
  const cloud = mood === 'night' ? P.blue1 : mood === 'dusk' ? P.pink3 : P.white;
  const cloudS = mood === 'night' ? P.blue0 : mood === 'dusk' ? P.pink2 : P.water5;
  for (const [x0, y0, s, speed] of [[30, 22, 1, 3], [150, 14, 1.3, 2], [260, 30, 0.9, 4], [380, 18, 1.1, 2.5]]) {
    const span = W + 120;
    const x = ((x0 + t * speed - camX * 0.2) % span + span) % span - 60;
    for (const [dx, dy, r] of [[0, 0, 8], [10, -4, 10], [22, 0, 8], [12, 3, 9]]) c.ellipse(x + dx * s, y0 + dy * s + 2, r * s * 1.3, r * s * 0.7, cloudS);
    for (const [dx, dy, r] of [[0, 0, 8], [10, -4, 10], [22, 0, 8], [12, 3, 9]]) c.ellipse(x + dx * s, y0 + dy * s, r * s * 1.3, r * s * 0.7, cloud);
  }
  const night = mood === 'night', dusk = mood === 'dusk';
  const shade = (col) => (night ? mix(col, P.blue0, 0.55) : dusk ? mix(col, P.purple1, 0.25) : col);
  // far hills, near hills
  for (let x = 0; x < W; x++) {
    const X = x + camX * 0.3;
    const h1 = horizon - 18 + Math.sin(X * 0.021) * 8 + Math.sin(X * 0.057) * 4;
    for (let y = Math.floor(h1); y < H; y++) c.put(x, y, shade(mix(P.teal2, skies[1], 0.35)));
    const X2 = x + camX * 0.6;
    const h2 = horizon - 4 + Math.sin(X2 * 0.03 + 1) * 6 + Math.sin(X2 * 0.011) * 5;
    for (let y = Math.floor(h2); y < H; y++) c.put(x, y, shade(P.grass2));
  }
  // fields with crop rows
  const fieldTop = horizon + 10;
  for (let y = fieldTop; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const X = x + camX;
      const band = Math.floor((y - fieldTop) / 6 + Math.floor(X / 90) * 0.5);
      let col = band % 3 === 0 ? P.grass3 : band % 3 === 1 ? P.grass4 : P.sand2;
      if (((X % 90) + 90) % 90 < 3) col = P.wood2;
      if ((y - fieldTop) % 6 === 5) col = darker(col, 0.18);
      c.put(x, y, shade(col));
    }
  }
  // a path
  for (let y = fieldTop; y < H; y++) {
    const w = 4 + (y - fieldTop) * 0.35;
    const cx = W * 0.3 - camX * 1 + (y - fieldTop) * 0.6;
    for (let x = Math.floor(cx - w); x < cx + w; x++) c.put(x, y, shade((x + y) % 7 === 0 ? P.sand1 : P.sand3));
  }
  // farmhouse and trees on the hill
  const hx = Math.round(W * 0.55 - camX * 0.6);
  const hy = horizon - 4;
  c.rect(hx, hy - 20, 36, 22, shade(P.wood3));
  for (let y = hy - 18; y < hy + 2; y += 3) c.hline(hx, hx + 35, y, shade(P.wood2));
  c.poly([[hx - 5, hy - 19], [hx + 18, hy - 36], [hx + 41, hy - 19]], shade(P.red2));
  c.hline(hx - 5, hx + 41, hy - 19, shade(P.red1));
  c.rect(hx + 14, hy - 10, 8, 12, shade(P.wood1));
  c.rect(hx + 4, hy - 14, 7, 6, night || dusk ? P.fire3 : P.water3); c.rect(hx + 26, hy - 14, 7, 6, night || dusk ? P.fire3 : P.water3);
  c.rect(hx + 28, hy - 38, 5, 12, shade(P.stone2));
  for (const [tx, s] of [[hx - 30, 1], [hx + 60, 0.8], [Math.round(W * 0.12 - camX * 0.6), 1.1], [Math.round(W * 0.92 - camX * 0.6), 0.9]]) {
    c.rect(tx - 2, hy - 10 * s, 4, 12 * s, shade(P.bark2));
    canopy(c, [[tx, hy - 20 * s, 9 * s], [tx - 7 * s, hy - 14 * s, 7 * s], [tx + 7 * s, hy - 14 * s, 7 * s]], [P.leaf1, P.leaf2, P.leaf3, P.leaf4].map(shade), 'lt' + tx, 20);
  }
  // fence
  for (let x = (((-camX) % 12) + 12) % 12; x < W; x += 12) { c.rect(x, fieldTop - 6, 2, 8, shade(P.wood2)); }
  c.hline(0, W - 1, fieldTop - 4, shade(P.wood3)); c.hline(0, W - 1, fieldTop - 1, shade(P.wood3));
  return c;
}

function background(mood) {
  const W = 320, H = 180;
  const c = landscape(W, H, 0, mood);
  // two farmers in the foreground
  const a = chars.still(chars.LOOKS.tobin, 'idle', 0), b = chars.still(chars.LOOKS.female, 'idle', 10);
  if (mood !== 'day') for (const f of [a, b]) f.tint(mood === 'night' ? P.blue0 : P.purple1, mood === 'night' ? 0.4 : 0.2);
  c.ellipse(60, 172, 14, 3, [0, 0, 0, 70]); c.ellipse(92, 174, 14, 3, [0, 0, 0, 70]);
  c.blit(a, 40, 110); c.blit(b, 72, 112);
  return c;
}

module.exports = { iconInventory, iconCraft, iconQuest, iconLogout, iconMute, emblem, logo, smallIcon, discordButton, idHelp, landscape, background, finish };
