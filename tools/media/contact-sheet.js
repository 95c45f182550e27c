#!/usr/bin/env node
'use strict';
// Renders every image of frontend/public (PNG, JPEG, ICO, whatever their file name says)
// into one PNG for review:
//
//   node tools/media/contact-sheet.js out.png [--frames N]
//
// Sprite sheets (rows of 117 x 192 frames) are shown as a strip of N frames taken at even
// steps (16 by default); other images are tiled, large ones reduced to at most 240 px.
// Reading JPEG files needs ffmpeg.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { decodePNG, encodePNG } = require('./lib/png');
const { Canvas } = require('./lib/canvas');
const { drawText } = require('./lib/font');

const ROOT = path.resolve(__dirname, '../..');
const PUBLIC = path.join(ROOT, 'frontend', 'public');
const FRAME_W = 117, FRAME_H = 192;
const WIDTH = 2400, TILE = 240, PAD = 12, LABEL = 14;

function walk(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1)).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? walk(p) : [p];
  });
}

function decodeJPEG(file) {
  const probe = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', file]).toString().trim().split(',');
  const [w, h] = probe.map(Number);
  const data = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgba', 'pipe:1'], { maxBuffer: 1 << 28 });
  return { width: w, height: h, data };
}

function decodeICO(buf) {
  const n = buf.readUInt16LE(4);
  let best = null;
  for (let i = 0; i < n; i++) {
    const e = 6 + i * 16;
    const size = buf.readUInt32LE(e + 8), off = buf.readUInt32LE(e + 12);
    const img = buf.subarray(off, off + size);
    if (img[0] === 0x89) { const d = decodePNG(img); if (!best || d.width > best.width) best = d; continue; }
    const w = img.readInt32LE(4), h = img.readInt32LE(8) / 2;
    const data = Buffer.alloc(w * h * 4);
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
      const s = 40 + ((h - 1 - y) * w + x) * 4, d = (y * w + x) * 4;
      data[d] = img[s + 2]; data[d + 1] = img[s + 1]; data[d + 2] = img[s]; data[d + 3] = img[s + 3];
    }
    if (!best || w > best.width) best = { width: w, height: h, data };
  }
  return best;
}

function decodeAny(file) {
  const buf = fs.readFileSync(file);
  if (buf.length >= 8 && buf[0] === 0x89 && buf.toString('ascii', 1, 4) === 'PNG') return decodePNG(buf);
  if (buf.length >= 3 && buf[0] === 0xff && buf[1] === 0xd8) return decodeJPEG(file);
  if (buf.length >= 6 && buf.readUInt16LE(0) === 0 && buf.readUInt16LE(2) === 1) return decodeICO(buf);
  return null;
}

function checker(c, x0, y0, w, h) {
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) c.put(x0 + x, y0 + y, ((x >> 3) + (y >> 3)) % 2 ? '#9bbf7c' : '#8db46c');
}

function main() {
  const out = process.argv[2] || 'contact-sheet.png';
  const nFrames = process.argv.includes('--frames') ? Number(process.argv[process.argv.indexOf('--frames') + 1]) : 16;
  const images = [];
  for (const file of walk(PUBLIC)) {
    if (file.includes(`${path.sep}vendor${path.sep}`)) continue;
    const img = decodeAny(file);
    if (img) images.push({ rel: path.relative(PUBLIC, file), img: Canvas.from(img.width, img.height, img.data) });
  }
  // layout: sheets first as strips, then tiles in rows
  const blocks = [];
  for (const { rel, img } of images) {
    if (img.h === FRAME_H && img.w % FRAME_W === 0 && img.w / FRAME_W >= 8) {
      const frames = img.w / FRAME_W;
      const strip = new Canvas(nFrames * (FRAME_W + 4), FRAME_H);
      for (let k = 0; k < nFrames; k++) {
        const f = Math.round((k * (frames - 1)) / (nFrames - 1));
        strip.blit(img.crop(f * FRAME_W, 0, FRAME_W, FRAME_H), k * (FRAME_W + 4), 0);
      }
      blocks.push({ rel: `${rel}  (${img.w}x${img.h}, ${frames} frames, every ${Math.round((frames - 1) / (nFrames - 1))})`, img: strip, strip: true });
    } else {
      let shown = img;
      const f = Math.ceil(Math.max(img.w, img.h) / TILE);
      if (f > 1) shown = img.resize(Math.round(img.w / f), Math.round(img.h / f));
      else if (img.w <= 48 && img.h <= 48) shown = img.scale(3);
      blocks.push({ rel: `${rel}  ${img.w}x${img.h}`, img: shown });
    }
  }
  let x = PAD, y = PAD, rowH = 0;
  const placed = [];
  for (const b of blocks) {
    const w = Math.max(b.img.w, Math.min(TILE, b.rel.length * 6)), h = b.img.h + LABEL;
    if (b.strip || x + w > WIDTH - PAD) { x = PAD; y += rowH + PAD; rowH = 0; }
    placed.push({ b, x, y });
    rowH = Math.max(rowH, h);
    x += w + PAD;
    if (b.strip) { x = WIDTH; }
  }
  const H = y + rowH + PAD;
  const sheet = new Canvas(WIDTH, H).fill('#26302a');
  for (const { b, x: px, y: py } of placed) {
    checker(sheet, px, py, b.img.w, b.img.h);
    sheet.blit(b.img, px, py);
    drawText(sheet, b.rel.slice(0, Math.floor((b.strip ? WIDTH : Math.max(b.img.w, TILE)) / 6)), px, py + b.img.h + 4, '#e8e4d8');
  }
  fs.writeFileSync(out, encodePNG(sheet.w, sheet.h, sheet.data));
  console.log(`${images.length} images -> ${out} (${sheet.w}x${sheet.h})`);
}

main();
