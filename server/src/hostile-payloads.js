'use strict';
// Hostile payloads for the end-to-end tests of the game page (test hooks
// only): every shape a broken or malicious server could send in place of a
// genuine message. One table of named kinds; each builds its payload on
// demand, so a test may ask for a few kinds without paying for the big ones.
//
// What the page receives is what socket.io's JSON encoding makes of these:
// NaN, Infinity and -Infinity arrive as null and -0 as 0, inside objects and
// arrays too. They are sent anyway, so that a page never depends on the
// encoding to be safe.

const MARKUP_IMAGE = '<img src=x onerror="window.__pwned=1">';
const MARKUP_SCRIPT = '<script>window.__pwned=1</script>';
// Sizes: far over any bound a page may keep, yet small enough that the
// whole table goes to every handled event within the test's time.
const HUGE_COUNT = 100000; // plain values and [key, flag] pairs
const HUGE_ENTRY_COUNT = 12000; // objects
const HUGE_KEY_COUNT = 20000; // keys of one object
const JUNK_COUNT = 10000;
const NESTED_LIST_COUNT = 1500; // each of the lists inside one object
const LONG_TEXT_LENGTH = 1024 * 1024;
const LONG_FIELD_LENGTH = 16 * 1024;
const LONG_TEXT_FIELDS = ['message', 'username', 'name'];
const NESTING_DEPTH = 1000;

// The fields the game's messages carry, all at once: an object built on
// these fits any message's expected shape, whatever the event.
const NUMBER_FIELDS = [
  'id', 'x', 'y', 'count', 'price', 'gold', 'level', 'xp', 'xpToNext', 'serverNow', 'elapsedMs', 'dayLengthMs',
  'offsetMs', 'cookMs', 'createdAt', 'tradeId', 'region', 'regionX', 'regionY', 'input', 'output', 'amount',
  'progress', 'target', 'reward', 'questId', 'hour', 'volume',
];
const TEXT_FIELDS = [
  'type', 'kind', 'username', 'message', 'name', 'reason', 'tool', 'item', 'seller', 'partnerName', 'from',
  'gender', 'character', 'skin', 'job', 'role', 'icon', 'text', 'title', 'status', 'description', 'placedBy',
  'owner', 'partner', 'chosen', 'category', 'img', 'image',
];
const FLAG_FIELDS = [
  'enabled', 'canPlaceCollectibles', 'isAdmin', 'isSystem', 'isReport', 'felled', 'ready', 'banned',
  'muted', 'completed', 'claimed', 'received',
];
const OBJECT_FIELDS = ['position', 'quest', 'offers', 'recipes', 'block', 'rules', 'player', 'data'];
const LIST_FIELDS = ['items', 'frames', 'lit', 'listings', 'players', 'users', 'quests'];
const FIELDS = [...NUMBER_FIELDS, ...TEXT_FIELDS, ...FLAG_FIELDS, ...OBJECT_FIELDS, ...LIST_FIELDS];

// Values that are wrong almost everywhere; each is sent as the whole
// payload, as every field of an object and among the entries of lists.
const ODD_VALUES = {
  null: null,
  true: true,
  false: false,
  zero: 0,
  negativeZero: -0,
  negative: -1,
  fraction: 0.5,
  negativeFraction: -2.5,
  nan: NaN,
  infinity: Infinity,
  negativeInfinity: -Infinity,
  max: 1e308,
  hugeNegative: -1e308,
  unsafeInteger: 2 ** 53 + 2,
  emptyText: '',
  text: 'texte',
  numericText: '12',
  protoText: '__proto__',
  constructorText: 'constructor',
  markupImage: MARKUP_IMAGE,
  markupScript: MARKUP_SCRIPT,
  emptyArray: [],
  emptyObject: {},
  smallArray: [1, 'a', null],
};

// A genuine-looking value of every field; entry `i` of a list differs in
// its ids and position, so that a list of them adds that many things.
function plausible(i = 0) {
  const out = {};
  for (const field of NUMBER_FIELDS) out[field] = 1;
  for (const field of TEXT_FIELDS) out[field] = `hostile${i}`;
  for (const field of FLAG_FIELDS) out[field] = false;
  Object.assign(out, {
    id: `hostile-${i}`,
    x: (i % 400) * 5 - 1000,
    y: Math.floor(i / 400) * 5 - 1000,
    type: 'stone',
    kind: 'stone',
    tool: 'axe',
    item: 'stones',
    gender: 'male',
    character: 'male',
    skin: 'male',
    job: 'mineur',
    role: 'user',
    message: `message ${i}`,
    position: { x: (i % 400) * 5 - 1000, y: Math.floor(i / 400) * 5 - 1000 },
    quest: { id: i, name: `quête ${i}` },
    offers: {},
    recipes: {},
    block: { type: 'stone', x: 0, y: 0 },
    rules: {},
    player: { id: `hostile-${i}`, username: `hostile${i}` },
    data: {},
  });
  for (const field of LIST_FIELDS) out[field] = [];
  return out;
}

// The compact entry of a huge list: the fields lists of players, drops,
// blocks, creatures, listings and decor carry.
function compactEntry(i) {
  const x = (i % 400) * 5 - 1000;
  const y = Math.floor(i / 400) * 5 - 1000;
  return {
    id: i % 2 ? i : `h${i}`, x, y, type: 'stone', username: `h${i}`, count: 2, price: 3, seller: 'h', createdAt: 1, position: { x, y },
  };
}

function withFields(fields, value) {
  const out = plausible();
  for (const field of fields) out[field] = value;
  return out;
}

function everyField(value) {
  return Object.fromEntries(FIELDS.map((field) => [field, value]));
}

function nested(depth) {
  let value = { x: 1, y: 1 };
  // One reference per level: the encoded text grows with the depth only.
  for (let i = 0; i < depth; i += 1) value = i % 2 ? [value] : { x: 1, y: 1, data: value };
  return value;
}

const oddList = Object.values(ODD_VALUES);
function junkEntry(i) {
  const odd = oddList[i % oddList.length];
  switch (i % 4) {
    case 0: return odd;
    case 1: return Object.fromEntries(Object.keys(compactEntry(0)).map((field) => [field, odd]));
    case 2: return [odd, odd];
    default: return { ...compactEntry(i), x: odd, y: odd, id: odd };
  }
}

const NO_ARGUMENT = Symbol('no argument');

const KINDS = {
  'no-argument': () => NO_ARGUMENT,
  plausible: () => plausible(),
  'missing-half-a': () => Object.fromEntries(Object.entries(plausible()).filter((_, i) => i % 2 === 0)),
  'missing-half-b': () => Object.fromEntries(Object.entries(plausible()).filter((_, i) => i % 2 === 1)),
  'missing-position': () => {
    const out = plausible();
    delete out.x;
    delete out.y;
    delete out.position;
    return out;
  },
  // Own "__proto__" and "constructor" keys, as JSON.parse makes them.
  'proto-keys': () => JSON.parse(`{"__proto__": {"polluted": 1, "x": 1, "count": 5}, "constructor": {"prototype": {"polluted": 1}},
    "prototype": {"polluted": 1}, "hasOwnProperty": 1, "toString": 2, "valueOf": "x", "id": "__proto__", "username": "__proto__",
    "x": 1, "y": 1, "type": "constructor", "message": "__proto__"}`),
  'proto-keys-inventory': () => JSON.parse('{"__proto__": 5, "constructor": 3, "hasOwnProperty": 2, "toString": 1, "stones": 4}'),
  'nested-deep': () => nested(NESTING_DEPTH),
  'long-text': () => 'é'.repeat(LONG_TEXT_LENGTH),
  'long-text-fields': () => ({
    ...withFields(TEXT_FIELDS, 'x'.repeat(LONG_FIELD_LENGTH)),
    ...Object.fromEntries(LONG_TEXT_FIELDS.map((field) => [field, 'y'.repeat(LONG_TEXT_LENGTH)])),
  }),
  'markup-fields': () => withFields(TEXT_FIELDS, MARKUP_IMAGE),
  'huge-zeros': () => new Array(HUGE_COUNT).fill(0),
  'huge-junk': () => Array.from({ length: JUNK_COUNT }, (_, i) => junkEntry(i)),
  'huge-entries': () => Array.from({ length: HUGE_ENTRY_COUNT }, (_, i) => compactEntry(i)),
  // Lists of [key, flag] pairs, the shape of the resource node lists.
  'huge-pairs': () => Array.from({ length: HUGE_COUNT }, (_, i) => [`${(i % 400) * 5 - 1000},${Math.floor(i / 400) * 5 - 1000}`, true]),
  // Lists of [id, index, x, y, flag] tuples, the shape of the decor items.
  'huge-tuples-inside': () => ({
    ...plausible(),
    region: [0, 0],
    items: Array.from({ length: HUGE_ENTRY_COUNT }, (_, i) => [`h${i}`, i % 7, (i % 400) * 5 - 1000, Math.floor(i / 400) * 5 - 1000, false]),
  }),
  'huge-lists-inside': () => {
    const out = plausible();
    for (const field of LIST_FIELDS) out[field] = Array.from({ length: NESTED_LIST_COUNT }, (_, i) => compactEntry(i));
    out.offers = Object.fromEntries(Array.from({ length: NESTED_LIST_COUNT }, (_, i) => [`k${i}`, i]));
    return out;
  },
  'huge-keys': () => Object.fromEntries(Array.from({ length: HUGE_KEY_COUNT }, (_, i) => [`key${i}`, i])),
};
for (const [name, value] of Object.entries(ODD_VALUES)) {
  KINDS[`value:${name}`] = () => value;
  KINDS[`fields:${name}`] = () => everyField(value);
}
// Coordinates and counts out of any range, in an otherwise genuine object.
for (const name of ['nan', 'infinity', 'negativeInfinity', 'max', 'hugeNegative', 'unsafeInteger', 'negativeZero']) {
  KINDS[`coordinates:${name}`] = () => {
    const out = withFields(['x', 'y'], ODD_VALUES[name]);
    out.position = { x: ODD_VALUES[name], y: ODD_VALUES[name] };
    return out;
  };
}
for (const name of ['negative', 'fraction', 'negativeFraction', 'nan', 'infinity', 'max', 'unsafeInteger']) {
  KINDS[`counts:${name}`] = () => withFields(NUMBER_FIELDS.filter((f) => f !== 'x' && f !== 'y'), ODD_VALUES[name]);
}

const KIND_NAMES = Object.freeze(Object.keys(KINDS));

// The payloads of `names` (every kind when absent), built once each and
// kept: tests ask for the same table again and again.
const built = new Map();
function payloads(names = KIND_NAMES) {
  return names.map((name) => {
    if (!built.has(name)) built.set(name, KINDS[name]());
    return { kind: name, payload: built.get(name) };
  });
}

module.exports = {
  KIND_NAMES, NO_ARGUMENT, payloads, MARKUP_IMAGE, MARKUP_SCRIPT,
};
