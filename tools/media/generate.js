#!/usr/bin/env node
'use strict';
// Writes every image, sound, piece of music and the video of the client under frontend/public/.
//
//   node tools/media/generate.js            all files
//   node tools/media/generate.js --only HUD  files whose key contains "HUD"
//
// Sprites are drawn on a logical pixel grid (12.8 logical pixels per world unit) and exported
// at 3 image pixels per logical pixel, so a player frame of 39 x 64 becomes 117 x 192.
// Needs Node, ffmpeg (JPEG, MP4) and lame (MP3): see install-deps.sh.
const fs = require('fs');
const path = require('path');
const { encodePNG } = require('./lib/png');
const { encodeJPEG, encodeICO, encodeWAV, encodeMP3, encodeMP4, rgbBytes } = require('./lib/encoders');
const { Canvas, mix } = require('./lib/canvas');
const { P } = require('./lib/palette');
const items = require('./art/items');
const ent = require('./art/entities');
const nat = require('./art/nature');
const hud = require('./art/hud');
const chars = require('./art/characters');
const tracks = require('./audio/tracks');

const ROOT = path.resolve(__dirname, '../..');
const OUT = path.join(ROOT, 'frontend', 'public');
const KEYS = require(path.join(ROOT, 'tests/media/media-keys.json'));
const S = 3; // image pixels per logical pixel

const png = (c, f = S) => { const s = f === 1 ? c : c.scale(f); return encodePNG(s.w, s.h, s.data); };

// An older, chunkier look for the stale textures: half the resolution, slightly faded.
function oldLook(c, fadeTo = P.stone3, amount = 0.22) {
  const half = new Canvas(Math.ceil(c.w / 2), Math.ceil(c.h / 2));
  for (let y = 0; y < half.h; y++) for (let x = 0; x < half.w; x++) half.put(x, y, c.get(x * 2, y * 2));
  half.tint(fadeTo, amount);
  return half.scale(2);
}

// ---- the catalogue: store path (under public/) -> function returning the bytes ----------------
const sheetsOf = (look) => ({
  idle: () => png(chars.sheet(look, 'idle')),
  down: () => png(chars.sheet(look, 'down')),
  up: () => png(chars.sheet(look, 'up')),
  coter: () => png(chars.sheet(look, 'coter')),
  coter2: () => png(chars.sheet(look, 'coter2')),
  sit: () => png(chars.sheet(look, 'sit')),
});

function catalogue() {
  const L = chars.LOOKS;
  const cat = {};
  const add = (key, fn) => { cat[key] = fn; };

  // interface
  add('HUD/LogoPNG.png', () => png(hud.logo()));
  add('HUD/LogoICO.ico', () => encodeICO([hud.smallIcon(), hud.smallIcon().scale(2), hud.smallIcon().scale(3), hud.emblem(128).scale(2)]));
  add('HUD/ID.jpg', () => encodeJPEG(hud.idHelp().scale(2), 3));
  add('HUD/fond.png', () => png(hud.background('day'), 4));
  add('HUD/fond.png.old', () => png(hud.background('dusk'), 4));
  add('HUD/fond.png.OLD FOND', () => png(hud.background('night'), 4));
  add('HUD/inventory.png', () => png(hud.iconInventory()));
  add('HUD/craft.png', () => png(hud.iconCraft()));
  add('HUD/quest.png', () => png(hud.iconQuest()));
  add('HUD/logout.png', () => png(hud.iconLogout()));
  add('HUD/mute.png', () => png(hud.iconMute()));
  add('HUD/discord on login.png', () => png(hud.discordButton()));
  add('HUD/public', () => Buffer.alloc(0));

  // blocks, resources and items
  const blocPierre = () => png(items.blocPierre());
  add('blocpierre.png', blocPierre);
  add('item/blocpierre.png', blocPierre);
  add('item/blocbois.png', () => png(items.blocBois()));
  add('item/boisplanche.png', () => png(items.boisPlanche()));
  add('item/blocpierrelisse.png', () => png(items.blocPierreLisse()));
  add('item/blocpierrebrique.png', () => png(items.blocPierreBrique()));
  add('item/blocpierreOLD.png', () => png(items.blocPierreOld()));
  add('item/Sable.png', () => png(items.sable()));
  add('item/watter.png', () => png(items.watter()));
  add('item/torch.png', () => png(items.torch()));
  add('item/grass.png', () => png(items.grass()));
  add('item/pierre.png', () => png(items.pierre()));
  add('item/bigrock.png', () => png(items.bigRock()));
  add('item/iron.png', () => png(items.iron()));
  add('item/brockwood.png', () => png(items.brockWood()));
  add('item/Mech1.png', () => png(items.mech(1)));
  add('item/Mech2.png', () => png(items.mech(2)));
  add('item/Mech3.png', () => png(items.mech(3)));
  add('item/baies.png', () => png(items.baies()));
  add('item/baiplante.png', () => png(items.baiplante()));
  add('item/bairecolter.png', () => png(items.bairecolter()));
  add('item/cuisse.png', () => png(items.drumstick(false)));
  add('item/cuisse_cuite.png', () => png(items.drumstick(true, 0)));
  add('item/cuissecuite.png', () => png(items.drumstick(true, 1)));
  add('item/veloria.png', () => png(items.veloria()));
  add('item/YAPADEPANOOO.png', () => png(ent.sign()));
  add('item/outils/axe.png', () => png(items.axe()));
  add('item/outils/pikaxe.png', () => png(items.pickaxe()));
  add('item/armes/gun_transparent.png', () => png(items.gun()));

  // placed objects and buildings
  add('item/entites/four.png', () => png(ent.oven(false, 0)));
  add('item/entites/four_allume.png', () => png(ent.oven(true, 0)));
  add('item/entites/fourarreter.png', () => png(ent.oven(false, 1)));
  add('item/entites/four alumé.png', () => png(ent.oven(true, 1)));
  add('item/entites/coffre.png', () => png(ent.chest()));
  add('item/entites/table.png', () => png(ent.table()));
  add('item/entites/chaisecoter.png', () => png(ent.chairSide()));
  add('item/entites/chaiseface.png', () => png(ent.chairFront()));
  add('item/entites/bainoir.png', () => png(ent.bathtub()));
  add('item/entites/pui.png', () => png(ent.well()));
  add('item/entites/maisonbase.png', () => png(ent.house()));
  add('item/entites/mairie.png', () => png(ent.townHall(0)));
  add('item/entites/bigrock.png', () => png(items.rock('entites-bigrock', { big: true, moss: true, base: P.stone2, hi: P.stone3, lo: P.stone1 })));
  add('item/entites/indocation.png', () => png(ent.indicator()));
  add('item/evnetMusique/scene.png', () => png(ent.stage(0)));
  add('item/evnetMusique/scnene.png', () => png(ent.stage(1)));
  add('item/evnetMusique/scene.png.old', () => png(ent.stage(2)));

  // vegetation
  add('item/tree/tree.png', () => png(nat.tree('oak')));
  add('item/tree/pinktree.png', () => png(nat.tree('pink')));
  add('item/tree/big_tree.png', () => png(nat.tree('big')));
  add('item/tree/tronc.png', () => png(nat.stump()));
  add('item/tree/buisson.png', () => png(nat.bush('buisson')));
  add('item/tree/plante1.png', () => png(nat.plant(1)));
  add('item/tree/plante2.png', () => png(nat.plant(2)));
  add('item/tree/plante3.png', () => png(nat.plant(3)));
  add('item/tree/baie_plante.png', () => png(nat.berryBush(true)));
  add('item/tree/baie_plante_vide.png', () => png(nat.berryBush(false)));
  for (let i = 0; i <= 6; i++) add(`item/flowers/flower${i || ''}.png`, () => png(nat.flower(i)));

  // creatures and villagers
  add('mobs/Rerevoza/Rerevoza.png', () => png(nat.rerevoza()));
  add('mobs/Vudavize/Vudavizeface.png', () => png(nat.vudavize('face')));
  add('mobs/Vudavize/Vudavizedos.png', () => png(nat.vudavize('dos')));
  add('mobs/Vudavize/Vudavizecoter.png', () => png(nat.vudavize('coter')));
  for (let i = 1; i <= 6; i++) add(`NPC/NPC${i}_transparent.png`, () => png(chars.still(L[`npc${i}`], 'idle', 0)));
  add('NPC/npc1anim.png', () => sheetsOf(L.npc1).idle());

  // player sheets: the per-skin folders, and Tobin's sheets in item/perso/
  for (const skin of ['male', 'female', 'kesta', 'orla', 'newtobin']) {
    const s = sheetsOf(L[skin]);
    add(`item/perso/skins/${skin}/idle.png`, s.idle);
    add(`item/perso/skins/${skin}/down.png`, s.down);
    add(`item/perso/skins/${skin}/coter.png`, s.coter);
    add(`item/perso/skins/${skin}/coter2.png`, s.coter2);
    if (skin === 'newtobin') add(`item/perso/skins/${skin}/up.png`, s.up);
  }
  const tobin = sheetsOf(L.tobin);
  add('item/perso/tobinIDLE.png', tobin.idle);
  add('item/perso/up.png', tobin.up);
  add('item/perso/down.png', tobin.down);
  add('item/perso/coter.png', tobin.coter);
  add('item/perso/coter2.png', tobin.coter2);
  add('item/perso/Sit.png', tobin.sit);
  add('item/perso/coter.png.old', sheetsOf(L.baseOld).coter);
  add('item/perso/persodos.png', sheetsOf(L.base).up);
  add('item/perso/persodos1.png', sheetsOf(L.baseOld).up);
  add('item/perso/persobasecoter.png', sheetsOf(L.base).coter);
  add('item/perso/persobasecoter1.png', sheetsOf(L.base).coter2);

  // selector previews and named characters
  add('skin/Male/prevue.png', () => png(chars.still(L.male, 'idle', 0)));
  add('skin/Femmelle/prevue.png', () => png(chars.still(L.female, 'idle', 0)));
  add('skin/Kesta/prevue.png', () => png(chars.still(L.kesta, 'idle', 0)));
  add('skin/Orla/prevue.png', () => png(chars.still(L.orla, 'idle', 0)));
  add('skin/Tobin/prevue.png', () => png(chars.still(L.tobin, 'idle', 0)));
  add('skin/NewTobin/face.png', () => png(chars.still(L.newtobin, 'idle', 0)));
  add('skin/NewTobin/dos.png', () => png(chars.still(L.newtobin, 'up', 0)));
  add('skin/NewTobin/coté.png', () => png(chars.still(L.newtobin, 'coter', 0)));
  add('skin/Pompa_transparent.png', () => png(chars.still(L.pompa, 'idle', 0)));
  add('skin/PompaAnimer.png', () => sheetsOf(L.pompa).coter());
  add('skin/PompaAnimer2.png', () => sheetsOf(L.pompa).idle());

  // the stale "old texture" folder: earlier, lower-resolution versions of the blocks
  const OT = 'item/old texture/';
  add(OT + 'bigrock.png', () => png(oldLook(items.bigRock())));
  add(OT + 'bigrock.png.old', () => png(oldLook(items.rock('bigrock-older', { big: true }), P.sand2, 0.3)));
  add(OT + 'blocbois.png', () => png(oldLook(items.blocBois())));
  add(OT + 'blocpierrebrique.png', () => png(oldLook(items.blocPierreBrique())));
  add(OT + 'blocpierrelisse.png', () => png(oldLook(items.blocPierreLisse())));
  add(OT + 'blocpierreOLD.jpg', () => encodeJPEG(oldLook(items.blocPierreOld()).scale(S), 3));
  add(OT + 'boisplanche.png', () => png(oldLook(items.boisPlanche())));
  add(OT + 'brockwood.png', () => png(oldLook(items.brockWood())));
  add(OT + 'grass.jpg1', () => encodeJPEG(oldLook(items.grass('grass-old')).scale(S), 4));
  add(OT + 'grass.png', () => png(oldLook(items.grass('grass-old'))));
  add(OT + 'iron.png', () => png(oldLook(items.iron())));
  add(OT + 'Mech1.png', () => png(oldLook(items.mech(1))));
  add(OT + 'Mech2.png', () => png(oldLook(items.mech(2))));
  add(OT + 'Mech3.png', () => png(oldLook(items.mech(3))));
  add(OT + 'pierre.png', () => png(oldLook(items.pierre())));
  add(OT + 'pierre.png.old', () => png(oldLook(items.rock('pierre-older'), P.sand2, 0.3)));
  add(OT + 'Sable.png', () => png(oldLook(items.sable())));
  add(OT + 'Sable.png.old', () => png(oldLook(items.sable(), P.fire2, 0.3)));
  add(OT + 'torch.png', () => png(oldLook(items.torch())));
  add(OT + 'YAPADEPANOOO.png', () => png(oldLook(ent.sign())));

  // the background video (and its older cut)
  add('item/fond.mp4', () => video('day', 6));
  add('item/fond.mp4.old', () => video('dusk', 4));

  // sounds and music
  for (const t of tracks.all()) {
    add(t.key, () => (t.kind === 'wav' ? encodeWAV(t.build(), t.rate, 1) : encodeMP3(t.build(), t.rate, 1, tracks.MP3_KBPS)));
  }
  return cat;
}

// A slow pan over the farm valley with drifting clouds and a farmer walking along the fence.
function video(mood, seconds) {
  const fps = 24, W = 320, H = 180, f2 = 2;
  const frames = [];
  const walker = chars.sheet(chars.LOOKS.male, 'coter');
  for (let i = 0; i < seconds * fps; i++) {
    const t = i / fps;
    const c = hud.landscape(W, H, t, mood, Math.round(t * 6));
    const step = Math.floor(t * 15) % 80;
    const fr = walker.crop(step * chars.FW, 0, chars.FW, chars.FH);
    if (mood !== 'day') fr.tint(P.purple1, 0.2);
    const x = Math.round(-40 + t * 30);
    c.ellipse(x + 20, 173, 12, 2.5, [0, 0, 0, 70]);
    c.blit(fr, x, 112);
    frames.push(rgbBytes(c.scale(f2)));
  }
  return encodeMP4(frames, W * f2, H * f2, fps, 30);
}

function main() {
  const args = process.argv.slice(2);
  const only = args.includes('--only') ? args[args.indexOf('--only') + 1] : null;
  const started = Date.now();
  const cat = catalogue();
  const expected = KEYS.map((k) => k.replace(/^\/public\//, ''));
  const missing = expected.filter((k) => !cat[k]);
  const extra = Object.keys(cat).filter((k) => !expected.includes(k));
  if (missing.length || extra.length) {
    console.error('catalogue and key list differ:', { missing, extra });
    process.exit(1);
  }
  let total = 0, count = 0;
  const cache = new Map();
  for (const key of expected) {
    if (only && !key.includes(only)) continue;
    const fn = cat[key];
    const t0 = Date.now();
    const bytes = cache.get(fn) || fn();
    cache.set(fn, bytes);
    const file = path.join(OUT, key);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    total += bytes.length;
    count++;
    console.log(`${String(bytes.length).padStart(9)}  ${String(Date.now() - t0).padStart(6)} ms  public/${key}`);
  }
  console.log(`${count} files, ${(total / 1048576).toFixed(2)} MiB, ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

if (require.main === module) main();
module.exports = { catalogue, oldLook };
void mix;
