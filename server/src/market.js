'use strict';
// The market ("hôtel des ventes"), open in every placed town hall (block
// `mairie`) within MARKET.OPEN_RANGE. A seller's items are held in escrow
// by the listing; a sale moves the price from the buyer to the seller less
// the tax, which goes to the treasury, and the items to the buyer, in one
// transaction. A listing left unsold for MARKET.DURATION_MS (server time)
// gives its items back to the seller, online or not. Notices for a seller
// who is away wait for the next connection.
//
// Messages: `ah_open {x, y}` answers `ah_opened {tax, maxListings,
// maxPrice, durationMs, serverNow}` then `ah_listings [listing]`;
// `ah_list {type, count, price}`, `ah_buy {id}`, `ah_cancel {id}` answer
// `ah_notice` or `ah_error {message, type?, count?}` (the client puts the
// lot's text in place of `{item}`); `ah_close`. Every viewer gets
// `ah_listings` whenever the listings change; `gold_update` and
// `inventory_update` follow every change of a balance or a bag.

const v = require('./validate');
const { MARKET, REACH_SLACK } = require('./rules/economy');
const { isStorable } = require('./rules/items');
const { createWindows, placeKey, distanceTo } = require('./windows');

const pointSchema = v.object({ x: v.number(), y: v.number() });
const idSchema = v.object({ id: v.integer({ min: 1 }) });
// The numbers are checked one by one below, so that a wrong one gets an
// answer the player can read.
const listSchema = v.object({ type: v.string({ max: 40 }), count: (value) => value, price: (value) => value });

const MARKET_RULES = Object.freeze({
  tax: MARKET.TAX, maxListings: MARKET.MAX_LISTINGS, maxPrice: MARKET.MAX_PRICE, durationMs: MARKET.DURATION_MS,
});

const taxOn = (price) => Math.floor(price * MARKET.TAX);
const isCount = (n) => Number.isSafeInteger(n) && n >= 1;

function register(app, io, ctx) {
  const q = {
    all: ctx.db.prepare(`SELECT l.id, l.type, l.count, l.price, u.username AS seller, l.created_at AS createdAt
                         FROM market_listings l JOIN users u ON u.id = l.seller_id ORDER BY l.id`),
    one: ctx.db.prepare('SELECT * FROM market_listings WHERE id = ?'),
    countOf: ctx.db.prepare('SELECT COUNT(*) AS n FROM market_listings WHERE seller_id = ?'),
    insert: ctx.db.prepare('INSERT INTO market_listings (seller_id, type, count, price, created_at) VALUES (?, ?, ?, ?, ?)'),
    remove: ctx.db.prepare('DELETE FROM market_listings WHERE id = ?'),
    expired: ctx.db.prepare('SELECT * FROM market_listings WHERE created_at + ? <= ? ORDER BY id'),
    saveNotice: ctx.db.prepare('INSERT INTO market_notices (user_id, message, type, count, created_at) VALUES (?, ?, ?, ?, ?)'),
    notices: ctx.db.prepare('SELECT id, message, type, count FROM market_notices WHERE user_id = ? ORDER BY id'),
    dropNotices: ctx.db.prepare('DELETE FROM market_notices WHERE user_id = ? AND id <= ?'),
  };
  const windows = createWindows(ctx, 'openMarket');
  const MARKET_KEY = 'market'; // the same offers in every town hall

  const listings = () => q.all.all();
  const pushListings = () => windows.emit(MARKET_KEY, 'ah_listings', listings());

  function notice(message, type, count) {
    return type === undefined ? { message } : { message, type, count };
  }

  // Inside the transaction of the change it reports: to the account's
  // connections once committed, or kept for its next connection.
  function tell(userId, payload, outbox) {
    if (ctx.sessionsOfUser(userId).length > 0) outbox.push([userId, payload]);
    else q.saveNotice.run(userId, payload.message, payload.type ?? null, payload.count ?? null, ctx.now());
  }

  function deliver(outbox) {
    for (const [userId, payload] of outbox) ctx.emitToUser(userId, 'ah_notice', payload);
  }

  function refuse(session, message, type, count) {
    session.socket.emit('ah_error', notice(message, type, count));
  }

  // The town hall whose market the player uses, if it is still in reach.
  function inMarket(session) {
    const at = session.marketAt;
    if (!windows.openBy(session) || !at) return false;
    const block = ctx.world.blockAt(at.x, at.y);
    return Boolean(block && block.type === 'mairie' && distanceTo(session, at.x, at.y) <= MARKET.CLOSE_RANGE + REACH_SLACK);
  }

  ctx.onAuthenticated((session) => {
    session.openMarket = null;
    session.marketAt = null;
    const waiting = q.notices.all(session.userId);
    if (waiting.length === 0) return;
    for (const n of waiting) session.socket.emit('ah_notice', n.type === null ? { message: n.message } : { message: n.message, type: n.type, count: n.count });
    ctx.tx(() => q.dropNotices.run(session.userId, waiting[waiting.length - 1].id));
  });

  ctx.onSocket('ah_open', (session, payload) => {
    const { x, y } = v.check(pointSchema, payload);
    const block = ctx.world.blockAt(x, y);
    if (!block || block.type !== 'mairie' || distanceTo(session, x, y) > MARKET.OPEN_RANGE) {
      refuse(session, "Approche-toi de la mairie pour utiliser l'hôtel des ventes.");
      return;
    }
    windows.open(session, MARKET_KEY);
    session.marketAt = { x, y };
    session.socket.emit('ah_opened', { ...MARKET_RULES, serverNow: ctx.now() });
    session.socket.emit('ah_listings', listings());
  });

  ctx.onSocket('ah_close', (session) => {
    windows.close(session);
    session.marketAt = null;
  });

  ctx.onSocket('ah_list', (session, payload) => {
    const { type, count, price } = v.check(listSchema, payload);
    if (!inMarket(session)) return refuse(session, "Ouvre l'hôtel des ventes dans une mairie pour vendre.");
    if (!isStorable(type)) return refuse(session, 'Cet objet ne peut pas être vendu.');
    if (!isCount(count)) return refuse(session, 'Indique une quantité : un nombre entier, 1 au moins.');
    if (!Number.isSafeInteger(price) || price < MARKET.MIN_PRICE || price > MARKET.MAX_PRICE) {
      return refuse(session, `Le prix doit être un nombre entier de ${MARKET.MIN_PRICE} à ${MARKET.MAX_PRICE.toLocaleString('fr-FR')} or.`);
    }
    const error = ctx.tx(() => {
      if (q.countOf.get(session.userId).n >= MARKET.MAX_LISTINGS) return `Tu as déjà ${MARKET.MAX_LISTINGS} ventes en cours.`;
      if (ctx.inventory.count(session.userId, type) < count) return "Tu n'as pas autant de {item}.";
      ctx.inventory.change(session.userId, { [type]: -count });
      q.insert.run(session.userId, type, count, price, ctx.now());
      return null;
    });
    if (error) return refuse(session, error, type, count);
    ctx.inventory.send(session.userId);
    session.socket.emit('ah_notice', notice(`{item} mis en vente pour ${price.toLocaleString('fr-FR')} or.`, type, count));
    return pushListings();
  });

  ctx.onSocket('ah_buy', (session, payload) => {
    const { id } = v.check(idSchema, payload);
    if (!inMarket(session)) return refuse(session, "Ouvre l'hôtel des ventes dans une mairie pour acheter.");
    const outbox = [];
    const result = ctx.tx(() => {
      const listing = q.one.get(id);
      if (!listing) return { error: "Cette vente n'existe plus." };
      if (listing.seller_id === session.userId) return { error: 'Tu ne peux pas acheter ta propre vente.' };
      if (ctx.economy.gold(session.userId) < listing.price) return { error: "Pas assez d'or pour acheter {item}.", listing };
      const tax = taxOn(listing.price);
      ctx.economy.transfer(session.userId, listing.seller_id, listing.price - tax);
      ctx.economy.transfer(session.userId, null, tax);
      ctx.inventory.change(session.userId, { [listing.type]: listing.count });
      q.remove.run(id);
      const earned = (listing.price - tax).toLocaleString('fr-FR');
      tell(listing.seller_id, notice(`{item} vendu à ${session.username} : tu reçois ${earned} or (taxe ${tax.toLocaleString('fr-FR')} or).`,
        listing.type, listing.count), outbox);
      return { listing };
    });
    if (result.error) {
      return result.listing ? refuse(session, result.error, result.listing.type, result.listing.count) : refuse(session, result.error);
    }
    const { listing } = result;
    ctx.inventory.send(session.userId);
    ctx.economy.sendGold(session.userId);
    ctx.economy.sendGold(listing.seller_id);
    session.socket.emit('ah_notice', notice(`Tu as acheté {item} pour ${listing.price.toLocaleString('fr-FR')} or.`, listing.type, listing.count));
    deliver(outbox);
    return pushListings();
  });

  ctx.onSocket('ah_cancel', (session, payload) => {
    const { id } = v.check(idSchema, payload);
    if (!inMarket(session)) return refuse(session, "Ouvre l'hôtel des ventes dans une mairie pour retirer une vente.");
    const listing = ctx.tx(() => {
      const row = q.one.get(id);
      if (!row || row.seller_id !== session.userId) return null;
      ctx.inventory.change(session.userId, { [row.type]: row.count });
      q.remove.run(id);
      return row;
    });
    if (!listing) return refuse(session, "Cette vente n'existe plus.");
    ctx.inventory.send(session.userId);
    session.socket.emit('ah_notice', notice('{item} retiré de la vente : les objets sont revenus dans ton inventaire.', listing.type, listing.count));
    return pushListings();
  });

  // Listings past their time go back to their sellers.
  function expire() {
    const due = q.expired.all(MARKET.DURATION_MS, ctx.now());
    if (due.length === 0) return;
    const outbox = [];
    const sellers = new Set();
    for (const listing of due) {
      try {
        ctx.tx(() => {
          if (!q.one.get(listing.id)) return;
          ctx.inventory.change(listing.seller_id, { [listing.type]: listing.count });
          q.remove.run(listing.id);
          tell(listing.seller_id, notice("Ta vente de {item} a expiré : les objets sont revenus dans ton inventaire.",
            listing.type, listing.count), outbox);
          sellers.add(listing.seller_id);
        });
      } catch (err) {
        // A bag that cannot take the items back keeps the listing for now.
        if (!(err instanceof v.ValidationError)) throw err;
        ctx.log.warn(`listing ${listing.id} could not expire: ${err.message}`);
      }
    }
    for (const sellerId of sellers) ctx.inventory.send(sellerId);
    deliver(outbox);
    pushListings();
  }
  ctx.every(MARKET.EXPIRY_SWEEP_MS, expire);
  expire();

  ctx.market = { listings, expire, taxOn };
}

module.exports = { register };
