'use strict';
// Checks the media catalogue under frontend/: the exact key set, that every file is a valid
// file of its format (decoded here independently of the generator), the sizes the pages draw
// the sprites with, and the size budget.  Run with: node --test tests/media/
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const ROOT = path.resolve(__dirname, '../..');
const FRONTEND = path.join(ROOT, 'frontend');
const KEYS = require('./media-keys.json');
const fileOf = (key) => path.join(FRONTEND, key);
const read = (key) => fs.readFileSync(fileOf(key));

// ---- decoders -----------------------------------------------------------------------------
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Full PNG decode (8-bit, non-interlaced) to RGBA, checking chunk CRCs and scanline filters.
function decodePNG(buf) {
  assert.deepEqual([...buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  let pos = 8, ihdr = null, plte = null, trns = null, ended = false;
  const idat = [];
  while (pos + 12 <= buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    assert.equal(buf.readUInt32BE(pos + 8 + len), crc32(buf.subarray(pos + 4, pos + 8 + len)), `CRC of ${type}`);
    if (type === 'IHDR') ihdr = { w: data.readUInt32BE(0), h: data.readUInt32BE(4), depth: data[8], type: data[9], interlace: data[12] };
    else if (type === 'PLTE') plte = data;
    else if (type === 'tRNS') trns = data;
    else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') { ended = true; break; }
    pos += 12 + len;
  }
  assert.ok(ihdr && ended && idat.length, 'IHDR, IDAT and IEND present');
  assert.equal(ihdr.depth, 8);
  assert.equal(ihdr.interlace, 0);
  const bpp = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[ihdr.type];
  assert.ok(bpp, `colour type ${ihdr.type}`);
  if (ihdr.type === 3) assert.ok(plte && plte.length % 3 === 0, 'palette present');
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = ihdr.w * bpp;
  assert.equal(raw.length, ihdr.h * (stride + 1), 'decompressed size matches the image size');
  const px = Buffer.alloc(stride * ihdr.h);
  for (let y = 0; y < ihdr.h; y++) {
    const f = raw[y * (stride + 1)];
    if (f > 4) assert.fail('scanline filter type');
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? px[y * stride + i - bpp] : 0, b = y ? px[(y - 1) * stride + i] : 0, c = y && i >= bpp ? px[(y - 1) * stride + i - bpp] : 0;
      let v = raw[y * (stride + 1) + 1 + i];
      if (f === 1) v += a; else if (f === 2) v += b; else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) { const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c); v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c; }
      px[y * stride + i] = v & 0xff;
    }
  }
  const rgba = Buffer.alloc(ihdr.w * ihdr.h * 4);
  for (let i = 0; i < ihdr.w * ihdr.h; i++) {
    let r, g, b, a = 255;
    if (ihdr.type === 3) {
      const k = px[i];
      if (k * 3 >= plte.length) assert.fail('palette index out of range');
      r = plte[k * 3]; g = plte[k * 3 + 1]; b = plte[k * 3 + 2];
      if (trns && k < trns.length) a = trns[k];
    } else if (ihdr.type === 0 || ihdr.type === 4) { r = g = b = px[i * bpp]; if (bpp === 2) a = px[i * 2 + 1]; }
    else { r = px[i * bpp]; g = px[i * bpp + 1]; b = px[i * bpp + 2]; if (bpp === 4) a = px[i * 4 + 3]; }
    rgba[i * 4] = r; rgba[i * 4 + 1] = g; rgba[i * 4 + 2] = b; rgba[i * 4 + 3] = a;
  }
  return { width: ihdr.w, height: ihdr.h, data: rgba };
}

// JPEG: walks the marker segments; returns the frame size.
function parseJPEG(buf) {
  assert.equal(buf.readUInt16BE(0), 0xffd8, 'JPEG SOI');
  assert.equal(buf.readUInt16BE(buf.length - 2), 0xffd9, 'JPEG EOI');
  let pos = 2, size = null, scan = false;
  while (pos < buf.length && !scan) {
    assert.equal(buf[pos], 0xff, 'JPEG marker');
    const m = buf[pos + 1];
    const len = buf.readUInt16BE(pos + 2);
    if (m === 0xc0 || m === 0xc1 || m === 0xc2) size = { height: buf.readUInt16BE(pos + 5), width: buf.readUInt16BE(pos + 7) };
    if (m === 0xda) scan = true;
    pos += 2 + len;
  }
  assert.ok(size && scan, 'JPEG has a frame header and a scan');
  return size;
}

function parseICO(buf) {
  assert.equal(buf.readUInt16LE(0), 0);
  assert.equal(buf.readUInt16LE(2), 1, 'ICO type 1 (icon)');
  const n = buf.readUInt16LE(4);
  assert.ok(n >= 1);
  const sizes = [];
  for (let i = 0; i < n; i++) {
    const e = 6 + i * 16;
    const w = buf[e] || 256, h = buf[e + 1] || 256;
    const len = buf.readUInt32LE(e + 8), off = buf.readUInt32LE(e + 12);
    assert.ok(off + len <= buf.length, 'ICO image inside the file');
    const img = buf.subarray(off, off + len);
    if (img[0] === 0x89) {
      const d = decodePNG(img);
      assert.deepEqual([d.width, d.height], [w, h]);
    } else {
      assert.equal(img.readUInt32LE(0), 40, 'BMP info header');
      assert.deepEqual([img.readInt32LE(4), img.readInt32LE(8)], [w, h * 2]);
      assert.equal(img.readUInt16LE(14), 32);
      assert.ok(len >= 40 + w * h * 4, 'BMP pixels present');
    }
    sizes.push(w);
  }
  return sizes;
}

function parseWAV(buf) {
  assert.equal(buf.toString('latin1', 0, 4), 'RIFF');
  assert.equal(buf.readUInt32LE(4), buf.length - 8, 'RIFF size');
  assert.equal(buf.toString('latin1', 8, 12), 'WAVE');
  let pos = 12, fmt = null, dataLen = null;
  while (pos + 8 <= buf.length) {
    const id = buf.toString('latin1', pos, pos + 4), len = buf.readUInt32LE(pos + 4);
    if (id === 'fmt ') fmt = { format: buf.readUInt16LE(pos + 8), channels: buf.readUInt16LE(pos + 10), rate: buf.readUInt32LE(pos + 12), byteRate: buf.readUInt32LE(pos + 16), align: buf.readUInt16LE(pos + 20), bits: buf.readUInt16LE(pos + 22) };
    if (id === 'data') { dataLen = len; assert.ok(pos + 8 + len <= buf.length, 'data chunk inside the file'); }
    pos += 8 + len + (len & 1);
  }
  assert.ok(fmt && dataLen, 'fmt and data chunks');
  assert.equal(fmt.format, 1, 'PCM');
  assert.ok([1, 2].includes(fmt.channels));
  assert.equal(fmt.bits, 16);
  assert.equal(fmt.align, fmt.channels * 2);
  assert.equal(fmt.byteRate, fmt.rate * fmt.align);
  return { ...fmt, seconds: dataLen / fmt.byteRate };
}

// MP3: skips an ID3v2 tag, then follows the frame headers from one frame to the next.
const MP3_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
const MP3_KBPS = { 1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320], 2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160] };
function parseMP3(buf) {
  let pos = 0;
  if (buf.toString('latin1', 0, 3) === 'ID3') pos = 10 + ((buf[6] << 21) | (buf[7] << 14) | (buf[8] << 7) | buf[9]);
  const start = pos;
  let frames = 0, samples = 0, rate = 0;
  while (pos + 4 <= buf.length) {
    const h = buf.readUInt32BE(pos);
    if ((h >>> 21) !== 0x7ff) break;
    const version = (h >>> 19) & 3, layer = (h >>> 17) & 3, bi = (h >>> 12) & 15, si = (h >>> 10) & 3, pad = (h >>> 9) & 1;
    assert.notEqual(version, 1, 'MPEG version');
    assert.equal(layer, 1, 'layer III');
    assert.ok(bi > 0 && bi < 15 && si < 3, 'valid bit rate and sample rate');
    rate = MP3_RATES[version][si];
    const kbps = MP3_KBPS[version === 3 ? 1 : 2][bi];
    const perFrame = version === 3 ? 1152 : 576;
    const len = Math.floor(((perFrame / 8) * kbps * 1000) / rate) + pad;
    pos += len;
    frames++;
    samples += perFrame;
  }
  assert.ok(frames >= 10, 'at least 10 MPEG frames');
  assert.ok(pos - start >= (buf.length - start) * 0.98, 'frames cover the file');
  return { frames, rate, seconds: samples / rate };
}

// MP4: top-level boxes, and the sample description of the video track.
function boxes(buf, start = 0, end = buf.length) {
  const out = [];
  let pos = start;
  while (pos + 8 <= end) {
    let size = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    let head = 8;
    if (size === 1) { size = Number(buf.readBigUInt64BE(pos + 8)); head = 16; }
    if (size === 0) size = end - pos;
    assert.ok(size >= head && pos + size <= end, `box ${type} fits`);
    out.push({ type, start: pos, body: pos + head, end: pos + size });
    pos += size;
  }
  return out;
}
function findBox(buf, parent, pathTypes) {
  let list = boxes(buf, parent.body, parent.end);
  let found = null;
  for (const t of pathTypes) {
    found = list.find((b) => b.type === t);
    if (!found) return null;
    list = boxes(buf, found.body + (t === 'stsd' ? 8 : 0), found.end);
  }
  return found;
}
function parseMP4(buf) {
  const top = boxes(buf);
  assert.equal(top[0].type, 'ftyp', 'ftyp first');
  const moov = top.find((b) => b.type === 'moov');
  const mdatIndex = top.findIndex((b) => b.type === 'mdat');
  assert.ok(moov && mdatIndex > 0, 'moov and mdat boxes');
  assert.ok(top.indexOf(moov) < mdatIndex, 'moov before mdat (fast start)');
  const mvhd = boxes(buf, moov.body, moov.end).find((b) => b.type === 'mvhd');
  const v = buf[mvhd.body];
  const timescale = buf.readUInt32BE(mvhd.body + (v ? 20 : 12));
  const duration = v ? Number(buf.readBigUInt64BE(mvhd.body + 24)) : buf.readUInt32BE(mvhd.body + 16);
  const traks = boxes(buf, moov.body, moov.end).filter((b) => b.type === 'trak');
  let avc = null;
  for (const trak of traks) {
    const stsd = findBox(buf, trak, ['mdia', 'minf', 'stbl', 'stsd']);
    if (!stsd) continue;
    const entry = boxes(buf, stsd.body + 8, stsd.end)[0];
    if (entry.type === 'avc1') {
      const w = buf.readUInt16BE(entry.body + 24), h = buf.readUInt16BE(entry.body + 26);
      const avcC = boxes(buf, entry.body + 78, entry.end).find((b) => b.type === 'avcC');
      avc = { width: w, height: h, profile: avcC ? buf[avcC.body + 1] : null };
    }
  }
  assert.ok(avc, 'an avc1 video track');
  return { seconds: duration / timescale, ...avc };
}

// ---- expectations -------------------------------------------------------------------------
function formatOf(key) {
  if (key === '/public/HUD/public') return 'empty';
  if (/\.png(\.old| ?\.?OLD FOND)?$/.test(key)) return 'png';
  if (/\.jpg1?$/.test(key)) return 'jpeg';
  if (key.endsWith('.ico')) return 'ico';
  if (key.endsWith('.mp3')) return 'mp3';
  if (key.endsWith('.wav')) return 'wav';
  if (/\.mp4(\.old)?$/.test(key)) return 'mp4';
  return 'unknown';
}

const SHEET = [9360, 192];
const FRAME = [117, 192];
// Sizes the pages draw each image with (sprite sheets of 80 frames of 117 x 192, previews of one
// frame, and the images of planes and sprites at 38.4 px per world unit).
const SIZE_RULES = [
  [/^\/public\/item\/perso\/.*\.png(\.old)?$/, SHEET],
  [/^\/public\/NPC\/npc1anim\.png$/, SHEET],
  [/^\/public\/skin\/PompaAnimer2?\.png$/, SHEET],
  [/^\/public\/skin\/.*(prevue|face|dos|coté|Pompa_transparent)\.png$/, FRAME],
  [/^\/public\/NPC\/NPC\d_transparent\.png$/, FRAME],
  [/^\/public\/(item\/)?(blocpierre|blocbois|boisplanche|blocpierrelisse|blocpierrebrique|blocpierreOLD|Sable|watter|torch|pierre|bigrock|iron|brockwood|baies|cuisse|cuisse_cuite|cuissecuite|veloria|baiplante|bairecolter)\.png$/, [96, 96]],
  [/^\/public\/item\/(outils|armes)\/.*\.png$/, [96, 96]],
  [/^\/public\/item\/Mech[123]\.png$/, [120, 120]],
  [/^\/public\/item\/entites\/(coffre|chaisecoter|chaiseface)\.png$/, [192, 192]],
  [/^\/public\/item\/entites\/four.*\.png$/, [219, 183]],
  [/^\/public\/item\/entites\/table\.png$/, [288, 288]],
  [/^\/public\/item\/entites\/bainoir\.png$/, [270, 270]],
  [/^\/public\/item\/entites\/pui\.png$/, [480, 480]],
  [/^\/public\/item\/entites\/maisonbase\.png$/, [768, 768]],
  [/^\/public\/item\/entites\/mairie\.png$/, [840, 840]],
  [/^\/public\/item\/evnetMusique\/.*\.png(\.old)?$/, [960, 960]],
  [/^\/public\/item\/YAPADEPANOOO\.png$/, [240, 240]],
  [/^\/public\/item\/tree\/(tree|pinktree|big_tree)\.png$/, [576, 576]],
  [/^\/public\/item\/tree\/(buisson|plante\d)\.png$/, [216, 216]],
  [/^\/public\/item\/tree\/baie_plante(_vide)?\.png$/, [162, 162]],
  [/^\/public\/item\/tree\/tronc\.png$/, [288, 288]],
  [/^\/public\/mobs\/.*\.png$/, [120, 120]],
  [/^\/public\/HUD\/(inventory|craft|quest|logout|mute)\.png$/, [96, 96]],
  [/^\/public\/HUD\/fond\.png/, [1280, 720]],
];

const images = new Map();
function image(key) {
  if (!images.has(key)) images.set(key, decodePNG(read(key)));
  return images.get(key);
}

function frame(img, f) {
  const out = Buffer.alloc(117 * 192 * 4);
  for (let y = 0; y < 192; y++) img.data.copy(out, y * 117 * 4, (y * img.width + f * 117) * 4, (y * img.width + f * 117 + 117) * 4);
  return out;
}
const opaqueCount = (px) => { let n = 0; for (let i = 3; i < px.length; i += 4) if (px[i] > 127) n++; return n; };
function topRow(px) {
  for (let y = 0; y < 192; y++) for (let x = 0; x < 117; x++) if (px[(y * 117 + x) * 4 + 3] > 127) return y;
  return 192;
}
function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) n++;
  return n;
}

// ---- tests --------------------------------------------------------------------------------
test('the key list holds the 178 media keys of the store plus item/Mech3.png', () => {
  assert.equal(new Set(KEYS).size, KEYS.length, 'no duplicates');
  assert.equal(KEYS.length, 179);
  for (const key of ['/public/item/Mech3.png', '/public/item/entites/four alumé.png', '/public/Son/radio/audio(3).mp3', '/public/HUD/fond.png.OLD FOND',
    '/public/HUD/public', '/public/item/old texture/grass.jpg1', '/public/Son/musics/Dans un monde pixelisé, où tout est à bâ.mp3', '/public/skin/NewTobin/coté.png']) {
    assert.ok(KEYS.includes(key), key);
  }
  assert.equal(KEYS.filter((k) => k.startsWith('/public/item/old texture/')).length, 20);
  for (const k of KEYS) assert.ok(k.startsWith('/public/') && !/\.(html|js|css)$/.test(k) && !k.includes('/vendor/'), k);
});

test('every media key exists on disk and no other media file does', () => {
  for (const key of KEYS) assert.ok(fs.statSync(fileOf(key)).isFile(), `missing ${key}`);
  const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]));
  const onDisk = walk(path.join(FRONTEND, 'public'))
    .map((f) => '/' + path.relative(FRONTEND, f).split(path.sep).join('/'))
    // Developer notes (*.md) beside the pages are not served.
    .filter((k) => !/\.(html|js|css|md)$/.test(k) && !k.startsWith('/public/vendor/'));
  assert.deepEqual(onDisk.filter((k) => !KEYS.includes(k)), [], 'unexpected media files');
});

test('every file decodes as the format its name gives', () => {
  const counts = {};
  for (const key of KEYS) {
    const buf = read(key);
    const kind = formatOf(key);
    counts[kind] = (counts[kind] || 0) + 1;
    switch (kind) {
      case 'empty': assert.equal(buf.length, 0, key); break;
      case 'png': { const d = decodePNG(buf); images.set(key, d); assert.ok(d.width > 0 && d.height > 0, key); break; }
      case 'jpeg': { const s = parseJPEG(buf); assert.ok(s.width >= 32 && s.height >= 32, key); break; }
      case 'ico': { const sizes = parseICO(buf); for (const s of [16, 32, 256]) assert.ok(sizes.includes(s), `${key} has ${s} px`); break; }
      case 'wav': { const w = parseWAV(buf); assert.ok(w.seconds >= 20, `${key} lasts ${w.seconds} s`); break; }
      case 'mp3': parseMP3(buf); break;
      case 'mp4': { const v = parseMP4(buf); assert.ok([66, 77].includes(v.profile), `${key} baseline or main profile`); assert.ok(v.seconds >= 2 && v.seconds <= 30, key); break; }
      default: assert.fail(`no format known for ${key}`);
    }
  }
  assert.deepEqual(counts, { png: 145, jpeg: 3, ico: 1, empty: 1, mp3: 26, wav: 1, mp4: 2 });
});

test('sprite sheets and pictures have the sizes their users draw them with', () => {
  const checked = new Set();
  for (const key of KEYS) {
    for (const [re, [w, h]] of SIZE_RULES) {
      if (!re.test(key)) continue;
      const d = image(key);
      assert.deepEqual([d.width, d.height], [w, h], key);
      checked.add(key);
      break;
    }
  }
  assert.equal(KEYS.filter((k) => /^\/public\/item\/perso\/.*\.png/.test(k) && checked.has(k)).length, 32, 'all 32 player sheets checked');
  // the oven's picture has the proportions of its 5.675 x 4.775 plane
  const oven = image('/public/item/entites/four.png');
  assert.ok(Math.abs(oven.width / oven.height - 5.675 / 4.775) < 0.02);
  // the logo is shown 420 px wide on the splash layer
  const logo = image('/public/HUD/LogoPNG.png');
  assert.ok(logo.width >= 420 && logo.width === logo.height);
  // the grass tile repeats 255 x 250 times over 2000 units: close to square
  const grass = image('/public/item/grass.png');
  assert.ok(grass.width >= 64 && Math.abs(grass.width - grass.height) <= grass.width * 0.05);
});

test('player sheets animate: every frame drawn, walks change pose, sitting ends lower than it starts', () => {
  const sheets = KEYS.filter((k) => /^\/public\/item\/perso\/.*\.png$/.test(k));
  for (const key of sheets) {
    const img = image(key);
    const frames = Array.from({ length: 80 }, (_, f) => frame(img, f));
    frames.forEach((px, f) => assert.ok(opaqueCount(px) > 117 * 192 * 0.1, `${key} frame ${f} is drawn`));
    const distinct = new Set(frames.slice(0, 8).map((px) => px.toString('base64'))).size;
    if (/idle|IDLE/.test(key)) assert.ok(new Set(frames.map((px) => px.toString('base64'))).size >= 3, `${key} breathes`);
    else if (!/Sit/.test(key)) assert.ok(distinct >= 4, `${key} has a walk cycle (${distinct} poses in 8 frames)`);
  }
  const sit = image('/public/item/perso/Sit.png');
  const first = frame(sit, 0), last = frame(sit, 79);
  assert.ok(topRow(last) - topRow(first) >= 15, 'the seated pose is lower than the standing one');
  // walking right and walking left are different sheets, mirror images of each other
  const right = frame(image('/public/item/perso/skins/male/coter.png'), 2), left = frame(image('/public/item/perso/skins/male/coter2.png'), 2);
  assert.ok(differingPixels(right, left) > 200);
});

test('the six skins look different from each other', () => {
  const idle = { male: 'skins/male/idle.png', female: 'skins/female/idle.png', kesta: 'skins/kesta/idle.png', orla: 'skins/orla/idle.png', tobin: 'tobinIDLE.png', newtobin: 'skins/newtobin/idle.png' };
  const first = Object.fromEntries(Object.entries(idle).map(([id, p]) => [id, frame(image('/public/item/perso/' + p), 0)]));
  const ids = Object.keys(first);
  for (let i = 0; i < ids.length; i++) {
    for (let j = i + 1; j < ids.length; j++) {
      const n = differingPixels(first[ids[i]], first[ids[j]]);
      assert.ok(n > 117 * 192 * 0.15, `${ids[i]} and ${ids[j]} differ in ${n} pixels`);
    }
  }
});

test('shared and paired files', () => {
  assert.ok(read('/public/blocpierre.png').equals(read('/public/item/blocpierre.png')), 'the two stone-block keys have identical bytes');
  assert.ok(!read('/public/item/entites/four.png').equals(read('/public/item/entites/four_allume.png')), 'lit and unlit ovens differ');
  assert.ok(!read('/public/item/tree/baie_plante.png').equals(read('/public/item/tree/baie_plante_vide.png')), 'picked berry bush differs');
});

test('sounds have usable lengths and the menu WAV is the largest music', () => {
  const seconds = (key) => (key.endsWith('.wav') ? parseWAV(read(key)) : parseMP3(read(key))).seconds;
  const cases = [
    [/^\/public\/Son\/musics\//, 20, 180],
    [/^\/public\/Son\/ingame\/musics\//, 15, 180],
    [/^\/public\/Son\/ingame\/SondEffect\/Ven\.mp3$/, 10, 60],
    [/^\/public\/Son\/radio\//, 5, 60],
  ];
  for (const key of KEYS.filter((k) => k.startsWith('/public/Son/'))) {
    const rule = cases.find(([re]) => re.test(key));
    assert.ok(rule, key);
    const s = seconds(key);
    assert.ok(s >= rule[1] && s <= rule[2], `${key}: ${s.toFixed(1)} s`);
  }
  const music = KEYS.filter((k) => /\/Son\/(ingame\/)?musics\//.test(k));
  const largest = music.reduce((a, b) => (read(a).length >= read(b).length ? a : b));
  assert.equal(largest, '/public/Son/musics/Musique.wav');
});

test('all media together stay within 12 MB and no file is over 3 MB', () => {
  let total = 0;
  for (const key of KEYS) {
    const size = fs.statSync(fileOf(key)).size;
    assert.ok(size <= 3 * 1000 * 1000, `${key} is ${size} bytes`);
    total += size;
  }
  assert.ok(total <= 12 * 1000 * 1000, `total ${total} bytes`);
});

test('the generator PNG writer round-trips through this decoder', () => {
  const { encodePNG } = require('../../tools/media/lib/png');
  const w = 7, h = 5;
  for (const colours of [3, 300]) {
    const px = Buffer.alloc(w * h * 4);
    for (let i = 0; i < w * h; i++) px.set([(i * 37) % colours % 256, (i * 11) % 256, colours > 256 ? i : 9, i % 4 ? 255 : 0], i * 4);
    for (let i = 0; i < w * h; i++) if (px[i * 4 + 3] === 0) px.fill(0, i * 4, i * 4 + 4);
    const d = decodePNG(encodePNG(w, h, px));
    assert.deepEqual([d.width, d.height], [w, h]);
    assert.ok(d.data.equals(px), `${colours} colours`);
    assert.ok(encodePNG(w, h, px).equals(encodePNG(w, h, px)), 'same bytes every time');
  }
});
