'use strict';
// chest.js: the chest window. A right click on a placed chest asks the
// server for its contents; the window shows them above the player's
// inventory, and a click moves one item (Shift: the whole stack) either
// way. The server holds the contents and the owner and checks every move.
(function chestFeature() {
  const OPEN_RANGE = 15;
  const MAX_KINDS = 24;
  // What a chest takes: everything but water.
  const STORABLE_ITEMS = [
    'stones', 'woods', 'irons', 'mechs', 'stoneBlocks', 'woodBlocks', 'smoothStoneBlocks', 'woodPlanks', 'sand',
    'cuisses', 'cuissesCuites', 'baies', 'axes', 'pickaxes', 'torches', 'paneau', 'chaise', 'coffre', 'table', 'four',
    'bainoir', 'pui', 'homebasic', 'mairie', 'scnene',
  ];
  const NO_ANSWER_TEXT = "📦 Le serveur ne répond pas : il n'est peut-être pas encore à jour pour les coffres.";

  const STYLE = [
    '#chest-panel { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); width: 520px; max-width: 94vw;',
    '  height: 560px; max-height: 88vh; display: none; flex-direction: column; z-index: 1200; padding: 14px 16px;',
    '  box-sizing: border-box; background: rgba(26, 22, 16, 0.96); border: 2px solid #a1887f; border-radius: 12px;',
    '  color: #f5efe6; font: 14px/1.4 sans-serif; box-shadow: 0 10px 30px rgba(0, 0, 0, 0.6); }',
    '#chest-panel.open { display: flex; }',
    '.chest-header { display: flex; align-items: center; gap: 10px; }',
    '.chest-header img { width: 36px; height: 36px; image-rendering: pixelated; }',
    '.chest-title { flex: 1; font-weight: bold; font-size: 17px; }',
    '.chest-owner { font-size: 12px; color: #d7ccc8; margin: 2px 0 8px; }',
    '.chest-close, .chest-button { cursor: pointer; border: 1px solid #a1887f; border-radius: 6px; background: #3e2f25;',
    '  color: #f5efe6; padding: 3px 9px; font: inherit; }',
    '.chest-button:disabled { opacity: 0.4; cursor: default; }',
    '.chest-section-title { font-weight: bold; margin: 6px 0 4px; }',
    '.chest-hint { font-weight: normal; font-size: 11px; color: #bcaaa4; margin-left: 6px; }',
    '.chest-stored { max-height: 170px; overflow-y: auto; flex: none; }',
    '.chest-own { flex: 1; min-height: 60px; overflow-y: auto; }',
    '.chest-grid { display: flex; flex-wrap: wrap; gap: 4px; }',
    '.chest-slot { position: relative; width: 64px; height: 70px; border-radius: 6px; background: rgba(0, 0, 0, 0.35);',
    '  cursor: pointer; text-align: center; box-sizing: border-box; padding-top: 4px; }',
    '.chest-slot:hover { outline: 1px solid #ffcc80; }',
    '.chest-slot img { width: 36px; height: 36px; image-rendering: pixelated; }',
    '.chest-slot-count { position: absolute; right: 3px; top: 1px; font-size: 11px; font-weight: bold; text-shadow: 0 0 2px #000; }',
    '.chest-slot-name { display: block; font-size: 10px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; padding: 0 2px; }',
    '.chest-empty { font-size: 12px; color: #bcaaa4; padding: 6px 0; }',
    '.chest-footer { display: flex; align-items: center; gap: 8px; margin-top: 8px; font-size: 11px; color: #bcaaa4; }',
    '.chest-footer span.chest-footer-text { flex: 1; }',
  ].join('\n');

  let ownScroll = 0;

  const panel = document.createElement('div');
  panel.id = 'chest-panel';
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-label', 'Coffre');
  document.body.appendChild(panel);
  // The open chest's state is {x, y, items, owner}.
  const chestWindow = createBlockWindow({
    type: 'coffre',
    prefix: 'chest',
    panel: panel,
    range: OPEN_RANGE,
    mark: '📦',
    noAnswerText: NO_ANSWER_TEXT,
    awayText: "📦 Tu t'es éloigné du coffre.",
  });
  addStyle(STYLE);

  const el = makeElement;

  function slot(key, count, onClick) {
    const tile = itemTile(key, count, 'chest-slot');
    tile.addEventListener('click', onClick);
    return tile;
  }

  function storedKinds() {
    const items = chestWindow.state().items;
    return Object.keys(items).filter((key) => items[key] > 0);
  }

  function drawWindow() {
    const chest = chestWindow.state();
    const header = el('div', 'chest-header');
    const icon = document.createElement('img');
    icon.src = 'item/entites/coffre.png';
    icon.alt = '';
    const close = makeButton('✖', 'chest-close', function closeChestButton() { chestWindow.close(true); });
    close.title = 'Fermer (Échap)';
    header.append(icon, el('div', 'chest-title', 'Coffre'), close);

    const kinds = storedKinds();
    const owner = el('div', 'chest-owner');
    if (chest.owner && chest.owner === ownUsername()) {
      owner.appendChild(document.createTextNode('Ton coffre'));
    } else if (chest.owner) {
      const name = el('b', '', chest.owner);
      owner.append(document.createTextNode('Coffre de '), name);
    } else {
      owner.appendChild(document.createTextNode('Coffre'));
    }
    owner.appendChild(document.createTextNode(' · ' + kinds.length + ' / ' + MAX_KINDS + ' emplacements'));

    const storedTitle = el('div', 'chest-section-title', '📦 Contenu du coffre');
    const storedHint = el('span', 'chest-hint');
    storedHint.append(document.createTextNode('clic : reprendre 1 · '), keyCap('Maj'), document.createTextNode(' : tout'));
    storedTitle.appendChild(storedHint);
    const stored = el('div', 'chest-stored');
    if (kinds.length === 0) {
      stored.appendChild(el('div', 'chest-empty', 'Le coffre est vide. Clique sur tes objets ci-dessous pour les ranger.'));
    } else {
      const grid = el('div', 'chest-grid');
      for (const key of kinds) {
        grid.appendChild(slot(key, chest.items[key], function takeFromChest(event) {
          const all = isFiniteNumber(chest.items[key]) ? Math.floor(chest.items[key]) : 1;
          socket.emit('chest_take', { x: chest.x, y: chest.y, type: key, count: event.shiftKey ? all : 1 });
        }));
      }
      stored.appendChild(grid);
    }

    const ownTitle = el('div', 'chest-section-title', '🎒 Ton inventaire');
    const ownHint = el('span', 'chest-hint');
    ownHint.append(document.createTextNode('clic : ranger 1 · '), keyCap('Maj'), document.createTextNode(' : toute la pile'));
    ownTitle.appendChild(ownHint);
    const own = el('div', 'chest-own');
    const storable = STORABLE_ITEMS.filter((key) => Object.prototype.hasOwnProperty.call(INVENTORY_ITEMS, key) && ownedCount(key) > 0);
    // Catalogue order.
    storable.sort((a, b) => Object.keys(INVENTORY_ITEMS).indexOf(a) - Object.keys(INVENTORY_ITEMS).indexOf(b));
    if (storable.length === 0) {
      own.appendChild(el('div', 'chest-empty', 'Ton inventaire est vide.'));
    } else {
      const grid = el('div', 'chest-grid');
      for (const key of storable) {
        grid.appendChild(slot(key, ownedCount(key), function putInChest(event) {
          socket.emit('chest_put', { x: chest.x, y: chest.y, type: key, count: event.shiftKey ? ownedCount(key) : 1 });
        }));
      }
      own.appendChild(grid);
    }
    own.addEventListener('scroll', function keepOwnScroll() { ownScroll = own.scrollTop; });

    const footer = el('div', 'chest-footer');
    const footerText = el('span', 'chest-footer-text');
    footerText.append(document.createTextNode('Détruire le coffre ('), keyCap('Maj'),
      document.createTextNode(' + clic droit) fait tomber tout son contenu au sol.'));
    const takeAll = makeButton('⬆ Tout reprendre', 'chest-button', function takeEverything() {
      for (const key of storedKinds()) {
        socket.emit('chest_take', { x: chest.x, y: chest.y, type: key, count: Math.floor(chest.items[key]) });
      }
    }, kinds.length === 0);
    footer.append(footerText, takeAll);

    panel.replaceChildren(header, owner, storedTitle, stored, ownTitle, own, footer);
    own.scrollTop = ownScroll;
  }

  socket.on('chest_contents', function applyChestContents(data) {
    if (!isPlainObject(data) || !isFiniteNumber(data.x) || !isFiniteNumber(data.y)) {
      ignoreMessage('chest_contents', data, 'position invalide');
      return;
    }
    if (!chestWindow.takes(data.x, data.y)) return;
    if (!chestWindow.isOpen()) ownScroll = 0;
    const items = {};
    if (isPlainObject(data.items)) {
      for (const [key, count] of Object.entries(data.items)) if (isFiniteNumber(count)) items[key] = count;
    }
    chestWindow.show({ x: data.x, y: data.y, items: items, owner: typeof data.owner === 'string' ? data.owner : null });
    drawWindow();
  });

  socket.on('inventory_update', function redrawChestCounts() {
    setTimeout(function redrawChestLater() { if (chestWindow.isOpen()) drawWindow(); }, 0);
  });

  window.verdaneChest = {
    isOpen: chestWindow.isOpen,
    close: function closeChest() { chestWindow.close(true); },
  };
})();
