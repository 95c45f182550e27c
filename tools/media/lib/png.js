'use strict';
// Minimal deterministic PNG writer and reader (8-bit channels only).
// The writer emits no time or text chunks, so the same pixels always give the same bytes.
const zlib = require('zlib');

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (let i = 0; i < buf.length; i++) c = CRC_TABLE[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filters every row with the filter whose output has the smallest sum of absolute values.
function filterRows(raw, width, height, bpp) {
  const stride = width * bpp;
  const out = Buffer.alloc((stride + 1) * height);
  const cand = [0, 1, 2, 3, 4].map(() => Buffer.alloc(stride));
  for (let y = 0; y < height; y++) {
    const row = raw.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? raw.subarray((y - 1) * stride, y * stride) : null;
    let best = 0, bestSum = Infinity;
    for (let f = 0; f < 5; f++) {
      const o = cand[f];
      let sum = 0;
      for (let i = 0; i < stride; i++) {
        const a = i >= bpp ? row[i - bpp] : 0;
        const b = prev ? prev[i] : 0;
        const c = prev && i >= bpp ? prev[i - bpp] : 0;
        let v;
        switch (f) {
          case 0: v = row[i]; break;
          case 1: v = row[i] - a; break;
          case 2: v = row[i] - b; break;
          case 3: v = row[i] - ((a + b) >> 1); break;
          default: v = row[i] - paeth(a, b, c);
        }
        v &= 0xff;
        o[i] = v;
        sum += v < 128 ? v : 256 - v;
        if (sum >= bestSum) break;
      }
      if (sum < bestSum) { bestSum = sum; best = f; }
    }
    // Recompute the chosen filter fully (the loop above may have stopped early).
    const o = cand[best];
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? row[i - bpp] : 0;
      const b = prev ? prev[i] : 0;
      const c = prev && i >= bpp ? prev[i - bpp] : 0;
      let v;
      switch (best) {
        case 0: v = row[i]; break;
        case 1: v = row[i] - a; break;
        case 2: v = row[i] - b; break;
        case 3: v = row[i] - ((a + b) >> 1); break;
        default: v = row[i] - paeth(a, b, c);
      }
      o[i] = v & 0xff;
    }
    out[y * (stride + 1)] = best;
    o.copy(out, y * (stride + 1) + 1);
  }
  return out;
}

// rgba: Uint8Array/Buffer of width*height*4. Writes an indexed PNG when at most 256 colours are
// used, else truecolour (with alpha only when some pixel is not opaque).
function encodePNG(width, height, rgba) {
  const n = width * height;
  const index = new Map();
  const colours = [];
  let opaque = true;
  let indexed = true;
  const idx = Buffer.alloc(n);
  for (let i = 0; i < n; i++) {
    let a = rgba[i * 4 + 3];
    // Fully transparent pixels all share one colour so that they compress and index well.
    const key = a === 0 ? 0 : ((rgba[i * 4] << 24) | (rgba[i * 4 + 1] << 16) | (rgba[i * 4 + 2] << 8) | a) >>> 0;
    if (a !== 255) opaque = false;
    if (indexed) {
      let k = index.get(key);
      if (k === undefined) {
        if (colours.length === 256) { indexed = false; continue; }
        k = colours.length;
        index.set(key, k);
        colours.push(key);
      }
      idx[i] = k;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  const chunks = [];
  let raw, bpp;
  if (indexed) {
    // Sort the palette so that transparent entries come first (short tRNS) and order is stable.
    const order = colours.map((c, i) => i).sort((p, q) => {
      const ap = colours[p] & 0xff, aq = colours[q] & 0xff;
      if ((ap === 255) !== (aq === 255)) return ap === 255 ? 1 : -1;
      return colours[p] - colours[q];
    });
    const remap = new Uint8Array(colours.length);
    order.forEach((old, neu) => { remap[old] = neu; });
    for (let i = 0; i < n; i++) idx[i] = remap[idx[i]];
    ihdr[9] = 3;
    const plte = Buffer.alloc(colours.length * 3);
    const trns = [];
    order.forEach((old, neu) => {
      const c = colours[old];
      plte[neu * 3] = (c >>> 24) & 0xff;
      plte[neu * 3 + 1] = (c >>> 16) & 0xff;
      plte[neu * 3 + 2] = (c >>> 8) & 0xff;
      if ((c & 0xff) !== 255) trns.push(c & 0xff);
    });
    chunks.push(chunk('IHDR', ihdr), chunk('PLTE', plte));
    if (trns.length) chunks.push(chunk('tRNS', Buffer.from(trns)));
    raw = idx; bpp = 1;
  } else {
    bpp = opaque ? 3 : 4;
    ihdr[9] = opaque ? 2 : 6;
    raw = Buffer.alloc(n * bpp);
    for (let i = 0; i < n; i++) {
      for (let c = 0; c < bpp; c++) raw[i * bpp + c] = rgba[i * 4 + c];
    }
    chunks.push(chunk('IHDR', ihdr));
  }
  const filtered = filterRows(raw, width, height, bpp);
  const z = zlib.deflateSync(filtered, { level: 9, memLevel: 9, strategy: zlib.constants.Z_DEFAULT_STRATEGY });
  chunks.push(chunk('IDAT', z), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat([SIGNATURE, ...chunks]);
}

// Decodes non-interlaced 8-bit PNGs of colour types 0, 2, 3, 4 and 6 into RGBA.
function decodePNG(buf) {
  if (!buf.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let pos = 8, width = 0, height = 0, type = 0, depth = 0;
  let palette = null, trns = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const t = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    pos += 12 + len;
    if (t === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      depth = data[8]; type = data[9];
      if (data[12] !== 0) throw new Error('interlaced PNG not supported');
    } else if (t === 'PLTE') palette = data;
    else if (t === 'tRNS') trns = data;
    else if (t === 'IDAT') idat.push(data);
    else if (t === 'IEND') break;
  }
  if (depth !== 8) throw new Error('only 8-bit PNG supported');
  const bpp = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? px[y * stride + i - bpp] : 0;
      const b = y > 0 ? px[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= bpp ? px[(y - 1) * stride + i - bpp] : 0;
      let v = src[i];
      if (f === 1) v += a; else if (f === 2) v += b; else if (f === 3) v += (a + b) >> 1; else if (f === 4) v += paeth(a, b, c);
      px[y * stride + i] = v & 0xff;
    }
  }
  const out = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    let r, g, b, a = 255;
    if (type === 3) {
      const k = px[i];
      r = palette[k * 3]; g = palette[k * 3 + 1]; b = palette[k * 3 + 2];
      if (trns && k < trns.length) a = trns[k];
    } else if (type === 0) { r = g = b = px[i]; }
    else if (type === 4) { r = g = b = px[i * 2]; a = px[i * 2 + 1]; }
    else { r = px[i * bpp]; g = px[i * bpp + 1]; b = px[i * bpp + 2]; if (bpp === 4) a = px[i * 4 + 3]; }
    out[i * 4] = r; out[i * 4 + 1] = g; out[i * 4 + 2] = b; out[i * 4 + 3] = a;
  }
  return { width, height, data: out };
}

module.exports = { encodePNG, decodePNG, crc32 };
