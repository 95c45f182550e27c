// Media playback from the store: time from play() to the first timeupdate
// of the largest music file, and the host process's memory (RSS of the UI
// process, which runs the loopback media server) before and while it plays.
//   node bench/media.mjs      (under xvfb-run)
import { setTimeout as sleep } from 'node:timers/promises';

import { startHost } from '../tests/e2e/lib/host.mjs';
import { median, processTree, rssKiB } from './lib/proc.mjs';
import { readFileSync } from 'node:fs';

const TRACK = 'Son/musics/Musique.wav';
const RUNS = 7;

const FIRST_TIMEUPDATE = `
  const [src, done] = arguments;
  const audio = new Audio(src);
  audio.volume = 0.01;
  const start = performance.now();
  let playing = null;
  audio.addEventListener('playing', () => { playing = performance.now() - start; }, { once: true });
  audio.addEventListener('timeupdate', () => {
    done({ ms: performance.now() - start, playing });
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
  }, { once: true });
  audio.play().catch((error) => done({ error: String(error) }));
`;

function hostPid(driverPid) {
  return processTree(driverPid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'verdane';
    } catch {
      return false;
    }
  });
}

const host = await startHost({ env: { VERDANE_START_PAGE: 'public/selector.html' } });
try {
  const pid = hostPid(host.driver.pid);
  const times = [];
  const playingTimes = [];
  for (let i = 0; i < RUNS; i += 1) {
    const result = await host.evalAsync(FIRST_TIMEUPDATE, TRACK);
    if (result.error) throw new Error(result.error);
    times.push(result.ms);
    playingTimes.push(result.playing);
  }
  await sleep(500);
  const before = rssKiB(pid);
  await host.eval(`window.benchAudio = new Audio('${TRACK}'); window.benchAudio.volume = 0.01; window.benchAudio.play();`);
  let peak = before;
  for (let i = 0; i < 50; i += 1) {
    await sleep(100);
    peak = Math.max(peak, rssKiB(pid));
  }
  console.log(`play() -> first timeupdate of ${TRACK}: median ${median(times).toFixed(1)} ms over ${RUNS} plays `
    + `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}); `
    + `play() -> 'playing' median ${median(playingTimes).toFixed(1)} ms (WebKit sends timeupdate every ~250 ms)`);
  console.log(`host UI process RSS: ${(before / 1024).toFixed(1)} MiB before, peak ${(peak / 1024).toFixed(1)} MiB while playing `
    + `(+${((peak - before) / 1024).toFixed(1)} MiB for a ${(2.63).toFixed(2)} MB file)`);
} finally {
  await host.stop();
}
