'use strict';
// Player, NPC and preview characters. Every character is drawn on a 39 x 64 logical frame
// (117 x 192 px at the 3x export scale) with the feet on the bottom rows, then the sheets
// lay 80 such frames in one row (9360 x 192 px):
//   idle   - facing the viewer, two slow breaths and a blink (played forward then backward)
//   down   - walking toward the viewer, ten 8-frame steps cycles
//   up     - walking away from the viewer, same timing
//   coter  - walking to the right, seen from the side
//   coter2 - walking to the left (the right walk drawn mirrored)
//   Sit    - frames 0-19 sit down on the ground, 20-79 seated, frame 79 is the resting pose
const { Canvas, mix } = require('../lib/canvas');
const { P } = require('../lib/palette');

const FW = 39, FH = 64, FRAMES = 80, CX = 19.5;

const darker = (c, t = 0.28) => mix(c, P.ink, t);
const lighter = (c, t = 0.25) => mix(c, P.white, t);

// ---- the looks -----------------------------------------------------------------------------
const LOOKS = {
  male: {
    skin: P.skin1, skinS: P.skin1s, hair: P.hairBrown, hairL: P.hairBrownL, hairStyle: 'short',
    shirt: P.leaf3, shirtS: P.leaf2, pants: P.wood2, pantsS: P.wood1, shoes: P.wood0, belt: P.wood1, buckle: P.gold2,
    outfit: 'shirt', eyes: P.ink,
  },
  female: {
    skin: P.skin0, skinS: P.skin0s, hair: P.hairRed, hairL: P.hairRedL, hairStyle: 'ponytail',
    shirt: P.pink2, shirtS: P.pink1, pants: P.pink1, pantsS: P.pink0, shoes: P.wood1, apron: P.white, apronS: P.sand3,
    outfit: 'dress', eyes: P.teal0, skirt: P.pink1, skirtS: P.pink0,
  },
  kesta: {
    skin: P.skin3, skinS: P.skin3s, hair: P.hairWhite, hairL: P.hairWhiteL, hairStyle: 'short',
    shirt: P.purple2, shirtS: P.purple1, pants: P.purple1, pantsS: P.purple0, shoes: P.wood0, trim: P.gold2,
    outfit: 'robe', hat: 'hood', hood: P.purple2, hoodS: P.purple1, eyes: P.gold1,
  },
  orla: {
    skin: P.skin0, skinS: P.skin0s, hair: P.hairBlond, hairL: P.hairBlondL, hairStyle: 'braids',
    shirt: P.teal2, shirtS: P.teal1, pants: P.sand3, pantsS: P.sand1, shoes: P.wood1, scarf: P.red2, scarfS: P.red1,
    outfit: 'jacket', eyes: P.blue1,
  },
  tobin: {
    skin: P.skin1, skinS: P.skin1s, hair: P.hairRed, hairL: P.hairRedL, hairStyle: 'short',
    shirt: P.white, shirtS: P.sand3, pants: P.blue2, pantsS: P.blue1, shoes: P.wood1, overall: P.blue2, overallS: P.blue1,
    outfit: 'overalls', hat: 'straw', eyes: P.ink,
  },
  newtobin: {
    skin: P.skin1, skinS: P.skin1s, hair: P.hairRed, hairL: P.hairRedL, hairStyle: 'spiky',
    shirt: P.fire1, shirtS: P.fire0, pants: P.stone1, pantsS: P.stone0, shoes: P.ink, scarf: P.gold3, scarfS: P.gold1,
    outfit: 'jacket', hat: 'cap', cap: P.stone1, capS: P.stone0, eyes: P.ink,
  },
  base: {
    skin: P.skin1, skinS: P.skin1s, hair: P.hairBlack, hairL: P.hairBlackL, hairStyle: 'short',
    shirt: P.stone4, shirtS: P.stone3, pants: P.stone2, pantsS: P.stone1, shoes: P.stone0, outfit: 'shirt', eyes: P.ink,
  },
  baseOld: {
    skin: P.skin2, skinS: P.skin2s, hair: P.hairBrown, hairL: P.hairBrownL, hairStyle: 'short',
    shirt: P.blue3, shirtS: P.blue2, pants: P.wood2, pantsS: P.wood1, shoes: P.wood0, outfit: 'shirt', eyes: P.ink,
  },
  pompa: {
    skin: P.skin2, skinS: P.skin2s, hair: P.hairBlack, hairL: P.hairBlackL, hairStyle: 'short',
    shirt: P.red2, shirtS: P.red1, pants: P.red1, pantsS: P.red0, shoes: P.ink, stripe: P.gold3,
    outfit: 'coat', hat: 'helmet', helmet: P.red2, helmetS: P.red1, eyes: P.ink, mustache: P.hairBlack,
  },
  // Villagers
  npc1: { // merchant
    skin: P.skin1, skinS: P.skin1s, hair: P.hairBlack, hairL: P.hairBlackL, hairStyle: 'short', beard: P.hairBlack,
    shirt: P.gold2, shirtS: P.gold1, pants: P.wood1, pantsS: P.wood0, shoes: P.wood0, belt: P.red1, buckle: P.gold3,
    outfit: 'coat', hat: 'cap', cap: P.red1, capS: P.red0, eyes: P.ink,
  },
  npc2: { // blacksmith
    skin: P.skin2, skinS: P.skin2s, hair: P.hairBlack, hairL: P.hairBlackL, hairStyle: 'bald', beard: P.hairBrown,
    shirt: P.stone2, shirtS: P.stone1, pants: P.stone1, pantsS: P.stone0, shoes: P.ink, apron: P.wood2, apronS: P.wood1,
    outfit: 'shirt', eyes: P.ink,
  },
  npc3: { // grandmother
    skin: P.skin0, skinS: P.skin0s, hair: P.hairWhite, hairL: P.hairWhiteL, hairStyle: 'bun',
    shirt: P.purple3, shirtS: P.purple2, pants: P.purple2, pantsS: P.purple1, shoes: P.wood1, skirt: P.purple2, skirtS: P.purple1,
    scarf: P.teal3, scarfS: P.teal2, outfit: 'dress', eyes: P.ink,
  },
  npc4: { // guard
    skin: P.skin1, skinS: P.skin1s, hair: P.hairBrown, hairL: P.hairBrownL, hairStyle: 'short',
    shirt: P.blue2, shirtS: P.blue1, pants: P.stone1, pantsS: P.stone0, shoes: P.ink, belt: P.wood1, buckle: P.stone4,
    outfit: 'coat', hat: 'helmet', helmet: P.stone3, helmetS: P.stone2, eyes: P.ink,
  },
  npc5: { // fisher
    skin: P.skin2, skinS: P.skin2s, hair: P.hairBlond, hairL: P.hairBlondL, hairStyle: 'short',
    shirt: P.fire2, shirtS: P.fire1, pants: P.teal1, pantsS: P.teal0, shoes: P.teal0, outfit: 'jacket', scarf: P.water3, scarfS: P.water2,
    hat: 'straw', eyes: P.ink,
  },
  npc6: { // gardener
    skin: P.skin3, skinS: P.skin3s, hair: P.hairPink, hairL: P.hairPinkL, hairStyle: 'ponytail',
    shirt: P.grass4, shirtS: P.grass3, pants: P.wood3, pantsS: P.wood2, shoes: P.wood1, overall: P.wood3, overallS: P.wood2,
    outfit: 'overalls', eyes: P.ink,
  },
};

// ---- drawing helpers -------------------------------------------------------------------------
function limb(c, x0, y0, x1, y1, w, col, edge) {
  if (edge) c.line(x0, y0, x1, y1, edge, w + 1);
  c.line(x0, y0, x1, y1, col, w);
}

function drawEyes(c, look, y, xs, pose) {
  for (const x of xs) {
    if (pose.blink) {
      c.rect(x, y + 1, 2, 1, P.ink);
    } else {
      c.rect(x, y, 2, 3, look.eyes === P.ink ? P.ink : look.eyes);
      c.set(x, y, P.white);
      if (look.eyes !== P.ink) c.rect(x, y + 2, 2, 1, P.ink);
    }
  }
}

// Head seen from the front (view 'front') or from behind ('back').
function drawHeadFront(c, look, hx, hy, pose, back) {
  const { skin, skinS } = look;
  // ears
  if (look.hat !== 'hood') {
    c.rect(hx - 11, hy + 1, 2, 3, skinS);
    c.rect(hx + 9, hy + 1, 2, 3, skinS);
  }
  // hair behind the head (long styles)
  if (look.hairStyle === 'ponytail' && back) {
    c.ellipse(hx, hy + 12, 3.5, 7, look.hair);
    c.rect(hx - 1, hy + 7, 2, 9, look.hairL);
  }
  if (look.hairStyle === 'braids') {
    const side = back ? 1 : 1;
    void side;
    c.rect(hx - 11, hy + 2, 3, 12, look.hair);
    c.rect(hx + 8, hy + 2, 3, 12, look.hair);
    c.rect(hx - 11, hy + 13, 3, 2, P.red2);
    c.rect(hx + 8, hy + 13, 3, 2, P.red2);
    for (let k = 0; k < 3; k++) { c.set(hx - 10, hy + 4 + k * 3, look.hairL); c.set(hx + 9, hy + 4 + k * 3, look.hairL); }
  }
  // skull
  c.ellipse(hx, hy, 10, 9.5, skin);
  c.rect(hx - 8, hy + 6, 16, 2, skin);
  if (back) {
    if (look.hairStyle === 'bald') {
      c.ellipse(hx, hy, 10, 9.5, skin);
      c.rect(hx - 10, hy - 1, 20, 5, look.hair);
      c.ellipse(hx - 3, hy - 5, 2.5, 2, lighter(skin, 0.3));
    } else {
      c.ellipse(hx, hy - 0.5, 10.5, 10, look.hair);
      c.rect(hx - 10, hy, 20, 7, look.hair);
      for (let x = -8; x <= 7; x += 3) c.vline(hx + x, hy - 3, hy + 5, look.hairL);
      c.rect(hx - 9, hy + 7, 18, 1, darker(look.hair, 0.2));
    }
    if (look.hairStyle === 'bun') { c.circle(hx, hy - 9, 4, look.hair); c.set(hx - 1, hy - 11, look.hairL); }
    if (look.hairStyle === 'ponytail') { c.rect(hx - 2, hy + 1, 4, 2, P.gold2); }
    return;
  }
  // face shading and features
  c.rect(hx - 8, hy + 7, 16, 1, skinS);
  const eyeY = hy + (pose.lookDown ? 2 : 1);
  const shift = pose.lookX || 0;
  drawEyes(c, look, eyeY, [hx - 5 + shift, hx + 3 + shift], pose);
  c.set(hx - 7, eyeY + 3, P.pink2); c.set(hx + 6, eyeY + 3, P.pink2);
  if (pose.smile) { c.hline(hx - 2, hx + 1, hy + 5, P.red1); c.set(hx - 3, hy + 4, P.red1); c.set(hx + 2, hy + 4, P.red1); }
  else c.hline(hx - 1, hx, hy + 5, P.red1);
  if (look.mustache) { c.rect(hx - 4, hy + 4, 8, 1, look.mustache); c.set(hx - 5, hy + 5, look.mustache); c.set(hx + 4, hy + 5, look.mustache); }
  if (look.beard) {
    c.rect(hx - 5, hy + 4, 10, 1, look.beard);
    c.rect(hx - 7, hy + 5, 3, 3, look.beard);
    c.rect(hx + 4, hy + 5, 3, 3, look.beard);
    c.rect(hx - 4, hy + 7, 8, 2, look.beard);
    c.hline(hx - 1, hx, hy + 5, P.red1);
  }
  // hair on top, with a fringe
  const h = look.hair, hl = look.hairL;
  switch (look.hairStyle) {
    case 'bald':
      c.rect(hx - 10, hy - 1, 2, 4, h); c.rect(hx + 8, hy - 1, 2, 4, h);
      c.ellipse(hx - 3, hy - 6, 2.5, 1.5, lighter(skin, 0.3));
      break;
    case 'spiky':
      c.ellipse(hx, hy - 4, 10.5, 6.5, h);
      for (let k = -4; k <= 4; k++) c.poly([[hx + k * 2.4 - 2, hy - 6], [hx + k * 2.4 + 2, hy - 6], [hx + k * 2.6, hy - 13 + Math.abs(k) * 0.8]], h);
      c.rect(hx - 10, hy - 4, 3, 7, h); c.rect(hx + 7, hy - 4, 3, 7, h);
      for (let x = -8; x <= 8; x += 2) c.set(hx + x, hy - 2 + (x % 4 === 0 ? 1 : 0), h);
      c.hline(hx - 6, hx + 4, hy - 8, hl);
      break;
    default: {
      c.ellipse(hx, hy - 4.5, 10.5, 6.5, h);
      c.rect(hx - 10, hy - 4, 3, 8, h); c.rect(hx + 7, hy - 4, 3, 8, h);
      // fringe locks
      c.poly([[hx - 8, hy - 3], [hx - 2, hy - 3], [hx - 6, hy + 1]], h);
      c.poly([[hx - 3, hy - 3], [hx + 4, hy - 3], [hx + 1, hy]], h);
      c.poly([[hx + 3, hy - 3], [hx + 8, hy - 3], [hx + 7, hy + 1]], h);
      c.hline(hx - 6, hx + 2, hy - 8, hl);
      c.hline(hx - 7, hx - 4, hy - 7, hl);
      if (look.hairStyle === 'ponytail') { c.rect(hx + 7, hy - 1, 3, 10, h); c.rect(hx + 8, hy + 1, 1, 6, hl); }
      if (look.hairStyle === 'bun') c.circle(hx, hy - 10, 4, h), c.set(hx - 1, hy - 12, hl);
    }
  }
}

// Head seen from the right side.
function drawHeadSide(c, look, hx, hy, pose) {
  const { skin, skinS } = look;
  if (look.hairStyle === 'ponytail') { c.ellipse(hx - 11, hy + 4, 3, 6, look.hair); c.rect(hx - 12, hy + 1, 2, 7, look.hairL); }
  if (look.hairStyle === 'braids') { c.rect(hx - 6, hy + 3, 3, 12, look.hair); c.rect(hx - 6, hy + 14, 3, 2, P.red2); c.set(hx - 5, hy + 6, look.hairL); c.set(hx - 5, hy + 9, look.hairL); }
  c.ellipse(hx, hy, 9.5, 9.5, skin);
  c.rect(hx + 7, hy + 1, 3, 3, skin); // nose
  c.set(hx + 9, hy + 3, skinS);
  c.rect(hx - 4, hy + 7, 10, 1, skinS);
  const eyeY = hy + 1;
  if (pose.blink) c.rect(hx + 4, eyeY + 1, 2, 1, P.ink);
  else { c.rect(hx + 4, eyeY, 2, 3, look.eyes === P.ink ? P.ink : look.eyes); c.set(hx + 5, eyeY, P.white); }
  c.set(hx + 3, eyeY + 3, P.pink2);
  c.hline(hx + 6, hx + 7, hy + 5, P.red1);
  if (look.mustache) { c.rect(hx + 4, hy + 4, 4, 1, look.mustache); c.set(hx + 4, hy + 5, look.mustache); }
  if (look.beard) { c.rect(hx - 1, hy + 4, 8, 4, look.beard); c.rect(hx + 1, hy + 7, 5, 2, look.beard); c.hline(hx + 6, hx + 7, hy + 5, P.red1); }
  const h = look.hair, hl = look.hairL;
  if (look.hairStyle === 'bald') {
    c.rect(hx - 9, hy - 1, 6, 5, h);
    c.ellipse(hx - 1, hy - 6, 3, 1.5, lighter(skin, 0.3));
  } else if (look.hairStyle === 'spiky') {
    c.ellipse(hx - 1, hy - 3, 10.5, 7.5, h);
    for (let k = 0; k < 5; k++) c.poly([[hx - 8 + k * 3.5, hy - 7], [hx - 4 + k * 3.5, hy - 7], [hx - 9 + k * 3.2, hy - 13 + k * 0.6]], h);
    c.rect(hx - 10, hy - 3, 8, 9, h);
    c.ellipse(hx + 4, hy + 1, 5, 4, skin);
    drawEyeSide(c, look, hx, eyeY, pose);
    c.hline(hx - 6, hx + 2, hy - 8, hl);
  } else {
    c.ellipse(hx - 1, hy - 4, 10.5, 6.5, h);
    c.rect(hx - 10, hy - 4, 9, 9, h);
    c.poly([[hx + 2, hy - 4], [hx + 9, hy - 4], [hx + 8, hy - 1], [hx + 5, hy - 2]], h);
    c.hline(hx - 6, hx + 3, hy - 8, hl);
    c.vline(hx - 7, hy - 4, hy + 3, hl);
    if (look.hairStyle === 'bun') { c.circle(hx - 7, hy - 8, 4, h); c.set(hx - 8, hy - 10, hl); }
  }
  // ear
  if (look.hat !== 'hood' && look.hairStyle !== 'spiky') { c.rect(hx - 2, hy + 1, 2, 3, skinS); }
}

function drawEyeSide(c, look, hx, eyeY, pose) {
  if (pose.blink) c.rect(hx + 4, eyeY + 1, 2, 1, P.ink);
  else { c.rect(hx + 4, eyeY, 2, 3, look.eyes === P.ink ? P.ink : look.eyes); c.set(hx + 5, eyeY, P.white); }
}

function drawHat(c, look, hx, hy, view) {
  const side = view === 'side';
  switch (look.hat) {
    case 'straw': {
      const brim = P.sand2, crown = P.sand3, band = P.red2;
      c.ellipse(hx + (side ? 1 : 0), hy - 5, side ? 14 : 15, 3.2, brim);
      c.hline(hx - 12, hx + 12, hy - 5, darker(brim, 0.1));
      c.ellipse(hx + (side ? 1 : 0), hy - 9, 8, 5.5, crown);
      c.rect(hx - 7 + (side ? 1 : 0), hy - 8, 15, 2, band);
      for (let x = -6; x <= 6; x += 3) c.set(hx + x, hy - 11, lighter(crown, 0.3));
      break;
    }
    case 'cap': {
      const cap = look.cap, capS = look.capS;
      c.ellipse(hx + (side ? -1 : 0), hy - 5, 10.5, 6.5, cap);
      c.rect(hx - 10 + (side ? -1 : 0), hy - 5, 21, 3, cap);
      if (view === 'front') { c.rect(hx - 9, hy - 3, 18, 2, capS); c.rect(hx - 2, hy - 9, 4, 3, P.gold3); }
      if (side) c.rect(hx + 6, hy - 3, 8, 2, capS);
      c.hline(hx - 5, hx + 3, hy - 10, lighter(cap, 0.2));
      break;
    }
    case 'helmet': {
      const hm = look.helmet, hs = look.helmetS;
      c.ellipse(hx + (side ? -1 : 0), hy - 5, 11.5, 7.5, hm);
      c.rect(hx - 11 + (side ? -1 : 0), hy - 4, 23, 3, hs);
      if (view === 'front') { c.rect(hx - 2, hy - 11, 4, 5, P.gold3); c.set(hx - 1, hy - 10, P.gold4); }
      if (side) { c.rect(hx - 14, hy - 3, 6, 2, hs); c.rect(hx + 1, hy - 12, 2, 8, lighter(hm, 0.2)); }
      if (view === 'back') c.rect(hx - 13, hy - 2, 26, 2, hs);
      c.hline(hx - 5, hx + 3, hy - 11, lighter(hm, 0.35));
      break;
    }
    case 'hood': {
      const hd = look.hood, hs = look.hoodS;
      if (view === 'back') {
        c.ellipse(hx, hy, 12, 11.5, hd);
        c.poly([[hx - 3, hy + 8], [hx + 3, hy + 8], [hx, hy + 15]], hs);
        c.vline(hx, hy - 9, hy + 8, hs);
      } else if (side) {
        c.ellipse(hx - 2, hy, 11.5, 11.5, hd);
        c.ellipse(hx + 4, hy + 2, 6.5, 7.5, look.skin);
        c.rect(hx + 8, hy + 1, 2, 3, look.skin);
        c.hline(hx + 1, hx + 9, hy - 6, hs);
      } else {
        c.ellipse(hx, hy, 12.5, 11.5, hd);
        c.ellipse(hx, hy + 2.5, 8, 8, look.skin);
        c.poly([[hx - 8, hy - 3], [hx + 8, hy - 3], [hx, hy - 9]], hd);
        c.hline(hx - 7, hx + 7, hy - 3, hs);
      }
      break;
    }
    default:
  }
}

// ---- body -----------------------------------------------------------------------------------
// pose: { view, lift, bob, legL, legR (lift of each foot, front/back), swing (-1..1), blink, sit (0..1) }
function drawCharacter(look, pose) {
  const c = new Canvas(FW, FH);
  const view = pose.view;
  const up = (pose.lift || 0) + (pose.bob || 0);
  const sitDrop = Math.round((pose.sit || 0) * 10);
  const hy = 20 - up + sitDrop; // head centre
  const torsoTop = 32 - up + sitDrop;
  const hipY = 47 + sitDrop;
  const ground = 62;
  const sh = look.shirt, shS = look.shirtS;

  if (view === 'side') drawSide(c, look, pose, { hy, torsoTop, hipY, ground });
  else {
    const back = view === 'back';
    // legs
    if ((pose.sit || 0) <= 0.55) {
      const legBottom = ground - 4;
      for (const [x, lift] of [[14, pose.legL || 0], [21, pose.legR || 0]]) {
        const top = hipY;
        const bottom = legBottom - lift - Math.round((pose.sit || 0) * 8);
        if (look.outfit !== 'robe') {
          c.rect(x, top, 5, Math.max(1, bottom - top + 1), look.pants);
          c.rect(x + (x < 19 ? 4 : 0), top, 1, Math.max(1, bottom - top + 1), look.pantsS);
        }
        const sy = bottom + 1;
        c.rect(x - (x < 19 ? 1 : 0), sy, 6, 4, look.shoes);
        c.hline(x - (x < 19 ? 1 : 0), x + (x < 19 ? 4 : 5), sy, lighter(look.shoes, 0.25));
      }
    }
    // arms (behind the torso edge), with swing
    const sw = pose.swing || 0;
    for (const [side, ax] of [[-1, 9], [1, 27]]) {
      const s = Math.round(sw * side * 1.5 * (back ? -1 : 1));
      const shoulder = torsoTop + 2;
      const handY = torsoTop + 13 + s;
      const sleeveEnd = look.outfit === 'shirt' || look.outfit === 'overalls' ? shoulder + 5 : handY - 2;
      c.rect(ax, shoulder, 4, handY - shoulder, look.skin);
      c.rect(ax, shoulder, 4, sleeveEnd - shoulder, sh);
      c.rect(side < 0 ? ax : ax + 3, shoulder, 1, sleeveEnd - shoulder, shS);
      c.rect(ax, handY - 1, 4, 3, look.skin);
      c.rect(ax, handY + 1, 4, 1, look.skinS);
    }
    // torso
    drawTorsoFront(c, look, torsoTop, hipY, back, pose);
    if ((pose.sit || 0) > 0.55) drawSeatedLegs(c, look, pose, hipY);
    // neck and head
    c.rect(16, torsoTop - 3, 8, 4, look.skinS);
    if (look.scarf) {
      c.rect(13, torsoTop - 1, 14, 4, look.scarf);
      c.hline(13, 26, torsoTop + 2, look.scarfS);
      if (!back) c.rect(22, torsoTop + 2, 3, 6, look.scarf), c.set(23, torsoTop + 7, look.scarfS);
    }
    if (look.hat === 'hood' && !back) drawHat(c, look, CX, hy, view);
    if (look.hat !== 'hood') drawHeadFront(c, look, CX, hy, pose, back);
    else {
      if (back) drawHat(c, look, CX, hy, view);
      else {
        // face inside the hood
        drawEyes(c, look, hy + 2, [CX - 5, CX + 3], pose);
        c.set(CX - 7, hy + 5, P.pink2); c.set(CX + 6, hy + 5, P.pink2);
        c.hline(CX - 1, CX, hy + 6, P.red1);
        c.hline(CX - 6, CX + 5, hy - 2, look.hair);
        c.poly([[CX - 6, hy - 2], [CX - 1, hy - 2], [CX - 5, hy + 1]], look.hair);
      }
    }
    if (look.hat && look.hat !== 'hood') drawHat(c, look, CX, hy, view);
  }
  c.outline(P.ink);
  return c;
}

function drawTorsoFront(c, look, top, hipY, back, pose) {
  const sh = look.shirt, shS = look.shirtS;
  const bottom = hipY + 1;
  // shirt block with rounded shoulders
  c.rect(12, top + 1, 16, bottom - top, sh);
  c.rect(13, top, 14, 1, sh);
  c.rect(12, top + 1, 1, bottom - top, shS);
  c.rect(27, top + 1, 1, bottom - top, shS);
  switch (look.outfit) {
    case 'shirt':
      if (!back) { c.rect(18, top, 4, 3, look.skinS); c.set(19, top + 3, look.skinS); c.set(20, top + 3, look.skinS); }
      if (look.belt) { c.rect(12, hipY - 2, 16, 2, look.belt); if (!back) c.rect(18, hipY - 2, 4, 2, look.buckle); }
      if (look.apron) {
        c.rect(14, top + 4, 12, bottom - top - 1, look.apron);
        c.rect(14, top + 4, 12, 1, look.apronS);
        if (!back) c.rect(17, top + 8, 6, 3, look.apronS);
        if (back) { c.rect(12, hipY - 5, 16, 1, look.apronS); c.rect(18, hipY - 6, 4, 3, look.apronS); }
      }
      break;
    case 'overalls': {
      const o = look.overall, oS = look.overallS;
      c.rect(12, hipY - 5, 16, bottom - hipY + 5, o);
      if (!back) {
        c.rect(15, top + 5, 10, hipY - top - 5, o);
        c.rect(17, top + 7, 6, 3, oS);
        c.set(16, top + 5, P.gold3); c.set(23, top + 5, P.gold3);
      }
      c.rect(14, top, 2, 6, o); c.rect(24, top, 2, 6, o);
      if (back) c.line(15, top + 1, 24, hipY - 5, o, 2), c.line(24, top + 1, 15, hipY - 5, o, 2);
      c.hline(12, 27, hipY - 5, oS);
      break;
    }
    case 'dress': {
      if (!back) { c.rect(17, top, 6, 2, look.skinS); }
      const skirtTop = hipY - 4;
      const flare = pose.sit > 0.55 ? 1 : 0;
      c.poly([[11.5, skirtTop], [28.5, skirtTop], [31 + flare, hipY + 8], [8 - flare, hipY + 8]], look.skirt);
      for (let x = 12; x <= 28; x += 4) c.line(x, skirtTop + 2, x + (x - 20) * 0.3, hipY + 7, look.skirtS, 1);
      c.hline(9, 30, hipY + 8, look.skirtS);
      c.rect(12, skirtTop - 1, 16, 2, look.skirtS);
      if (look.apron) {
        if (!back) { c.poly([[14, skirtTop], [26, skirtTop], [27, hipY + 6], [13, hipY + 6]], look.apron); c.hline(14, 25, hipY + 6, look.apronS); c.rect(16, top + 3, 8, skirtTop - top - 3, look.apron); }
        else { c.rect(17, skirtTop - 2, 6, 3, look.apron); }
      }
      break;
    }
    case 'jacket':
      if (!back) {
        c.rect(19, top + 1, 2, bottom - top, shS);
        c.rect(16, top, 8, 3, P.white);
        c.set(18, top + 6, P.gold3); c.set(18, top + 10, P.gold3);
        c.rect(13, hipY - 6, 4, 3, shS); c.rect(23, hipY - 6, 4, 3, shS);
      } else c.rect(14, top + 3, 12, 1, shS);
      c.rect(12, bottom - 1, 16, 1, shS);
      break;
    case 'coat':
      c.rect(12, top + 1, 16, bottom - top + 3, sh);
      c.rect(12, top + 1, 1, bottom - top + 3, shS); c.rect(27, top + 1, 1, bottom - top + 3, shS);
      if (!back) { c.rect(19, top + 2, 2, bottom - top + 2, shS); for (let y = top + 4; y < bottom; y += 4) c.set(18, y, P.gold3); }
      if (look.stripe) { c.rect(12, top + 12, 16, 2, look.stripe); c.rect(12, bottom + 1, 16, 1, look.stripe); }
      if (look.belt) { c.rect(12, hipY - 3, 16, 2, look.belt); if (!back) c.rect(18, hipY - 3, 4, 2, look.buckle); }
      break;
    case 'robe': {
      c.poly([[11.5, top + 1], [28.5, top + 1], [31, 60 + Math.round((pose.sit || 0) * 0)], [8, 60]], sh);
      c.hline(8, 30, 59, look.trim);
      c.hline(8, 30, 60, shS);
      if (!back) { c.rect(19, top + 2, 2, 57 - top, look.trim); c.rect(16, top, 8, 2, look.trim); }
      c.rect(12, hipY - 4, 16, 2, look.trim);
      break;
    }
    default:
  }
}

function drawSeatedLegs(c, look, pose, hipY) {
  // cross-legged, knees out to the sides, feet in front
  const y = Math.min(hipY - 2, 55);
  const legs = look.outfit === 'robe' || look.outfit === 'dress' ? (look.skirt || look.shirt) : look.pants;
  const legsS = look.outfit === 'robe' || look.outfit === 'dress' ? (look.skirtS || look.shirtS) : look.pantsS;
  c.ellipse(19.5, y + 3, 13, 3.5, legs);
  c.hline(8, 31, y + 5, legsS);
  c.line(12, y + 2, 19, y + 5, legsS, 1);
  c.line(27, y + 2, 20, y + 5, legsS, 1);
  c.rect(12, y + 4, 6, 3, look.shoes);
  c.rect(22, y + 4, 6, 3, look.shoes);
  c.hline(12, 17, y + 4, lighter(look.shoes, 0.25));
  c.hline(22, 27, y + 4, lighter(look.shoes, 0.25));
}

// Side view facing right. Legs and arms swing from the hip and the shoulder.
function drawSide(c, look, pose, g) {
  const { hy, torsoTop, hipY, ground } = g;
  const sh = look.shirt, shS = look.shirtS;
  const a = pose.legAngle || 0; // radians, front leg forward positive
  const armA = pose.armAngle || 0;
  const legLen = ground - 4 - hipY;
  const hipX = 19.5;
  const legs = [
    { ang: -a, lift: pose.liftBack || 0, col: look.pantsS, shoe: darker(look.shoes, 0.2) },
    { ang: a, lift: pose.liftFront || 0, col: look.pants, shoe: look.shoes },
  ];
  // back arm
  const shoulderX = 19.5, shoulderY = torsoTop + 3;
  const armLen = 11;
  const arm = (ang, col, sleeve, edge) => {
    const a2 = new Canvas(FW, FH);
    const ex = shoulderX + Math.sin(ang) * armLen, ey = shoulderY + Math.cos(ang) * armLen;
    const longSleeve = !(look.outfit === 'shirt' || look.outfit === 'overalls');
    const sl = longSleeve ? 8.5 : 5;
    a2.line(shoulderX, shoulderY, ex, ey, col, 3.4);
    a2.line(shoulderX, shoulderY, shoulderX + Math.sin(ang) * sl, shoulderY + Math.cos(ang) * sl, sleeve, 3.8);
    a2.disc(ex, ey, 1.9, col);
    if (edge) a2.outline(edge);
    c.blit(a2, 0, 0);
  };
  arm(-armA, look.skinS, shS);
  if (look.outfit !== 'robe') {
    for (const L of legs) {
      const ax = hipX + Math.sin(L.ang) * legLen, ay = hipY + Math.cos(L.ang) * legLen - L.lift;
      limb(c, hipX, hipY, ax, ay, 4.4, L.col);
      c.rect(Math.round(ax) - 2, Math.round(ay), 7, 4, L.shoe);
      c.hline(Math.round(ax) - 2, Math.round(ax) + 4, Math.round(ay), lighter(L.shoe, 0.25));
    }
  } else {
    for (const L of legs) {
      const fx = hipX + Math.sin(L.ang) * 8;
      c.rect(Math.round(fx) - 2, ground - 3 - L.lift, 7, 4, L.shoe);
    }
  }
  // torso
  const bottom = hipY + 1;
  c.rect(14, torsoTop + 1, 12, bottom - torsoTop, sh);
  c.rect(15, torsoTop, 10, 1, sh);
  c.rect(14, torsoTop + 1, 1, bottom - torsoTop, shS);
  switch (look.outfit) {
    case 'shirt':
      if (look.belt) c.rect(14, hipY - 2, 12, 2, look.belt), c.rect(23, hipY - 2, 2, 2, look.buckle);
      if (look.apron) { c.rect(22, torsoTop + 4, 4, bottom - torsoTop - 1, look.apron); c.rect(14, hipY - 5, 12, 1, look.apronS); }
      break;
    case 'overalls':
      c.rect(14, hipY - 5, 12, bottom - hipY + 5, look.overall);
      c.rect(20, torsoTop + 5, 6, hipY - torsoTop - 5, look.overall);
      c.rect(18, torsoTop, 2, 6, look.overall);
      c.set(21, torsoTop + 6, P.gold3);
      break;
    case 'dress': {
      const skirtTop = hipY - 4;
      const sway = Math.round(Math.sin(pose.phase || 0) * 1);
      c.poly([[13.5, skirtTop], [26.5, skirtTop], [29 + sway, hipY + 8], [10 + sway, hipY + 8]], look.skirt);
      c.line(18, skirtTop + 2, 17 + sway, hipY + 7, look.skirtS, 1);
      c.line(23, skirtTop + 2, 24 + sway, hipY + 7, look.skirtS, 1);
      c.hline(10 + sway, 29 + sway, hipY + 8, look.skirtS);
      c.rect(14, skirtTop - 1, 12, 2, look.skirtS);
      if (look.apron) { c.poly([[22, skirtTop], [26, skirtTop], [28 + sway, hipY + 6], [23 + sway, hipY + 6]], look.apron); c.rect(22, torsoTop + 3, 4, skirtTop - torsoTop - 3, look.apron); }
      break;
    }
    case 'jacket':
      c.rect(23, torsoTop + 1, 2, bottom - torsoTop, shS);
      c.rect(14, bottom - 1, 12, 1, shS);
      break;
    case 'coat':
      c.rect(14, torsoTop + 1, 12, bottom - torsoTop + 3, sh);
      c.rect(14, torsoTop + 1, 1, bottom - torsoTop + 3, shS);
      if (look.stripe) { c.rect(14, torsoTop + 12, 12, 2, look.stripe); c.rect(14, bottom + 1, 12, 1, look.stripe); }
      if (look.belt) c.rect(14, hipY - 3, 12, 2, look.belt), c.rect(23, hipY - 3, 2, 2, look.buckle);
      break;
    case 'robe': {
      const sway = Math.round(Math.sin(pose.phase || 0) * 1.2);
      c.poly([[13.5, torsoTop + 1], [26.5, torsoTop + 1], [29 + sway, 59], [10 + sway, 59]], sh);
      c.hline(10 + sway, 29 + sway, 58, look.trim);
      c.hline(10 + sway, 29 + sway, 59, shS);
      c.rect(14, hipY - 4, 12, 2, look.trim);
      break;
    }
    default:
  }
  // neck, scarf, head
  c.rect(17, torsoTop - 3, 6, 4, look.skinS);
  if (look.scarf) {
    c.rect(15, torsoTop - 1, 11, 4, look.scarf);
    const flap = Math.round(Math.sin((pose.phase || 0) * 2) * 1);
    c.rect(11, torsoTop + flap, 5, 3, look.scarf); c.set(11, torsoTop + 2 + flap, look.scarfS);
    c.hline(15, 25, torsoTop + 2, look.scarfS);
  }
  if (look.hat === 'hood') drawHat(c, look, 20.5, hy, 'side');
  else drawHeadSide(c, look, 20.5, hy, pose);
  if (look.hat === 'hood') drawEyeSide(c, look, 20.5, hy + 2, pose);
  if (look.hat && look.hat !== 'hood') drawHat(c, look, 20.5, hy, 'side');
  // front arm, with its own darker edge so it reads over the torso
  arm(armA, look.skin, sh, darker(sh, 0.6));
}

// ---- animations -----------------------------------------------------------------------------
function idlePose(f) {
  const t = f / (FRAMES - 1);
  const breath = 0.5 - 0.5 * Math.cos(2 * Math.PI * 2 * t);
  return { view: 'front', lift: breath > 0.5 ? 1 : 0, swing: 0, blink: f === 30 || f === 31 || f === 66 || f === 67, lookX: f >= 44 && f <= 54 ? 1 : 0 };
}

function walkPhase(f) { return (2 * Math.PI * (f % 8)) / 8; }

function walkFrontPose(f, view) {
  const ph = walkPhase(f);
  const s = Math.sin(ph);
  return { view, legL: Math.max(0, Math.round(s * 2.4)), legR: Math.max(0, Math.round(-s * 2.4)), swing: s, bob: Math.abs(Math.cos(ph)) > 0.7 ? 0 : 1 };
}

function walkSidePose(f) {
  const ph = walkPhase(f);
  const s = Math.sin(ph);
  return {
    view: 'side', phase: ph, legAngle: s * 0.5, armAngle: -s * 0.6,
    liftFront: Math.max(0, Math.round(Math.cos(ph) * 2)), liftBack: Math.max(0, Math.round(-Math.cos(ph) * 2)),
    bob: Math.abs(s) > 0.7 ? 0 : 1, blink: f % 40 === 20,
  };
}

function sitPose(f) {
  if (f < 20) {
    const t = f / 19;
    const s = t * t * (3 - 2 * t);
    return { view: 'front', sit: s, swing: 0, lookDown: f > 6 && f < 16 };
  }
  const k = f - 20;
  const breath = 0.5 - 0.5 * Math.cos((2 * Math.PI * k) / 30);
  return {
    view: 'front', sit: 1, lift: breath > 0.5 ? 1 : 0, lookX: k > 10 && k < 18 ? -1 : k > 22 && k < 30 ? 1 : 0,
    blink: k === 6 || k === 36, smile: k > 34, lookDown: k > 46, eyesShut: k > 50,
  };
}

function frameFor(look, kind, f) {
  switch (kind) {
    case 'idle': return drawCharacter(look, idlePose(f));
    case 'down': return drawCharacter(look, walkFrontPose(f, 'front'));
    case 'up': return drawCharacter(look, walkFrontPose(f, 'back'));
    case 'coter': return drawCharacter(look, walkSidePose(f));
    case 'coter2': return drawCharacter(look, walkSidePose(f)).flipX();
    case 'sit': {
      const pose = sitPose(f);
      if (pose.eyesShut) pose.blink = true;
      return drawCharacter(look, pose);
    }
    default: throw new Error(`unknown sheet kind ${kind}`);
  }
}

// One row of 80 frames, at logical scale (39*80 x 64).
function sheet(look, kind, frames = FRAMES) {
  const s = new Canvas(FW * frames, FH);
  for (let f = 0; f < frames; f++) s.blit(frameFor(look, kind, f), f * FW, 0);
  return s;
}

function still(look, kind, f = 0) { return frameFor(look, kind, f); }

module.exports = { LOOKS, sheet, still, drawCharacter, FW, FH, FRAMES };
