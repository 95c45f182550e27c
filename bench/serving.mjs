// Page serving: throughput of the verdane: scheme handler on the largest
// store file (fetched by a page in the real host) against raw Brotli
// decoding of the same bytes in-process, and the time to the first byte.
//   node bench/serving.mjs      (under xvfb-run; needs out/build/bench_store_decode)
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { runHost } from '../tests/e2e/lib/host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.dirname(process.env.VERDANE_BINARY || path.join(root, 'out/build/verdane'));
const KEY = '/public/Son/musics/Musique.wav';
const ROUNDS = 15;

const raw = JSON.parse(execFileSync(path.join(buildDir, 'bench_store_decode'), [KEY, String(ROUNDS)], { encoding: 'utf8' }));

const PAGE_SCRIPT = `
(async () => {
  const url = '${KEY.replace('/public/', '')}';
  let best = Infinity, firstByte = Infinity, bytes = 0;
  for (let i = 0; i < ${ROUNDS}; i += 1) {
    const start = performance.now();
    const response = await fetch(url);
    const reader = response.body.getReader();
    let got = 0, first = true;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (first) { firstByte = Math.min(firstByte, performance.now() - start); first = false; }
      got += value.length;
    }
    best = Math.min(best, performance.now() - start);
    bytes = got;
  }
  let bestWhole = Infinity;
  for (let i = 0; i < ${ROUNDS}; i += 1) {
    const start = performance.now();
    const buffer = await (await fetch(url)).arrayBuffer();
    bestWhole = Math.min(bestWhole, performance.now() - start);
    if (buffer.byteLength !== bytes) throw new Error('short read');
  }
  __verdaneLog('SERVING ' + JSON.stringify({ bytes, best_ms: best, whole_ms: bestWhole, first_byte_ms: firstByte }));
})();`;

const result = await runHost({
  env: { VERDANE_DEBUG: '', VERDANE_START_PAGE: 'public/selector.html', VERDANE_DEBUG_EVAL: PAGE_SCRIPT },
  timeoutMs: 120000,
  until: (log) => log.waitFor((line) => line.includes('SERVING '), 110000),
});
const line = result.lines.find((l) => l.includes('SERVING '));
if (!line) throw new Error(`no result:\n${result.lines.join('\n')}`);
const scheme = JSON.parse(line.slice(line.indexOf('SERVING ') + 8));
const schemeMBs = scheme.bytes / 1e6 / (Math.min(scheme.best_ms, scheme.whole_ms) / 1e3);
console.log(`file ${KEY}: ${(scheme.bytes / 1e6).toFixed(2)} MB`);
console.log(`raw Brotli decode in-process: ${raw.mb_per_s.toFixed(0)} MB/s (best of ${ROUNDS}), first 64 KiB after ${raw.first_chunk_ms.toFixed(2)} ms`);
console.log(`scheme handler through fetch(): streamed ${(scheme.bytes / 1e3 / scheme.best_ms).toFixed(0)} MB/s, `
  + `arrayBuffer() ${(scheme.bytes / 1e3 / scheme.whole_ms).toFixed(0)} MB/s (best of ${ROUNDS} each), `
  + `first byte after ${scheme.first_byte_ms.toFixed(2)} ms`);
console.log(`throughput ratio scheme / raw: ${(schemeMBs / raw.mb_per_s).toFixed(2)}x (target >= 0.8x); time to first byte target <= 5 ms`);
