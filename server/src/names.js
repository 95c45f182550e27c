'use strict';
// Player names that could pass for the server or its staff. Clients show
// chat lines from "System" as server notices, so a name that merely looks
// like a reserved one ("Ѕystem" with a Cyrillic S, "Sys_tem", "5ystem",
// "Ｓｙｓｔｅｍ") is refused as well. Names are compared by their skeleton:
// compatibility-folded (NFKC), lower-cased, accents and separators removed,
// and common look-alike characters mapped onto one Latin letter.

const RESERVED_NAMES = Object.freeze(['system', 'server', 'admin', 'administrator', 'moderator']);

// Characters that NFKC leaves alone but that read as a Latin letter. Greek,
// Cyrillic and a few phonetic letters and digits; I and l read the same in
// many fonts, so both become "i".
const LOOK_ALIKES = {
  a: 'аɑαａ@4',
  b: 'вʙβ8ь',
  c: 'сϲⅽ',
  d: 'ԁⅾ',
  e: 'еєэɛεҽ3',
  g: 'ɡ9',
  h: 'һн',
  i: 'іїɩιӏ1l|!ı',
  j: 'јϳ',
  k: 'кκ',
  m: 'мᴍ',
  n: 'пηո',
  o: 'оοσ0ᴏ',
  p: 'рρ',
  q: 'ԛ',
  r: 'гʀ',
  s: 'ѕꜱ5$',
  t: 'тτᴛ7+',
  u: 'υսᴜ',
  v: 'νѵᴠ',
  w: 'ѡԝᴡ',
  x: 'хχ',
  y: 'уүʏγ',
  z: 'ᴢ2',
};
const LOOK_ALIKE_OF = new Map();
for (const [latin, chars] of Object.entries(LOOK_ALIKES)) {
  for (const ch of chars) LOOK_ALIKE_OF.set(ch, latin);
}
// Pairs of letters that read as one.
const DIGRAPHS = [[/rn/g, 'm'], [/vv/g, 'w'], [/cl/g, 'd']];

function skeleton(name) {
  const folded = String(name).normalize('NFKC').toLowerCase().normalize('NFD')
    .replace(/\p{M}/gu, '') // accents
    .replace(/[\s._\-\p{Cf}]/gu, ''); // separators and invisible characters
  const joinDigraphs = (text) => DIGRAPHS.reduce((acc, [pattern, letter]) => acc.replace(pattern, letter), text);
  // Before the mapping ("cl" is no longer there once l reads as i) and
  // after it (a Cyrillic г followed by n).
  let out = '';
  for (const ch of joinDigraphs(folded)) out += LOOK_ALIKE_OF.get(ch) || ch;
  return joinDigraphs(out);
}

const RESERVED_SKELETONS = new Set(RESERVED_NAMES.map(skeleton));

function isReservedName(name) {
  return RESERVED_SKELETONS.has(skeleton(name));
}

module.exports = { RESERVED_NAMES, skeleton, isReservedName };
