'use strict';
// Server log: every line goes to a ring buffer (for the admin log view to
// come); warnings and errors, and everything with `verbose`, also go to
// standard error. Bodies and passwords are never logged.

const RING_SIZE = 1000;

function createLog({ verbose = false, stream = process.stderr } = {}) {
  const lines = [];
  let counter = 0;
  function write(level, message) {
    counter += 1;
    lines.push({ id: counter, t: Date.now(), level, message });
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
  };
}

module.exports = { createLog };
