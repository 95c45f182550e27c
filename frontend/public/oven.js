'use strict';
// oven.js: the oven window. A right click on a placed oven asks the server
// for its state; the window shows what waits, what cooks and what is done,
// and sends the player's puts and takes. The server holds the contents and
// the cooking clock; every oven that cooks looks lit for every player.
(function ovenFeature() {
  const OPEN_RANGE = 15;
  const TEXTURE_PASS_MS = 500;
  const PROGRESS_MS = 200;
  const LIT_TEXTURE = 'item/entites/four_allume.png';
  const UNLIT_TEXTURE = 'item/entites/four.png';
  const NO_ANSWER_TEXT = "🔥 Le serveur ne répond pas : il n'est peut-être pas encore à jour pour les fours.";

  const STYLE = [
    '#oven-panel { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); width: 460px; max-width: 94vw;',
    '  max-height: 86vh; overflow: auto; display: none; z-index: 1200; padding: 14px 16px; box-sizing: border-box;',
    '  background: rgba(24, 20, 18, 0.96); border: 2px solid #8d5a2b; border-radius: 12px; color: #f3ece4;',
    '  font: 14px/1.4 sans-serif; box-shadow: 0 10px 30px rgba(0, 0, 0, 0.6); }',
    '#oven-panel.open { display: block; }',
    '.oven-header { display: flex; align-items: center; gap: 10px; margin-bottom: 10px; }',
    '.oven-header img { width: 40px; height: 34px; image-rendering: pixelated; }',
    '.oven-title { flex: 1; font-weight: bold; font-size: 17px; }',
    '.oven-subtitle { display: block; font-weight: normal; font-size: 12px; color: #d9b88f; }',
    '.oven-close, .oven-button { cursor: pointer; border: 1px solid #8d5a2b; border-radius: 6px; background: #3b2b1f;',
    '  color: #f3ece4; padding: 3px 9px; font: inherit; }',
    '.oven-button:disabled { opacity: 0.4; cursor: default; }',
    '.oven-row { display: flex; align-items: center; justify-content: space-between; gap: 8px; }',
    '.oven-box { flex: 1; text-align: center; padding: 6px; border-radius: 8px; background: rgba(255, 255, 255, 0.05); }',
    '.oven-box-title { font-size: 12px; color: #d9b88f; margin-bottom: 4px; }',
    '.oven-slot { position: relative; display: inline-flex; align-items: center; justify-content: center; width: 44px; height: 44px;',
    '  margin: 2px; border-radius: 6px; background: rgba(0, 0, 0, 0.35); font-size: 18px; }',
    '.oven-slot img { width: 34px; height: 34px; image-rendering: pixelated; }',
    '.oven-slot-count { position: absolute; right: 2px; bottom: 0; font-size: 11px; font-weight: bold; text-shadow: 0 0 2px #000; }',
    '.oven-slot-name { display: none; }',
    '.oven-middle { width: 90px; text-align: center; }',
    '.oven-flame { font-size: 26px; filter: grayscale(1); opacity: 0.4; }',
    '.oven-flame.lit { filter: none; opacity: 1; animation: oven-flicker 0.35s ease-in-out infinite alternate; }',
    '@keyframes oven-flicker { from { transform: scale(1); } to { transform: scale(1.15) rotate(-4deg); } }',
    '.oven-bar { height: 8px; border-radius: 4px; background: rgba(255, 255, 255, 0.12); overflow: hidden; margin: 4px 0; }',
    '.oven-bar-fill { height: 100%; width: 0; background: linear-gradient(90deg, #ff9800, #ff5722); }',
    '.oven-progress { min-height: 1.4em; margin: 6px 0; font-size: 12px; color: #ffcc80; text-align: center; }',
    '.oven-foods-title { margin: 10px 0 4px; font-weight: bold; }',
    '.oven-food { display: flex; align-items: center; gap: 8px; padding: 4px 0; border-top: 1px solid rgba(255, 255, 255, 0.08); }',
    '.oven-food img { width: 28px; height: 28px; image-rendering: pixelated; }',
    '.oven-food-text { flex: 1; }',
    '.oven-food-recipe { font-size: 12px; color: #c8b6a2; }',
    '.oven-footer { margin-top: 10px; font-size: 11px; color: #b5a493; }',
  ].join('\n');

  let arrivedAt = 0; // local time of the open oven's last state
  const litOvens = new Set(); // "x,y" of every oven cooking
  const originalMaps = new WeakMap(); // oven object -> its unlit texture
  let litTexture = null;

  const panel = document.createElement('div');
  panel.id = 'oven-panel';
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-label', 'Four');
  document.body.appendChild(panel);
  const ovenWindow = createBlockWindow({
    type: 'four',
    prefix: 'oven',
    panel: panel,
    range: OPEN_RANGE,
    mark: '🔥',
    noAnswerText: NO_ANSWER_TEXT,
    awayText: "🔥 Tu t'es éloigné du four.",
  });
  addStyle(STYLE);

  // Small builders ----------------------------------------------------------------

  const el = makeElement;

  function slot(key, count) {
    return itemTile(key, count, 'oven-slot');
  }

  function emptySlot() {
    return el('div', 'oven-slot', '∅');
  }

  function button(text, onClick, disabled) {
    return makeButton(text, 'oven-button', onClick, disabled);
  }

  // "1 min 05 s" or "12 s".
  function formatDuration(ms) {
    const s = Math.max(0, Math.ceil(ms / 1000));
    if (s >= 60) return Math.floor(s / 60) + ' min ' + String(s % 60).padStart(2, '0') + ' s';
    return s + ' s';
  }

  // State -----------------------------------------------------------------------------

  const keyOf = (x, y) => x + ',' + y;

  // The recipes, input and output of a state, kept only when well formed.
  function readState(data) {
    if (!isPlainObject(data) || !isFiniteNumber(data.x) || !isFiniteNumber(data.y)) return null;
    const input = isPlainObject(data.input) && typeof data.input.type === 'string' && isFiniteNumber(data.input.count)
      ? { type: data.input.type, count: data.input.count } : null;
    const output = {};
    if (isPlainObject(data.output)) {
      for (const [key, count] of Object.entries(data.output)) if (isFiniteNumber(count)) output[key] = count;
    }
    const recipes = [];
    if (isPlainObject(data.recipes)) {
      for (const [key, recipe] of Object.entries(data.recipes)) {
        if (isPlainObject(recipe) && typeof recipe.result === 'string' && isFiniteNumber(recipe.ms)) {
          recipes.push({ key: key, result: recipe.result, ms: recipe.ms });
        }
      }
    }
    return {
      x: data.x,
      y: data.y,
      lit: data.lit === true,
      input: input,
      output: output,
      recipes: recipes,
      cookMs: isFiniteNumber(data.cookMs) ? data.cookMs : 0,
      elapsedMs: isFiniteNumber(data.elapsedMs) ? data.elapsedMs : 0,
    };
  }

  // Drawing -----------------------------------------------------------------------------

  const parts = { fill: null, progress: null };

  function drawWindow() {
    const state = ovenWindow.state();
    const header = el('div', 'oven-header');
    const picture = document.createElement('img');
    picture.src = state.lit ? LIT_TEXTURE : UNLIT_TEXTURE;
    picture.alt = '';
    const title = el('div', 'oven-title', 'Four');
    title.appendChild(el('span', 'oven-subtitle', state.lit ? '🔥 En train de cuire…' : 'Éteint'));
    const close = makeButton('✖', 'oven-close', function closeOvenButton() { ovenWindow.close(true); });
    close.title = 'Fermer (Échap)';
    header.append(picture, title, close);

    const inputBox = el('div', 'oven-box');
    inputBox.appendChild(el('div', 'oven-box-title', 'À cuire'));
    if (state.input) {
      inputBox.append(slot(state.input.type, state.input.count), el('div', '', itemName(state.input.type)),
        button('Retirer', function takeInput() { socket.emit('oven_take', { x: state.x, y: state.y, what: 'input' }); }));
    } else {
      inputBox.append(emptySlot(), el('div', '', 'Ajoute un aliment ci-dessous'));
    }

    const middle = el('div', 'oven-middle');
    const bar = el('div', 'oven-bar');
    parts.fill = el('div', 'oven-bar-fill');
    bar.appendChild(parts.fill);
    middle.append(el('div', 'oven-flame' + (state.lit ? ' lit' : ''), '🔥'), bar, el('div', '', '➜'));

    const outputBox = el('div', 'oven-box');
    outputBox.appendChild(el('div', 'oven-box-title', 'Cuit'));
    const cooked = Object.keys(state.output).filter((key) => state.output[key] > 0);
    if (cooked.length === 0) {
      outputBox.append(emptySlot(), el('div', '', "Rien pour l'instant"));
    } else {
      for (const key of cooked) outputBox.append(slot(key, state.output[key]), el('div', '', itemName(key)));
    }
    outputBox.appendChild(button('Récupérer', function takeOutput() {
      socket.emit('oven_take', { x: state.x, y: state.y, what: 'output' });
    }, cooked.length === 0));

    const row = el('div', 'oven-row');
    row.append(inputBox, middle, outputBox);
    parts.progress = el('div', 'oven-progress');

    const foods = el('div', 'oven-foods');
    foods.appendChild(el('div', 'oven-foods-title', '🎒 Aliments à cuire'));
    if (state.recipes.length === 0) foods.appendChild(el('div', '', 'Aucune recette.'));
    for (const recipe of state.recipes) foods.appendChild(foodLine(state, recipe));

    const footer = el('div', 'oven-footer');
    footer.append(document.createTextNode('Le four continue de cuire même si tu t\'éloignes · '), keyCap('Maj'),
      document.createTextNode(' + clic droit : détruire le four (son contenu tombe au sol) · '), keyCap('Échap'),
      document.createTextNode(' fermer'));

    panel.replaceChildren(header, row, parts.progress, foods, footer);
    updateProgress();
  }

  function foodLine(state, recipe) {
    const owned = ownedCount(recipe.key);
    const otherInside = state.input !== null && state.input.type !== recipe.key;
    const blocked = owned <= 0 || otherInside;
    const line = el('div', 'oven-food');
    const text = el('div', 'oven-food-text');
    const name = el('b', '', itemName(recipe.key));
    text.append(name, document.createTextNode(' ×' + owned));
    text.appendChild(el('div', 'oven-food-recipe', '→ ' + itemName(recipe.result) + ' · ' + formatDuration(recipe.ms) + ' par pièce'));
    const put = (count) => function putFood() {
      socket.emit('oven_put', { x: state.x, y: state.y, type: recipe.key, count: count() });
    };
    line.append(itemIcon(recipe.key) || el('span', ''), text,
      button('+1', put(() => 1), blocked),
      button('Tout', put(() => ownedCount(recipe.key)), blocked));
    return line;
  }

  function updateProgress() {
    const state = ovenWindow.state();
    if (!state || !parts.fill) return;
    if (!state.lit || !state.input || state.cookMs <= 0) {
      parts.fill.style.width = '0%';
      parts.progress.textContent = '';
      return;
    }
    const elapsed = Math.min(state.cookMs, state.elapsedMs + (performance.now() - arrivedAt));
    parts.fill.style.width = ((elapsed / state.cookMs) * 100).toFixed(1) + '%';
    const total = (state.cookMs - elapsed) + (state.input.count - 1) * state.cookMs;
    parts.progress.textContent = 'Pièce en cours : ' + formatDuration(state.cookMs - elapsed)
      + ' · tout sera cuit dans ' + formatDuration(total);
  }

  // Lit ovens --------------------------------------------------------------------------

  function applyOvenTextures() {
    if (litTexture === null) {
      litTexture = new THREE.TextureLoader().load(LIT_TEXTURE);
      litTexture.magFilter = THREE.NearestFilter;
      litTexture.minFilter = THREE.NearestFilter;
      litTexture.generateMipmaps = false;
    }
    for (const object of scene.children) {
      if (object.userData.type !== 'four' || !object.material) continue;
      if (!originalMaps.has(object)) originalMaps.set(object, object.material.map);
      const wanted = litOvens.has(keyOf(object.position.x, object.position.y)) ? litTexture : originalMaps.get(object);
      if (object.material.map !== wanted) {
        object.material.map = wanted;
        object.material.needsUpdate = true;
      }
    }
  }

  // Server messages ---------------------------------------------------------------------

  socket.on('oven_contents', function applyOvenContents(data) {
    const state = readState(data);
    if (!state) {
      ignoreMessage('oven_contents', data, 'état invalide');
      return;
    }
    if (!ovenWindow.takes(state.x, state.y)) return;
    const key = keyOf(state.x, state.y);
    if (state.lit) litOvens.add(key);
    else litOvens.delete(key);
    applyOvenTextures();
    ovenWindow.show(state);
    arrivedAt = performance.now();
    drawWindow();
  });

  socket.on('ovens_lit', function applyOvensLit(data) {
    litOvens.clear();
    if (Array.isArray(data)) {
      for (const pair of data) {
        if (Array.isArray(pair) && isFiniteNumber(pair[0]) && isFiniteNumber(pair[1])) litOvens.add(keyOf(pair[0], pair[1]));
      }
    } else {
      ignoreMessage('ovens_lit', data, 'pas une liste');
    }
    applyOvenTextures();
  });

  socket.on('oven_lit', function applyOvenLit(data) {
    if (!isPlainObject(data) || !isFiniteNumber(data.x) || !isFiniteNumber(data.y)) {
      ignoreMessage('oven_lit', data, 'position invalide');
      return;
    }
    if (data.lit === true) litOvens.add(keyOf(data.x, data.y));
    else litOvens.delete(keyOf(data.x, data.y));
    applyOvenTextures();
  });

  socket.on('inventory_update', function redrawOvenCounts() {
    // After the core has applied the new counts.
    setTimeout(function redrawOvenLater() { if (ovenWindow.isOpen()) drawWindow(); }, 0);
  });

  // Timers ---------------------------------------------------------------------------------

  setInterval(applyOvenTextures, TEXTURE_PASS_MS);
  setInterval(updateProgress, PROGRESS_MS);
  window.verdaneOven = {
    isOpen: ovenWindow.isOpen,
    close: function closeOven() { ovenWindow.close(true); },
    litCount: function litCount() { return litOvens.size; },
  };
})();
