'use strict';
// SQLite storage: opening, pragmas and schema migrations.
// Every change that the server acknowledges is written inside a transaction
// (db.transaction) before the answer or the emit that reports it.

const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');

// Each entry upgrades the schema by one version (PRAGMA user_version).
// Later features append their own entries; never edit a released one.
const MIGRATIONS = [
  `
  CREATE TABLE users (
    id            INTEGER PRIMARY KEY,
    username      TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    email         TEXT NOT NULL DEFAULT '',
    discord_id    TEXT NOT NULL DEFAULT '',
    role          TEXT NOT NULL DEFAULT 'user',
    skin          TEXT,
    skin_grant    TEXT,
    level         INTEGER NOT NULL DEFAULT 1,
    xp            INTEGER NOT NULL DEFAULT 0,
    gold          INTEGER NOT NULL DEFAULT 0,
    job           TEXT,
    creative      INTEGER NOT NULL DEFAULT 0,
    can_place_collectibles INTEGER NOT NULL DEFAULT 0,
    x             REAL,
    y             REAL,
    banned        INTEGER NOT NULL DEFAULT 0,
    ban_reason    TEXT,
    banned_by     TEXT,
    banned_at     TEXT,
    created_at    TEXT NOT NULL,
    last_login    TEXT
  );
  CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    last_seen  INTEGER NOT NULL
  );
  CREATE INDEX sessions_user ON sessions(user_id);
  CREATE TABLE inventory (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    item    TEXT NOT NULL,
    count   INTEGER NOT NULL,
    PRIMARY KEY (user_id, item)
  ) WITHOUT ROWID;
  CREATE TABLE ground_drops (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    type       TEXT NOT NULL,
    count      INTEGER NOT NULL,
    x          REAL NOT NULL,
    y          REAL NOT NULL,
    dropped_by INTEGER,
    created_at INTEGER NOT NULL
  );
  CREATE TABLE blocks (
    id        INTEGER PRIMARY KEY,
    type      TEXT NOT NULL,
    x         REAL NOT NULL,
    y         REAL NOT NULL,
    cell      TEXT NOT NULL,
    placed_by TEXT NOT NULL DEFAULT '',
    placed_at INTEGER NOT NULL,
    UNIQUE (x, y)
  );
  CREATE INDEX blocks_cell ON blocks(cell);
  CREATE TABLE forum_threads (
    id         INTEGER PRIMARY KEY,
    title      TEXT NOT NULL,
    content    TEXT NOT NULL,
    author_id  INTEGER REFERENCES users(id) ON DELETE SET NULL,
    author     TEXT NOT NULL,
    created_at TEXT NOT NULL
  );
  CREATE TABLE quest_progress (
    user_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    quest_id TEXT NOT NULL,
    progress INTEGER NOT NULL DEFAULT 0,
    claimed  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (user_id, quest_id)
  ) WITHOUT ROWID;
  CREATE TABLE world_state (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
  );
  `,
  // World: when each drop vanishes, whether a block was paid for (only a
  // paid block gives its item back), and the resource nodes that differ
  // from the generated world (broken ones until they come back, and the
  // ones placed in creative mode).
  `
  ALTER TABLE ground_drops ADD COLUMN expires_at INTEGER;
  UPDATE ground_drops SET expires_at = created_at + 900000;
  CREATE INDEX ground_drops_expiry ON ground_drops(expires_at);
  ALTER TABLE blocks ADD COLUMN paid INTEGER NOT NULL DEFAULT 0;
  CREATE TABLE resource_nodes (
    kind       TEXT NOT NULL,
    x          INTEGER NOT NULL,
    y          INTEGER NOT NULL,
    placed     INTEGER NOT NULL DEFAULT 0,
    gone_until INTEGER,
    PRIMARY KEY (kind, x, y)
  ) WITHOUT ROWID;
  `,
  // Chat: each player's home (/sethome, /home) and the players' reports
  // (/report), kept for the admins who were not online.
  `
  ALTER TABLE users ADD COLUMN home_x REAL;
  ALTER TABLE users ADD COLUMN home_y REAL;
  CREATE TABLE reports (
    id          INTEGER PRIMARY KEY,
    reporter_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    reporter    TEXT NOT NULL,
    message     TEXT NOT NULL,
    x           REAL,
    y           REAL,
    created_at  TEXT NOT NULL
  );
  `,
  // Quests: the map areas each player has entered (exploration).
  `
  CREATE TABLE explored_areas (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    area    TEXT NOT NULL,
    PRIMARY KEY (user_id, area)
  ) WITHOUT ROWID;
  `,
  // Economy: the gold supply grows from 1,000,000 to 10,000,000 and a new
  // account's endowment from 50 to 500; accounts made under the old figure
  // receive the 450 more from the treasury, so the balances and the
  // treasury still add up to the supply. (A world without a treasury yet
  // has no accounts either: nothing to do.) Then what ovens, chests and
  // the market hold.
  `
  UPDATE world_state
     SET value = CAST(CAST(value AS INTEGER) + 9000000 - 450 * (SELECT COUNT(*) FROM users) AS TEXT)
   WHERE key = 'treasury';
  UPDATE users SET gold = gold + 450 WHERE EXISTS (SELECT 1 FROM world_state WHERE key = 'treasury');
  CREATE TABLE ovens (
    x                REAL NOT NULL,
    y                REAL NOT NULL,
    input_type       TEXT,
    input_count      INTEGER NOT NULL DEFAULT 0,
    piece_ms         INTEGER,
    piece_started_at INTEGER,
    PRIMARY KEY (x, y)
  );
  CREATE TABLE oven_output (
    x     REAL NOT NULL,
    y     REAL NOT NULL,
    item  TEXT NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY (x, y, item)
  ) WITHOUT ROWID;
  CREATE TABLE chest_items (
    x     REAL NOT NULL,
    y     REAL NOT NULL,
    item  TEXT NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY (x, y, item)
  ) WITHOUT ROWID;
  CREATE TABLE market_listings (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    seller_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    type       TEXT NOT NULL,
    count      INTEGER NOT NULL,
    price      INTEGER NOT NULL,
    created_at INTEGER NOT NULL
  );
  CREATE INDEX market_listings_seller ON market_listings(seller_id);
  CREATE INDEX market_listings_expiry ON market_listings(created_at);
  CREATE TABLE market_notices (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    message    TEXT NOT NULL,
    type       TEXT,
    count      INTEGER,
    created_at INTEGER NOT NULL
  );
  CREATE INDEX market_notices_user ON market_notices(user_id);
  `,
];

function defaultDataPath(env = process.env) {
  const base = env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME)
    ? env.XDG_DATA_HOME
    : path.join(require('node:os').homedir(), '.local', 'share');
  return path.join(base, 'verdane-server', 'world.db');
}

function openDatabase(dataPath) {
  if (dataPath !== ':memory:') {
    fs.mkdirSync(path.dirname(path.resolve(dataPath)), { recursive: true });
  }
  const db = new Database(dataPath);
  if (dataPath !== ':memory:') {
    db.pragma('journal_mode = WAL');
    // FULL: a commit is on disk before the server answers, so an acknowledged
    // change survives a crash of the machine, not only of the process.
    db.pragma('synchronous = FULL');
  }
  db.pragma('foreign_keys = ON');
  db.pragma('busy_timeout = 5000');
  migrate(db);
  return db;
}

function migrate(db) {
  const current = db.pragma('user_version', { simple: true });
  if (current > MIGRATIONS.length) {
    throw new Error(`database schema version ${current} is newer than this server (${MIGRATIONS.length})`);
  }
  for (let v = current; v < MIGRATIONS.length; v++) {
    db.transaction(() => {
      db.exec(MIGRATIONS[v]);
      db.pragma(`user_version = ${v + 1}`);
    })();
  }
}

module.exports = { openDatabase, defaultDataPath, MIGRATIONS };
