'use strict';
// Backups of the world database, made with SQLite's online backup API
// while the game runs, into the folder `backups` beside the database:
// automatically every AUTO_BACKUP_MS and on request (`/backupON`). Only the
// KEEP newest are kept. A backup is written under a temporary name and
// renamed when complete, so the list never shows a partial file.
// A world kept in memory has no folder and no backups.
// Service: ctx.backups (stats, list, create, remove, folder).

const fs = require('node:fs');
const path = require('node:path');

const AUTO_BACKUP_MS = 6 * 3600 * 1000;
const KEEP = 20;
const FILE = /^world-(\d{8}-\d{6})(?:-(\d+))?\.db$/;

function stamp(ms) {
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}-${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}`;
}

function register(app, io, ctx) {
  const dataPath = ctx.config.dataPath;
  const folder = dataPath && dataPath !== ':memory:' ? path.join(path.dirname(path.resolve(dataPath)), 'backups') : null;
  let running = null;

  // Backups on disk, newest first: {id, date (ISO), size (bytes)}.
  function list() {
    if (!folder) return [];
    let names;
    try {
      names = fs.readdirSync(folder);
    } catch (err) {
      if (err.code === 'ENOENT') return [];
      throw err;
    }
    const out = [];
    for (const name of names) {
      if (!FILE.test(name)) continue;
      try {
        const st = fs.statSync(path.join(folder, name));
        out.push({ id: name.replace(/\.db$/, ''), date: st.mtime.toISOString(), size: st.size });
      } catch {
        // removed meanwhile
      }
    }
    return out.sort((a, b) => (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
  }

  function stats() {
    const backups = list();
    return {
      available: folder !== null,
      count: backups.length,
      totalBytes: backups.reduce((sum, b) => sum + b.size, 0),
      last: backups[0] || null,
      running: running !== null,
      intervalMs: AUTO_BACKUP_MS,
      keep: KEEP,
    };
  }

  function fileOf(id) {
    const name = `${id}.db`;
    return typeof id === 'string' && FILE.test(name) ? path.join(folder, name) : null;
  }

  function prune() {
    for (const old of list().slice(KEEP)) {
      try { fs.unlinkSync(fileOf(old.id)); } catch (err) { ctx.log.warn(`backup ${old.id} not removed: ${err.message}`); }
    }
  }

  // Starts a backup; resolves with {id, date, size}. One runs at a time: a
  // second request while one runs gets the same promise.
  function create({ by = 'auto' } = {}) {
    if (!folder) return Promise.reject(new Error('the world is kept in memory'));
    if (running) return running;
    running = (async () => {
      fs.mkdirSync(folder, { recursive: true });
      let id = `world-${stamp(ctx.now())}`;
      for (let n = 2; fs.existsSync(fileOf(id)); n += 1) id = `world-${stamp(ctx.now())}-${n}`;
      const final = fileOf(id);
      const partial = `${final}.part`;
      try {
        await ctx.db.backup(partial);
        fs.renameSync(partial, final);
      } catch (err) {
        fs.rmSync(partial, { force: true });
        throw err;
      }
      const st = fs.statSync(final);
      ctx.log.info(`backup ${id} made (${st.size} bytes, by ${by})`);
      prune();
      return { id, date: st.mtime.toISOString(), size: st.size };
    })().finally(() => { running = null; });
    running.catch((err) => ctx.log.error(`backup failed: ${err.message}`));
    return running;
  }

  // Deletes a backup; false when there is no such backup.
  function remove(id) {
    const file = folder ? fileOf(id) : null;
    if (!file || !fs.existsSync(file)) return false;
    fs.unlinkSync(file);
    return true;
  }

  ctx.backups = { folder, stats, list, create, remove };

  if (folder) ctx.every(AUTO_BACKUP_MS, () => { create().catch(() => {}); });
}

module.exports = { register, AUTO_BACKUP_MS, KEEP };
