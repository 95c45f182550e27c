#!/usr/bin/env node
// Writes the application icon (the logo's round emblem) at the sizes desktops
// look for, into packaging/icons/<size>x<size>/com.tonapp.verdane.png, where
// the .deb takes them from. The emblem is drawn at each size, not scaled, so
// small sizes stay crisp; the output is byte-identical from run to run.
//   node tools/media/app-icons.js
'use strict';
const fs = require('fs');
const path = require('path');
const { encodePNG } = require('./lib/png');
const hud = require('./art/hud');

const ROOT = path.resolve(__dirname, '../..');
const SIZES = [16, 32, 48, 64, 128, 256];

for (const size of SIZES) {
  const icon = hud.emblem(size);
  const dir = path.join(ROOT, 'packaging', 'icons', `${size}x${size}`);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'com.tonapp.verdane.png'), encodePNG(icon.w, icon.h, icon.data));
}
console.log(`app-icons: ${SIZES.join(', ')} px written to packaging/icons/`);
