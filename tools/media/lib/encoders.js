'use strict';
// Writers for the non-PNG formats. JPEG, MP3 and MP4 go through Debian's ffmpeg and lame,
// with every option that would embed a time, a version string or random data turned off.
const { execFileSync } = require('child_process');
const { encodePNG } = require('./png');

function run(cmd, args, input) {
  return execFileSync(cmd, args, { input, maxBuffer: 256 * 1024 * 1024, stdio: ['pipe', 'pipe', 'pipe'] });
}

function rgbBytes(canvas, background = [0, 0, 0]) {
  const out = Buffer.alloc(canvas.w * canvas.h * 3);
  for (let i = 0; i < canvas.w * canvas.h; i++) {
    const a = canvas.data[i * 4 + 3] / 255;
    for (let k = 0; k < 3; k++) out[i * 3 + k] = Math.round(canvas.data[i * 4 + k] * a + background[k] * (1 - a));
  }
  return out;
}

// Baseline JPEG (yuv420p) from a canvas.
function encodeJPEG(canvas, quality = 4) {
  return run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${canvas.w}x${canvas.h}`, '-i', 'pipe:0',
    '-frames:v', '1', '-c:v', 'mjpeg', '-pix_fmt', 'yuvj420p', '-q:v', String(quality), '-fflags', '+bitexact', '-flags:v', '+bitexact',
    '-map_metadata', '-1', '-f', 'image2pipe', 'pipe:1'], rgbBytes(canvas));
}

// ICO holding 32-bit BMP images for the small sizes and a PNG for 256 px.
function encodeICO(canvases) {
  const images = canvases.map((c) => {
    if (c.w >= 256) return encodePNG(c.w, c.h, c.data);
    const header = Buffer.alloc(40);
    header.writeUInt32LE(40, 0);
    header.writeInt32LE(c.w, 4);
    header.writeInt32LE(c.h * 2, 8);
    header.writeUInt16LE(1, 12);
    header.writeUInt16LE(32, 14);
    const pixels = Buffer.alloc(c.w * c.h * 4);
    // Rows are stored bottom-up, colours as BGRA.
    for (let y = 0; y < c.h; y++) {
      for (let x = 0; x < c.w; x++) {
        const from = (y * c.w + x) * 4;
        const to = ((c.h - 1 - y) * c.w + x) * 4;
        pixels[to] = c.data[from + 2]; pixels[to + 1] = c.data[from + 1]; pixels[to + 2] = c.data[from]; pixels[to + 3] = c.data[from + 3];
      }
    }
    const maskStride = Math.ceil(c.w / 32) * 4;
    const mask = Buffer.alloc(maskStride * c.h);
    for (let y = 0; y < c.h; y++) {
      for (let x = 0; x < c.w; x++) {
        if (c.data[(y * c.w + x) * 4 + 3] === 0) mask[(c.h - 1 - y) * maskStride + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
    return Buffer.concat([header, pixels, mask]);
  });
  const dir = Buffer.alloc(6 + 16 * images.length);
  dir.writeUInt16LE(0, 0);
  dir.writeUInt16LE(1, 2);
  dir.writeUInt16LE(images.length, 4);
  let offset = dir.length;
  images.forEach((img, i) => {
    const c = canvases[i];
    const e = 6 + i * 16;
    dir[e] = c.w >= 256 ? 0 : c.w;
    dir[e + 1] = c.h >= 256 ? 0 : c.h;
    dir[e + 2] = 0; dir[e + 3] = 0;
    dir.writeUInt16LE(1, e + 4);
    dir.writeUInt16LE(32, e + 6);
    dir.writeUInt32LE(img.length, e + 8);
    dir.writeUInt32LE(offset, e + 12);
    offset += img.length;
  });
  return Buffer.concat([dir, ...images]);
}

// 16-bit PCM WAV from interleaved float samples in [-1, 1].
function encodeWAV(samples, rate, channels) {
  const data = Buffer.alloc(samples.length * 2);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]));
    data.writeInt16LE(Math.round(v * 32767), i * 2);
  }
  const h = Buffer.alloc(44);
  h.write('RIFF', 0, 'ascii');
  h.writeUInt32LE(36 + data.length, 4);
  h.write('WAVE', 8, 'ascii');
  h.write('fmt ', 12, 'ascii');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(channels, 22);
  h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * channels * 2, 28);
  h.writeUInt16LE(channels * 2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36, 'ascii');
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

// Constant-bit-rate MP3 through lame, without ID3 tags.
function encodeMP3(samples, rate, channels, kbps) {
  const wav = encodeWAV(samples, rate, channels);
  return run('lame', ['--silent', '-b', String(kbps), '--cbr', '-q', '2', '-m', channels === 2 ? 'j' : 'm', '--noreplaygain', '-', '-'], wav);
}

// H.264 (main profile, yuv420p) MP4 with the index at the front, from RGB frames.
function encodeMP4(frames, width, height, fps, crf = 30) {
  const raw = Buffer.concat(frames);
  const os = require('os');
  const path = require('path');
  const fs = require('fs');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'verdane-media-'));
  const out = path.join(tmp, 'out.mp4');
  try {
    run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${width}x${height}`, '-r', String(fps), '-i', 'pipe:0',
      '-an', '-c:v', 'libx264', '-preset', 'slow', '-profile:v', 'main', '-level', '3.1', '-pix_fmt', 'yuv420p', '-crf', String(crf), '-threads', '1',
      '-x264-params', 'threads=1:lookahead-threads=1', '-g', String(fps * 2),
      '-movflags', '+faststart', '-fflags', '+bitexact', '-flags:v', '+bitexact', '-map_metadata', '-1', '-metadata', 'encoder=', '-y', out], raw);
    return fs.readFileSync(out);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

module.exports = { encodeJPEG, encodeICO, encodeWAV, encodeMP3, encodeMP4, rgbBytes };
