'use strict';
// The windows players have open on things of the world (an oven, a chest,
// a town hall's market): which connection looks at what, so that a change
// reaches every viewer, and distances to them. One window of each kind per
// connection: opening another replaces it.

function placeKey(x, y) {
  return `${x},${y}`;
}

function distanceTo(session, x, y) {
  return Math.hypot(session.position.x - x, session.position.y - y);
}

// `field`: the session property holding the open window's key.
function createWindows(ctx, field) {
  function viewers(key) {
    const out = [];
    for (const session of ctx.players.values()) if (session[field] === key) out.push(session);
    return out;
  }

  return {
    open(session, key) { session[field] = key; },
    close(session) { session[field] = null; },
    openBy(session) { return session[field] || null; },
    viewers,
    // Sends `event` to every viewer of `key` and to `also` (a session that
    // asked, whether or not it looks), once each.
    emit(key, event, payload, also = null) {
      const sessions = viewers(key);
      if (also && !sessions.includes(also)) sessions.push(also);
      for (const session of sessions) session.socket.emit(event, payload);
    },
    // Closes the window for every viewer with `event`.
    closeAll(key, event, payload) {
      for (const session of viewers(key)) {
        session[field] = null;
        session.socket.emit(event, payload);
      }
    },
  };
}

module.exports = { createWindows, placeKey, distanceTo };
