'use strict';
// The world clock every player shares: a day of DAY_LENGTH_MS, shifted by
// an offset an admin may set (`/time H`, the admin panel). `get_world_time`
// is answered through its acknowledgement (before `authenticate` too: the
// time is no secret), `world_time` {serverNow, offsetMs, dayLengthMs} goes
// to each player after `authenticate`, and to everybody when the time is
// set. The offset is kept with the world.
// Service: ctx.clock (state, hour, setHour, setFromText, parseHour, format).

const DAY_LENGTH_MS = 20 * 60 * 1000;
const OFFSET_KEY = 'clock_offset_ms';

// Names an admin may give instead of a number.
const NAMED_HOURS = Object.freeze({ day: 8, noon: 12, sunset: 19, night: 22, midnight: 0 });

// "0".."23", "HH:MM" or a name of NAMED_HOURS -> an hour in [0, 24), else null.
function parseHour(text) {
  const word = String(text).trim().toLowerCase();
  if (Object.prototype.hasOwnProperty.call(NAMED_HOURS, word)) return NAMED_HOURS[word];
  const m = /^(\d{1,2})(?::(\d{2}))?$/.exec(word);
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = m[2] === undefined ? 0 : Number(m[2]);
  if (hours > 23 || minutes > 59) return null;
  return hours + minutes / 60;
}

// An hour in [0, 24) as "HH:MM".
function format(hour) {
  const totalMinutes = Math.floor(hour * 60) % (24 * 60);
  const pad = (n) => String(n).padStart(2, '0');
  return `${pad(Math.floor(totalMinutes / 60))}:${pad(totalMinutes % 60)}`;
}

function register(app, io, ctx) {
  const q = {
    get: ctx.db.prepare('SELECT value FROM world_state WHERE key = ?'),
    set: ctx.db.prepare('INSERT INTO world_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value'),
  };
  const stored = Number((q.get.get(OFFSET_KEY) || { value: 0 }).value);
  let offsetMs = Number.isFinite(stored) ? stored : 0;

  function state() {
    return { serverNow: ctx.now(), offsetMs, dayLengthMs: DAY_LENGTH_MS };
  }

  function hour() {
    const t = ctx.now() + offsetMs;
    return ((((t % DAY_LENGTH_MS) + DAY_LENGTH_MS) % DAY_LENGTH_MS) / DAY_LENGTH_MS) * 24;
  }

  // Shifts the world so that it is `h` o'clock now, and tells everybody.
  function setHour(h) {
    const wanted = (h / 24) * DAY_LENGTH_MS;
    const now = ctx.now() % DAY_LENGTH_MS;
    offsetMs = Math.round((((wanted - now) % DAY_LENGTH_MS) + DAY_LENGTH_MS) % DAY_LENGTH_MS);
    ctx.tx(() => q.set.run(OFFSET_KEY, String(offsetMs)));
    ctx.emitToPlayers('world_time', state());
  }

  // For admin tools: sets the time from a text of parseHour and returns the
  // new time as "HH:MM"; null (nothing changed) when the text is no hour.
  function setFromText(text) {
    const h = parseHour(text);
    if (h === null) return null;
    setHour(h);
    return format(hour());
  }

  ctx.clock = { state, hour, setHour, setFromText, parseHour, format, DAY_LENGTH_MS };

  ctx.onAuthenticated((session) => {
    session.socket.emit('world_time', state());
  });

  ctx.onSocket('get_world_time', (session, payload, ack) => {
    if (ack) ack(state());
  }, { auth: false });
}

module.exports = { register, parseHour, format, NAMED_HOURS, DAY_LENGTH_MS };
