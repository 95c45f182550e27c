// Start-up: exec -> first page load finished, and the peak memory of the
// whole process tree, for verdane and for WebKitGTK's own MiniBrowser
// loading the same page (the character selector) from a file. Runs interleaved, under an X
// display (xvfb-run), and prints medians and the ratio.
//   node bench/startup.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { median, watchPeak } from './lib/proc.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const verdane = process.env.VERDANE_BINARY || path.join(root, 'out/build/verdane');
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const runs = Number(process.argv[2] || 7);

function timeOne(command, args, env) {
  return new Promise((resolve, reject) => {
    const home = mkdtempSync(path.join(os.tmpdir(), 'verdane-bench-'));
    const started = process.hrtime.bigint();
    const child = spawn(command, args, {
      env: { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: '1', XDG_DATA_HOME: home, XDG_CACHE_HOME: home, ...env },
      stdio: 'ignore',
    });
    const peak = watchPeak(child.pid, 25);
    const killer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(killer);
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      const peakKiB = peak.stop();
      rmSync(home, { recursive: true, force: true });
      if (code !== 0) reject(new Error(`${command} exited with ${code}`));
      else resolve({ ms, peakKiB });
    });
  });
}

// The character selector: images, styles and script, and no navigation.
const pageFile = `file://${path.join(root, 'frontend/public/selector.html')}`;
const subjects = {
  verdane: () => timeOne(verdane, ['--exit-after-load'], { VERDANE_START_PAGE: 'public/selector.html' }),
  MiniBrowser: () => timeOne(miniBrowser, ['--exit-after-load', pageFile], {}),
};

const results = { verdane: [], MiniBrowser: [] };
await subjects.verdane();  // warm the disk cache for both
await subjects.MiniBrowser();
for (let i = 0; i < runs; i += 1) {
  for (const name of Object.keys(subjects)) results[name].push(await subjects[name]());
}
for (const [name, list] of Object.entries(results)) {
  console.log(`${name.padEnd(12)} exec->load median ${median(list.map((r) => r.ms)).toFixed(0)} ms, `
    + `peak tree PSS median ${(median(list.map((r) => r.peakKiB)) / 1024).toFixed(0)} MiB (${runs} runs)`);
}
const ratio = median(results.verdane.map((r) => r.ms)) / median(results.MiniBrowser.map((r) => r.ms));
console.log(`start-up ratio verdane / MiniBrowser: ${ratio.toFixed(2)}x (target <= 1.10x)`);
