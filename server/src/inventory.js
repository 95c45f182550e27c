'use strict';
// Inventories and tools. The whole inventory (every catalogue key, zeros
// included, and the wear keys) goes out as `inventory_update` after every
// change; `equip_tool` takes a tool in hand for this connection only, and
// `tool_equipped` answers with the tool actually in hand.
// Service: ctx.inventory (snapshot, count, change, send, useTool).

const v = require('./validate');
const { ITEM_KEYS, TOOLS, MAX_STACK, toolById } = require('./rules/items');

const equipSchema = v.object({ tool: v.nullable(v.oneOf(Object.keys(TOOLS))) });

function register(app, io, ctx) {
  const q = {
    all: ctx.db.prepare('SELECT item, count FROM inventory WHERE user_id = ?'),
    one: ctx.db.prepare('SELECT count FROM inventory WHERE user_id = ? AND item = ?'),
    set: ctx.db.prepare(`INSERT INTO inventory (user_id, item, count) VALUES (?, ?, ?)
                         ON CONFLICT(user_id, item) DO UPDATE SET count = excluded.count`),
    remove: ctx.db.prepare('DELETE FROM inventory WHERE user_id = ? AND item = ?'),
  };

  function snapshot(userId) {
    const inventory = {};
    for (const key of ITEM_KEYS) inventory[key] = 0;
    for (const tool of Object.values(TOOLS)) inventory[tool.wearKey] = tool.maxUses;
    for (const row of q.all.all(userId)) inventory[row.item] = row.count;
    return inventory;
  }

  function count(userId, item) {
    const row = q.one.get(userId, item);
    return row ? row.count : 0;
  }

  function write(userId, item, value) {
    if (value === 0) q.remove.run(userId, item);
    else q.set.run(userId, item, value);
  }

  // Applies count changes {item: delta} atomically. Throws (changing
  // nothing) when a count would fall below 0 or rise past MAX_STACK. When
  // the last tool of a kind leaves, its wear is forgotten: the next one
  // will be new.
  function change(userId, deltas) {
    ctx.tx(() => {
      for (const [item, delta] of Object.entries(deltas)) {
        if (!Number.isSafeInteger(delta)) throw new v.ValidationError(`${item} change must be an integer`);
        const next = count(userId, item) + delta;
        if (next < 0) throw new v.ValidationError(`not enough ${item}`);
        if (next > MAX_STACK) throw new v.ValidationError(`too many ${item}`);
        write(userId, item, next);
        if (next === 0) {
          const tool = Object.values(TOOLS).find((t) => t.item === item);
          if (tool) q.remove.run(userId, tool.wearKey);
        }
      }
    });
  }

  // Sends the whole inventory to every connection of the account, and puts
  // away a tool in hand that is no longer owned.
  function send(userId) {
    const inventory = snapshot(userId);
    for (const session of ctx.sessionsOfUser(userId)) {
      session.socket.emit('inventory_update', inventory);
      const tool = toolById(session.equippedTool);
      if (tool && inventory[tool.item] < 1) {
        session.equippedTool = null;
        session.socket.emit('tool_equipped', { tool: null });
      }
    }
  }

  // One use of a tool: its wear key counts down, and at 0 one tool of the
  // stack breaks. Returns { used, broke, remaining }. Sends nothing: for a
  // caller that wears a tool inside its own transaction and sends the
  // inventory once that has committed.
  function wearTool(userId, toolId) {
    const tool = toolById(toolId);
    if (!tool) throw new v.ValidationError('unknown tool');
    return ctx.tx(() => {
      const owned = count(userId, tool.item);
      if (owned < 1) return { used: false, broke: false, remaining: 0 };
      const stored = count(userId, tool.wearKey);
      const left = (stored > 0 && stored <= tool.maxUses ? stored : tool.maxUses) - 1;
      if (left > 0) {
        write(userId, tool.wearKey, left);
        return { used: true, broke: false, remaining: left };
      }
      change(userId, { [tool.item]: -1 });
      if (owned > 1) write(userId, tool.wearKey, tool.maxUses);
      return { used: true, broke: true, remaining: owned > 1 ? tool.maxUses : 0 };
    });
  }

  // wearTool, then the inventory goes out when the tool was used.
  function useTool(userId, toolId) {
    const result = wearTool(userId, toolId);
    if (result.used) send(userId);
    return result;
  }

  ctx.inventory = { snapshot, count, change, send, useTool, wearTool };

  ctx.onAuthenticated((session) => {
    session.socket.emit('inventory_update', snapshot(session.userId));
    session.socket.emit('tool_equipped', { tool: session.equippedTool });
  });

  ctx.onSocket('equip_tool', (session, payload) => {
    const { tool } = v.check(equipSchema, payload);
    if (tool === null || count(session.userId, TOOLS[tool].item) >= 1) session.equippedTool = tool;
    // A refused tool answers with the tool still in hand.
    session.socket.emit('tool_equipped', { tool: session.equippedTool });
  });
}

module.exports = { register };
