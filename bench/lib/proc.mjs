// Process-tree measurements from /proc, for benchmarks.
import { readdirSync, readFileSync } from 'node:fs';

function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

export function processTree(root) {
  const all = [root];
  for (let i = 0; i < all.length; i += 1) all.push(...children(all[i]));
  return all;
}

// Proportional set size in KiB of one process (0 when it is gone).
export function pssKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const match = text.match(/^Pss:\s+(\d+) kB/m);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

export function rssKiB(pid) {
  try {
    const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

export function treePssKiB(root) {
  return processTree(root).reduce((sum, pid) => sum + pssKiB(pid), 0);
}

// Samples the tree's PSS every `everyMs` until stop() and returns the peak.
export function watchPeak(root, everyMs = 50) {
  let peak = 0;
  const timer = setInterval(() => { peak = Math.max(peak, treePssKiB(root)); }, everyMs);
  return { stop() { clearInterval(timer); peak = Math.max(peak, treePssKiB(root)); return peak; } };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
