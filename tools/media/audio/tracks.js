'use strict';
// Every sound file of the client: menu music, in-game music (Untitled(14) is the quiet tune
// that plays while the player sits idle and must loop), the wind gust and the radio clips.
const { compose, reverb, normalise, fade, INSTRUMENTS, midiHz } = require('./synth');
const { rng } = require('../lib/rng');

const MP3_RATE = 32000;
const MP3_KBPS = 48;

const MENU = [
  ['Son/musics/Verdane Theme.mp3', { seed: 'theme', root: 67, scale: 'major', bpm: 92, bars: 16, lead: 'flute', chords: 'pad', bass: true, drums: 1, echoBell: true }],
  ['Son/musics/Verse 1.mp3', { seed: 'verse1', root: 64, scale: 'major', bpm: 100, bars: 16, lead: 'pluck', chords: 'arp', bass: true, drums: 1 }],
  ['Son/musics/Verse 1(1).mp3', { seed: 'verse1b', root: 64, scale: 'major', bpm: 104, bars: 16, lead: 'lead', chords: 'arp', bass: true, drums: 2 }],
  ['Son/musics/Ashes in the sky, the air too thin to br.mp3', { seed: 'ashes', root: 62, scale: 'minor', bpm: 78, bars: 12, lead: 'bell', chords: 'pad', bass: true, drums: 0, wet: 0.4, density: 0.7 }],
  ['Son/musics/Au-delà des étoile.mp3', { seed: 'etoile', root: 69, scale: 'dorian', bpm: 84, bars: 12, lead: 'bell', chords: 'pad', bass: false, drums: 0, wet: 0.45, density: 0.75 }],
  ['Son/musics/Dans un monde pixelisé, où tout est à bâ.mp3', { seed: 'pixel', root: 60, scale: 'major', bpm: 120, bars: 16, lead: 'lead', chords: 'pluck', bass: true, drums: 2, swing: 0.2 }],
];

const INGAME = [
  ['Son/ingame/musics/Untitled(7).mp3', { seed: 'u7', root: 65, scale: 'major', bpm: 96, bars: 16, lead: 'pluck', chords: 'pad', bass: true, drums: 1 }],
  ['Son/ingame/musics/Untitled(8).mp3', { seed: 'u8', root: 62, scale: 'mixolydian', bpm: 108, bars: 16, lead: 'lead', chords: 'arp', bass: true, drums: 2, swing: 0.15 }],
  ['Son/ingame/musics/Untitled(9).mp3', { seed: 'u9', root: 69, scale: 'minor', bpm: 88, bars: 12, lead: 'flute', chords: 'pad', bass: true, drums: 1 }],
  ['Son/ingame/musics/Untitled(10).mp3', { seed: 'u10', root: 67, scale: 'pentatonic', bpm: 100, bars: 16, lead: 'bell', chords: 'arp', bass: true, drums: 1 }],
  ['Son/ingame/musics/Untitled(11).mp3', { seed: 'u11', root: 60, scale: 'major', bpm: 116, bars: 16, lead: 'pluck', chords: 'pluck', bass: true, drums: 2 }],
  ['Son/ingame/musics/Untitled(12).mp3', { seed: 'u12', root: 64, scale: 'dorian', bpm: 90, bars: 12, lead: 'flute', chords: 'arp', bass: true, drums: 1, swing: 0.1 }],
  ['Son/ingame/musics/Untitled(13).mp3', { seed: 'u13', root: 63, scale: 'major', bpm: 80, bars: 12, lead: 'bell', chords: 'pad', bass: false, drums: 0, wet: 0.4 }],
  // the idle tune: calm, quiet and seamless when looped
  ['Son/ingame/musics/Untitled(14).mp3', { seed: 'u14', root: 72, scale: 'pentatonic', bpm: 72, bars: 8, lead: 'bell', chords: 'pad', bass: false, drums: 0, wet: 0.35, density: 0.7, loop: true }],
  ['Son/ingame/musics/Untitled(15).mp3', { seed: 'u15', root: 66, scale: 'major', bpm: 104, bars: 16, lead: 'lead', chords: 'arp', bass: true, drums: 1 }],
];

// The login page's menu music, the one uncompressed file.
const WAV = ['Son/musics/Musique.wav', { seed: 'musique', root: 65, scale: 'major', bpm: 84, bars: 20, lead: 'flute', chords: 'pad', bass: true, drums: 1, echoBell: true, rate: 22050 }];

// A gust of wind: filtered noise that swells and falls, with a whistle on top.
function wind(rate, seconds) {
  const r = rng('wind');
  const n = Math.floor(rate * seconds);
  const out = new Float32Array(n);
  let lp1 = 0, lp2 = 0, bp = 0, bpv = 0;
  for (let i = 0; i < n; i++) {
    const t = i / rate;
    const gust = 0.35 + 0.65 * Math.pow(Math.sin(Math.PI * t / seconds), 1.5) * (0.7 + 0.3 * Math.sin(t * 1.7) * Math.sin(t * 0.63 + 1));
    const white = r() * 2 - 1;
    const cut = 0.02 + 0.05 * gust;
    lp1 += (white - lp1) * cut;
    lp2 += (lp1 - lp2) * cut;
    // a resonant band for the whistle, its pitch riding the gust
    const f = (380 + 260 * gust) / rate;
    const q = 0.985;
    const acc = white * 0.05 + 2 * q * Math.cos(2 * Math.PI * f) * bp - q * q * bpv;
    bpv = bp; bp = acc;
    out[i] = gust * (lp2 * 3.2 + bp * 0.18 * gust);
  }
  fade(out, rate, 1.5, 2.5);
  return normalise(out, 0.8);
}

// A short radio clip: a chime, then a jingle through a telephone-band filter with crackle.
function radio(index, rate) {
  const styles = ['major', 'mixolydian', 'minor', 'pentatonic', 'dorian'];
  const leads = ['pluck', 'lead', 'flute', 'bell'];
  const r = rng('radio' + index);
  const music = compose({
    seed: 'radio-song' + index, root: 60 + (index * 5) % 12, scale: styles[index % styles.length], bpm: 96 + (index * 7) % 36,
    bars: 4 + (index % 3) * 2, lead: leads[index % leads.length], chords: index % 2 ? 'arp' : 'pluck', bass: true, drums: index % 3 === 0 ? 2 : 1, rate,
  });
  const chime = new Float32Array(Math.floor(rate * 1.4));
  INSTRUMENTS.bell(chime, rate, 0, 0.3, midiHz(84), 0.5);
  INSTRUMENTS.bell(chime, rate, 0.35, 0.6, midiHz(79), 0.5);
  const out = new Float32Array(chime.length + music.length);
  out.set(chime, 0);
  for (let i = 0; i < music.length; i++) out[chime.length + i] += music[i] * 0.8;
  // telephone band (300 Hz - 3.4 kHz) and vinyl-like crackle
  let hp = 0, prev = 0, lp = 0;
  const a = Math.exp((-2 * Math.PI * 3400) / rate), b = Math.exp((-2 * Math.PI * 300) / rate);
  for (let i = 0; i < out.length; i++) {
    const x = out[i];
    hp = b * (hp + x - prev); prev = x;
    lp = lp * a + hp * (1 - a);
    let v = lp * 1.6;
    v = Math.tanh(v * 1.4);
    if (r() < 0.0015) v += (r() - 0.5) * 0.5;
    v += (r() - 0.5) * 0.015;
    out[i] = v;
  }
  fade(out, rate, 0.05, 0.6);
  return normalise(out, 0.85);
}

function all() {
  const items = [];
  for (const [key, o] of [...MENU, ...INGAME]) items.push({ key, kind: 'mp3', rate: MP3_RATE, build: () => compose({ ...o, rate: MP3_RATE }) });
  items.push({ key: WAV[0], kind: 'wav', rate: WAV[1].rate, build: () => compose(WAV[1]) });
  items.push({ key: 'Son/ingame/SondEffect/Ven.mp3', kind: 'mp3', rate: MP3_RATE, build: () => wind(MP3_RATE, 24) });
  for (let i = 0; i < 10; i++) {
    items.push({ key: i === 0 ? 'Son/radio/audio.mp3' : `Son/radio/audio(${i}).mp3`, kind: 'mp3', rate: MP3_RATE, build: () => radio(i, MP3_RATE) });
  }
  return items;
}

module.exports = { all, MP3_KBPS, reverb };
