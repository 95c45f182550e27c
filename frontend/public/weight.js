'use strict';
// weight.js: every item weighs something; above a limit that grows with the
// level, the local player walks at a quarter of its speed. The load shows
// as a gauge in the HUD and in the inventory window. The rule is the
// client's own: no message carries weight.
(function weightFeature() {
  // Kilograms per unit, by inventory key; any other key weighs 1 kg.
  const WEIGHTS = {
    stones: 1,
    woods: 0.5,
    irons: 2,
    mechs: 1,
    sand: 3,
    watter: 1,
    cuisses: 0.5,
    cuissesCuites: 0.4,
    baies: 0.1,
    stoneBlocks: 5,
    woodBlocks: 2.5,
    smoothStoneBlocks: 5,
    woodPlanks: 2,
    axes: 3,
    pickaxes: 3,
    torches: 0.5,
    paneau: 2,
    chaise: 5,
    coffre: 15,
    table: 10,
    four: 12,
    bainoir: 25,
    pui: 30,
    homebasic: 50,
    mairie: 50,
    scnene: 50,
  };
  const DEFAULT_WEIGHT = 1;
  // Tool wear values, not items.
  const WEIGHTLESS_KEYS = ['axeDurability', 'pickaxeDurability'];
  const BASE_WEIGHT = 250;
  const WEIGHT_PER_LEVEL = 10;
  const WEIGHT_CAP = 750;
  const OVERLOAD_SPEED = 0.25;
  const HEAVY_SHARE = 0.8;
  const REFRESH_MS = 2000;
  const QUIET_AFTER_LOAD_MS = 10000;
  const GAUGE_MARGIN_PX = 6;

  const STYLE = [
    '.weight-row { display: flex; align-items: center; gap: 6px; }',
    '.weight-icon { font-size: 14px; line-height: 16px; }',
    '.weight-gauge { position: relative; height: 16px; border-radius: 8px; background: rgba(0, 0, 0, 0.55);',
    '  border: 1px solid rgba(255, 255, 255, 0.25); box-sizing: border-box; overflow: hidden; }',
    '.weight-row .weight-gauge { width: 220px; flex: none; }',
    '.weight-fill { position: absolute; left: 3px; top: 3px; bottom: 3px; border-radius: 5px; background: #8d6e63;',
    '  transition: width 0.3s ease, background-color 0.3s ease; }',
    '.weight-gauge.heavy .weight-fill { background: #ef8f2f; }',
    '.weight-gauge.over .weight-fill { background: #e53935; animation: weight-pulse 0.8s ease-in-out infinite alternate; }',
    '@keyframes weight-pulse { from { opacity: 1; } to { opacity: 0.45; } }',
    '.weight-text { position: absolute; inset: 0; text-align: center; font: bold 11px/16px sans-serif; color: #fff;',
    '  text-shadow: 0 0 2px #000, 0 0 2px #000; white-space: nowrap; }',
    '.weight-inventory-line { display: flex; align-items: center; gap: 8px; margin: 4px 0 8px; font-size: 13px; }',
    '.weight-inventory-line .weight-gauge { flex: 1; }',
    '.weight-warning { color: #ff8a80; font-weight: bold; white-space: nowrap; }',
  ].join('\n');

  const loadedAt = performance.now();
  // The last limit announced or seen; null until the first experience value
  // is known, so that the level received at connection is never announced.
  let lastLimit = null;
  let levelKnown = false;
  let wasOverloaded = false;
  let hudGauge = null;
  let inventoryGauge = null;

  function weightOf(key) {
    if (WEIGHTLESS_KEYS.includes(key)) return 0;
    return Object.prototype.hasOwnProperty.call(WEIGHTS, key) ? WEIGHTS[key] : DEFAULT_WEIGHT;
  }

  function currentLevel() {
    const level = typeof playerLevel !== 'undefined' ? Number(playerLevel) : NaN;
    return Number.isFinite(level) && level > 0 ? level : 1;
  }

  function maxWeight() {
    return Math.min(WEIGHT_CAP, BASE_WEIGHT + WEIGHT_PER_LEVEL * (currentLevel() - 1));
  }

  // Unlimited counts (creative mode) and anything but a positive number
  // weigh nothing.
  function total() {
    let sum = 0;
    for (const key of Object.keys(playerInventory)) {
      if (WEIGHTLESS_KEYS.includes(key)) continue;
      const count = playerInventory[key];
      if (typeof count !== 'number' || !Number.isFinite(count) || count <= 0) continue;
      sum += count * weightOf(key);
    }
    return Math.round(sum * 10) / 10;
  }

  function creative() {
    return typeof isCreativeMode !== 'undefined' && isCreativeMode === true;
  }

  function isOverloaded() {
    return !creative() && total() > maxWeight();
  }

  // 12 stays 12; 12.5 becomes "12,5".
  function formatKg(value) {
    return Number.isInteger(value) ? String(value) : value.toFixed(1).replace('.', ',');
  }

  // The page has one toast: weight notices wait in turn (a few seconds at
  // most each) until the one on screen is gone instead of replacing it, so
  // that a quest reward and the capacity it brought are both read.
  const TOAST_WAIT_MS = 250;
  const TOAST_WAIT_MAX = 32;
  const waitingToasts = [];
  let toastTimer = 0;

  function anotherToastShown() {
    const shown = document.getElementById('game-toast');
    return shown !== null && shown.classList.contains('show');
  }

  function showWaitingToasts() {
    const next = waitingToasts[0];
    next.tries += 1;
    if (anotherToastShown() && next.tries < TOAST_WAIT_MAX) return;
    waitingToasts.shift();
    window.showGameToast(next.text);
    if (waitingToasts.length === 0) {
      clearInterval(toastTimer);
      toastTimer = 0;
    }
  }

  function toast(text) {
    if (typeof window.showGameToast !== 'function') {
      console.log(text);
      return;
    }
    if (waitingToasts.length === 0 && !anotherToastShown()) {
      window.showGameToast(text);
      return;
    }
    waitingToasts.push({ text: text, tries: 0 });
    if (toastTimer === 0) toastTimer = setInterval(showWaitingToasts, TOAST_WAIT_MS);
  }

  // Gauges ------------------------------------------------------------------------

  function injectStyle() {
    const style = document.createElement('style');
    style.id = 'weight-style';
    style.textContent = STYLE;
    document.head.appendChild(style);
  }

  function buildGauge() {
    const gauge = document.createElement('div');
    gauge.className = 'weight-gauge';
    const fill = document.createElement('div');
    fill.className = 'weight-fill';
    const text = document.createElement('span');
    text.className = 'weight-text';
    gauge.append(fill, text);
    return { gauge: gauge, fill: fill, text: text };
  }

  function paintGauge(parts, load, limit) {
    const share = Math.min(1, load / limit);
    parts.fill.style.width = 'calc(' + (share * 100).toFixed(1) + '% - ' + GAUGE_MARGIN_PX + 'px)';
    const isCreative = creative();
    parts.text.textContent = isCreative ? 'Poids : illimité (créatif)' : formatKg(load) + ' / ' + formatKg(limit) + ' kg';
    parts.gauge.classList.toggle('heavy', !isCreative && load > HEAVY_SHARE * limit && load <= limit);
    parts.gauge.classList.toggle('over', !isCreative && load > limit);
  }

  // The HUD row goes under the health and experience bars, once the HUD's
  // bar column exists; without it there is no HUD gauge.
  function ensureHudGauge() {
    if (hudGauge && hudGauge.row.isConnected) return hudGauge;
    const bars = document.getElementById('hud-bars');
    if (!bars) return null;
    const row = document.createElement('div');
    row.className = 'weight-row';
    row.id = 'weight-hud';
    const icon = document.createElement('span');
    icon.className = 'weight-icon';
    icon.textContent = '⚖️';
    const parts = buildGauge();
    row.append(icon, parts.gauge);
    bars.appendChild(row);
    hudGauge = { row: row, parts: parts, tooltipLimit: null };
    return hudGauge;
  }

  // The inventory window redraws itself: the line is put back before its
  // category tabs whenever it is missing.
  function ensureInventoryGauge() {
    if (inventoryGauge && inventoryGauge.line.isConnected) return inventoryGauge;
    const container = document.getElementById('inventory-container');
    const tabs = container && container.querySelector('.inv-tabs, .inventory-tabs');
    if (!tabs) return null;
    const line = document.createElement('div');
    line.className = 'weight-inventory-line';
    line.id = 'weight-inventory';
    const label = document.createElement('span');
    label.textContent = '⚖️ Poids';
    const parts = buildGauge();
    const warning = document.createElement('span');
    warning.className = 'weight-warning';
    warning.textContent = '🐢 Surchargé !';
    warning.style.display = 'none';
    line.append(label, parts.gauge, warning);
    tabs.parentNode.insertBefore(line, tabs);
    inventoryGauge = { line: line, parts: parts, warning: warning };
    return inventoryGauge;
  }

  // Refresh -----------------------------------------------------------------------

  function refresh() {
    const load = total();
    const limit = maxWeight();
    if (levelKnown) {
      if (lastLimit !== null && limit > lastLimit && performance.now() - loadedAt > QUIET_AFTER_LOAD_MS) {
        toast('💪 Niveau ' + currentLevel() + ' : tu peux maintenant porter ' + limit + ' kg !');
      }
      lastLimit = limit;
    }
    const over = !creative() && load > limit;

    const hud = ensureHudGauge();
    if (hud) {
      paintGauge(hud.parts, load, limit);
      if (hud.tooltipLimit !== limit) {
        hud.row.title = 'Poids transporté (limite ' + limit + ' kg, +' + WEIGHT_PER_LEVEL
          + ' kg par niveau). Au-delà, tu es fortement ralenti.';
        hud.tooltipLimit = limit;
      }
    }
    const inventory = ensureInventoryGauge();
    if (inventory) {
      paintGauge(inventory.parts, load, limit);
      inventory.warning.style.display = over ? '' : 'none';
    }

    if (over && !wasOverloaded) {
      toast('🐢 Trop lourd (' + formatKg(load) + ' / ' + formatKg(limit)
        + ' kg) : tu es fortement ralenti ! Range ou dépose des objets.');
    } else if (!over && wasOverloaded) {
      toast("🏃 Tu n'es plus surchargé.");
    }
    wasOverloaded = over;
  }

  function safeRefresh() {
    try {
      refresh();
    } catch (error) {
      console.warn('[weight] rafraîchissement impossible :', error);
    }
  }

  injectStyle();

  const previousDisplay = window.updateInventoryDisplay;
  window.updateInventoryDisplay = function updateInventoryDisplayWithWeight() {
    const result = typeof previousDisplay === 'function' ? previousDisplay.apply(this, arguments) : undefined;
    safeRefresh();
    return result;
  };

  // These run after the core's own handlers, which apply the message first.
  socket.on('inventory_update', safeRefresh);
  socket.on('creative_mode', safeRefresh);
  socket.on('xp_update', function weighAfterExperience() {
    levelKnown = true;
    safeRefresh();
  });
  setInterval(safeRefresh, REFRESH_MS);
  safeRefresh();

  window.verdaneWeight = {
    get MAX_WEIGHT() { return maxWeight(); },
    maxWeight: maxWeight,
    WEIGHTS: WEIGHTS,
    total: total,
    isOverloaded: isOverloaded,
    speedFactor: function speedFactor() { return isOverloaded() ? OVERLOAD_SPEED : 1; },
    weightOf: weightOf,
  };
})();
