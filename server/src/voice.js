'use strict';
// Proximity voice chat. An authenticated player joins with `voice_join`;
// every voice user hears `voice_users` (the whole list) when somebody joins
// or leaves and `voice_state` when somebody mutes. `voice_data` packets of
// Opus frames are relayed, with the speaker's socket id, only to the other
// voice users strictly within HEAR_RANGE of the speaker's last reported
// position. Packets are bounded (frames per packet, bytes per frame) and
// each speaker has a frame budget, so a client cannot flood the server or
// its listeners. Publishes `ctx.voice` (who is in voice, counts).

const v = require('./validate');
const rules = require('./rules/voice');

const VOICE_ROOM = 'voice';

const muteSchema = v.object({ muted: v.boolean() });

// One Opus frame: binary, 1 to MAX_FRAME_BYTES bytes. Socket.IO hands
// binary attachments over as Buffers; anything else (text, numbers, plain
// objects posing as buffers) is refused.
function frame(value, name) {
  if (!Buffer.isBuffer(value)) throw new v.ValidationError(`${name} must be binary`);
  if (value.length < 1 || value.length > rules.MAX_FRAME_BYTES) {
    throw new v.ValidationError(`${name} must have 1 to ${rules.MAX_FRAME_BYTES} bytes`);
  }
  return value;
}

const packetSchema = v.object({ frames: v.arrayOf(frame, { max: rules.FRAMES_PER_PACKET }) });

function register(app, io, ctx) {
  // socket id -> { session, muted, budget, budgetAt, lastPacketAt }
  const users = new Map();
  const totals = { relayedPackets: 0, deliveredPackets: 0, droppedPackets: 0 };

  function userList() {
    return [...users.values()].map((u) => ({ id: u.session.id, username: u.session.username, muted: u.muted }));
  }

  // Changes of the list and of mute states are announced at most every
  // ANNOUNCE_MS, the latest state winning, so that a client toggling
  // voice in a loop costs the other voice users a few messages a second.
  const pending = { list: false, states: new Map(), lastAt: -Infinity, timer: null };

  function flushAnnouncements() {
    pending.timer = null;
    pending.lastAt = Date.now();
    if (pending.list) {
      io.to(VOICE_ROOM).emit('voice_users', userList());
    } else {
      for (const [id, muted] of pending.states) {
        if (users.has(id)) io.to(VOICE_ROOM).emit('voice_state', { id, muted });
      }
    }
    pending.list = false;
    pending.states.clear();
  }

  function announce(change) {
    if (change.list) pending.list = true;
    else pending.states.set(change.id, change.muted);
    if (pending.timer) return;
    const wait = pending.lastAt + rules.ANNOUNCE_MS - Date.now();
    if (wait <= 0) flushAnnouncements();
    else pending.timer = setTimeout(flushAnnouncements, wait);
  }

  function leave(session) {
    if (!users.delete(session.id)) return;
    session.socket.leave(VOICE_ROOM);
    announce({ list: true });
  }

  // Takes `frames` frames from the speaker's budget, refilled at
  // RATE_FRAMES_PER_SECOND up to BURST_FRAMES; false when it is spent.
  function spend(user, frames) {
    const now = ctx.now();
    const refill = ((now - user.budgetAt) / 1000) * rules.RATE_FRAMES_PER_SECOND;
    user.budget = Math.min(rules.BURST_FRAMES, user.budget + Math.max(0, refill));
    user.budgetAt = now;
    if (user.budget < frames) return false;
    user.budget -= frames;
    return true;
  }

  function listenersOf(speaker) {
    const { x, y } = speaker.session.position;
    const ids = [];
    for (const listener of users.values()) {
      if (listener === speaker) continue;
      const at = listener.session.position;
      if (Math.hypot(at.x - x, at.y - y) >= rules.HEAR_RANGE) continue;
      const backlog = listener.session.socket.conn.writeBuffer;
      if (backlog && backlog.length >= rules.MAX_LISTENER_BACKLOG) continue;
      ids.push(listener.session.id);
    }
    return ids;
  }

  ctx.onSocket('voice_join', (session, payload) => {
    const { muted } = v.check(muteSchema, payload);
    const known = users.get(session.id);
    if (known) {
      if (known.muted !== muted) {
        known.muted = muted;
        announce({ id: session.id, muted });
      }
      return;
    }
    users.set(session.id, {
      session, muted, budget: rules.BURST_FRAMES, budgetAt: ctx.now(), lastPacketAt: 0,
    });
    session.socket.join(VOICE_ROOM);
    announce({ list: true });
  });

  ctx.onSocket('voice_leave', (session) => leave(session));

  ctx.onSocket('voice_mute', (session, payload) => {
    const { muted } = v.check(muteSchema, payload);
    const user = users.get(session.id);
    if (!user || user.muted === muted) return;
    user.muted = muted;
    announce({ id: session.id, muted });
  });

  ctx.onSocket('voice_data', (session, payload) => {
    const user = users.get(session.id);
    if (!user || user.muted) return;
    const { frames } = v.check(packetSchema, payload);
    if (frames.length === 0) return;
    if (!spend(user, frames.length)) {
      totals.droppedPackets += 1;
      return;
    }
    user.lastPacketAt = ctx.now();
    totals.relayedPackets += 1;
    const listeners = listenersOf(user);
    if (listeners.length === 0) return;
    totals.deliveredPackets += listeners.length;
    // One broadcast: the packet is encoded once for all its listeners.
    io.to(listeners).emit('voice_data', { from: session.id, frames });
  });

  ctx.onDisconnect((session) => leave(session));
  ctx.onClose(() => clearTimeout(pending.timer));

  ctx.voice = {
    // Whether the player of this socket is in the voice chat.
    has: (socketId) => users.has(socketId),
    count: () => users.size,
    // Figures for the admin statistics.
    counts() {
      const now = ctx.now();
      let muted = 0;
      let speaking = 0;
      for (const u of users.values()) {
        if (u.muted) muted += 1;
        if (u.lastPacketAt > 0 && now - u.lastPacketAt <= rules.SPEAKING_MS) speaking += 1;
      }
      return { users: users.size, muted, speaking, ...totals };
    },
  };
}

module.exports = { register };
