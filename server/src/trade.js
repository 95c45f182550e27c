'use strict';
// Player trade. A player asks another (`trade_request {to}`, a connection
// id); the other accepts or refuses within TRADE.REQUEST_MS
// (`trade_respond {from, accept}`). Both must be connected, within
// TRADE.RANGE and in no other trade. Each side then offers items from its
// own inventory (`trade_offer {items}`, the whole offer) and confirms
// (`trade_ready {ready}`); any change of an offer clears both
// confirmations. Nothing is held while the offers are made: when both have
// confirmed, both stocks are checked again and the two offers swap in one
// transaction. A cancel, a disconnect or the two walking farther apart
// than TRADE.BREAK_RANGE closes the trade for both.
//
// The wire speaks of connection ids (the client finds its own side by its
// socket id); the server keeps each trade by account, so that one account
// is in one trade at most and a reconnection ends it cleanly.
//
// To the players: `trade_request {from, username}`, `trade_request_sent
// {username}`, `trade_open {tradeId, partner, partnerName, offers, ready}`,
// `trade_update {tradeId, offers, ready}`, `trade_done {tradeId, received,
// partnerName}`, `trade_closed {tradeId, reason}`, `trade_error {message}`.

const v = require('./validate');
const { TRADE } = require('./rules/economy');
const { ITEM_KEYS, MAX_STACK, isItemKey } = require('./rules/items');
const { distanceTo } = require('./windows');

const requestSchema = v.object({ to: v.string({ max: 100 }) });
const respondSchema = v.object({ from: v.string({ max: 100 }), accept: v.boolean() });
const offerSchema = v.object({ items: v.record(v.integer({ min: 0, max: MAX_STACK }), { maxKeys: ITEM_KEYS.length }) });
const readySchema = v.object({ ready: v.boolean() });

const distanceBetween = (a, b) => distanceTo(a, b.position.x, b.position.y);

function register(app, io, ctx) {
  // userId -> trade; a trade is { id, sides: [side, side] } and a side
  // { userId, username, session, offer, ready }.
  const tradeOfUser = new Map();
  // `${fromUserId}>${toUserId}` -> { fromSessionId, at }
  const requests = new Map();
  let lastTradeId = 0;

  const sideOf = (trade, userId) => trade.sides.find((s) => s.userId === userId);
  const otherSide = (trade, userId) => trade.sides.find((s) => s.userId !== userId);

  function view(trade) {
    const offers = {};
    const ready = {};
    for (const side of trade.sides) {
      offers[side.session.id] = { ...side.offer };
      ready[side.session.id] = side.ready;
    }
    return { tradeId: trade.id, offers, ready };
  }

  function sendUpdate(trade) {
    const payload = view(trade);
    for (const side of trade.sides) side.session.socket.emit('trade_update', payload);
  }

  function end(trade) {
    for (const side of trade.sides) tradeOfUser.delete(side.userId);
  }

  // Closes the trade for both; `reasons(side)` is what that side is told.
  function close(trade, reasons) {
    end(trade);
    for (const side of trade.sides) side.session.socket.emit('trade_closed', { tradeId: trade.id, reason: reasons(side) });
  }

  function refuse(session, message) {
    session.socket.emit('trade_error', { message });
  }

  // Why these two cannot open a trade now, or null.
  function obstacle(asker, other) {
    if (!other) return "Ce joueur n'est plus là.";
    if (other.userId === asker.userId) return 'Tu ne peux pas échanger avec toi-même.';
    if (tradeOfUser.has(asker.userId)) return 'Tu es déjà en train d’échanger.';
    if (tradeOfUser.has(other.userId)) return `${other.username} est déjà en train d’échanger.`;
    if (distanceBetween(asker, other) > TRADE.RANGE) return `Approche-toi de ${other.username} pour échanger.`;
    return null;
  }

  ctx.onSocket('trade_request', (session, payload) => {
    const { to } = v.check(requestSchema, payload);
    const other = ctx.players.get(to) || null;
    const refused = obstacle(session, other);
    if (refused) return refuse(session, refused);
    requests.set(`${session.userId}>${other.userId}`, { fromSessionId: session.id, at: ctx.now() });
    other.socket.emit('trade_request', { from: session.id, username: session.username });
    return session.socket.emit('trade_request_sent', { username: other.username });
  });

  ctx.onSocket('trade_respond', (session, payload) => {
    const { from, accept } = v.check(respondSchema, payload);
    const asker = ctx.players.get(from) || null;
    const key = asker ? `${asker.userId}>${session.userId}` : null;
    const request = key ? requests.get(key) : null;
    if (!request || request.fromSessionId !== from || ctx.now() - request.at > TRADE.REQUEST_MS) {
      if (key) requests.delete(key);
      return refuse(session, "Cette demande d'échange n'est plus valable.");
    }
    requests.delete(key);
    if (!accept) return refuse(asker, `${session.username} a refusé l'échange.`);
    const refused = obstacle(session, asker);
    if (refused) {
      refuse(session, refused);
      return refuse(asker, `L'échange avec ${session.username} n'a pas pu s'ouvrir.`);
    }
    lastTradeId += 1;
    const trade = {
      id: lastTradeId,
      sides: [asker, session].map((s) => ({
        userId: s.userId, username: s.username, session: s, offer: {}, ready: false,
      })),
    };
    for (const side of trade.sides) tradeOfUser.set(side.userId, trade);
    for (const side of trade.sides) {
      const partner = otherSide(trade, side.userId);
      side.session.socket.emit('trade_open', { ...view(trade), partner: partner.session.id, partnerName: partner.username });
    }
    return undefined;
  });

  // The trade of this connection (a second connection of the same account
  // takes no part in it).
  function tradeOf(session) {
    const trade = tradeOfUser.get(session.userId);
    return trade && sideOf(trade, session.userId).session === session ? trade : null;
  }

  ctx.onSocket('trade_offer', (session, payload) => {
    const { items } = v.check(offerSchema, payload);
    const trade = tradeOf(session);
    if (!trade) return refuse(session, "Tu n'as pas d'échange en cours.");
    const offer = {};
    for (const [key, count] of Object.entries(items)) {
      if (!isItemKey(key)) return refuse(session, 'Cet objet ne peut pas être échangé.');
      if (count > ctx.inventory.count(session.userId, key)) return refuse(session, "Tu n'as pas autant d'objets à proposer.");
      if (count > 0) offer[key] = count;
    }
    sideOf(trade, session.userId).offer = offer;
    for (const side of trade.sides) side.ready = false;
    return sendUpdate(trade);
  });

  // Both offers change hands, or nothing does.
  function swap(trade) {
    const [a, b] = trade.sides;
    const deltas = (gives, gets) => {
      const out = {};
      for (const [key, count] of Object.entries(gives)) out[key] = (out[key] || 0) - count;
      for (const [key, count] of Object.entries(gets)) out[key] = (out[key] || 0) + count;
      return out;
    };
    ctx.tx(() => {
      ctx.inventory.change(a.userId, deltas(a.offer, b.offer));
      ctx.inventory.change(b.userId, deltas(b.offer, a.offer));
    });
  }

  ctx.onSocket('trade_ready', (session, payload) => {
    const { ready } = v.check(readySchema, payload);
    const trade = tradeOf(session);
    if (!trade) return refuse(session, "Tu n'as pas d'échange en cours.");
    sideOf(trade, session.userId).ready = ready;
    if (!trade.sides.every((s) => s.ready)) return sendUpdate(trade);
    try {
      swap(trade);
    } catch (err) {
      if (!(err instanceof v.ValidationError)) throw err;
      for (const side of trade.sides) {
        side.ready = false;
        refuse(side.session, "L'échange n'a pas eu lieu : une offre n'est plus dans l'inventaire de son joueur.");
      }
      return sendUpdate(trade);
    }
    end(trade);
    for (const side of trade.sides) {
      const partner = otherSide(trade, side.userId);
      ctx.inventory.send(side.userId);
      side.session.socket.emit('trade_done', { tradeId: trade.id, received: { ...partner.offer }, partnerName: partner.username });
    }
    return undefined;
  });

  ctx.onSocket('trade_cancel', (session) => {
    const trade = tradeOf(session);
    if (!trade) return;
    close(trade, (side) => (side.session === session ? 'Échange annulé.' : `${session.username} a annulé l'échange.`));
  });

  ctx.onDisconnect((session) => {
    for (const [key, request] of requests) if (request.fromSessionId === session.id) requests.delete(key);
    const trade = tradeOf(session);
    if (trade) close(trade, () => `${session.username} s'est déconnecté : échange annulé.`);
  });

  ctx.every(TRADE.CHECK_MS, () => {
    const now = ctx.now();
    for (const [key, request] of requests) if (now - request.at > TRADE.REQUEST_MS) requests.delete(key);
    for (const trade of new Set(tradeOfUser.values())) {
      const [a, b] = trade.sides;
      if (distanceBetween(a.session, b.session) > TRADE.BREAK_RANGE) {
        close(trade, () => 'Vous vous êtes trop éloignés : échange annulé.');
      }
    }
  });

  ctx.trade = { active: () => new Set(tradeOfUser.values()).size };
}

module.exports = { register };
