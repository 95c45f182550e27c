// Frame statistics of the game page from the host's diagnostic lines
// ("[page:fps]", "[page:profil]", "[page:occupation]", every 3 s).
//
// Per frame: "JS" is the script time of the animation-frame callbacks minus
// the time inside renderer.render (which mostly waits for the software
// renderer on this kind of machine), "render" the time inside render.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const SETTLE_MS = 3500;

// Page-side walking: a square, one side per second, until STOP_WALKING.
export const START_WALKING = `
  const keys = ['d', 'z', 'q', 's'];
  let side = 0;
  const press = (type, key) => window.dispatchEvent(new KeyboardEvent(type, { key, bubbles: true }));
  press('keydown', keys[0]);
  window.benchWalk = setInterval(() => {
    press('keyup', keys[side % 4]);
    side += 1;
    press('keydown', keys[side % 4]);
  }, 1000);
`;
export const STOP_WALKING = `
  clearInterval(window.benchWalk);
  for (const key of ['z', 'q', 's', 'd']) window.dispatchEvent(new KeyboardEvent('keyup', { key, bubbles: true }));
`;

export function parseLine(line) {
  const fps = /\[page:fps\] index\.html \| ([\d.]+) FPS/.exec(line);
  if (fps) return { kind: 'fps', fps: Number(fps[1]) };
  const profil = /\[page:profil\] index\.html \| JS\/rAF ([\d.]+) ms \((\d+) appels\) \| render ([\d.]+) ms \((\d+) rendus\) \| draw calls (\d+) \| objets scène (\d+)/.exec(line);
  if (profil) {
    const [callMs, calls, renderMs, renders, drawCalls, objects] = profil.slice(1).map(Number);
    return { kind: 'profil', callTotal: callMs * calls, renderTotal: renderMs * renders, renders, drawCalls, objects };
  }
  const busy = /\[page:occupation\] index\.html \| .*?socket=(\d+)ms\/s/.exec(line);
  if (busy) return { kind: 'socket', msPerSecond: Number(busy[1]) };
  return null;
}

export function summarise(lines) {
  const parsed = lines.map(parseLine).filter(Boolean);
  const fps = parsed.filter((p) => p.kind === 'fps').map((p) => p.fps);
  const profiles = parsed.filter((p) => p.kind === 'profil');
  const socket = parsed.filter((p) => p.kind === 'socket').map((p) => p.msPerSecond);
  const frames = profiles.reduce((sum, p) => sum + p.renders, 0);
  const mean = (values) => (values.length ? values.reduce((a, b) => a + b, 0) / values.length : NaN);
  return {
    fps: mean(fps),
    jsMsPerFrame: frames ? profiles.reduce((sum, p) => sum + p.callTotal - p.renderTotal, 0) / frames : NaN,
    renderMsPerFrame: frames ? profiles.reduce((sum, p) => sum + p.renderTotal, 0) / frames : NaN,
    drawCalls: profiles.length ? profiles[profiles.length - 1].drawCalls : NaN,
    sceneObjects: profiles.length ? profiles[profiles.length - 1].objects : NaN,
    socketMsPerSecond: socket.length ? mean(socket) : 0,
    frames,
    samples: fps.length,
  };
}

// CPU seconds used so far by every process of a process group (the host:
// its UI, web and network processes), from /proc.
function groupCpuSeconds(pgid) {
  let total = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const fields = readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ');
      if (Number(fields[2]) === pgid) total += (Number(fields[11]) + Number(fields[12])) / 100;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// Lets the page settle, then summarises `seconds` of its lines. The frame
// rate depends on what else the machine runs, the host's CPU time per frame
// (`cpuMsPerFrame`) much less.
export async function measure(host, seconds) {
  await sleep(SETTLE_MS);
  const from = host.stderr.lines.length;
  const cpuBefore = groupCpuSeconds(host.driver.pid);
  await sleep(seconds * 1000);
  const cpuSeconds = groupCpuSeconds(host.driver.pid) - cpuBefore;
  const summary = summarise(host.stderr.lines.slice(from));
  summary.cpuMsPerFrame = summary.frames ? (cpuSeconds * 1000) / summary.frames : NaN;
  return summary;
}
