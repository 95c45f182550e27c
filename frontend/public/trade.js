'use strict';
// trade.js: what a click on another player offers. A small menu proposes
// an exchange of items or following that player. An exchange opens a
// window at both players once the other accepts: each puts together an
// offer from their own inventory and confirms; the server swaps the two
// offers when both have confirmed, and any change of an offer takes both
// confirmations back. Following walks the local player after the other
// through the ordinary movement keys. Loaded before the options menu:
// Escape is handled here first.
(function tradeFeature() {
  const HIT_HALF_WIDTH = 1.4;
  const HIT_HALF_HEIGHT = 2.4;
  const FOLLOW_STOP_DISTANCE = 3;
  const FOLLOW_RESUME_DISTANCE = 4.5;
  const FOLLOW_LIMIT = 150;
  const DIAGONAL_SHARE = 0.4;
  const REQUEST_CARD_MS = 30000;
  const MENU_OFFSET_PX = 6;
  const MENU_MARGIN_PX = 8;
  const MOVEMENT_KEYS = ['z', 'q', 's', 'd'];

  const STYLE = [
    '#player-menu { position: fixed; display: none; z-index: 1300; min-width: 210px; padding: 8px; box-sizing: border-box;',
    '  background: rgba(22, 28, 34, 0.97); border: 1px solid #4fc3f7; border-radius: 10px; color: #eef2f5;',
    '  font: 14px/1.4 sans-serif; transform-origin: top left; transform: scale(var(--verdane-ui-scale, 1));',
    '  box-shadow: 0 6px 18px rgba(0, 0, 0, 0.5); }',
    '#player-menu.open { display: block; }',
    '.player-menu-title { font-weight: bold; margin-bottom: 6px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }',
    '.trade-button { display: block; width: 100%; margin: 3px 0; cursor: pointer; border: 1px solid #4fc3f7; border-radius: 6px;',
    '  background: #23313d; color: #eef2f5; padding: 4px 10px; font: inherit; text-align: left; }',
    '.trade-button:disabled { opacity: 0.45; cursor: default; }',
    '.trade-button.inline { display: inline-block; width: auto; margin: 0 0 0 6px; text-align: center; }',
    '.trade-button.confirm { background: #2e7d32; border-color: #66bb6a; }',
    '#follow-banner { position: fixed; left: 50%; top: 64px; transform: translateX(-50%); display: none; z-index: 1100;',
    '  padding: 6px 12px; border-radius: 16px; background: rgba(0, 0, 0, 0.65); color: #fff; font: 13px/1.4 sans-serif; }',
    '#follow-banner.open { display: block; }',
    '#trade-requests { position: fixed; left: 50%; top: 100px; transform: translateX(-50%); z-index: 1250;',
    '  display: flex; flex-direction: column; gap: 6px; font: 14px/1.4 sans-serif; }',
    '.trade-card { padding: 8px 12px; border-radius: 10px; background: rgba(22, 28, 34, 0.96); border: 1px solid #4fc3f7;',
    '  color: #eef2f5; box-shadow: 0 4px 14px rgba(0, 0, 0, 0.5); }',
    '.trade-card-actions { margin-top: 6px; text-align: right; }',
    '#trade-panel { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); width: 640px; max-width: 95vw;',
    '  max-height: 90vh; overflow-y: auto; display: none; z-index: 1200; padding: 14px 16px; box-sizing: border-box;',
    '  background: rgba(20, 26, 32, 0.97); border: 2px solid #4fc3f7; border-radius: 12px; color: #eef2f5;',
    '  font: 14px/1.4 sans-serif; box-shadow: 0 10px 30px rgba(0, 0, 0, 0.6); }',
    '#trade-panel.open { display: block; }',
    '.trade-header { display: flex; align-items: center; gap: 10px; margin-bottom: 8px; }',
    '.trade-title { flex: 1; font-weight: bold; font-size: 17px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }',
    '.trade-sides { display: flex; gap: 10px; }',
    '.trade-side { flex: 1; min-width: 0; padding: 8px; border-radius: 8px; background: rgba(255, 255, 255, 0.05);',
    '  border: 2px solid transparent; }',
    '.trade-side.ready { border-color: #66bb6a; background: rgba(102, 187, 106, 0.12); }',
    '.trade-side-title { display: flex; justify-content: space-between; gap: 6px; font-weight: bold; margin-bottom: 6px; }',
    '.trade-side-title span:first-child { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }',
    '.trade-badge { font-size: 11px; font-weight: normal; color: #b0bec5; white-space: nowrap; }',
    '.trade-side.ready .trade-badge { color: #a5d6a7; }',
    '.trade-grid { display: flex; flex-wrap: wrap; gap: 4px; }',
    '.trade-slot { position: relative; width: 60px; height: 64px; border-radius: 6px; background: rgba(0, 0, 0, 0.35);',
    '  text-align: center; padding-top: 4px; box-sizing: border-box; }',
    '.trade-slot.clickable { cursor: pointer; }',
    '.trade-slot.clickable:hover { outline: 1px solid #4fc3f7; }',
    '.trade-slot img { width: 32px; height: 32px; image-rendering: pixelated; }',
    '.trade-slot-count { position: absolute; right: 3px; top: 1px; font-size: 11px; font-weight: bold; }',
    '.trade-slot-name { display: block; font-size: 10px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }',
    '.trade-empty { font-size: 12px; color: #b0bec5; }',
    '.trade-inventory-title { margin: 10px 0 6px; font-size: 12px; color: #b0bec5; }',
    '.trade-footer { display: flex; align-items: center; gap: 10px; margin-top: 10px; font-size: 12px; color: #b0bec5; }',
    '.trade-footer-text { flex: 1; }',
  ].join('\n');

  let trade = null; // {tradeId, partner, partnerName, offers, ready} of the open trade
  let menuFor = null; // connection id of the player the menu is for
  let followId = null;
  let walking = false;
  let pointing = false;

  addStyle(STYLE);

  const el = makeElement;

  function button(text, className, onClick, disabled) {
    return makeButton(text, 'trade-button' + (className ? ' ' + className : ''), onClick, disabled);
  }

  // A panel of this module: clicks, presses and its context menu stay in it.
  function panelElement(id) {
    const element = el('div');
    element.id = id;
    keepInside(element);
    element.addEventListener('contextmenu', function noMenuInTrade(event) { event.preventDefault(); });
    document.body.appendChild(element);
    return element;
  }

  const menu = panelElement('player-menu');
  const banner = panelElement('follow-banner');
  const cards = panelElement('trade-requests');
  const panel = panelElement('trade-panel');
  panel.setAttribute('role', 'dialog');

  const playerRecord = (id) => (id !== null && Object.prototype.hasOwnProperty.call(otherClients, id) ? otherClients[id] : null);

  // Finding a player under the pointer ------------------------------------------------

  function playerUnderPointer(event) {
    if (event.target !== canvas) return null;
    const point = pickFromEvent(event).ray.origin;
    let best = null;
    let bestScore = Infinity;
    for (const id of Object.keys(otherClients)) {
      const mesh = otherClients[id].mesh;
      if (!mesh || !mesh.visible) continue;
      const dx = Math.abs(mesh.position.x - point.x);
      const dy = Math.abs(mesh.position.y - point.y);
      if (dx < HIT_HALF_WIDTH && dy < HIT_HALF_HEIGHT && dx + dy < bestScore) {
        best = id;
        bestScore = dx + dy;
      }
    }
    return best;
  }

  // Player menu -------------------------------------------------------------------------------

  function uiScale() {
    const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--verdane-ui-scale'));
    return Number.isFinite(value) && value > 0 ? value : 1;
  }

  function openMenu(id, clientX, clientY) {
    const record = playerRecord(id);
    menuFor = id;
    const name = record && record.username ? record.username : 'Joueur';
    const following = followId === id;
    menu.replaceChildren(el('div', 'player-menu-title', '👤 ' + name),
      button('🤝 Échanger des objets', '', function askTrade() { menuAction(function requestTrade(target) {
        socket.emit('trade_request', { to: target });
      }); }, trade !== null),
      button(following ? '⏹️ Arrêter de suivre' : '👣 Suivre automatiquement', '', function toggleFollow() { menuAction(function followOrStop(target) {
        if (followId === target) stopFollow(null);
        else startFollow(target);
      }); }));
    menu.classList.add('open');
    // Placed by its scaled size, kept inside the window.
    const scale = uiScale();
    const width = menu.offsetWidth * scale;
    const height = menu.offsetHeight * scale;
    const left = Math.max(MENU_MARGIN_PX, Math.min(clientX + MENU_OFFSET_PX, window.innerWidth - MENU_MARGIN_PX - width));
    const top = Math.max(MENU_MARGIN_PX, Math.min(clientY + MENU_OFFSET_PX, window.innerHeight - MENU_MARGIN_PX - height));
    menu.style.left = left + 'px';
    menu.style.top = top + 'px';
  }

  function closeMenu() {
    menuFor = null;
    menu.classList.remove('open');
  }

  // A menu button: nothing happens if that player has left meanwhile.
  function menuAction(action) {
    const target = menuFor;
    closeMenu();
    if (playerRecord(target)) action(target);
  }

  // Following ------------------------------------------------------------------------------------

  function releaseMovementKeys() {
    if (!player) return;
    for (const key of MOVEMENT_KEYS) player.keys[key] = false;
  }

  function startFollow(id) {
    followId = id;
    walking = false;
    const record = playerRecord(id);
    const text = el('span');
    text.append(document.createTextNode('👣 Tu suis '), record && record.username ? el('b', '', record.username) : document.createTextNode('un joueur'),
      document.createTextNode(' · '), keyCap('Échap'), document.createTextNode(' ou '), keyCap('ZQSD'),
      document.createTextNode(' pour arrêter'));
    banner.replaceChildren(text, button('Arrêter', 'inline', function stopFollowButton() { stopFollow(null); }));
    banner.classList.add('open');
  }

  function stopFollow(toast) {
    if (followId === null) return;
    followId = null;
    walking = false;
    releaseMovementKeys();
    banner.classList.remove('open');
    banner.replaceChildren();
    if (toast) showPlayerNotice(toast);
  }

  function followStep() {
    if (followId === null || !player) return;
    const record = playerRecord(followId);
    if (!record || !record.mesh) {
      stopFollow('👣 Le joueur suivi a quitté la partie.');
      return;
    }
    const dx = record.mesh.position.x - square.position.x;
    const dy = record.mesh.position.y - square.position.y;
    const d = Math.hypot(dx, dy);
    if (d > FOLLOW_LIMIT) {
      stopFollow('👣 Joueur trop loin : suivi arrêté.');
      return;
    }
    if (walking && d <= FOLLOW_STOP_DISTANCE) {
      walking = false;
      releaseMovementKeys();
    } else if (!walking && d > FOLLOW_RESUME_DISTANCE) {
      walking = true;
    }
    if (!walking) return;
    if (player.isSitting) player.unsetSitAnimation();
    player.keys.d = dx > 0 && Math.abs(dx) / d > DIAGONAL_SHARE;
    player.keys.q = dx < 0 && Math.abs(dx) / d > DIAGONAL_SHARE;
    player.keys.z = dy > 0 && Math.abs(dy) / d > DIAGONAL_SHARE;
    player.keys.s = dy < 0 && Math.abs(dy) / d > DIAGONAL_SHARE;
  }
  updatableObjects.push({ update: followStep });

  // Request cards --------------------------------------------------------------------------------

  function showRequestCard(from, username) {
    const card = el('div', 'trade-card');
    card.dataset.from = from;
    const text = el('div');
    text.append(document.createTextNode('🤝 '), el('b', '', username), document.createTextNode(' te propose un échange'));
    const answer = (accept) => function answerRequest() {
      clearTimeout(timer);
      card.remove();
      socket.emit('trade_respond', { from: from, accept: accept });
    };
    const actions = el('div', 'trade-card-actions');
    actions.append(button('Accepter', 'inline confirm', answer(true)), button('Refuser', 'inline', answer(false)));
    card.append(text, actions);
    cards.appendChild(card);
    const timer = setTimeout(function requestLapsed() { card.remove(); }, REQUEST_CARD_MS);
  }

  // The trade window -------------------------------------------------------------------------------

  const ownId = () => socket.id;
  const offerOf = (id) => (trade && isPlainObject(trade.offers[id]) ? trade.offers[id] : {});
  const offered = (key) => {
    const count = offerOf(ownId())[key];
    return isFiniteNumber(count) ? count : 0;
  };

  function sendOffer(items) {
    const clean = {};
    for (const [key, count] of Object.entries(items)) if (count > 0) clean[key] = count;
    socket.emit('trade_offer', { items: clean });
  }

  function changeOffer(key, delta) {
    const items = Object.assign({}, offerOf(ownId()));
    items[key] = Math.max(0, Math.min(ownedCount(key), offered(key) + delta));
    sendOffer(items);
  }

  function tradeSlot(key, count, onClick) {
    const tile = itemTile(key, count, 'trade-slot');
    if (onClick) {
      tile.classList.add('clickable');
      tile.addEventListener('click', onClick);
    }
    return tile;
  }

  function side(id, title, own) {
    const ready = trade.ready[id] === true;
    const box = el('div', 'trade-side' + (ready ? ' ready' : ''));
    box.dataset.side = own ? 'own' : 'partner';
    const head = el('div', 'trade-side-title');
    head.append(el('span', '', title), el('span', 'trade-badge', ready ? '✔ Confirmé' : 'En préparation'));
    box.appendChild(head);
    const offer = offerOf(id);
    const keys = Object.keys(offer).filter((key) => isFiniteNumber(offer[key]) && offer[key] > 0);
    if (keys.length === 0) {
      box.appendChild(el('div', 'trade-empty', own ? 'Clique sur tes objets ci-dessous pour les proposer.' : 'Rien pour l\'instant.'));
      return box;
    }
    const grid = el('div', 'trade-grid');
    for (const key of keys) {
      grid.appendChild(tradeSlot(key, offer[key], own ? function takeBack(event) {
        changeOffer(key, event.shiftKey ? -offer[key] : -1);
      } : null));
    }
    box.appendChild(grid);
    return box;
  }

  function drawTrade() {
    const header = el('div', 'trade-header');
    const close = button('✖', 'inline', function cancelTradeButton() { socket.emit('trade_cancel'); });
    close.title = "Annuler l'échange (Échap)";
    header.append(el('div', 'trade-title', '🤝 Échange avec ' + trade.partnerName), close);

    const sides = el('div', 'trade-sides');
    sides.append(side(ownId(), 'Ton offre', true), side(trade.partner, trade.partnerName, false));

    const inventoryTitle = el('div', 'trade-inventory-title');
    inventoryTitle.append(document.createTextNode('🎒 Ton inventaire — clic : +1 · '), keyCap('Maj'),
      document.createTextNode('+clic : tout · clic sur ton offre pour retirer'));
    const grid = el('div', 'trade-grid');
    for (const key of Object.keys(INVENTORY_ITEMS)) {
      const left = ownedCount(key) - offered(key);
      if (left <= 0) continue;
      grid.appendChild(tradeSlot(key, left, function offerMore(event) {
        changeOffer(key, event.shiftKey ? ownedCount(key) - offered(key) : 1);
      }));
    }
    if (grid.children.length === 0) grid.appendChild(el('div', 'trade-empty', 'Plus rien à proposer.'));

    const footer = el('div', 'trade-footer');
    const hint = el('div', 'trade-footer-text', "L'échange a lieu quand vous avez confirmé tous les deux.");
    hint.append(el('br'), document.createTextNode('Modifier une offre annule les confirmations.'));
    const confirmed = trade.ready[ownId()] === true;
    footer.append(hint, button(confirmed ? 'Annuler ma confirmation' : "✔ Confirmer l'échange", 'inline confirm', function toggleReady() {
      socket.emit('trade_ready', { ready: !confirmed });
    }));

    panel.replaceChildren(header, sides, inventoryTitle, grid, footer);
  }

  function closeTrade() {
    trade = null;
    panel.classList.remove('open');
    panel.replaceChildren();
  }

  // A payload about the open trade (same tradeId), or null.
  function aboutOpenTrade(event, data) {
    if (!isPlainObject(data)) {
      ignoreMessage(event, data, 'pas un objet');
      return null;
    }
    return trade !== null && data.tradeId === trade.tradeId ? data : null;
  }

  // Pointer and keys ---------------------------------------------------------------------------

  window.addEventListener('click', function clickPlayer(event) {
    if (event.button !== 0) return;
    const id = playerUnderPointer(event);
    if (id === null) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    openMenu(id, event.clientX, event.clientY);
  }, true);

  window.addEventListener('mousedown', function pressPlayer(event) {
    if (menuFor !== null && !menu.contains(event.target)) closeMenu();
    if (event.button !== 0 || playerUnderPointer(event) === null) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);

  window.addEventListener('mousemove', function pointAtPlayer(event) {
    if (event.target !== canvas) return;
    const over = playerUnderPointer(event) !== null;
    if (over === pointing) return;
    pointing = over;
    canvas.style.cursor = over ? 'pointer' : '';
  }, true);

  window.addEventListener('keydown', function tradeKeys(event) {
    if (event.key === 'Escape') {
      if (menuFor !== null) closeMenu();
      else if (trade !== null) socket.emit('trade_cancel');
      else if (followId !== null) stopFollow(null);
      else return;
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    // A real movement key takes the player back.
    const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
    if (followId !== null && event.isTrusted && MOVEMENT_KEYS.includes(key) && !event.ctrlKey && !event.metaKey && !event.altKey
        && !isTypingTarget(document.activeElement)) {
      stopFollow(null);
    }
  }, true);

  // Server messages ------------------------------------------------------------------------------

  socket.on('trade_request', function showTradeRequest(data) {
    if (!isPlainObject(data) || typeof data.from !== 'string' || typeof data.username !== 'string') {
      ignoreMessage('trade_request', data, 'demande invalide');
      return;
    }
    showRequestCard(data.from, data.username);
  });

  socket.on('trade_request_sent', function confirmRequestSent(data) {
    if (!isPlainObject(data) || typeof data.username !== 'string') {
      ignoreMessage('trade_request_sent', data, 'nom manquant');
      return;
    }
    showPlayerNotice("🤝 Demande d'échange envoyée à " + data.username);
  });

  socket.on('trade_error', function showTradeError(data) {
    if (!isPlainObject(data) || typeof data.message !== 'string') {
      ignoreMessage('trade_error', data, 'message manquant');
      return;
    }
    showPlayerNotice('⚠️ ' + data.message);
  });

  socket.on('trade_open', function openTrade(data) {
    if (!isPlainObject(data) || typeof data.partner !== 'string' || typeof data.partnerName !== 'string' || data.tradeId === undefined) {
      ignoreMessage('trade_open', data, 'échange invalide');
      return;
    }
    trade = {
      tradeId: data.tradeId,
      partner: data.partner,
      partnerName: data.partnerName,
      offers: isPlainObject(data.offers) ? data.offers : {},
      ready: isPlainObject(data.ready) ? data.ready : {},
    };
    closeMenu();
    panel.setAttribute('aria-label', 'Échange avec ' + data.partnerName);
    panel.classList.add('open');
    drawTrade();
    showPlayerNotice('🤝 Échange ouvert avec ' + data.partnerName);
  });

  socket.on('trade_update', function updateTrade(data) {
    if (!aboutOpenTrade('trade_update', data)) return;
    trade.offers = isPlainObject(data.offers) ? data.offers : {};
    trade.ready = isPlainObject(data.ready) ? data.ready : {};
    drawTrade();
  });

  socket.on('trade_closed', function tradeClosed(data) {
    if (!aboutOpenTrade('trade_closed', data)) return;
    closeTrade();
    showPlayerNotice('🤝 ' + (typeof data.reason === 'string' ? data.reason : 'Échange fermé.'));
  });

  socket.on('trade_done', function tradeDone(data) {
    if (!aboutOpenTrade('trade_done', data)) return;
    closeTrade();
    const pieces = [];
    if (isPlainObject(data.received)) {
      for (const [key, count] of Object.entries(data.received)) {
        if (isFiniteNumber(count) && count > 0) pieces.push(count + ' ' + itemName(key));
      }
    }
    const partnerName = typeof data.partnerName === 'string' ? data.partnerName : '';
    showPlayerNotice('✅ Échange réussi avec ' + partnerName + (pieces.length ? ' : tu reçois ' + pieces.join(', ') : ''));
  });

  socket.on('inventory_update', function redrawTradeCounts() {
    setTimeout(function redrawTradeLater() { if (trade !== null) drawTrade(); }, 0);
  });

  // The server ends the trade when the connection goes; the page does not
  // wait for a message that cannot come.
  socket.on('disconnect', function closeTradeOffline() {
    if (trade === null) return;
    closeTrade();
    showPlayerNotice('🤝 Connexion perdue : échange annulé.');
  });

  window.verdanePlayers = {
    isTrading: function isTrading() { return trade !== null; },
    following: function following() { return followId; },
    follow: function follow(id) { if (playerRecord(id)) startFollow(id); },
    stopFollow: function stopFollowing() { stopFollow(null); },
  };
})();
