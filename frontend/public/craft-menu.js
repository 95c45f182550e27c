'use strict';
// craft-menu.js: the crafting panel (key C) and one request operation per
// recipe (`craftStoneBlock` … `craftScneneBlock`). A request checks the
// local inventory, shows its result at once and sends one `craft_*`
// message; the server alone decides, and its `inventory_update` (sent for
// every craft, refused ones too) replaces what the page showed. Quest
// progress and experience are the server's to count.
(function craftMenuFeature() {
  const MAX_BATCH = 64;
  const HIGHLIGHT_MS = 500;

  // The recipe table, in display order; the server's copy is
  // server/src/rules/recipes.js (the rules test keeps them equal).
  // `optimistic: false`: the page waits for the server's inventory.
  const RECIPES = [
    { id: 'stone-block', name: 'Bloc de pierre', img: 'item/blocpierre.png', category: 'blocks', recipe: { stones: 5 }, result: 'stoneBlocks', request: 'craftStoneBlock', message: 'craft_stone_block', failText: 'Not enough stones to craft a stone block.' },
    { id: 'wood-block', name: 'Bloc de bois', img: 'item/blocbois.png', category: 'blocks', recipe: { woods: 5 }, result: 'woodBlocks', request: 'craftWoodBlock', message: 'craft_wood_block', failText: 'Not enough woods to craft a wood block.' },
    { id: 'wood-plank-block', name: 'Planche', img: 'item/boisplanche.png', category: 'blocks', recipe: { woods: 10 }, result: 'woodPlanks', request: 'craftWoodPlankBlock', message: 'craft_wood_plank_block', failText: 'Not enough woods to craft a wood plank block.' },
    { id: 'smooth-stone-block', name: 'Pierre lisse', img: 'item/blocpierrelisse.png', category: 'blocks', recipe: { stoneBlocks: 4 }, result: 'smoothStoneBlocks', request: 'craftSmoothStoneBlock', message: 'craft_smooth_stone_block', failText: 'Not enough stone blocks to craft a smooth stone block.' },
    { id: 'sand-block', name: 'Sable', img: 'item/Sable.png', category: 'blocks', recipe: { stones: 5 }, result: 'sand', request: 'craftSandBlock', message: 'craft_sand', failText: 'Not enough stones to craft sand.' },
    { id: 'watter-block', name: 'Eau', img: 'item/watter.png', category: 'blocks', recipe: { stones: 1 }, result: 'watter', request: 'craftWatterBlock', message: 'craft_watter_block', failText: 'Not enough stones to craft a watter block.', adminOnly: true },
    { id: 'axe', name: 'Hache', img: 'item/outils/axe.png', category: 'tools', recipe: { stones: 1, woods: 1 }, result: 'axes', request: 'craftAxe', message: 'craft_axe', failText: 'Not enough stones or woods to craft an axe.', hint: 'Arbre en 1 coup, pinktree en 2 coups (×2 bois)', optimistic: false },
    { id: 'pickaxe', name: 'Pioche', img: 'item/outils/pikaxe.png', category: 'tools', recipe: { stones: 1, woods: 1 }, result: 'pickaxes', request: 'craftPickaxe', message: 'craft_pickaxe', failText: 'Not enough stones or woods to craft a pickaxe.', hint: 'Pierre en 1 coup, 1 chance sur 5 de trouver du fer', optimistic: false },
    { id: 'torch-block', name: 'Torche', img: 'item/torch.png', category: 'deco', recipe: { woods: 3 }, result: 'torches', request: 'craftTorchBlock', message: 'craft_torch_block', failText: 'Not enough woods to craft a torch.' },
    { id: 'paneau-block', name: 'Panneau', img: 'item/YAPADEPANOOO.png', category: 'deco', recipe: { woods: 2 }, result: 'paneau', request: 'craftPaneauBlock', message: 'craft_paneau_block', failText: 'Not enough woods to craft a paneau.' },
    { id: 'chaise-block', name: 'Chaise', img: 'item/entites/chaisecoter.png', category: 'deco', recipe: { woodPlanks: 5 }, result: 'chaise', request: 'craftChaiseBlock', message: 'craft_chaise_block', failText: 'Not enough wood planks to craft a chaise.' },
    { id: 'coffre-block', name: 'Coffre', img: 'item/entites/coffre.png', category: 'deco', recipe: { woodPlanks: 5 }, result: 'coffre', request: 'craftCoffreBlock', message: 'craft_coffre_block', failText: 'Not enough wood planks to craft a coffre.' },
    { id: 'four-block', name: 'Four', img: 'item/entites/four.png', category: 'deco', recipe: { woods: 3, stones: 6 }, result: 'four', request: 'craftFourBlock', message: 'craft_four_block', failText: 'Il faut 3 bois et 6 pierres pour fabriquer un four.', hint: 'Sa fonction arrive bientôt', optimistic: false },
    { id: 'table-block', name: 'Table', img: 'item/entites/table.png', category: 'deco', recipe: { woodPlanks: 6 }, result: 'table', request: 'craftTableBlock', message: 'craft_table_block', failText: 'Not enough wood planks to craft a table.' },
    { id: 'bainoir-block', name: 'Baignoire', img: 'item/entites/bainoir.png', category: 'deco', recipe: { woodPlanks: 10 }, result: 'bainoir', request: 'craftBainoirBlock', message: 'craft_bainoir_block', failText: 'Not enough wood planks to craft a bainoir.' },
    { id: 'pui-block', name: 'Puits', img: 'item/entites/pui.png', category: 'building', recipe: { stones: 10 }, result: 'pui', request: 'craftPuiBlock', message: 'craft_pui_block', failText: 'Not enough stones to craft a pui.' },
    { id: 'homebasic-block', name: 'Maison', img: 'item/entites/maisonbase.png', category: 'building', recipe: { woods: 100 }, result: 'homebasic', request: 'craftHomebasicBlock', message: 'craft_homebasic_block', failText: 'Not enough woods to craft a homebasic.', adminOnly: true },
    { id: 'mairie-block', name: 'Mairie', img: 'item/entites/mairie.png', category: 'building', recipe: { woods: 100 }, result: 'mairie', request: 'craftMairieBlock', message: 'craft_mairie_block', failText: 'Not enough woods to craft a mairie.', adminOnly: true },
    { id: 'scnene-block', name: 'Scène', img: 'item/evnetMusique/scene.png', category: 'building', recipe: { woods: 100 }, result: 'scnene', request: 'craftScneneBlock', message: 'craft_scnene_block', failText: 'Not enough woods to craft a scnene block.', adminOnly: true },
  ];
  const NOT_AUTHORIZED_TEXT = 'You are not authorized to craft this item.';

  const INGREDIENTS = {
    stones: { name: 'Pierre', icon: 'item/pierre.png' },
    woods: { name: 'Bois', icon: 'item/brockwood.png' },
    stoneBlocks: { name: 'Bloc de pierre', icon: 'item/blocpierre.png' },
    woodPlanks: { name: 'Planche', icon: 'item/boisplanche.png' },
  };

  const CATEGORIES = [
    { id: 'all', label: 'Tout' },
    { id: 'blocks', label: '🧱 Blocs' },
    { id: 'tools', label: '🪓 Outils' },
    { id: 'deco', label: '🪑 Mobilier' },
    { id: 'building', label: '🏠 Bâtiments' },
  ];

  const STYLE = `
#craft-panel { --window-accent: #2e7d32; width: 720px; }
#craft-panel .craft-grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 8px; }
.craft-card {
  display: flex; flex-direction: column; gap: 6px; padding: 10px; border: 1px solid rgba(255, 255, 255, 0.1);
  border-radius: 10px; background: rgba(255, 255, 255, 0.05);
}
.craft-card.just-crafted { animation: craft-ring ${HIGHLIGHT_MS / 1000}s ease-out; }
@keyframes craft-ring {
  from { box-shadow: 0 0 0 0 rgba(102, 187, 106, 0.9); }
  to { box-shadow: 0 0 0 14px rgba(102, 187, 106, 0); }
}
.craft-card-head { display: flex; align-items: center; gap: 8px; font-weight: 700; font-size: 14px; }
.craft-card-head img { width: 32px; height: 32px; object-fit: contain; image-rendering: pixelated; }
.craft-owned { margin-left: auto; color: #9aa8ad; font-weight: 600; font-size: 12px; }
.craft-ingredients { display: flex; flex-wrap: wrap; gap: 5px; }
.craft-chip {
  display: inline-flex; align-items: center; gap: 4px; padding: 2px 7px; border-radius: 999px;
  background: rgba(0, 0, 0, 0.3); font-size: 12px;
}
.craft-chip img { width: 18px; height: 18px; image-rendering: pixelated; }
.craft-hint { color: #b9c4c8; font-size: 12px; font-style: italic; }
.craft-buttons { display: flex; flex-wrap: wrap; gap: 6px; margin-top: auto; }
.craft-button {
  padding: 5px 10px; border: 1px solid rgba(255, 255, 255, 0.14); border-radius: 8px; background: rgba(255, 255, 255, 0.08);
  color: #eee; font-weight: 600; font-size: 12px; font-family: inherit; cursor: pointer;
}
.craft-button:hover { background: rgba(255, 255, 255, 0.16); }
.craft-button.primary { border-color: transparent; background: linear-gradient(45deg, #43a047, #2e7d32); color: #fff; }
`;

  const menu = {
    category: 'all',
    search: '',
    lastCrafted: null,
    root: null,
    searchField: null,
    tabs: null,
    grid: null,
  };

  // What the menu reads from the core, each guarded: before the core has
  // them, the player is neither creative nor admin and owns nothing.
  function creative() {
    return typeof isCreativeMode !== 'undefined' && isCreativeMode === true;
  }
  function isAdmin() {
    return typeof playerRole !== 'undefined' && playerRole === 'admin';
  }
  function owned(key) {
    if (typeof playerInventory === 'undefined' || !playerInventory) return 0;
    const count = playerInventory[key];
    return typeof count === 'number' && !Number.isNaN(count) ? count : 0;
  }

  function notify(text) {
    if (typeof window.showGameToast === 'function') window.showGameToast(text);
    else console.log(text);
  }

  function refreshInventory() {
    if (typeof window.updateInventoryDisplay === 'function') window.updateInventoryDisplay();
  }

  // Requests -------------------------------------------------------------------------

  function isAllowed(recipe) {
    return !recipe.adminOnly || isAdmin();
  }

  function craftableCount(recipe) {
    if (creative()) return MAX_BATCH;
    let count = MAX_BATCH;
    for (const [key, needed] of Object.entries(recipe.recipe)) count = Math.min(count, Math.floor(owned(key) / needed));
    return Math.max(0, count);
  }

  // One craft: check, show it at once, ask the server. A refusal of the
  // page is the player's own notice, never a chat line.
  function requestCraft(recipe) {
    if (!isAllowed(recipe)) {
      notify(NOT_AUTHORIZED_TEXT);
      return;
    }
    if (!creative() && craftableCount(recipe) < 1) {
      notify(recipe.failText);
      return;
    }
    if (recipe.optimistic !== false && typeof playerInventory !== 'undefined' && playerInventory) {
      if (!creative()) {
        for (const [key, needed] of Object.entries(recipe.recipe)) playerInventory[key] = owned(key) - needed;
      }
      playerInventory[recipe.result] = owned(recipe.result) + 1;
    }
    refreshInventory();
    socket.emit(recipe.message);
  }

  function craftMany(recipe, amount) {
    const n = Math.min(amount, craftableCount(recipe));
    for (let i = 0; i < n; i += 1) {
      try {
        window[recipe.request]();
      } catch (error) {
        console.error('Craft impossible :', recipe.id, error);
        break;
      }
    }
    menu.lastCrafted = recipe.id;
    renderCraftMenu();
    refreshInventory();
  }

  // The panel ---------------------------------------------------------------------------

  function formatCount(count) {
    return count === Infinity ? '∞' : String(count);
  }

  function buildPanel() {
    const style = document.createElement('style');
    style.id = 'craft-menu-style';
    style.textContent = STYLE;
    document.head.appendChild(style);
    const parts = buildGameWindow({
      id: 'craft-panel',
      label: 'Menu de craft',
      title: '🛠️ Fabrication',
      searchPlaceholder: 'Rechercher un craft…',
      onSearch(text) {
        menu.search = text;
        renderCraftMenu();
      },
      onClose() { setOpen(false); },
      onToggle: toggleCraftMenu,
      shortcut: 'c',
      buttonId: 'toggle-craft-menu',
      footer: ['Seuls les crafts réalisables sont affichés · ', { key: 'C' }, ' ouvrir / fermer · ', { key: 'Échap' }, ' fermer'],
    });
    parts.body.classList.add('craft-grid');
    Object.assign(menu, { root: parts.root, searchField: parts.search, tabs: parts.tabs, grid: parts.body });
  }

  function isOpen() {
    return menu.root.classList.contains('open');
  }

  function setOpen(open) {
    if (open) {
      draw();
      menu.root.classList.add('open');
    } else {
      menu.root.classList.remove('open');
      if (document.activeElement === menu.searchField) menu.searchField.blur();
    }
  }

  function toggleCraftMenu() {
    setOpen(!isOpen());
  }

  function renderCraftMenu() {
    if (isOpen()) draw();
  }

  function buildChip(key, needed) {
    const info = INGREDIENTS[key];
    const chip = document.createElement('span');
    chip.className = 'craft-chip';
    chip.dataset.ingredient = key;
    if (info) {
      const icon = document.createElement('img');
      icon.src = info.icon;
      icon.alt = '';
      chip.title = info.name;
      chip.appendChild(icon);
    } else {
      chip.append(key + ' ');
    }
    chip.append((creative() ? '∞' : formatCount(owned(key))) + ' / ' + needed);
    return chip;
  }

  function buildButton(recipe, label, amount, primary) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'craft-button' + (primary ? ' primary' : '');
    button.textContent = label;
    button.title = 'Fabriquer ' + amount + ' × ' + recipe.name;
    button.dataset.amount = String(amount);
    button.addEventListener('click', function craftFromButton() { craftMany(recipe, amount); });
    return button;
  }

  function buildCard(recipe, craftable) {
    const card = document.createElement('div');
    card.className = 'craft-card';
    card.dataset.recipe = recipe.id;
    if (menu.lastCrafted === recipe.id) card.classList.add('just-crafted');

    const head = document.createElement('div');
    head.className = 'craft-card-head';
    const icon = document.createElement('img');
    icon.src = recipe.img;
    icon.alt = '';
    const name = document.createElement('span');
    name.textContent = recipe.name;
    const ownedCount = document.createElement('span');
    ownedCount.className = 'craft-owned';
    ownedCount.title = 'Possédé';
    ownedCount.textContent = '×' + formatCount(owned(recipe.result));
    head.append(icon, name, ownedCount);

    const chips = document.createElement('div');
    chips.className = 'craft-ingredients';
    chips.append(...Object.entries(recipe.recipe).map(([key, needed]) => buildChip(key, needed)));
    card.append(head, chips);

    if (recipe.hint) {
      const hint = document.createElement('div');
      hint.className = 'craft-hint';
      hint.textContent = recipe.hint;
      card.appendChild(hint);
    }

    const buttons = document.createElement('div');
    buttons.className = 'craft-buttons';
    buttons.appendChild(buildButton(recipe, 'Fabriquer', 1, true));
    if (craftable >= 5) buttons.appendChild(buildButton(recipe, '×5', 5, false));
    if (craftable >= 2) buttons.appendChild(buildButton(recipe, 'Max ×' + craftable, craftable, false));
    card.appendChild(buttons);
    return card;
  }

  function draw() {
    const allowed = RECIPES.filter(isAllowed);
    const craftable = new Map(allowed.map((recipe) => [recipe.id, craftableCount(recipe)]));
    const available = allowed.filter((recipe) => craftable.get(recipe.id) >= 1);
    const waiting = allowed.length - available.length;

    const counts = { all: available.length };
    for (const recipe of available) counts[recipe.category] = (counts[recipe.category] || 0) + 1;
    if (!counts[menu.category]) menu.category = 'all';
    menu.tabs.replaceChildren(...CATEGORIES.filter((c) => c.id === 'all' || counts[c.id] > 0).map((category) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.className = 'game-window-tab' + (category.id === menu.category ? ' active' : '');
      tab.dataset.category = category.id;
      const count = document.createElement('span');
      count.className = 'game-window-tab-count';
      count.textContent = String(counts[category.id] || 0);
      tab.append(category.label, count);
      tab.addEventListener('click', function chooseCategory() {
        menu.category = category.id;
        renderCraftMenu();
      });
      return tab;
    }));

    const needle = menu.search.trim().toLowerCase();
    const shown = available.filter((recipe) => (menu.category === 'all' || recipe.category === menu.category)
      && (needle === '' || recipe.name.toLowerCase().includes(needle)));
    if (shown.length > 0) {
      menu.grid.replaceChildren(...shown.map((recipe) => buildCard(recipe, craftable.get(recipe.id))));
    } else {
      const empty = document.createElement('div');
      empty.className = 'game-window-empty';
      if (needle !== '') {
        empty.textContent = 'Aucun craft disponible ne correspond à cette recherche.';
      } else {
        const line = document.createElement('strong');
        line.textContent = "Rien à fabriquer pour l'instant.";
        const more = waiting > 0 ? ' (' + waiting + ' recette' + (waiting > 1 ? 's' : '') + ' en attente).' : '.';
        empty.append(line, 'Récolte du bois 🌲 et de la pierre 🪨 pour débloquer des crafts' + more);
      }
      menu.grid.replaceChildren(empty);
    }
    // The highlight plays on the first drawing after the craft only.
    menu.lastCrafted = null;
  }

  buildPanel();

  for (const recipe of RECIPES) {
    window[recipe.request] = function craftRequest() { requestCraft(recipe); };
  }
  window.toggleCraftMenu = toggleCraftMenu;
  window.renderCraftMenu = renderCraftMenu;
})();
