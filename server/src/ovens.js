'use strict';
// Ovens: a placed oven (block `four`) cooks one kind of raw food at a time,
// one piece after another, on the server's clock, whoever looks at it and
// across restarts: what is done is worked out from when the current piece
// started, whenever the oven is looked at and by a sweep that moves
// finished pieces to the output.
//
// Messages: `oven_open {x, y}` (within OPEN_RANGE) answers `oven_contents`
// (the oven's whole state) or `oven_closed {x, y, reason}`; `oven_put {x, y,
// type, count}`, `oven_take {x, y, what: "output" | "input"}` answer
// `oven_contents` to the player and every viewer, or `oven_error
// {message}`; `oven_close`. Everybody hears `oven_lit {x, y, lit}` when an
// oven starts or stops cooking, and gets `ovens_lit [[x, y], …]` after
// authenticate. Destroying an oven spills what it held (the world's
// block-removed hook) and closes its viewers' windows.

const v = require('./validate');
const { RECIPES, MAX_INPUT, OPEN_RANGE, SWEEP_MS } = require('./rules/ovens');
const { REACH_SLACK } = require('./rules/economy');
const { MAX_STACK } = require('./rules/items');
const { createWindows, placeKey, distanceTo } = require('./windows');

const pointSchema = v.object({ x: v.number(), y: v.number() });
const putSchema = v.object({
  x: v.number(), y: v.number(), type: v.string({ max: 40 }), count: v.integer({ min: 1, max: MAX_STACK }),
});
const takeSchema = v.object({ x: v.number(), y: v.number(), what: v.oneOf(['output', 'input']) });

function recipeFor(type) {
  return typeof type === 'string' && Object.prototype.hasOwnProperty.call(RECIPES, type) ? RECIPES[type] : null;
}

// The recipes as the client shows them: input key -> {result, ms}.
const RECIPE_LIST = Object.fromEntries(Object.entries(RECIPES).map(([type, r]) => [type, { result: r.result, ms: r.ms }]));

function register(app, io, ctx) {
  const q = {
    oven: ctx.db.prepare('SELECT * FROM ovens WHERE x = ? AND y = ?'),
    create: ctx.db.prepare('INSERT INTO ovens (x, y) VALUES (?, ?) ON CONFLICT(x, y) DO NOTHING'),
    setInput: ctx.db.prepare(`UPDATE ovens SET input_type = ?, input_count = ?, piece_ms = ?, piece_started_at = ?
                              WHERE x = ? AND y = ?`),
    remove: ctx.db.prepare('DELETE FROM ovens WHERE x = ? AND y = ?'),
    output: ctx.db.prepare('SELECT item, count FROM oven_output WHERE x = ? AND y = ? ORDER BY item'),
    addOutput: ctx.db.prepare(`INSERT INTO oven_output (x, y, item, count) VALUES (?, ?, ?, ?)
                               ON CONFLICT(x, y, item) DO UPDATE SET count = count + excluded.count`),
    clearOutput: ctx.db.prepare('DELETE FROM oven_output WHERE x = ? AND y = ?'),
    due: ctx.db.prepare(`SELECT * FROM ovens WHERE input_count > 0 AND piece_ms IS NOT NULL
                         AND piece_started_at + piece_ms <= ?`),
    lit: ctx.db.prepare(`SELECT x, y FROM ovens WHERE input_count > 0 AND piece_ms IS NOT NULL
                         AND piece_started_at + piece_ms * input_count > ? ORDER BY x, y`),
  };
  const windows = createWindows(ctx, 'openOven');

  const isLit = (row) => Boolean(row && row.input_count > 0 && row.piece_ms !== null);

  // Inside a transaction: moves the pieces finished by `now` to the
  // output. Returns the oven's row as it is now (null: no oven stored).
  function settle(x, y, now) {
    const row = q.oven.get(x, y);
    if (!isLit(row)) return row || null;
    const recipe = recipeFor(row.input_type);
    if (!recipe) {
      // A food whose recipe has gone stays uncooked, to be taken back.
      q.setInput.run(row.input_type, row.input_count, null, null, x, y);
      return q.oven.get(x, y);
    }
    const done = Math.min(row.input_count, Math.max(0, Math.floor((now - row.piece_started_at) / row.piece_ms)));
    if (done === 0) return row;
    q.addOutput.run(x, y, recipe.result, done);
    const left = row.input_count - done;
    if (left === 0) q.setInput.run(null, 0, null, null, x, y);
    else q.setInput.run(row.input_type, left, row.piece_ms, row.piece_started_at + done * row.piece_ms, x, y);
    return q.oven.get(x, y);
  }

  function stateOf(x, y, row, now) {
    const output = {};
    for (const { item, count } of q.output.all(x, y)) output[item] = count;
    const lit = isLit(row);
    const input = row && row.input_count > 0 ? { type: row.input_type, count: row.input_count } : null;
    const cookMs = lit ? row.piece_ms : 0;
    const elapsedMs = lit ? Math.min(cookMs, Math.max(0, now - row.piece_started_at)) : 0;
    return { x, y, lit, input, output, recipes: RECIPE_LIST, cookMs, elapsedMs };
  }

  // Brings the oven up to date (one transaction) and returns its state
  // and whether it was lit before.
  function current(x, y) {
    return ctx.tx(() => {
      const now = ctx.now();
      const before = q.oven.get(x, y);
      const row = settle(x, y, now);
      return { wasLit: isLit(before), state: stateOf(x, y, row, now) };
    });
  }

  // After a committed change: the lit look for everybody, the state for
  // the viewers (and the asker).
  function announce(x, y, wasLit, state, asker = null) {
    if (wasLit !== state.lit) ctx.emitToPlayers('oven_lit', { x, y, lit: state.lit });
    windows.emit(placeKey(x, y), 'oven_contents', state, asker);
  }

  function refusal(session, x, y, range) {
    const block = ctx.world.blockAt(x, y);
    if (!block || block.type !== 'four') return "Ce four n'existe plus.";
    if (distanceTo(session, x, y) > range) return 'Approche-toi du four.';
    return null;
  }

  ctx.onAuthenticated((session) => {
    session.openOven = null;
    session.socket.emit('ovens_lit', q.lit.all(ctx.now()).map((o) => [o.x, o.y]));
  });

  ctx.onSocket('oven_open', (session, payload) => {
    const { x, y } = v.check(pointSchema, payload);
    const refused = refusal(session, x, y, OPEN_RANGE);
    if (refused) {
      session.socket.emit('oven_closed', { x, y, reason: refused });
      return;
    }
    windows.open(session, placeKey(x, y));
    const { wasLit, state } = current(x, y);
    announce(x, y, wasLit, state, session);
  });

  ctx.onSocket('oven_close', (session) => windows.close(session));

  ctx.onSocket('oven_put', (session, payload) => {
    const { x, y, type, count } = v.check(putSchema, payload);
    const refused = refusal(session, x, y, OPEN_RANGE + REACH_SLACK);
    const recipe = recipeFor(type);
    if (refused || !recipe) {
      session.socket.emit('oven_error', { message: refused || 'Cet aliment ne se cuit pas au four.' });
      return;
    }
    const result = ctx.tx(() => {
      const now = ctx.now();
      q.create.run(x, y);
      const before = q.oven.get(x, y);
      const row = settle(x, y, now);
      if (row.input_count > 0 && row.input_type !== type) return { error: 'Le four cuit déjà autre chose : un seul aliment à la fois.' };
      const room = MAX_INPUT - row.input_count;
      if (room <= 0) return { error: `Le four est plein : ${MAX_INPUT} pièces au plus.` };
      if (ctx.inventory.count(session.userId, type) < count) return { error: "Tu n'en as pas autant." };
      const moved = Math.min(count, room);
      ctx.inventory.change(session.userId, { [type]: -moved });
      const cooking = isLit(row);
      q.setInput.run(type, row.input_count + moved, cooking ? row.piece_ms : recipe.ms, cooking ? row.piece_started_at : now, x, y);
      return { moved, wasLit: isLit(before), state: stateOf(x, y, q.oven.get(x, y), now) };
    });
    if (result.error) {
      session.socket.emit('oven_error', { message: result.error });
      return;
    }
    ctx.inventory.send(session.userId);
    announce(x, y, result.wasLit, result.state, session);
    if (result.moved < count) {
      session.socket.emit('oven_error', { message: `Le four est plein : ${count - result.moved} pièce(s) restent dans ton inventaire.` });
    }
  });

  ctx.onSocket('oven_take', (session, payload) => {
    const { x, y, what } = v.check(takeSchema, payload);
    const refused = refusal(session, x, y, OPEN_RANGE + REACH_SLACK);
    if (refused) {
      session.socket.emit('oven_error', { message: refused });
      return;
    }
    const result = ctx.tx(() => {
      const now = ctx.now();
      const before = q.oven.get(x, y);
      const row = settle(x, y, now);
      const gains = {};
      if (what === 'output') {
        for (const { item, count } of q.output.all(x, y)) gains[item] = count;
        if (Object.keys(gains).length === 0) return { error: 'Rien de cuit à récupérer.' };
        q.clearOutput.run(x, y);
      } else {
        if (!row || row.input_count <= 0) return { error: 'Rien à retirer du four.' };
        gains[row.input_type] = row.input_count;
        q.setInput.run(null, 0, null, null, x, y);
      }
      ctx.inventory.change(session.userId, gains);
      return { wasLit: isLit(before), state: stateOf(x, y, q.oven.get(x, y), now) };
    });
    if (result.error) {
      session.socket.emit('oven_error', { message: result.error });
      return;
    }
    ctx.inventory.send(session.userId);
    announce(x, y, result.wasLit, result.state, session);
  });

  // Inside the removal's transaction: what the oven held falls around it.
  ctx.world.onBlockRemoved((block) => {
    if (block.type !== 'four') return [];
    const { x, y } = block;
    const row = settle(x, y, ctx.now());
    const items = q.output.all(x, y).map(({ item, count }) => ({ type: item, count }));
    if (row && row.input_count > 0) items.unshift({ type: row.input_type, count: row.input_count });
    q.clearOutput.run(x, y);
    q.remove.run(x, y);
    const wasLit = isLit(row);
    // Told once the removal has committed: a removal that another hook
    // cancels leaves the oven standing, lit and open as it was.
    process.nextTick(() => {
      const standing = ctx.world.blockAt(x, y);
      if (standing && standing.type === 'four') return;
      windows.closeAll(placeKey(x, y), 'oven_closed', { x, y, reason: 'Le four a été détruit.' });
      if (wasLit) ctx.emitToPlayers('oven_lit', { x, y, lit: false });
    });
    return items;
  });

  // Finished pieces go to the output; viewers see them, everybody sees an
  // oven that has stopped.
  function sweep() {
    for (const row of q.due.all(ctx.now())) {
      const { wasLit, state } = current(row.x, row.y);
      announce(row.x, row.y, wasLit, state);
    }
  }
  ctx.every(SWEEP_MS, sweep);

  ctx.ovens = { current, sweep };
}

module.exports = { register };
