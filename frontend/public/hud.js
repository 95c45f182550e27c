'use strict';
// hud.js: the game screen's head-up display. It makes no game state of its
// own: it moves the page buttons, the bars, the tool box and the chat that
// other scripts made into four glass panels (top bar, player card, action
// bar, chat), keeping their ids and handlers, adds the held-item slot, and
// shows the staff's notices (kick, maintenance, announcement). Later
// scripts add their own items to `hud-topbar` and `hud-actions`. Every
// element it takes is optional: a missing one leaves its place empty.
(function hudFeature() {
  const HELD_POLL_MS = 200;
  const ANNOUNCE_MS = 8000;

  const TOP_BUTTONS = [
    { id: 'logout-button', label: '🚪 Déconnexion', title: 'Se déconnecter' },
    { id: 'quit-game-button', label: '✕ Quitter', title: 'Quitter le jeu' },
    { id: 'forum-button', label: '🐞 Signaler un bug', title: 'Signaler un bug' },
    { id: 'admin-panel-btn', label: "🛡️ Admin", title: "Panneau d'administration" },
  ];
  const ACTION_BUTTONS = [
    { id: 'open-quest-menu', icon: '📜', label: 'Quêtes', key: 'J' },
    { id: 'toggle-inventory-btn', icon: '🎒', label: 'Inventaire', key: 'I' },
    { id: 'toggle-craft-menu', icon: '🛠️', label: 'Craft', key: 'C' },
  ];
  const KICK_TEXT = 'Tu as été déconnecté par un administrateur.';
  const MAINTENANCE_TEXT = 'Le serveur est en maintenance.';

  const STYLE = `
:root {
  --hud-bg: rgba(16, 20, 26, 0.78);
  --hud-border: rgba(255, 255, 255, 0.09);
  --hud-shadow: 0 10px 30px rgba(0, 0, 0, 0.45);
}
.hud-glass {
  background: var(--hud-bg); -webkit-backdrop-filter: blur(10px); backdrop-filter: blur(10px);
  border: 1px solid var(--hud-border); box-shadow: var(--hud-shadow); border-radius: 14px; color: #eee;
}
.hud-glass kbd {
  display: inline-block; padding: 0 5px; border-radius: 4px; background: rgba(255, 255, 255, 0.14);
  color: #ddd; font: 600 11px/17px monospace;
}
#hud-topbar {
  position: fixed; top: 14px; left: 14px; z-index: 2000; display: flex; align-items: center; gap: 6px; padding: 6px;
}
#hud-topbar .hud-top-btn {
  position: static !important; height: 34px !important; width: auto !important; padding: 0 12px !important;
  border: none !important; border-radius: 10px !important; box-shadow: none !important;
  background: rgba(255, 255, 255, 0.07) !important; color: #eee !important;
  font-weight: 600 !important; font-size: 13px !important; line-height: 34px !important; font-family: inherit !important; white-space: nowrap; cursor: pointer;
  transform: none !important;
}
#hud-topbar .hud-top-btn:hover { background: rgba(255, 255, 255, 0.16) !important; }
#hud-topbar #logout-button:hover, #hud-topbar #quit-game-button:hover { background: rgba(244, 67, 54, 0.55) !important; }
#hud-topbar #admin-panel-btn { background: rgba(33, 150, 243, 0.35) !important; }
#hud-topbar #admin-panel-btn:hover { background: rgba(33, 150, 243, 0.6) !important; }
#hud-player {
  position: fixed; bottom: 14px; left: 50%; z-index: 1001; display: flex; align-items: center; gap: 12px;
  padding: 10px 14px; transform: translateX(-50%);
}
#hud-level {
  position: relative; display: flex; flex-direction: column; align-items: center; justify-content: center;
  width: 50px; height: 50px; flex: none; border-radius: 50%;
  background: radial-gradient(circle at 30% 30%, #2fd4ff, #0077b6);
  box-shadow: inset 0 -4px 8px rgba(0, 0, 0, 0.35), 0 0 0 2px rgba(0, 195, 255, 0.35);
}
#hud-level .hud-level-label { font-size: 9px; font-weight: 700; color: rgba(255, 255, 255, 0.8); line-height: 1; }
#hud-level .hud-level-value { font-size: 20px; font-weight: 800; color: #fff; line-height: 1.05; }
#hud-bars { display: flex; flex-direction: column; gap: 6px; }
.hud-bar-row { display: flex; align-items: center; gap: 6px; font-size: 13px; }
#hud-bars #health-bar-container, #hud-bars #xp-bar-container {
  position: relative; left: auto; right: auto; top: auto; bottom: auto; transform: none; box-sizing: border-box;
  display: flex; align-items: center; justify-content: flex-start;
  width: 220px; padding: 0 10px; margin: 0; border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 999px;
  background: rgba(0, 0, 0, 0.45); box-shadow: none;
}
#hud-bars #health-bar-container { height: 20px; }
#hud-bars #xp-bar-container { height: 16px; }
#hud-bars #health-bar-container > :first-child { height: 12px; border-radius: 999px; }
#hud-bars #xp-bar-container > :first-child {
  height: 8px; border-radius: 999px; background: linear-gradient(90deg, #00c3ff, #00ffb6);
}
#hud-bars #health-text, #hud-bars #xp-text {
  position: absolute; inset: 0; display: flex; align-items: center; justify-content: center;
  color: #fff; text-shadow: 0 1px 2px rgba(0, 0, 0, 0.9); font-family: inherit; pointer-events: none;
}
#hud-bars #health-text { font-size: 12px; font-weight: 700; }
#hud-bars #xp-text { font-size: 11px; font-weight: 700; }
#hud-slots { display: flex; gap: 8px; }
.hud-slot {
  position: relative; display: flex; align-items: center; justify-content: center; width: 50px; height: 50px; flex: none;
  border: 1px dashed rgba(255, 255, 255, 0.18); border-radius: 10px; background: rgba(0, 0, 0, 0.25); cursor: pointer;
}
.hud-slot-label {
  position: absolute; top: -7px; left: 50%; z-index: 1; transform: translateX(-50%); padding: 0 5px; border-radius: 4px;
  background: rgba(16, 20, 26, 0.95); color: #aab; font-size: 9px; font-weight: 700; line-height: 13px; white-space: nowrap;
  pointer-events: none;
}
.hud-slot-empty { font-size: 22px; opacity: 0.25; pointer-events: none; }
.hud-slot-picture { width: 34px; height: 34px; object-fit: contain; image-rendering: pixelated; pointer-events: none; }
.hud-slot-count {
  position: absolute; right: 3px; bottom: 1px; color: #fff; font-size: 11px; font-weight: 700; pointer-events: none;
  text-shadow: -1px -1px 0 #000, 1px -1px 0 #000, -1px 1px 0 #000, 1px 1px 0 #000;
}
#hud-held.active { border: 1px solid #2196f3; background: rgba(33, 150, 243, 0.18); }
#hud-tool.active { border: 1px solid #ffd54a; background: rgba(255, 213, 74, 0.12); }
#hud-tool.active .hud-slot-empty { display: none; }
#hud-tool #equipped-tool-box {
  position: absolute; inset: -1px; top: -1px; left: -1px; right: auto; bottom: auto; width: calc(100% + 2px); height: calc(100% + 2px);
  margin: 0; padding: 0; border: none; border-radius: 10px; background: transparent; box-shadow: none; transform: none;
  flex-direction: column; align-items: center; justify-content: center; gap: 2px;
}
#hud-actions {
  position: fixed; right: 14px; bottom: 14px; z-index: 2100; display: flex; align-items: center; gap: 6px; padding: 6px;
}
#hud-actions .hud-action-btn {
  position: relative; display: inline-flex; align-items: center; gap: 7px; height: 44px; padding: 0 14px;
  border: none; border-radius: 10px; box-shadow: none; color: #fff; font-weight: 700; font-size: 15px; line-height: 1; font-family: inherit;
  white-space: nowrap; cursor: pointer; transition: filter 0.12s, transform 0.12s;
}
#hud-actions .hud-action-btn:hover { filter: brightness(1.15); }
#hud-actions .hud-action-btn:active { transform: scale(0.97); }
#hud-actions .hud-action-btn.shake-animation { animation: shake 0.5s ease-in-out; }
#hud-actions #open-quest-menu { background: linear-gradient(45deg, #00acc1, #00897b); }
#hud-actions #toggle-inventory-btn { background: linear-gradient(45deg, #1e88e5, #1565c0); }
#hud-actions #toggle-craft-menu { background: linear-gradient(45deg, #43a047, #2e7d32); }
@media (max-width: 1100px) {
  #hud-actions .hud-btn-label { display: none; }
}
#chatbox.hud-chat {
  left: 14px; bottom: 14px; z-index: 1000; width: 320px; max-height: 220px; padding: 10px;
  background: var(--hud-bg); border: 1px solid var(--hud-border); border-radius: 14px; box-shadow: var(--hud-shadow);
  color: #eee; font-size: 13px; line-height: 1.45; scrollbar-width: thin;
}
#chatbox.hud-chat::-webkit-scrollbar { width: 6px; }
#chatbox.hud-chat::-webkit-scrollbar-thumb { border-radius: 3px; background: rgba(255, 255, 255, 0.2); }
#chatbox.hud-chat input {
  width: 100%; margin-top: 8px; padding: 6px 9px; border: 1px solid rgba(255, 255, 255, 0.15); border-radius: 9px;
  background: rgba(0, 0, 0, 0.35); color: #fff;
}
#chatbox.hud-chat input:focus { border-color: #4caf50; outline: none; }
`;

  const NOTICE_STYLE = `
#admin-kick {
  position: fixed; inset: 0; z-index: 100000; display: flex; align-items: center; justify-content: center;
  background: rgba(0, 0, 0, 0.7); -webkit-backdrop-filter: blur(4px); backdrop-filter: blur(4px);
}
#admin-kick .admin-kick-box {
  max-width: 420px; margin: 16px; padding: 24px; border-radius: 16px; background: rgba(20, 26, 30, 0.97);
  border: 1px solid rgba(239, 83, 80, 0.5); color: #eee; text-align: center; box-shadow: 0 10px 30px rgba(0, 0, 0, 0.45);
}
#admin-kick h2 { margin: 0 0 10px; font-size: 20px; }
#admin-kick p { margin: 0 0 18px; color: #ccc; line-height: 1.5; overflow-wrap: anywhere; }
#admin-kick button {
  padding: 9px 18px; border: none; border-radius: 10px; background: #43a047; color: #fff; font-weight: 700; font-size: 14px;
  font-family: inherit; cursor: pointer;
}
#admin-announce {
  position: fixed; top: 76px; left: 50%; z-index: 3000; max-width: min(640px, calc(100vw - 32px));
  padding: 12px 18px; border-radius: 12px; background: rgba(25, 118, 210, 0.95); color: #fff;
  font-size: 15px; font-weight: 600; text-align: center; overflow-wrap: anywhere; box-shadow: 0 10px 30px rgba(0, 0, 0, 0.45);
  opacity: 0; pointer-events: none; transform: translate(-50%, -20px) scale(var(--verdane-ui-scale, 1));
  transform-origin: top center; transition: opacity 0.25s, transform 0.25s;
}
#admin-announce.warning { background: rgba(230, 81, 0, 0.95); }
#admin-announce.show { opacity: 1; pointer-events: auto; transform: translate(-50%, 0) scale(var(--verdane-ui-scale, 1)); }
`;

  function addStyle(id, text) {
    const style = document.createElement('style');
    style.id = id;
    style.textContent = text;
    document.head.appendChild(style);
  }

  function element(tag, props, children) {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    if (children) node.append(...children);
    return node;
  }

  // Each core name is read only when it exists.
  function coreValue(read) {
    try {
      return read();
    } catch (error) {
      return undefined;
    }
  }

  // Top bar ----------------------------------------------------------------------------

  function buildTopBar() {
    const bar = element('div', { id: 'hud-topbar', className: 'hud-glass' });
    for (const { id, label, title } of TOP_BUTTONS) {
      const button = document.getElementById(id);
      if (!button) continue;
      button.textContent = label;
      button.title = title;
      button.classList.add('hud-top-btn');
      bar.appendChild(button);
    }
    // A press or click on the HUD never reaches the game world below.
    keepInside(bar);
    document.body.appendChild(bar);
  }

  // Player card --------------------------------------------------------------------------

  const card = {
    level: element('span', { className: 'hud-level-value', textContent: '1' }),
    held: element('div', { id: 'hud-held', className: 'hud-slot', title: 'Bloc en main' }),
    heldContent: element('span', { className: 'hud-slot-empty', textContent: '✋' }),
    tool: element('div', { id: 'hud-tool', className: 'hud-slot', title: 'Outil équipé' }),
    heldDrawn: null,
  };

  function barRow(icon, bar) {
    const row = element('div', { className: 'hud-bar-row' }, [element('span', { textContent: icon })]);
    if (bar) row.appendChild(bar);
    return row;
  }

  function buildPlayerCard() {
    const badge = element('div', { id: 'hud-level', title: 'Niveau' }, [
      element('span', { className: 'hud-level-label', textContent: 'NIV.' }), card.level,
    ]);
    const health = coreValue(() => healthBarContainer);
    const xp = coreValue(() => xpBarContainer);
    const bars = element('div', { id: 'hud-bars' }, [barRow('❤️', health), barRow('⭐', xp)]);
    card.held.append(element('span', { className: 'hud-slot-label', textContent: 'EN MAIN' }), card.heldContent);
    card.tool.append(element('span', { className: 'hud-slot-label', textContent: 'OUTIL' }),
      element('span', { className: 'hud-slot-empty', textContent: '🪓' }));
    const slots = element('div', { id: 'hud-slots' }, [card.held, card.tool]);
    const root = element('div', { id: 'hud-player', className: 'hud-glass' }, [badge, bars, slots]);
    keepInside(root);
    document.body.appendChild(root);

    followLevel();
    followTool();
    card.held.addEventListener('click', clickHeldSlot);
    drawHeldSlot();
    setInterval(drawHeldSlot, HELD_POLL_MS);
  }

  // The badge copies the first number of the level text, at once and on
  // every change of it; the level text itself is hidden.
  function followLevel() {
    const source = coreValue(() => levelText);
    if (!source) return;
    source.style.display = 'none';
    const copy = () => {
      const digits = /\d+/.exec(source.textContent || '');
      if (digits) card.level.textContent = digits[0];
    };
    copy();
    new MutationObserver(copy).observe(source, { childList: true, characterData: true, subtree: true });
  }

  // The tool slot holds the core's tool box and lights while it is shown.
  function followTool() {
    const box = coreValue(() => equippedToolBox);
    if (!box) return;
    card.tool.appendChild(box);
    const mark = () => card.tool.classList.toggle('active', getComputedStyle(box).display !== 'none');
    mark();
    new MutationObserver(mark).observe(box, { attributes: true, attributeFilter: ['style'] });
  }

  // The held item: { item, quantity } or null.
  function heldItem() {
    const type = coreValue(() => selectedInventoryType);
    if (!coreValue(() => selectedBlockType) || !type) return null;
    const catalogue = coreValue(() => INVENTORY_ITEMS) || {};
    const item = Object.values(catalogue).find((entry) => entry && entry.type === type);
    if (!item) return null;
    if (coreValue(() => isCreativeMode) === true) return { item, quantity: '∞' };
    const count = (coreValue(() => playerInventory) || {})[type];
    return { item, quantity: String(typeof count === 'number' && Number.isFinite(count) ? Math.floor(count) : 0) };
  }

  function drawHeldSlot() {
    let held = null;
    try {
      held = heldItem();
    } catch (error) {
      held = null;
    }
    const signature = held ? held.item.type + '|' + held.quantity : '';
    if (signature === card.heldDrawn) return;
    card.heldDrawn = signature;
    card.held.classList.toggle('active', Boolean(held));
    if (!held) {
      card.heldContent.replaceChildren(element('span', { className: 'hud-slot-empty', textContent: '✋' }));
      card.held.title = 'Aucun bloc en main (choisir dans l\'inventaire)';
      return;
    }
    card.heldContent.replaceChildren(
      element('img', { className: 'hud-slot-picture', src: held.item.img, alt: '' }),
      element('span', { className: 'hud-slot-count', textContent: held.quantity }),
    );
    card.held.title = 'En main : ' + held.item.name + ' (clic pour le lâcher)';
  }

  function clickHeldSlot() {
    if (heldItem()) {
      selectedBlockType = null;
      selectedInventoryType = null;
      if (typeof window.updateInventoryDisplay === 'function') window.updateInventoryDisplay();
    } else if (typeof window.toggleInventory === 'function') {
      window.toggleInventory();
    }
    drawHeldSlot();
  }

  // Action bar ----------------------------------------------------------------------------

  function buildActionBar() {
    const bar = element('div', { id: 'hud-actions', className: 'hud-glass' });
    for (const { id, icon, label, key } of ACTION_BUTTONS) {
      const button = document.getElementById(id);
      if (!button) continue;
      button.replaceChildren(
        element('span', { className: 'hud-btn-icon', textContent: icon }),
        element('span', { className: 'hud-btn-label', textContent: label }),
        element('kbd', { textContent: key }),
      );
      button.title = label + ' (touche ' + key + ')';
      button.classList.add('hud-action-btn');
      bar.appendChild(button);
    }
    keepInside(bar);
    document.body.appendChild(bar);
    // The old bar that held the buttons is empty now.
    for (const old of document.querySelectorAll('.action-bar')) if (old.children.length === 0) old.remove();
  }

  function restyleChat() {
    const chat = coreValue(() => chatbox);
    if (!chat) return;
    chat.classList.add('hud-glass', 'hud-chat');
    const input = chat.querySelector('input');
    if (input) input.placeholder = 'Écrire un message… (Entrée pour envoyer)';
  }

  // Notices ----------------------------------------------------------------------------

  const notices = {
    kicked: false,
    overlay: null,
    text: null,
    banner: null,
    bannerTimer: 0,
  };

  // One overlay, reused by every notice that ends the session; the page
  // stops reconnecting, since the server will not take it back.
  function showSessionEnd(message) {
    if (!notices.overlay) {
      notices.text = element('p');
      const back = element('button', { type: 'button', textContent: "Retour à l'accueil" });
      back.addEventListener('click', function backToLogin() { window.location.href = 'login.html'; });
      notices.overlay = element('div', { id: 'admin-kick' }, [
        element('div', { className: 'admin-kick-box' }, [element('h2', { textContent: '🔌 Déconnecté' }), notices.text, back]),
      ]);
      notices.overlay.setAttribute('role', 'alertdialog');
      keepInside(notices.overlay);
      document.body.appendChild(notices.overlay);
    }
    notices.text.textContent = message;
    if (socket.io && typeof socket.io.reconnection === 'function') socket.io.reconnection(false);
    socket.disconnect();
  }

  function noticeText(data) {
    return data !== null && typeof data === 'object' && typeof data.message === 'string' && data.message !== '' ? data.message : null;
  }

  // A notice that ends the session is an object, its message a text when
  // it has one: anything else is no such notice.
  function isSessionEnd(event, data) {
    if (isPlainObject(data) && (data.message === undefined || typeof data.message === 'string')) return true;
    ignoreMessage(event, data, 'fin de session mal formée');
    return false;
  }

  function onKicked(data) {
    if (!isSessionEnd('kicked', data)) return;
    notices.kicked = true;
    // The server forgot this session: it opens nothing any more.
    localStorage.removeItem('token');
    showSessionEnd(noticeText(data) || KICK_TEXT);
  }

  function onMaintenanceKick(data) {
    if (notices.kicked || !isSessionEnd('maintenance_kick', data)) return;
    const text = noticeText(data);
    showSessionEnd('🛠️ ' + (text || MAINTENANCE_TEXT));
  }

  function onAnnouncement(data) {
    const text = noticeText(data);
    if (text === null) {
      console.warn('[admin_announcement] ignoré (sans message) :', data);
      return;
    }
    const warning = data.type === 'warning';
    notices.banner.textContent = (warning ? '⚠️ ' : '📢 ') + text;
    notices.banner.classList.toggle('warning', warning);
    notices.banner.classList.add('show');
    clearTimeout(notices.bannerTimer);
    notices.bannerTimer = setTimeout(function hideAnnouncement() { notices.banner.classList.remove('show'); }, ANNOUNCE_MS);
  }

  function listenForNotices() {
    if (typeof socket === 'undefined' || !socket) return;
    addStyle('hud-notice-style', NOTICE_STYLE);
    socket.on('kicked', onKicked);
    socket.on('maintenance_kick', onMaintenanceKick);
    socket.on('admin_announcement', onAnnouncement);
    notices.banner = element('div', { id: 'admin-announce' });
    notices.banner.setAttribute('role', 'status');
    document.body.appendChild(notices.banner);
  }

  // Assembly, each step on its own: a failing one leaves the others standing.
  addStyle('hud-style', STYLE);
  for (const step of [buildTopBar, buildPlayerCard, buildActionBar, restyleChat, listenForNotices]) {
    try {
      step();
    } catch (error) {
      console.error('HUD : étape ' + step.name + ' impossible :', error);
    }
  }
})();
