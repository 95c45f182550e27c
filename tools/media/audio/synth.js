'use strict';
// Small deterministic synthesiser: oscillators with envelopes, a few drum sounds, a simple
// reverb, and a composer that writes chord progressions, bass lines and melodies from a seed.
const { rng } = require('../lib/rng');

const midiHz = (m) => 440 * Math.pow(2, (m - 69) / 12);

const SCALES = {
  major: [0, 2, 4, 5, 7, 9, 11],
  minor: [0, 2, 3, 5, 7, 8, 10],
  dorian: [0, 2, 3, 5, 7, 9, 10],
  mixolydian: [0, 2, 4, 5, 7, 9, 10],
  pentatonic: [0, 2, 4, 7, 9],
};

// Pitch of scale degree d (0 = root, may be negative or above 6) in a key.
function degree(root, scale, d) {
  const s = SCALES[scale];
  const oct = Math.floor(d / s.length);
  return root + s[((d % s.length) + s.length) % s.length] + 12 * oct;
}

function envelope(t, dur, a, d, s, r) {
  if (t < a) return t / a;
  if (t < a + d) return 1 - (1 - s) * ((t - a) / d);
  if (t < dur) return s;
  const k = (t - dur) / r;
  return k >= 1 ? 0 : s * (1 - k);
}

// Instruments: each adds one note into buf (mono Float32Array) at start time (s).
const INSTRUMENTS = {
  pluck(buf, rate, start, dur, hz, vel) {
    const len = Math.floor((dur + 0.6) * rate);
    const i0 = Math.floor(start * rate);
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      const ph = t * hz;
      const tri = 1 - 4 * Math.abs((ph % 1) - 0.5);
      const sq = (ph % 1) < 0.5 ? 1 : -1;
      const bright = Math.exp(-t * 9);
      buf[i0 + i] += vel * Math.exp(-t * 4.5) * (tri * (1 - bright * 0.5) + sq * 0.35 * bright) * Math.min(1, t * 400);
    }
  },
  lead(buf, rate, start, dur, hz, vel) {
    const len = Math.floor((dur + 0.25) * rate);
    const i0 = Math.floor(start * rate);
    let ph = 0;
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      const vib = 1 + 0.006 * Math.sin(2 * Math.PI * 5.2 * t) * Math.min(1, t * 3);
      ph += (hz * vib) / rate;
      const p = ph % 1;
      const pulse = p < 0.3 ? 0.8 : -0.45;
      const tri = 1 - 4 * Math.abs(p - 0.5);
      buf[i0 + i] += vel * envelope(t, dur, 0.02, 0.15, 0.7, 0.2) * (tri * 0.7 + pulse * 0.3);
    }
  },
  flute(buf, rate, start, dur, hz, vel) {
    const len = Math.floor((dur + 0.3) * rate);
    const i0 = Math.floor(start * rate);
    const r = rng(Math.floor(hz * 1000 + start * 10));
    let ph = 0, n = 0;
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      ph += (hz * (1 + 0.004 * Math.sin(2 * Math.PI * 4.8 * t))) / rate;
      n = n * 0.9 + (r() - 0.5) * 0.1;
      const v = Math.sin(2 * Math.PI * ph) + 0.2 * Math.sin(4 * Math.PI * ph) + n * 0.8;
      buf[i0 + i] += vel * envelope(t, dur, 0.06, 0.1, 0.8, 0.25) * v;
    }
  },
  bell(buf, rate, start, dur, hz, vel) {
    const len = Math.floor((dur + 1.5) * rate);
    const i0 = Math.floor(start * rate);
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      const mod = Math.sin(2 * Math.PI * hz * 3.5 * t) * 2.2 * Math.exp(-t * 3);
      buf[i0 + i] += vel * Math.exp(-t * 2.2) * Math.sin(2 * Math.PI * hz * t + mod) * Math.min(1, t * 300);
    }
  },
  pad(buf, rate, start, dur, hz, vel) {
    const len = Math.floor((dur + 0.8) * rate);
    const i0 = Math.floor(start * rate);
    let lp = 0;
    const det = [1, 1.005, 0.996];
    const ph = [0, 0.33, 0.67];
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      let v = 0;
      for (let k = 0; k < 3; k++) { ph[k] += (hz * det[k]) / rate; v += (ph[k] % 1) * 2 - 1; }
      lp += (v / 3 - lp) * 0.08;
      buf[i0 + i] += vel * envelope(t, dur, 0.4, 0.3, 0.8, 0.7) * lp;
    }
  },
  bass(buf, rate, start, dur, hz, vel) {
    const len = Math.floor((dur + 0.1) * rate);
    const i0 = Math.floor(start * rate);
    let lp = 0;
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      const p = (t * hz) % 1;
      const v = Math.sin(2 * Math.PI * t * hz) * 0.8 + (p < 0.5 ? 0.25 : -0.25);
      lp += (v - lp) * 0.3;
      buf[i0 + i] += vel * envelope(t, dur, 0.005, 0.1, 0.75, 0.08) * lp;
    }
  },
  kick(buf, rate, start, dur, hz, vel) {
    const len = Math.floor(0.35 * rate);
    const i0 = Math.floor(start * rate);
    let ph = 0;
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      ph += (45 + 120 * Math.exp(-t * 30)) / rate;
      buf[i0 + i] += vel * Math.exp(-t * 9) * Math.sin(2 * Math.PI * ph);
    }
  },
  snare(buf, rate, start, dur, hz, vel) {
    const len = Math.floor(0.25 * rate);
    const i0 = Math.floor(start * rate);
    const r = rng(Math.floor(start * 1000) + 7);
    let hp = 0, prev = 0;
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      const n = r() * 2 - 1;
      hp = 0.7 * (hp + n - prev); prev = n;
      buf[i0 + i] += vel * (Math.exp(-t * 18) * hp * 0.7 + Math.exp(-t * 25) * Math.sin(2 * Math.PI * 190 * t) * 0.5);
    }
  },
  hat(buf, rate, start, dur, hz, vel) {
    const len = Math.floor(0.08 * rate);
    const i0 = Math.floor(start * rate);
    const r = rng(Math.floor(start * 1000) + 13);
    let prev = 0;
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      const n = r() * 2 - 1;
      buf[i0 + i] += vel * Math.exp(-t * 60) * (n - prev) * 0.5;
      prev = n;
    }
  },
  shaker(buf, rate, start, dur, hz, vel) {
    const len = Math.floor(0.12 * rate);
    const i0 = Math.floor(start * rate);
    const r = rng(Math.floor(start * 1000) + 29);
    let prev = 0;
    for (let i = 0; i < len && i0 + i < buf.length; i++) {
      const t = i / rate;
      const n = r() * 2 - 1;
      buf[i0 + i] += vel * Math.min(1, t * 80) * Math.exp(-t * 35) * (n - prev) * 0.4;
      prev = n;
    }
  },
};

// Schroeder reverb (four combs, two all-passes), mixed in place.
function reverb(buf, rate, wet = 0.22, room = 0.78) {
  const combs = [1557, 1617, 1491, 1422].map((d) => Math.floor((d * rate) / 44100));
  const out = new Float32Array(buf.length);
  for (const d of combs) {
    const line = new Float32Array(d);
    let idx = 0, lp = 0;
    for (let i = 0; i < buf.length; i++) {
      const y = line[idx];
      lp = y * 0.7 + lp * 0.3;
      line[idx] = buf[i] + lp * room;
      out[i] += y / combs.length;
      idx = (idx + 1) % d;
    }
  }
  for (const d of [225, 556].map((x) => Math.floor((x * rate) / 44100))) {
    const line = new Float32Array(d);
    let idx = 0;
    for (let i = 0; i < out.length; i++) {
      const x = out[i];
      const y = line[idx];
      const v = x + y * 0.5;
      line[idx] = v;
      out[i] = y - v * 0.5;
      idx = (idx + 1) % d;
    }
  }
  for (let i = 0; i < buf.length; i++) buf[i] = buf[i] * (1 - wet * 0.5) + out[i] * wet;
  return buf;
}

function normalise(buf, peak = 0.89) {
  let m = 0;
  for (let i = 0; i < buf.length; i++) m = Math.max(m, Math.abs(buf[i]));
  if (m > 0) for (let i = 0; i < buf.length; i++) buf[i] *= peak / m;
  return buf;
}

function fade(buf, rate, fin, fout) {
  const a = Math.floor(fin * rate), b = Math.floor(fout * rate);
  for (let i = 0; i < a && i < buf.length; i++) buf[i] *= i / a;
  for (let i = 0; i < b && i < buf.length; i++) buf[buf.length - 1 - i] *= i / b;
  return buf;
}

// ---- composer ---------------------------------------------------------------------------------
const PROGRESSIONS = {
  major: [[0, 4, 5, 3], [0, 3, 4, 4], [5, 3, 0, 4], [0, 5, 3, 4], [0, 3, 1, 4]],
  minor: [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 4], [0, 2, 5, 4]],
  dorian: [[0, 3, 0, 6], [0, 1, 3, 0]],
  mixolydian: [[0, 6, 3, 0], [0, 3, 6, 4]],
  pentatonic: [[0, 3, 4, 0]],
};

const RHYTHMS = [
  [1, 1, 1, 1], [1.5, 0.5, 1, 1], [0.5, 0.5, 1, 2], [1, 0.5, 0.5, 2], [2, 1, 1], [0.5, 0.5, 0.5, 0.5, 2], [1, 1, 2], [3, 1], [0.75, 0.25, 1, 0.5, 0.5, 1],
];

/*
 * Writes and renders one piece. Options:
 *   seed, root (MIDI note), scale, bpm, bars, rate, lead ('pluck'|'lead'|'flute'|'bell'),
 *   chords ('pad'|'arp'|'pluck'), drums (0 none, 1 light, 2 full), bass (bool), loop (bool),
 *   swing (0..0.3), wet (reverb amount), density (0..1, how many notes the melody plays).
 * Returns a mono Float32Array normalised to a peak of 0.89.
 */
function compose(o) {
  const r = rng(o.seed);
  const rate = o.rate;
  const beat = 60 / o.bpm;
  const barLen = beat * 4;
  const total = o.bars * barLen;
  const tail = o.loop ? 0 : 2.5;
  const len = Math.ceil((total + tail) * rate) + (o.loop ? Math.ceil(3 * rate) : 0);
  const buf = new Float32Array(len);
  const progs = PROGRESSIONS[o.scale] || PROGRESSIONS.major;
  const prog = o.progression || r.pick(progs);
  const progB = r.pick(progs);
  const play = (inst, t, dur, midi, vel) => INSTRUMENTS[inst](buf, rate, t, dur, midiHz(midi), vel);
  const sw = (t, b) => t + ((b * 2) % 2 === 1 ? (o.swing || 0) * beat * 0.5 : 0);
  // a two-bar motif of scale degrees and durations, varied at each repeat
  const motif = () => {
    const notes = [];
    let d = r.pick([0, 2, 4, 7]);
    for (let bar = 0; bar < 2; bar++) {
      const rh = r.pick(RHYTHMS);
      let pos = 0;
      for (const len2 of rh) {
        notes.push({ at: bar * 4 + pos, len: len2, deg: d, rest: r() > (o.density ?? 0.85) });
        d += r.pick([-2, -1, -1, 1, 1, 2, 0, 3, -3]);
        d = Math.max(-2, Math.min(9, d));
        pos += len2;
      }
    }
    return notes;
  };
  const motifA = motif(), motifB = motif();
  for (let bar = 0; bar < o.bars; bar++) {
    const section = Math.floor(bar / 8) % 2; // A then B
    const chordDeg = (section ? progB : prog)[bar % 4];
    const t0 = bar * barLen;
    const chord = [0, 2, 4].map((k) => degree(o.root - 12, o.scale, chordDeg + k));
    // chords
    if (o.chords === 'pad') for (const m of chord) play('pad', t0, barLen * 0.95, m, 0.16);
    else if (o.chords === 'arp') {
      const pat = [0, 1, 2, 1, 0, 1, 2, 3];
      for (let k = 0; k < 8; k++) {
        const m = pat[k] === 3 ? chord[0] + 12 : chord[pat[k]];
        play('pluck', sw(t0 + k * beat * 0.5, k * 0.5), beat * 0.5, m + 12, 0.14);
      }
    } else if (o.chords === 'pluck') {
      for (const b of [0, 2]) for (const m of chord) play('pluck', t0 + b * beat, beat * 1.5, m + 12, 0.1);
    }
    // bass
    if (o.bass) {
      const root = degree(o.root - 24, o.scale, chordDeg);
      const pattern = o.drums >= 2 ? [[0, 1, root], [1.5, 0.5, root], [2, 1, root + 7], [3, 1, root + 12]] : [[0, 2, root], [2, 2, root + 7]];
      for (const [b, l, m] of pattern) play('bass', sw(t0 + b * beat, b), l * beat * 0.9, m, 0.3);
    }
    // drums
    if (o.drums) {
      for (let k = 0; k < 8; k++) {
        const t = sw(t0 + k * beat * 0.5, k * 0.5);
        if (o.drums >= 2) {
          if (k === 0 || k === 4 || (k === 5 && bar % 2)) play('kick', t, 0.2, 0, 0.55);
          if (k === 2 || k === 6) play('snare', t, 0.2, 0, 0.3);
          play('hat', t, 0.05, 0, k % 2 ? 0.12 : 0.2);
        } else {
          if (k === 0) play('kick', t, 0.2, 0, 0.35);
          play('shaker', t, 0.05, 0, k % 2 ? 0.1 : 0.16);
        }
      }
    }
    // melody: A motif on bars 0-1, 4-5, B motif on 2-3, 6-7; the last bar of each 8 resolves
    if (bar % 8 === 7) {
      play(o.lead, t0, barLen * 0.9, degree(o.root, o.scale, section ? 0 : 4), 0.26);
      continue;
    }
    const mot = (Math.floor(bar / 2) % 2 ? motifB : motifA);
    const shift = section ? (o.scale === 'minor' ? 2 : 3) : 0;
    for (const n of mot) {
      if (Math.floor(n.at / 4) !== bar % 2 || n.rest) continue;
      const at = n.at % 4;
      let deg = n.deg + shift;
      // strong beats snap to a chord tone
      if (at % 2 === 0) {
        const tones = [0, 2, 4].map((k) => chordDeg + k);
        deg = tones.reduce((best, tn) => {
          const cand = tn + 7 * Math.round((deg - tn) / 7);
          return Math.abs(cand - deg) < Math.abs(best - deg) ? cand : best;
        }, tones[0] + 7 * Math.round((deg - tones[0]) / 7));
      }
      play(o.lead, sw(t0 + at * beat, at), n.len * beat * 0.92, degree(o.root, o.scale, deg), 0.26);
      if (o.echoBell && at % 2 === 0) play('bell', sw(t0 + at * beat, at), n.len * beat, degree(o.root + 12, o.scale, deg), 0.06);
    }
  }
  reverb(buf, rate, o.wet ?? 0.25);
  let out = buf;
  if (o.loop) {
    // fold the tail past the loop point back onto the start so the file loops seamlessly
    const n = Math.round(total * rate);
    out = buf.slice(0, n);
    for (let i = n; i < buf.length; i++) out[i - n] += buf[i];
  } else {
    out = buf;
    fade(out, rate, 0.02, 2.0);
  }
  return normalise(out);
}

module.exports = { compose, INSTRUMENTS, reverb, normalise, fade, midiHz, degree };
