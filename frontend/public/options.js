'use strict';
// options.js: the game's settings window (graphics, sound, interface, the
// list of shortcuts). Settings are kept in this computer's browser storage
// under `verdaneSettings`, each applied as soon as it changes and all of them
// at load, and offered to other scripts through `window.verdaneSettings`.
// It also owns the frame limiter and counter (a wrapper of the main scene's
// render), the interface scale and the rule that keeps the player card clear
// of the action bar. Loaded after every other feature but the voice chat,
// which reads its settings.
(function optionsFeature() {
  const STORAGE_KEY = 'verdaneSettings';
  const LEGACY_LIGHTING_KEY = 'verdaneLighting';
  const REFRESH_MS = 1000; // labels and volume: creatures, players and listeners come later
  const FRAME_SLACK_MS = 2;
  const COUNTER_WINDOW_MS = 500;
  const OVERLAP_MARGIN_PX = 8;
  const RAISED_BOTTOM_PX = 14;
  const RAISED_STEP_PX = 84;
  const FULLSCREEN_SLACK_PX = 2;
  const MAX_NATIVE_RATIO = 2;
  const ACCENT = '#7e57c2';

  const NATIVE_RATIO = Math.min(MAX_NATIVE_RATIO, window.devicePixelRatio > 0 ? window.devicePixelRatio : 1);

  const TABS = [
    { id: 'graphics', label: '🎨 Graphismes' },
    { id: 'sound', label: '🔊 Son' },
    { id: 'interface', label: '🖥️ Interface' },
    { id: 'keys', label: '⌨️ Raccourcis' },
  ];

  const percent = (value) => Math.round(value * 100) + ' %';

  // The settings, in their stored order. `choices` lists the values a
  // setting may take ({value, label, shown}); `range` bounds a slider.
  const SETTINGS = [
    { key: 'lighting', initial: true, tab: 'graphics', label: 'Cycle jour / nuit et éclairage', hint: 'Nuit, lumière autour des joueurs, halo des torches.' },
    { key: 'shadows', initial: true, tab: 'graphics', label: 'Ombres', hint: 'Ombres douces sous les arbres, joueurs et créatures.' },
    { key: 'vignette', initial: true, tab: 'graphics', label: 'Vignette', hint: "Bords de l'écran légèrement assombris." },
    {
      key: 'renderScale', initial: 1, tab: 'graphics', label: 'Résolution de rendu', hint: 'Baisser la résolution augmente les FPS sur un PC peu puissant.',
      choices: [
        { value: 0.5, label: '50 %' }, { value: 0.75, label: '75 %' }, { value: 1, label: '100 %' },
        { value: 'native', label: 'Max', shown: NATIVE_RATIO > 1 },
      ],
    },
    {
      key: 'fpsLimit', initial: 0, tab: 'graphics', label: "Limite d'images par seconde", hint: 'Limiter réduit la chauffe et la consommation.',
      choices: [{ value: 30, label: '30' }, { value: 60, label: '60' }, { value: 0, label: 'Illimité' }],
    },
    { key: 'showFps', initial: false, tab: 'graphics', label: 'Afficher les FPS' },
    { key: 'creatureNames', initial: true, tab: 'graphics', label: 'Noms des créatures', hint: 'Étiquettes « Rerevoza », « Quackléa ».' },
    { key: 'playerNames', initial: true, tab: 'graphics', label: 'Noms des joueurs' },
    { key: 'volume', initial: 0.8, tab: 'sound', label: 'Volume général', range: { min: 0, max: 1, step: 0.05 } },
    { key: 'muted', initial: false, tab: 'sound', label: 'Couper le son' },
    // Off until the player turns it on: the microphone never opens by itself.
    { key: 'voiceEnabled', initial: false, tab: 'sound', label: 'Chat vocal de proximité', hint: 'Entendre les joueurs proches et leur parler.' },
    { key: 'voiceVolume', initial: 1, tab: 'sound', label: 'Volume des voix', range: { min: 0, max: 1, step: 0.05 } },
    { key: 'voiceMuted', initial: false, tab: 'sound', label: 'Micro coupé', hint: 'Aussi avec la touche M.' },
    {
      key: 'uiScale', initial: 1, tab: 'interface', label: "Taille de l'interface", hint: 'HUD, menus et chat.',
      choices: [
        { value: 0.8, label: '80 %' }, { value: 0.9, label: '90 %' }, { value: 1, label: '100 %' },
        { value: 1.1, label: '110 %' }, { value: 1.25, label: '125 %' },
      ],
    },
    { key: 'showChat', initial: true, tab: 'interface', label: 'Afficher le chat' },
    { key: 'showCoordinates', initial: false, tab: 'interface', label: 'Afficher les coordonnées', hint: 'Position du joueur en haut à gauche (aussi avec F2).' },
  ];
  const BY_KEY = new Map(SETTINGS.map((setting) => [setting.key, setting]));

  const ACTIONS = [
    { label: 'Plein écran', hint: 'Basculer entre fenêtre et plein écran.', button: 'Basculer', run: toggleFullscreen },
    {
      label: 'Personnage', hint: "Changer l'apparence de ton personnage (visible par tous les joueurs).", button: 'Changer',
      run: function changeCharacter() { window.location.href = 'selector.html'; },
    },
  ];

  const SHORTCUTS = [
    [['Z', 'Q', 'S', 'D'], 'Se déplacer'],
    [['I'], 'Inventaire'],
    [['C'], 'Menu de craft'],
    [['J'], 'Quêtes'],
    [['K'], 'Métiers (Jobs)'],
    [['O'], 'Options'],
    [['M'], 'Couper / rétablir le micro (chat vocal)'],
    [['Échap'], 'Fermer la fenêtre ouverte / ouvrir les options'],
    [['Entrée'], 'Envoyer un message (dans le chat)'],
    [['Clic sur un joueur'], 'Échanger des objets / le suivre automatiquement'],
    [['Clic droit'], 'Ouvrir un coffre ou un four / lâcher le bloc en main (dans le vide) / supprimer un bloc'],
    [['Maj + Clic droit'], 'Détruire un coffre ou un four (son contenu tombe au sol), arracher une plante à baies plantée'],
    [['F2'], 'Coordonnées'],
    [['F3'], 'Outils de développement'],
  ];

  // The panels the interface scale applies to.
  const SCALED_PANELS = [
    'hud-topbar', 'hud-player', 'hud-actions', 'chatbox', 'fps-counter',
    'inventory-container', 'craft-panel', 'quest-panel', 'job-panel', 'options-panel',
  ];

  const STYLE = `
${SCALED_PANELS.map((id) => '#' + id).join(', ')} { zoom: var(--verdane-ui-scale, 1); }
#options-panel {
  position: fixed; top: 50%; left: 50%; z-index: 2200; box-sizing: border-box; display: flex; flex-direction: column;
  width: min(620px, calc(100vw - 32px)); height: min(640px, calc(100vh - 120px));
  background: rgba(18, 20, 28, 0.94); -webkit-backdrop-filter: blur(12px); backdrop-filter: blur(12px);
  border: 1px solid rgba(255, 255, 255, 0.09); border-radius: 18px; box-shadow: 0 20px 50px rgba(0, 0, 0, 0.5);
  color: #eee; font-family: inherit; opacity: 0; pointer-events: none; transform: translate(-50%, -50%) scale(0.97);
  transition: opacity 0.15s, transform 0.15s;
}
#options-panel.open { opacity: 1; pointer-events: auto; transform: translate(-50%, -50%) scale(1); }
#options-panel .options-header { display: flex; align-items: center; justify-content: space-between; padding: 16px 18px 10px; }
#options-panel .options-title { margin: 0; font-size: 20px; font-weight: 700; }
#options-panel .options-close {
  width: 32px; height: 32px; border: none; border-radius: 8px; background: rgba(255, 255, 255, 0.07); color: #eee; cursor: pointer;
}
#options-panel .options-close:hover { background: rgba(229, 57, 53, 0.8); }
#options-panel .options-tabs { display: flex; flex-wrap: wrap; gap: 6px; padding: 0 18px 10px; }
#options-panel .options-tab {
  padding: 6px 14px; border: none; border-radius: 999px; background: rgba(255, 255, 255, 0.07); color: #ddd;
  font: inherit; font-size: 13px; font-weight: 600; cursor: pointer;
}
#options-panel .options-tab.active { background: ${ACCENT}; color: #fff; }
#options-panel .options-body { flex: 1; overflow-y: auto; padding: 4px 18px; }
#options-panel .options-row {
  display: flex; align-items: center; justify-content: space-between; gap: 16px; padding: 10px 0;
  border-bottom: 1px solid rgba(255, 255, 255, 0.06);
}
#options-panel .options-label { font-size: 14px; font-weight: 600; }
#options-panel .options-hint { margin-top: 2px; font-size: 12px; color: #99a; }
#options-panel .options-switch {
  position: relative; flex: none; width: 44px; height: 24px; padding: 0; border: none; border-radius: 12px;
  background: rgba(255, 255, 255, 0.18); cursor: pointer; transition: background 0.15s;
}
#options-panel .options-switch::after {
  content: ''; position: absolute; top: 3px; left: 3px; width: 18px; height: 18px; border-radius: 50%; background: #fff;
  transition: transform 0.15s;
}
#options-panel .options-switch[aria-checked="true"] { background: ${ACCENT}; }
#options-panel .options-switch[aria-checked="true"]::after { transform: translateX(20px); }
#options-panel .options-choices { display: flex; flex: none; border-radius: 8px; overflow: hidden; background: rgba(255, 255, 255, 0.07); }
#options-panel .options-choice {
  padding: 5px 10px; border: none; background: transparent; color: #ddd; font: inherit; font-size: 12px; font-weight: 600; cursor: pointer;
}
#options-panel .options-choice.active { background: ${ACCENT}; color: #fff; }
#options-panel .options-slider { display: flex; flex: none; align-items: center; gap: 8px; }
#options-panel .options-slider input { width: 150px; accent-color: ${ACCENT}; }
#options-panel .options-slider span { min-width: 42px; font-size: 12px; text-align: right; }
#options-panel .options-action {
  flex: none; padding: 6px 14px; border: none; border-radius: 8px; background: rgba(255, 255, 255, 0.1); color: #eee;
  font: inherit; font-size: 13px; font-weight: 600; cursor: pointer;
}
#options-panel .options-action:hover { background: rgba(255, 255, 255, 0.18); }
#options-panel .options-keys { display: flex; flex-wrap: wrap; gap: 4px; flex: none; max-width: 45%; justify-content: flex-end; }
#options-panel kbd, #options-panel .options-footer kbd {
  display: inline-block; padding: 0 6px; border-radius: 4px; background: rgba(255, 255, 255, 0.14);
  color: #ddd; font: 600 11px/18px monospace; white-space: nowrap;
}
#options-panel .options-footer {
  display: flex; align-items: center; justify-content: space-between; gap: 12px; padding: 12px 18px;
  border-top: 1px solid rgba(255, 255, 255, 0.08); font-size: 12px; color: #99a;
}
#options-panel .options-reset {
  padding: 6px 12px; border: none; border-radius: 8px; background: rgba(255, 255, 255, 0.08); color: #eee;
  font: inherit; font-size: 12px; font-weight: 600; cursor: pointer;
}
#options-panel .options-reset:hover { background: rgba(229, 57, 53, 0.8); }
#fps-counter {
  position: fixed; top: 74px; left: 14px; z-index: 2000; padding: 3px 8px; border-radius: 8px;
  background: rgba(16, 20, 26, 0.78); color: #8f8; font: 600 12px monospace; pointer-events: none;
}
#hud-actions.hud-compact .hud-btn-label { display: none; }
`;

  // State ------------------------------------------------------------------------------

  const store = { available: true, warned: false };
  const settings = loadSettings();
  const ui = { panel: null, tabs: null, body: null, counter: null, button: null, activeTab: 'graphics' };
  const frames = { interval: 0, nextDue: 0, drawn: 0, windowStart: 0 };

  // Each core name is read only when it exists (a missing one makes its
  // setting do nothing).
  function coreValue(read) {
    try {
      return read();
    } catch (error) {
      return undefined;
    }
  }

  function element(tag, properties, children) {
    const node = document.createElement(tag);
    Object.assign(node, properties || {});
    for (const child of children || []) node.append(child);
    return node;
  }

  // Storage ------------------------------------------------------------------------------

  // Whether `value` is one the setting may take: the default's type, and
  // for choices one of them, for sliders a finite number within the range.
  function isValid(setting, value) {
    if (setting.choices) return setting.choices.some((choice) => choice.value === value);
    if (typeof value !== typeof setting.initial) return false;
    if (setting.range) return Number.isFinite(value) && value >= setting.range.min && value <= setting.range.max;
    return true;
  }

  function defaults() {
    const out = {};
    for (const setting of SETTINGS) out[setting.key] = setting.initial;
    return out;
  }

  function readStorage(key) {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      store.available = false;
      return null;
    }
  }

  function loadSettings() {
    const loaded = defaults();
    const text = readStorage(STORAGE_KEY);
    if (text === null) {
      // Lighting switched off before these settings existed stays off.
      if (readStorage(LEGACY_LIGHTING_KEY) === 'off') loaded.lighting = false;
      return loaded;
    }
    let stored = null;
    try {
      stored = JSON.parse(text);
    } catch (error) {
      console.warn('Options : réglages enregistrés illisibles, valeurs par défaut', error);
    }
    if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return loaded;
    for (const setting of SETTINGS) {
      if (!Object.prototype.hasOwnProperty.call(stored, setting.key)) continue;
      if (isValid(setting, stored[setting.key])) loaded[setting.key] = stored[setting.key];
    }
    return loaded;
  }

  // Storage can refuse (full, private mode): the settings then hold for
  // this page's life only.
  function saveSettings() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(settings));
      store.available = true;
    } catch (error) {
      store.available = false;
      if (!store.warned) console.warn('Options : enregistrement impossible, réglages gardés pour cette session', error);
      store.warned = true;
    }
  }

  // Effects ------------------------------------------------------------------------------

  function lighting() {
    const object = window.verdaneLighting;
    return object && typeof object === 'object' ? object : null;
  }

  function applyLabels() {
    const creatures = settings.creatureNames;
    const labels = coreValue(() => rerevozaLabels);
    if (labels) for (const label of Object.values(labels)) if (label) label.visible = creatures;
    const creatureLabels = coreValue(() => vudavizeLabels);
    const creatureSprites = coreValue(() => quackleas);
    if (creatureLabels) {
      for (const [id, label] of Object.entries(creatureLabels)) {
        if (!label) continue;
        const creature = creatureSprites ? creatureSprites[id] : null;
        label.visible = creatures && Boolean(creature) && creature.visible !== false;
      }
    }
    const others = coreValue(() => otherClients);
    if (others) {
      for (const record of Object.values(others)) {
        if (record && record.usernameSprite) record.usernameSprite.visible = settings.playerNames;
      }
    }
  }

  function applyVolume() {
    const view = coreValue(() => camera);
    if (!view || !window.THREE) return;
    const level = settings.muted ? 0 : settings.volume;
    for (const child of view.children) {
      if (child instanceof THREE.AudioListener && child.getMasterVolume() !== level) child.setMasterVolume(level);
    }
  }

  function applyRenderScale() {
    const target = coreValue(() => renderer);
    if (!target) return;
    const value = settings.renderScale;
    target.setPixelRatio(value === 'native' ? NATIVE_RATIO : (typeof value === 'number' ? value : 1));
  }

  // A new limit starts afresh, and so does the counter's window.
  function applyFrameLimit() {
    frames.interval = settings.fpsLimit > 0 ? 1000 / settings.fpsLimit : 0;
    frames.nextDue = 0;
    frames.drawn = 0;
    frames.windowStart = 0;
  }

  function applyCounter() {
    if (!ui.counter) return;
    ui.counter.style.display = settings.showFps ? '' : 'none';
    if (!settings.showFps) ui.counter.textContent = '';
  }

  function applyUiScale() {
    document.documentElement.style.setProperty('--verdane-ui-scale', String(settings.uiScale));
    requestAnimationFrame(keepHudClear);
  }

  function applyChat() {
    const box = coreValue(() => chatbox);
    if (box) box.style.display = settings.showChat ? '' : 'none';
  }

  function applyCoordinates() {
    const panel = coreValue(() => positionDisplay);
    if (panel) panel.style.display = settings.showCoordinates ? 'block' : 'none';
  }

  function applyVoice() {
    const voice = window.verdaneVoice;
    if (voice && typeof voice.apply === 'function') voice.apply();
  }

  const EFFECTS = {
    lighting: () => { if (lighting()) lighting().setEnabled(settings.lighting); },
    shadows: () => { if (lighting()) lighting().setShadows(settings.shadows); },
    vignette: () => { if (lighting()) lighting().setVignette(settings.vignette); },
    renderScale: applyRenderScale,
    fpsLimit: applyFrameLimit,
    showFps: applyCounter,
    creatureNames: applyLabels,
    playerNames: applyLabels,
    volume: applyVolume,
    muted: applyVolume,
    voiceEnabled: applyVoice,
    voiceVolume: () => {}, // read by the voice chat every frame
    voiceMuted: applyVoice,
    uiScale: applyUiScale,
    showChat: applyChat,
    showCoordinates: applyCoordinates,
  };

  function runEffect(key) {
    try {
      EFFECTS[key]();
    } catch (error) {
      console.warn('Option ' + key + ' :', error);
    }
  }

  function applyAll() {
    for (const setting of SETTINGS) runEffect(setting.key);
  }

  // Stores one setting and applies it; false (and nothing changes) for an
  // unknown key or a value the setting cannot take.
  function change(key, value) {
    const setting = BY_KEY.get(key);
    if (!setting || !isValid(setting, value)) return false;
    settings[key] = value;
    saveSettings();
    runEffect(key);
    return true;
  }

  function resetAll() {
    Object.assign(settings, defaults());
    saveSettings();
    applyAll();
    drawPanel();
    toast('⚙️ Options réinitialisées');
  }

  function toast(text) {
    if (typeof window.showGameToast === 'function') window.showGameToast(text);
    else console.log(text);
  }

  // Interface scale: the player card and the action bar ---------------------------------------

  function overlaps(card, bar) {
    const a = card.getBoundingClientRect();
    const b = bar.getBoundingClientRect();
    return a.right + OVERLAP_MARGIN_PX > b.left && a.left < b.right && a.top < b.bottom && b.top < a.bottom;
  }

  function keepHudClear() {
    const card = document.getElementById('hud-player');
    const bar = document.getElementById('hud-actions');
    if (!bar) return;
    bar.classList.remove('hud-compact', 'hud-raised');
    bar.style.bottom = '';
    if (!card || !overlaps(card, bar)) return;
    bar.classList.add('hud-compact');
    if (!overlaps(card, bar)) return;
    bar.classList.add('hud-raised');
    bar.style.bottom = (RAISED_BOTTOM_PX + RAISED_STEP_PX * settings.uiScale) + 'px';
  }

  // Full screen ------------------------------------------------------------------------------

  function isFullscreen() {
    return Boolean(document.fullscreenElement) || window.innerHeight >= window.screen.height - FULLSCREEN_SLACK_PX;
  }

  function toggleFullscreen() {
    const leaving = isFullscreen();
    if (window.__VERDANE_DESKTOP__ === true && typeof window.require === 'function') {
      try {
        require('electron').ipcRenderer.send(leaving ? 'exit-fullscreen' : 'go-fullscreen');
        return;
      } catch (error) {
        console.warn('Options : plein écran par la page', error);
      }
    }
    const request = leaving
      ? (document.fullscreenElement && document.exitFullscreen ? document.exitFullscreen() : null)
      : (document.documentElement.requestFullscreen ? document.documentElement.requestFullscreen() : null);
    if (request && typeof request.catch === 'function') request.catch(() => {});
  }

  // The window ----------------------------------------------------------------------------------

  // A press or click inside never reaches the game world.
  function keepInside(node) {
    for (const type of ['mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu', 'wheel', 'pointerdown', 'pointerup']) {
      node.addEventListener(type, function stayInPanel(event) { event.stopPropagation(); });
    }
  }

  function buildPanel() {
    const close = element('button', { type: 'button', className: 'options-close', textContent: '✖', title: 'Fermer' });
    close.setAttribute('aria-label', 'Fermer');
    close.addEventListener('click', () => setOpen(false));
    const header = element('div', { className: 'options-header' }, [
      element('h2', { className: 'options-title', textContent: '⚙️ Options' }), close,
    ]);
    ui.tabs = element('div', { className: 'options-tabs' });
    ui.tabs.setAttribute('role', 'tablist');
    ui.body = element('div', { className: 'options-body' });
    const reset = element('button', { type: 'button', className: 'options-reset', textContent: 'Réinitialiser' });
    reset.addEventListener('click', resetAll);
    const footer = element('div', { className: 'options-footer' }, [
      element('span', {}, ['Réglages enregistrés sur ce PC · ', element('kbd', { textContent: 'O' }), ' ouvrir / fermer']),
      reset,
    ]);
    ui.panel = element('div', { id: 'options-panel' }, [header, ui.tabs, ui.body, footer]);
    ui.panel.setAttribute('role', 'dialog');
    ui.panel.setAttribute('aria-label', 'Options');
    keepInside(ui.panel);
    document.body.appendChild(ui.panel);
  }

  function isOpen() {
    return Boolean(ui.panel) && ui.panel.classList.contains('open');
  }

  function setOpen(open) {
    if (!ui.panel || open === isOpen()) return;
    if (open) drawPanel();
    ui.panel.classList.toggle('open', open);
    if (!open && ui.panel.contains(document.activeElement)) document.activeElement.blur();
  }

  function toggleOptionsMenu() {
    setOpen(!isOpen());
  }

  // Tabs and body are drawn again from scratch: on every opening, after a
  // tab or a choice, and when a script changes a setting while open.
  function drawPanel() {
    if (!ui.panel) return;
    ui.tabs.replaceChildren(...TABS.map((tab) => {
      const button = element('button', {
        type: 'button', className: 'options-tab' + (tab.id === ui.activeTab ? ' active' : ''), textContent: tab.label,
      });
      button.dataset.tab = tab.id;
      button.setAttribute('role', 'tab');
      button.setAttribute('aria-selected', String(tab.id === ui.activeTab));
      button.addEventListener('click', () => {
        ui.activeTab = tab.id;
        drawPanel();
      });
      return button;
    }));
    const rows = ui.activeTab === 'keys'
      ? SHORTCUTS.map(([keys, text]) => shortcutRow(keys, text))
      : SETTINGS.filter((setting) => setting.tab === ui.activeTab).map(settingRow);
    if (ui.activeTab === 'interface') rows.push(...ACTIONS.map(actionRow));
    ui.body.replaceChildren(...rows);
  }

  function row(label, hint, control) {
    const text = element('div', {}, [element('div', { className: 'options-label', textContent: label })]);
    if (hint) text.append(element('div', { className: 'options-hint', textContent: hint }));
    return element('div', { className: 'options-row' }, [text, control]);
  }

  function settingRow(setting) {
    const r = row(setting.label, setting.hint, controlFor(setting));
    r.dataset.key = setting.key;
    return r;
  }

  function controlFor(setting) {
    const key = setting.key;
    if (setting.choices) {
      const group = element('div', { className: 'options-choices' });
      for (const choice of setting.choices) {
        if (choice.shown === false) continue;
        const button = element('button', {
          type: 'button', className: 'options-choice' + (settings[key] === choice.value ? ' active' : ''), textContent: choice.label,
        });
        button.dataset.value = String(choice.value);
        button.addEventListener('click', () => {
          change(key, choice.value);
          drawPanel();
        });
        group.append(button);
      }
      return group;
    }
    if (setting.range) {
      const input = element('input', {
        type: 'range', min: String(setting.range.min), max: String(setting.range.max), step: String(setting.range.step),
      });
      input.value = String(settings[key]);
      const shown = element('span', { textContent: percent(settings[key]) });
      input.addEventListener('input', () => {
        const value = Number(input.value);
        if (change(key, value)) shown.textContent = percent(value);
      });
      return element('label', { className: 'options-slider' }, [input, shown]);
    }
    const toggle = element('button', { type: 'button', className: 'options-switch' });
    toggle.setAttribute('role', 'switch');
    toggle.setAttribute('aria-checked', String(settings[key]));
    toggle.setAttribute('aria-label', setting.label);
    toggle.addEventListener('click', () => {
      change(key, !settings[key]);
      toggle.setAttribute('aria-checked', String(settings[key]));
    });
    return toggle;
  }

  function actionRow(action) {
    const button = element('button', { type: 'button', className: 'options-action', textContent: action.button });
    button.addEventListener('click', action.run);
    return row(action.label, action.hint, button);
  }

  function shortcutRow(keys, text) {
    return row(text, null, element('div', { className: 'options-keys' }, keys.map((k) => element('kbd', { textContent: k }))));
  }

  function buildTopBarButton() {
    ui.button = element('button', {
      id: 'options-button', type: 'button', className: 'hud-top-btn', textContent: '⚙️ Options', title: 'Options (touche O)',
    });
    ui.button.addEventListener('click', toggleOptionsMenu);
    const bar = document.getElementById('hud-topbar');
    if (!bar) {
      // Without the HUD the button still has a place of its own.
      Object.assign(ui.button.style, { position: 'fixed', top: '10px', right: '150px', zIndex: '2000' });
      keepInside(ui.button);
      document.body.appendChild(ui.button);
      return;
    }
    const clock = document.getElementById('hud-clock');
    if (clock && clock.parentNode === bar) bar.insertBefore(ui.button, clock);
    else bar.appendChild(ui.button);
  }

  function buildCounter() {
    ui.counter = element('div', { id: 'fps-counter' });
    ui.counter.setAttribute('aria-hidden', 'true');
    document.body.appendChild(ui.counter);
  }

  // Keys --------------------------------------------------------------------------------------

  function isTyping(target) {
    const typing = coreValue(() => isTypingTarget);
    if (typeof typing === 'function') return typing(target) || typing(document.activeElement);
    return Boolean(target && (target.isContentEditable || target.tagName === 'TEXTAREA' || target.tagName === 'INPUT'));
  }

  function otherWindowOpen() {
    const inventory = document.getElementById('inventory-container');
    if (inventory && !inventory.classList.contains('inventory-hidden')) return true;
    return ['craft-panel', 'quest-panel', 'job-panel'].some((id) => {
      const panel = document.getElementById(id);
      return Boolean(panel) && panel.classList.contains('open');
    });
  }

  function take(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  // In the capture phase, so that the window's state is seen before any
  // later handler reacts; the modules that talk to the server while open
  // (trade, chest, oven, market) listen before this one and take Escape first.
  function onKeyDown(event) {
    if (event.key === 'Escape') {
      if (isOpen()) {
        take(event);
        setOpen(false);
      } else if (!isTyping(event.target) && !otherWindowOpen()) {
        take(event);
        setOpen(true);
      }
      return;
    }
    if ((event.key === 'o' || event.key === 'O') && !event.ctrlKey && !event.metaKey && !event.altKey && !isTyping(event.target)) {
      take(event);
      toggleOptionsMenu();
    }
  }

  // Frame limiter and counter -----------------------------------------------------------------

  // A frame is drawn once it is due, within a small slack; the next one is
  // then due an interval after this due time, so that a display rate that
  // is not a multiple of the limit still averages the limit.
  function installFrameLimiter() {
    const target = coreValue(() => renderer);
    if (!target || typeof target.render !== 'function') return;
    const previousRender = target.render;
    const mainScene = coreValue(() => scene);
    target.render = function limitedRender(drawnScene) {
      if (drawnScene !== mainScene) return previousRender.apply(this, arguments);
      const now = performance.now();
      if (frames.interval > 0) {
        if (now < frames.nextDue - FRAME_SLACK_MS) return undefined;
        frames.nextDue += frames.interval;
        if (frames.nextDue <= now) frames.nextDue = now + frames.interval;
      }
      const result = previousRender.apply(this, arguments);
      countFrame(now);
      return result;
    };
  }

  function countFrame(now) {
    frames.drawn += 1;
    if (frames.windowStart === 0 || now < frames.windowStart) {
      frames.drawn = 1;
      frames.windowStart = now;
    }
    const elapsed = now - frames.windowStart;
    if (elapsed < COUNTER_WINDOW_MS) return;
    if (settings.showFps && ui.counter) ui.counter.textContent = Math.round(((frames.drawn - 1) * 1000) / elapsed) + ' FPS';
    frames.drawn = 1;
    frames.windowStart = now;
  }

  // Lighting switched by the world clock's own click stays the reference
  // here too.
  function followClock() {
    const clock = document.getElementById('hud-clock');
    if (!clock) return;
    clock.addEventListener('click', function keepLightingSetting() {
      const object = lighting();
      if (!object || typeof object.isEnabled !== 'function') return;
      const on = Boolean(object.isEnabled());
      if (settings.lighting !== on) {
        settings.lighting = on;
        saveSettings();
        if (isOpen()) drawPanel();
      }
    });
  }

  // Start-up ------------------------------------------------------------------------------------

  const style = document.createElement('style');
  style.textContent = STYLE;
  document.head.appendChild(style);
  buildPanel();
  buildCounter();
  buildTopBarButton();
  followClock();
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('resize', () => requestAnimationFrame(keepHudClear));
  installFrameLimiter();

  window.toggleOptionsMenu = toggleOptionsMenu;
  window.verdaneSettings = {
    get: () => ({ ...settings }),
    set(key, value) {
      const changed = change(key, value);
      if (changed && isOpen()) drawPanel();
      return changed;
    },
  };

  applyAll();
  setInterval(function refreshLabelsAndVolume() {
    runEffect('creatureNames');
    runEffect('volume');
  }, REFRESH_MS);
})();
