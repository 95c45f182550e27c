'use strict';
// Server log: every line goes to a ring buffer that the admin log view
// reads with a cursor; warnings and errors, and everything with `verbose`,
// also go to standard error. Bodies, passwords and tokens are never logged.

const RING_SIZE = 2000;

function createLog({ verbose = false, stream = process.stderr } = {}) {
  const lines = [];
  let counter = 0;
  function write(level, message) {
    counter += 1;
    lines.push({ id: counter, t: Date.now(), level, message: String(message) });
    if (lines.length > RING_SIZE) lines.shift();
    if (verbose || level === 'warn' || level === 'error') {
      stream.write(`[${level}] ${message}\n`);
    }
  }
  return {
    info: (m) => write('info', m),
    warn: (m) => write('warn', m),
    error: (m) => write('error', m),
    debug: (m) => { if (verbose) write('debug', m); },
    // Lines after the cursor `after` (a line id), oldest first.
    since: (after = 0) => lines.filter((l) => l.id > after),
    // The id of the newest line (0 before the first): the next cursor.
    last: () => counter,
  };
}

module.exports = { createLog, RING_SIZE };
