'use strict';
// market.js: gold and the market ("hôtel des ventes") in every town hall.
// The player's gold shows in the HUD's top bar; every town hall carries a
// label; a left click on one within reach opens the market window, where
// the player buys, sells for a total price and withdraws listings. The
// server holds the gold, the listings and the rules and judges every
// request; times left are counted on the server's clock.
(function marketFeature() {
  const OPEN_RANGE = 22;
  const CLOSE_RANGE = OPEN_RANGE + 3;
  const HALL_HALF_WIDTH = 8;
  const HALL_HALF_HEIGHT = 9;
  const LABEL_PASS_MS = 1000;
  const DISTANCE_CHECK_MS = 500;
  const GOLD_BUMP_MS = 500;
  const DEFAULT_PRICE = 10;
  const HALL_TYPES = ['mairie', 'maairie'];
  // Listings kept from one message: the window draws them all.
  const MAX_LISTINGS_KEPT = 2000;
  const DEFAULT_RULES = { tax: 0.05, maxListings: 10, maxPrice: 1000000, durationMs: 259200000 };
  // What can be sold: everything but water.
  const SELLABLE_ITEMS = [
    'stones', 'woods', 'irons', 'mechs', 'stoneBlocks', 'woodBlocks', 'smoothStoneBlocks', 'woodPlanks', 'sand',
    'cuisses', 'cuissesCuites', 'baies', 'axes', 'pickaxes', 'torches', 'paneau', 'chaise', 'coffre', 'table', 'four',
    'bainoir', 'pui', 'homebasic', 'mairie', 'scnene',
  ];
  const LABEL_TEXT = '🏛️ Hôtel des ventes';

  const STYLE = [
    '#hud-gold { font: bold 14px/1 sans-serif; color: #ffe082; white-space: nowrap; display: inline-block; }',
    '#hud-gold.market-gold-alone { position: fixed; top: 10px; right: 14px; z-index: 900; padding: 6px 10px;',
    '  border-radius: 14px; background: rgba(0, 0, 0, 0.55); }',
    '#hud-gold.bump { animation: market-gold-bump 0.5s ease-out; }',
    '@keyframes market-gold-bump { 0% { transform: scale(1); } 40% { transform: scale(1.35); color: #fff59d; } 100% { transform: scale(1); } }',
    '#ah-panel { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); width: 620px; max-width: 95vw;',
    '  height: 600px; max-height: 90vh; display: none; flex-direction: column; z-index: 1200; box-sizing: border-box;',
    '  background: rgba(20, 24, 30, 0.97); border: 2px solid #c9a227; border-radius: 12px; color: #eef2f5;',
    '  font: 14px/1.4 sans-serif; box-shadow: 0 10px 30px rgba(0, 0, 0, 0.6); }',
    '#ah-panel.open { display: flex; }',
    '.ah-header { display: flex; align-items: center; gap: 10px; padding: 12px 14px 6px; }',
    '.ah-title { flex: 1; font-weight: bold; font-size: 18px; }',
    '.ah-subtitle { display: block; font-weight: normal; font-size: 12px; color: #b0bec5; }',
    '.ah-gold { font-weight: bold; color: #ffe082; }',
    '.ah-button { cursor: pointer; border: 1px solid #c9a227; border-radius: 6px; background: #2b3440; color: #eef2f5;',
    '  padding: 4px 10px; font: inherit; }',
    '.ah-button:disabled { opacity: 0.45; cursor: default; }',
    '.ah-button.confirm { background: #c9a227; color: #1b1b1b; font-weight: bold; }',
    '.ah-button.danger { border-color: #e57373; background: #4a2626; }',
    '.ah-tabs { display: flex; gap: 6px; padding: 0 14px 8px; }',
    '.ah-tab { cursor: pointer; border: 1px solid #546e7a; border-radius: 14px; background: transparent; color: #eef2f5;',
    '  padding: 3px 12px; font: inherit; }',
    '.ah-tab.active { background: #c9a227; color: #1b1b1b; border-color: #c9a227; }',
    '.ah-body { flex: 1; overflow-y: auto; padding: 0 14px; }',
    '.ah-search { width: 100%; box-sizing: border-box; padding: 5px 8px; margin-bottom: 8px; border-radius: 6px;',
    '  border: 1px solid #546e7a; background: #11161b; color: #eef2f5; font: inherit; }',
    '.ah-row { display: flex; align-items: center; gap: 10px; padding: 6px 0; border-top: 1px solid rgba(255, 255, 255, 0.07); }',
    '.ah-row img, .ah-item img { width: 32px; height: 32px; image-rendering: pixelated; }',
    '.ah-row-text { flex: 1; min-width: 0; }',
    '.ah-row-sub { font-size: 12px; color: #b0bec5; }',
    '.ah-price { text-align: right; white-space: nowrap; }',
    '.ah-unit { font-size: 11px; color: #b0bec5; }',
    '.ah-empty { padding: 16px 0; color: #b0bec5; text-align: center; }',
    '.ah-items { display: flex; flex-wrap: wrap; gap: 4px; margin: 6px 0; }',
    '.ah-item { position: relative; width: 64px; height: 66px; border-radius: 6px; background: rgba(0, 0, 0, 0.35);',
    '  cursor: pointer; text-align: center; padding-top: 4px; box-sizing: border-box; }',
    '.ah-item.chosen { outline: 2px solid #c9a227; }',
    '.ah-item-count { position: absolute; right: 3px; top: 1px; font-size: 11px; font-weight: bold; }',
    '.ah-item-name { display: block; font-size: 10px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }',
    '.ah-form { margin: 8px 0; padding: 10px; border-radius: 8px; background: rgba(255, 255, 255, 0.05); }',
    '.ah-form label { display: block; margin: 6px 0 2px; font-size: 12px; color: #b0bec5; }',
    '.ah-form input { width: 140px; padding: 4px 6px; border-radius: 5px; border: 1px solid #546e7a; background: #11161b;',
    '  color: #eef2f5; font: inherit; }',
    '.ah-summary { margin: 8px 0; font-size: 12px; }',
    '.ah-footer { padding: 8px 14px 12px; font-size: 11px; color: #90a4ae; }',
  ].join('\n');

  const rules = Object.assign({}, DEFAULT_RULES);
  let gold = 0;
  let goldShown = null;
  let listings = [];
  let openAt = null; // the town hall whose market is open: {x, y}
  let pendingAt = null; // the town hall of our own ah_open, until answered
  let isWindowOpen = false;
  let clockDelta = 0; // server clock minus the local one, in ms
  const view = { tab: 'buy', search: '', chosen: null, confirming: null, quantity: null, price: null, heldRedraw: false };

  addStyle(STYLE);

  const el = makeElement;

  function button(text, className, onClick, disabled) {
    return makeButton(text, 'ah-button' + (className ? ' ' + className : ''), onClick, disabled);
  }

  // Formats -----------------------------------------------------------------------------

  function formatGold(n) {
    return Math.floor(n).toLocaleString('fr-FR');
  }

  function formatUnit(n) {
    return (Math.round(n * 100) / 100).toLocaleString('fr-FR', { maximumFractionDigits: 2 });
  }

  function lotText(type, count) {
    return count + ' × ' + itemName(type);
  }

  function noticeText(data) {
    const message = typeof data.message === 'string' ? data.message : '';
    const item = typeof data.type === 'string' ? lotText(data.type, isFiniteNumber(data.count) ? data.count : 1) : 'objet';
    return message.replace('{item}', function itemText() { return item; });
  }

  function serverNow() {
    return Date.now() + clockDelta;
  }

  function timeLeft(listing) {
    const ms = listing.createdAt + rules.durationMs - serverNow();
    if (ms <= 0) return 'expire bientôt';
    const h = Math.floor(ms / 3600000);
    if (h >= 24) return Math.floor(h / 24) + ' j ' + (h % 24) + ' h';
    if (h >= 1) return h + ' h';
    return Math.max(1, Math.floor(ms / 60000)) + ' min';
  }

  const unitPrice = (listing) => listing.price / listing.count;
  const mine = () => listings.filter((l) => l.seller === ownUsername());

  // Gold in the HUD ------------------------------------------------------------------------

  const goldLabel = el('span', '', '🪙 …');
  goldLabel.id = 'hud-gold';
  goldLabel.title = 'Ton or';
  (function placeGold() {
    const bar = document.getElementById('hud-topbar');
    if (!bar) {
      // Without the HUD's bar the gold floats on its own.
      goldLabel.classList.add('market-gold-alone');
      document.body.appendChild(goldLabel);
      return;
    }
    const clock = document.getElementById('hud-clock');
    if (clock && clock.parentNode === bar) bar.insertBefore(goldLabel, clock);
    else bar.appendChild(goldLabel);
  })();

  function showGold() {
    if (goldShown !== null && goldShown !== gold) {
      goldLabel.classList.remove('bump');
      void goldLabel.offsetWidth; // restart the animation
      goldLabel.classList.add('bump');
      setTimeout(function endGoldBump() { goldLabel.classList.remove('bump'); }, GOLD_BUMP_MS);
    }
    goldShown = gold;
    goldLabel.textContent = '🪙 ' + formatGold(gold);
  }

  // Town-hall labels ---------------------------------------------------------------------

  const labels = new Map(); // town hall object -> label sprite
  let labelMaterial = null;

  function makeLabelMaterial() {
    const canvasElement = document.createElement('canvas');
    canvasElement.width = 512;
    canvasElement.height = 72;
    const g = canvasElement.getContext('2d');
    g.font = 'bold 34px Arial';
    g.textAlign = 'center';
    g.lineWidth = 6;
    g.strokeStyle = 'rgba(0, 0, 0, 0.75)';
    g.fillStyle = '#ffe082';
    g.strokeText(LABEL_TEXT, 256, 48);
    g.fillText(LABEL_TEXT, 256, 48);
    const texture = new THREE.CanvasTexture(canvasElement);
    return new THREE.SpriteMaterial({ map: texture, transparent: true, depthTest: false, depthWrite: false });
  }

  function townHalls() {
    return scene.children.filter((object) => HALL_TYPES.includes(object.userData.type));
  }

  function updateHallLabels() {
    const halls = townHalls();
    for (const hall of halls) {
      if (labels.has(hall)) continue;
      if (labelMaterial === null) labelMaterial = makeLabelMaterial();
      const label = new THREE.Sprite(labelMaterial);
      label.scale.set(10, 1.4, 1);
      label.position.set(hall.position.x, hall.position.y + 10.5, 0.3);
      label.renderOrder = 10;
      label.userData.marketLabel = true;
      scene.add(label);
      labels.set(hall, label);
    }
    for (const [hall, label] of labels) {
      if (hall.parent === scene) continue;
      scene.remove(label);
      labels.delete(hall);
    }
    if (labels.size === 0 && labelMaterial !== null) {
      labelMaterial.map.dispose();
      labelMaterial.dispose();
      labelMaterial = null;
    }
  }

  function hallUnderPointer(event) {
    if (event.target !== canvas || selectedBlockType) return null;
    const point = pickFromEvent(event).ray.origin;
    let best = null;
    let bestScore = Infinity;
    for (const hall of townHalls()) {
      const dx = Math.abs(hall.position.x - point.x);
      const dy = Math.abs(hall.position.y - point.y);
      if (dx < HALL_HALF_WIDTH && dy < HALL_HALF_HEIGHT && dx + dy < bestScore) {
        best = hall;
        bestScore = dx + dy;
      }
    }
    return best;
  }

  function distanceTo(at) {
    return Math.hypot(square.position.x - at.x, square.position.y - at.y);
  }

  // The window --------------------------------------------------------------------------------

  const panel = el('div');
  panel.id = 'ah-panel';
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-label', 'Hôtel des ventes');
  keepInside(panel);
  panel.addEventListener('contextmenu', function noMenuInMarket(event) { event.preventDefault(); });
  // Typing a price never moves the player.
  panel.addEventListener('keydown', function keepKeysInMarket(event) {
    if (event.key !== 'Escape') event.stopPropagation();
  });
  panel.addEventListener('keyup', function keepKeyUpsInMarket(event) { event.stopPropagation(); });
  document.body.appendChild(panel);
  const parts = { body: null, search: null, quantity: null, price: null, summary: null };

  // A player typing in a sell field keeps the form as it is.
  function typingInForm() {
    const active = document.activeElement;
    return active !== null && (active === parts.quantity || active === parts.price);
  }

  function leaveForm() {
    if (typingInForm()) document.activeElement.blur();
  }

  function redraw() {
    if (!isWindowOpen) return;
    if (typingInForm()) {
      view.heldRedraw = true;
      return;
    }
    view.heldRedraw = false;
    const scroll = parts.body ? parts.body.scrollTop : 0;
    const searching = document.activeElement === parts.search && parts.search !== null;
    const caret = searching ? [parts.search.selectionStart, parts.search.selectionEnd] : null;

    const header = el('div', 'ah-header');
    const title = el('div', 'ah-title', '🏛️ Hôtel des ventes');
    title.appendChild(el('span', 'ah-subtitle', 'Mairie · ' + listings.length + ' objet' + (listings.length > 1 ? 's' : '') + ' en vente'));
    const close = button('✖', '', function closeMarketButton() { closeWindow(true); });
    close.title = 'Fermer (Échap)';
    header.append(title, el('span', 'ah-gold', '🪙 ' + formatGold(gold)), close);

    const tabs = el('div', 'ah-tabs');
    for (const [id, text] of [['buy', '🛒 Acheter'], ['sell', '🏷️ Vendre'], ['mine', '📋 Mes ventes (' + mine().length + ')']]) {
      const tab = makeButton(text, 'ah-tab' + (view.tab === id ? ' active' : ''), function chooseTab() {
        leaveForm();
        view.tab = id;
        view.confirming = null;
        parts.body = null;
        redraw();
      });
      tab.dataset.tab = id;
      tabs.appendChild(tab);
    }

    const body = el('div', 'ah-body');
    if (view.tab === 'buy') drawBuy(body);
    else if (view.tab === 'sell') drawSell(body);
    else drawMine(body);

    const footer = el('div', 'ah-footer');
    footer.append(document.createTextNode('Taxe de ' + Math.round(rules.tax * 100) + ' % sur chaque vente · Les ventes durent '
      + Math.round(rules.durationMs / 86400000) + ' jours, puis les objets reviennent au vendeur · '), keyCap('Échap'),
    document.createTextNode(' fermer'));

    panel.replaceChildren(header, tabs, body, footer);
    const sameTab = parts.body !== null && parts.body.dataset.tab === view.tab;
    body.dataset.tab = view.tab;
    parts.body = body;
    if (sameTab) body.scrollTop = scroll;
    if (caret && parts.search) {
      parts.search.focus();
      parts.search.setSelectionRange(caret[0], caret[1]);
    }
  }

  function listingRow(listing, side, action) {
    const row = el('div', 'ah-row');
    row.dataset.id = String(listing.id);
    const text = el('div', 'ah-row-text');
    text.appendChild(el('div', '', lotText(listing.type, listing.count)));
    const sub = el('div', 'ah-row-sub');
    if (side === 'buy') sub.append(document.createTextNode('Vendu par '), el('b', '', listing.seller));
    else sub.textContent = 'Expire dans ' + timeLeft(listing);
    text.appendChild(sub);
    const price = el('div', 'ah-price', '🪙 ' + formatGold(listing.price));
    price.appendChild(el('div', 'ah-unit', formatUnit(unitPrice(listing)) + ' / unité'));
    row.append(itemIcon(listing.type) || el('span'), text, price, action);
    return row;
  }

  function drawBuy(body) {
    parts.search = el('input', 'ah-search');
    parts.search.type = 'search';
    parts.search.placeholder = 'Rechercher un objet ou un vendeur…';
    parts.search.value = view.search;
    parts.search.addEventListener('input', function searchListings() {
      view.search = parts.search.value;
      redraw();
    });
    body.appendChild(parts.search);
    if (listings.length === 0) {
      const empty = el('div', 'ah-empty', 'Aucun objet en vente pour l\'instant.');
      empty.append(el('br'), document.createTextNode('Sois le premier à vendre quelque chose !'));
      body.appendChild(empty);
      return;
    }
    const needle = view.search.trim().toLowerCase();
    const shown = listings
      .map((listing, index) => ({ listing: listing, index: index }))
      .filter(({ listing }) => needle === '' || itemName(listing.type).toLowerCase().includes(needle)
        || listing.seller.toLowerCase().includes(needle))
      // Cheapest unit price first; equal ones keep the server's order.
      .sort((a, b) => unitPrice(a.listing) - unitPrice(b.listing) || a.index - b.index)
      .map(({ listing }) => listing);
    if (shown.length === 0) {
      body.appendChild(el('div', 'ah-empty', 'Aucun résultat.'));
      return;
    }
    for (const listing of shown) body.appendChild(listingRow(listing, 'buy', buyButton(listing)));
  }

  function buyButton(listing) {
    if (listing.seller === ownUsername()) return button('Ta vente', '', function ownListing() {}, true);
    if (listing.price > gold) {
      const dear = button('Trop cher', '', function tooDear() {}, true);
      dear.title = "Pas assez d'or";
      return dear;
    }
    if (view.confirming === listing.id) {
      return button('Confirmer ?', 'confirm', function confirmPurchase() {
        view.confirming = null;
        socket.emit('ah_buy', { id: listing.id });
        redraw();
      });
    }
    return button('Acheter', '', function askPurchase() {
      view.confirming = listing.id;
      redraw();
    });
  }

  function bestUnitPrice(type) {
    let best = null;
    for (const listing of listings) {
      if (listing.type === type && (best === null || unitPrice(listing) < best)) best = unitPrice(listing);
    }
    return best;
  }

  // A field's value as a whole number, or null when it holds none.
  function fieldNumber(input) {
    if (!input || input.value.trim() === '') return null;
    const value = Number(input.value);
    return Number.isFinite(value) ? Math.floor(value) : null;
  }

  function drawSell(body) {
    const sellable = SELLABLE_ITEMS.filter((key) => ownedCount(key) > 0);
    if (view.chosen !== null && !sellable.includes(view.chosen)) view.chosen = null;
    body.appendChild(el('div', '', 'Choisis un objet de ton inventaire (' + mine().length + ' / ' + rules.maxListings + ' ventes en cours).'));
    if (sellable.length === 0) {
      body.appendChild(el('div', 'ah-empty', 'Ton inventaire ne contient rien à vendre.'));
      return;
    }
    const grid = el('div', 'ah-items');
    for (const key of sellable) {
      const item = itemTile(key, ownedCount(key), 'ah-item');
      if (view.chosen === key) item.classList.add('chosen');
      item.addEventListener('click', function chooseItem() {
        if (view.chosen !== key) {
          view.chosen = key;
          view.quantity = null;
          view.price = null;
        }
        redraw();
      });
      grid.appendChild(item);
    }
    body.appendChild(grid);
    if (view.chosen !== null) body.appendChild(sellForm(view.chosen));
  }

  function sellForm(key) {
    const owned = ownedCount(key);
    const best = bestUnitPrice(key);
    const form = el('div', 'ah-form');
    form.appendChild(el('b', '', 'Vendre : ' + itemName(key)));

    parts.quantity = el('input');
    parts.quantity.type = 'number';
    parts.quantity.min = '1';
    parts.quantity.max = String(owned);
    parts.quantity.value = view.quantity !== null ? view.quantity : String(Math.min(owned, 1));
    const max = button('Max', '', function fillMax() {
      parts.quantity.value = String(ownedCount(key));
      view.quantity = parts.quantity.value;
      updateSummary(key);
    });
    const quantityLine = el('div');
    quantityLine.append(parts.quantity, document.createTextNode(' '), max);

    parts.price = el('input');
    parts.price.type = 'number';
    parts.price.min = '1';
    parts.price.max = String(rules.maxPrice);
    parts.price.value = view.price !== null ? view.price : String(Math.max(1, Math.round(best === null ? DEFAULT_PRICE : best)));
    for (const field of [parts.quantity, parts.price]) {
      field.addEventListener('input', function rememberField() {
        view.quantity = parts.quantity.value;
        view.price = parts.price.value;
        updateSummary(key);
      });
      // Leaving the form lets a held redraw happen.
      field.addEventListener('blur', function redrawHeld() {
        setTimeout(function redrawAfterTyping() { if (view.heldRedraw && !typingInForm()) redraw(); }, 0);
      });
    }
    form.append(el('label', '', 'Quantité (max ' + owned + ')'), quantityLine, el('label', '', 'Prix total (🪙)'), parts.price);

    parts.summary = el('div', 'ah-summary');
    form.appendChild(parts.summary);
    updateSummary(key);

    const sell = button('🏷️ Mettre en vente', 'confirm', function listItem() {
      socket.emit('ah_list', { type: key, count: fieldNumber(parts.quantity), price: fieldNumber(parts.price) });
      view.quantity = null;
      view.price = null;
      // Sent: the server's answer may redraw the form.
      leaveForm();
    }, mine().length >= rules.maxListings);
    form.appendChild(sell);
    return form;
  }

  function updateSummary(key) {
    const q = fieldNumber(parts.quantity) || 0;
    const p = fieldNumber(parts.price) || 0;
    const tax = Math.floor(p * rules.tax);
    const best = bestUnitPrice(key);
    const summary = parts.summary;
    summary.replaceChildren(document.createTextNode('Prix unitaire : '),
      el('b', '', (q > 0 ? formatUnit(p / q) : '—') + ' or'),
      document.createTextNode(' · Taxe (' + Math.round(rules.tax * 100) + ' %) : ' + formatGold(tax) + ' or · Tu recevras '),
      el('b', '', formatGold(p - tax) + ' or'),
      document.createTextNode(' à la vente.'), el('br'),
      document.createTextNode(best === null ? 'Personne ne vend cet objet en ce moment.'
        : 'Prix le plus bas actuellement : ' + formatUnit(best) + ' or / unité.'));
  }

  function drawMine(body) {
    const own = mine().map((listing, index) => ({ listing: listing, index: index }))
      .sort((a, b) => b.listing.createdAt - a.listing.createdAt || b.index - a.index)
      .map(({ listing }) => listing);
    if (own.length === 0) {
      const empty = el('div', 'ah-empty', "Tu n'as aucune vente en cours.");
      empty.append(el('br'), document.createTextNode('Va dans l\'onglet « Vendre » pour proposer des objets.'));
      body.appendChild(empty);
      return;
    }
    for (const listing of own) {
      body.appendChild(listingRow(listing, 'mine', button('Retirer', 'danger', function withdraw() {
        socket.emit('ah_cancel', { id: listing.id });
      })));
    }
  }

  function openWindow() {
    isWindowOpen = true;
    view.confirming = null;
    parts.body = null;
    panel.classList.add('open');
    redraw();
  }

  function closeWindow(tellServer) {
    pendingAt = null;
    if (!isWindowOpen) return;
    isWindowOpen = false;
    openAt = null;
    panel.classList.remove('open');
    if (panel.contains(document.activeElement)) document.activeElement.blur();
    panel.replaceChildren();
    parts.body = null;
    parts.search = null;
    parts.quantity = null;
    parts.price = null;
    if (tellServer) socket.emit('ah_close');
  }

  // World clicks --------------------------------------------------------------------------

  window.addEventListener('mousedown', function holdTownHallPress(event) {
    if (event.button !== 0 || !hallUnderPointer(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);

  window.addEventListener('click', function openTownHall(event) {
    if (event.button !== 0) return;
    const hall = hallUnderPointer(event);
    if (!hall) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!player || distanceTo(hall.position) > OPEN_RANGE) {
      showPlayerNotice("🏛️ Approche-toi de la mairie pour utiliser l'hôtel des ventes.");
      return;
    }
    pendingAt = { x: hall.position.x, y: hall.position.y };
    socket.emit('ah_open', { x: hall.position.x, y: hall.position.y });
  }, true);

  let pointing = false;
  window.addEventListener('mousemove', function pointAtTownHall(event) {
    if (event.target !== canvas) return;
    const over = hallUnderPointer(event) !== null;
    if (over === pointing) return;
    pointing = over;
    canvas.style.cursor = over ? 'pointer' : '';
  }, true);

  window.addEventListener('keydown', function closeMarketOnEscape(event) {
    if (event.key !== 'Escape') return;
    if (pendingAt !== null && !isWindowOpen) {
      // Not opened yet: its answer must not open it after all.
      pendingAt = null;
      socket.emit('ah_close');
    }
    if (!isWindowOpen) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    closeWindow(true);
  }, true);

  // Server messages ------------------------------------------------------------------------

  socket.on('gold_update', function applyGold(data) {
    // Gold is whole and never negative; a malformed amount keeps the last one.
    if (!isPlainObject(data) || !Number.isSafeInteger(data.gold) || data.gold < 0) {
      ignoreMessage('gold_update', data, 'montant invalide');
      return;
    }
    gold = data.gold;
    showGold();
    redraw();
  });

  socket.on('ah_opened', function applyMarketOpened(data) {
    if (pendingAt === null) return; // not (or no longer) asked for
    const received = isPlainObject(data) ? data : {};
    for (const field of Object.keys(DEFAULT_RULES)) if (isFiniteNumber(received[field])) rules[field] = received[field];
    if (isFiniteNumber(received.serverNow)) clockDelta = received.serverNow + latencyHalf() - Date.now();
    openAt = pendingAt;
    pendingAt = null;
    openWindow();
  });

  function latencyHalf() {
    return isFiniteNumber(socket.latency) && socket.latency > 0 ? socket.latency / 2 : 0;
  }

  // The server's clock, as the day and night pushes it.
  socket.on('world_time', function followServerClock(data) {
    if (isPlainObject(data) && isFiniteNumber(data.serverNow)) clockDelta = data.serverNow + latencyHalf() - Date.now();
  });

  function isListing(entry) {
    return isPlainObject(entry) && isFiniteNumber(entry.id) && typeof entry.type === 'string' && isFiniteNumber(entry.count)
      && entry.count > 0 && isFiniteNumber(entry.price) && typeof entry.seller === 'string' && isFiniteNumber(entry.createdAt);
  }

  socket.on('ah_listings', function applyListings(data) {
    const kept = [];
    const read = applyEntries('ah_listings', data, MAX_LISTINGS_KEPT, function keepListing(entry) {
      if (!isListing(entry)) return false;
      kept.push(entry);
      return true;
    });
    if (!read) return;
    listings = kept;
    if (view.confirming !== null && !listings.some((l) => l.id === view.confirming)) view.confirming = null;
    redraw();
  });

  socket.on('ah_notice', function showMarketNotice(data) {
    if (!isPlainObject(data)) {
      ignoreMessage('ah_notice', data, 'pas un objet');
      return;
    }
    showPlayerNotice('🏛️ ' + noticeText(data));
  });

  socket.on('ah_error', function showMarketError(data) {
    if (!isPlainObject(data)) {
      ignoreMessage('ah_error', data, 'pas un objet');
      return;
    }
    showPlayerNotice('⚠️ ' + noticeText(data));
  });

  socket.on('inventory_update', function redrawSellTab() {
    setTimeout(function redrawSellLater() { if (view.tab === 'sell') redraw(); }, 0);
  });

  socket.on('disconnect', function closeMarketOffline() { closeWindow(false); });

  // Timers ----------------------------------------------------------------------------------

  setInterval(function refreshMarketLabels() {
    updateHallLabels();
    if (isWindowOpen && view.tab === 'mine') redraw();
  }, LABEL_PASS_MS);
  setInterval(function closeDistantMarket() {
    if (!isWindowOpen || !openAt || !player || distanceTo(openAt) <= CLOSE_RANGE) return;
    closeWindow(true);
    showPlayerNotice("🏛️ Tu t'es éloigné de l'hôtel des ventes.");
  }, DISTANCE_CHECK_MS);
  updateHallLabels();

  window.verdaneMarket = {
    isOpen: function isMarketOpen() { return isWindowOpen; },
    close: function closeMarket() { closeWindow(true); },
    gold: function shownGold() { return gold; },
  };
})();
