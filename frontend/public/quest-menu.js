'use strict';
// quest-menu.js: the quest window (key J) and the badge of the HUD's quest
// button, reward claims, and the page's toast `showGameToast`, which every
// later feature uses. The server decides quests and their progress; this
// window shows what it sends (`quest_list`, `quest_update`,
// `quest_reward_claimed`), and every text of a quest goes in as text.
(function questMenuFeature() {
  const TOAST_MS = 3000;
  // Quests kept at once: the server's table holds far fewer.
  const MAX_QUESTS = 200;
  // A claim the server neither grants nor answers gives its button back.
  const CLAIM_TIMEOUT_MS = 8000;
  const TABS = [
    { id: 'all', label: 'Toutes', has: () => true },
    { id: 'claimable', label: '🎁 À réclamer', has: (quest) => quest.canClaim },
    { id: 'active', label: '⏳ En cours', has: (quest) => !quest.completed },
  ];
  const STYLE = `
#game-toast {
  position: fixed; top: 80px; left: 50%; z-index: 5000; max-width: min(560px, calc(100vw - 32px));
  padding: 10px 18px; border-radius: 12px; background: rgba(16, 20, 26, 0.92);
  border: 1px solid rgba(255, 255, 255, 0.12); box-shadow: 0 10px 30px rgba(0, 0, 0, 0.45);
  color: #fff; font-weight: 600; font-size: 14px; line-height: 1.4; font-family: inherit; text-align: center; pointer-events: none;
  opacity: 0; transform: translate(-50%, -12px); transition: opacity 0.2s, transform 0.2s;
}
#game-toast.show { opacity: 1; transform: translate(-50%, 0); }
#quest-panel { --window-accent: #00897b; width: 620px; }
#quest-panel .quest-cards { display: flex; flex-direction: column; gap: 8px; }
.quest-card {
  padding: 10px 12px; border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 10px; background: rgba(255, 255, 255, 0.05);
}
.quest-card.claimable { border-color: rgba(255, 193, 7, 0.7); background: rgba(255, 193, 7, 0.1); }
.quest-card-head { display: flex; align-items: center; gap: 8px; font-weight: 700; font-size: 14px; }
.quest-card-title { flex: 1; }
.quest-xp { padding: 2px 8px; border-radius: 999px; background: rgba(0, 195, 255, 0.16); color: #7fe3ff; font-size: 11px; }
.quest-description { margin-top: 3px; color: #b9c4c8; }
.quest-bar { position: relative; height: 18px; margin-top: 8px; border-radius: 999px; background: rgba(0, 0, 0, 0.45); overflow: hidden; }
.quest-bar-fill { height: 100%; border-radius: 999px; background: linear-gradient(90deg, #00acc1, #00897b); }
.quest-card.claimable .quest-bar-fill { background: linear-gradient(90deg, #ffca28, #ffa000); }
.quest-bar-text { position: absolute; inset: 0; font-size: 11px; line-height: 18px; text-align: center; text-shadow: 0 1px 2px #000; }
.quest-claim {
  margin-top: 8px; padding: 6px 14px; border: none; border-radius: 8px; background: #ffa000; color: #1b1b1b;
  font-weight: 700; font-size: 13px; font-family: inherit; cursor: pointer;
}
.quest-claim:disabled { opacity: 0.6; cursor: default; }
.quest-badge {
  position: absolute; top: -6px; right: -6px; min-width: 20px; height: 20px; padding: 0 5px; border-radius: 999px;
  background: #e53935; color: #fff; font-weight: 700; font-size: 11px; line-height: 20px; font-family: inherit; text-align: center;
  box-shadow: 0 0 0 2px rgba(16, 20, 26, 0.9); animation: quest-badge-pulse 1.4s ease-in-out infinite; pointer-events: none;
}
@keyframes quest-badge-pulse { 0%, 100% { transform: scale(1); } 50% { transform: scale(1.15); } }
`;

  const state = {
    quests: [],
    tab: 'all',
    search: '',
    // quest id (as text) -> timer of a claim waiting for the server
    claims: new Map(),
  };

  // Toast ------------------------------------------------------------------------

  const toast = document.createElement('div');
  toast.id = 'game-toast';
  toast.setAttribute('role', 'status');
  toast.setAttribute('aria-live', 'polite');
  let toastTimer = 0;

  function showGameToast(message) {
    toast.textContent = String(message);
    if (!toast.isConnected) document.body.appendChild(toast);
    // Restart the slide-in when a toast replaces a visible one.
    toast.classList.remove('show');
    void toast.offsetWidth;
    toast.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function hideToast() { toast.classList.remove('show'); }, TOAST_MS);
  }

  // Quests as the server sends them ------------------------------------------------

  function finiteOr(value, fallback) {
    return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  }

  // A quest with the fields the window uses, or null without a usable id.
  function readQuest(raw) {
    if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return null;
    if (!((typeof raw.id === 'string' && raw.id !== '') || (typeof raw.id === 'number' && Number.isFinite(raw.id)))) return null;
    return {
      id: raw.id,
      title: typeof raw.title === 'string' ? raw.title : String(raw.id),
      description: typeof raw.description === 'string' ? raw.description : '',
      progress: finiteOr(raw.progress, 0),
      goal: finiteOr(raw.goal, 0),
      unit: typeof raw.unit === 'string' ? raw.unit : '',
      completed: raw.completed === true,
      canClaim: raw.canClaim === true,
      xpReward: typeof raw.xpReward === 'number' && Number.isFinite(raw.xpReward) ? raw.xpReward : null,
    };
  }

  function completionRatio(quest) {
    if (quest.completed || quest.canClaim) return 1;
    if (quest.goal > 0) return Math.min(1, Math.max(0, quest.progress / quest.goal));
    return 0;
  }

  // Claimable first, then the most advanced; ties keep the list's order.
  function sortedQuests(quests) {
    return quests
      .map((quest, index) => ({ quest, index, claim: quest.canClaim ? 1 : 0, ratio: completionRatio(quest) }))
      .sort((a, b) => (b.claim - a.claim) || (b.ratio - a.ratio) || (a.index - b.index))
      .map((entry) => entry.quest);
  }

  function claimableCount() {
    return state.quests.filter((quest) => quest.canClaim).length;
  }

  // The window --------------------------------------------------------------------

  let panel = null; // { root, subtitle, search, tabs, body }

  function buildPanel() {
    const style = document.createElement('style');
    style.id = 'quest-menu-style';
    style.textContent = STYLE;
    document.head.appendChild(style);
    panel = buildGameWindow({
      id: 'quest-panel',
      label: 'Quêtes',
      title: '📜 Quêtes',
      searchPlaceholder: 'Rechercher une quête…',
      onSearch(text) {
        state.search = text;
        renderQuestList();
      },
      onClose() { setOpen(false); },
      onToggle: toggleQuestMenu,
      shortcut: 'j',
      buttonId: 'open-quest-menu',
      footer: ['Termine une quête puis réclame sa récompense · ', { key: 'J' }, ' ouvrir / fermer · ', { key: 'Échap' }, ' fermer'],
    });
    panel.body.classList.add('quest-cards');
  }

  function isOpen() {
    return panel.root.classList.contains('open');
  }

  function setOpen(open) {
    if (open) {
      drawBadge();
      drawWindow();
      panel.root.classList.add('open');
      if (typeof socket !== 'undefined' && socket) socket.emit('get_quests');
    } else {
      panel.root.classList.remove('open');
      if (document.activeElement === panel.search) panel.search.blur();
    }
  }

  function toggleQuestMenu() {
    setOpen(!isOpen());
  }

  function buildCard(quest) {
    const ratio = completionRatio(quest);
    const percent = Math.round(ratio * 100);
    const card = document.createElement('div');
    card.className = 'quest-card' + (quest.canClaim ? ' claimable' : '');
    card.dataset.questId = String(quest.id);

    const head = document.createElement('div');
    head.className = 'quest-card-head';
    const title = document.createElement('span');
    title.className = 'quest-card-title';
    title.textContent = (quest.canClaim ? '🎁 ' : '') + quest.title;
    head.appendChild(title);
    if (quest.xpReward !== null) {
      const xp = document.createElement('span');
      xp.className = 'quest-xp';
      xp.textContent = '⭐ +' + quest.xpReward + ' XP';
      head.appendChild(xp);
    }
    card.appendChild(head);

    if (quest.description !== '') {
      const description = document.createElement('div');
      description.className = 'quest-description';
      description.textContent = quest.description;
      card.appendChild(description);
    }

    const bar = document.createElement('div');
    bar.className = 'quest-bar';
    const fill = document.createElement('div');
    fill.className = 'quest-bar-fill';
    fill.style.width = percent + '%';
    const text = document.createElement('div');
    text.className = 'quest-bar-text';
    const shown = quest.completed || quest.canClaim ? quest.goal : quest.progress;
    text.textContent = shown + ' / ' + quest.goal + ' ' + quest.unit + ' · ' + percent + ' %';
    bar.append(fill, text);
    card.appendChild(bar);

    if (quest.canClaim) {
      const claim = document.createElement('button');
      claim.type = 'button';
      claim.className = 'quest-claim';
      const waiting = state.claims.has(String(quest.id));
      claim.disabled = waiting;
      claim.textContent = waiting ? 'Réclamation…'
        : 'Réclamer ' + (quest.xpReward !== null ? '+' + quest.xpReward + ' XP' : 'la récompense');
      claim.addEventListener('click', function claimReward() {
        claim.disabled = true;
        claim.textContent = 'Réclamation…';
        window.claimQuestReward(quest.id);
      });
      card.appendChild(claim);
    }
    return card;
  }

  function emptyText() {
    if (state.search.trim() !== '') return 'Aucune quête ne correspond à cette recherche.';
    if (state.quests.length > 0) return 'Aucune quête dans cette catégorie.';
    return 'Toutes les quêtes sont terminées. Bravo ! 🎉';
  }

  function drawWindow() {
    const running = state.quests.filter((quest) => !quest.completed).length;
    panel.subtitle.textContent = running + ' en cours';

    const counts = {};
    for (const tab of TABS) counts[tab.id] = state.quests.filter(tab.has).length;
    if (counts[state.tab] === 0) state.tab = 'all';
    panel.tabs.replaceChildren(...TABS.filter((tab) => tab.id === 'all' || counts[tab.id] > 0).map((tab) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'game-window-tab' + (tab.id === state.tab ? ' active' : '');
      button.dataset.tab = tab.id;
      const count = document.createElement('span');
      count.className = 'game-window-tab-count';
      count.textContent = String(counts[tab.id]);
      button.append(tab.label, count);
      button.addEventListener('click', function chooseTab() {
        state.tab = tab.id;
        renderQuestList();
      });
      return button;
    }));

    const needle = state.search.trim().toLowerCase();
    const activeTab = TABS.find((tab) => tab.id === state.tab);
    const shown = sortedQuests(state.quests.filter((quest) => activeTab.has(quest)
      && (needle === '' || quest.title.toLowerCase().includes(needle) || quest.description.toLowerCase().includes(needle))));
    if (shown.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'game-window-empty';
      empty.textContent = emptyText();
      panel.body.replaceChildren(empty);
    } else {
      panel.body.replaceChildren(...shown.map(buildCard));
    }
  }

  // The red badge of the HUD's quest button.
  function drawBadge() {
    const button = document.getElementById('open-quest-menu');
    if (!button) return;
    const count = claimableCount();
    let badge = button.querySelector('.quest-badge');
    if (count === 0) {
      if (badge) badge.remove();
      button.title = 'Quêtes (touche J)';
      return;
    }
    if (!badge) {
      badge = document.createElement('span');
      badge.className = 'quest-badge';
      button.appendChild(badge);
    }
    if (getComputedStyle(button).position === 'static') button.style.position = 'relative';
    badge.textContent = String(count);
    button.title = 'Quêtes : ' + count + ' récompense' + (count > 1 ? 's' : '') + ' à réclamer (touche J)';
  }

  function renderQuestList() {
    drawBadge();
    if (isOpen()) drawWindow();
  }

  // Claims ----------------------------------------------------------------------

  function settleClaim(id) {
    const key = String(id);
    if (!state.claims.has(key)) return;
    clearTimeout(state.claims.get(key));
    state.claims.delete(key);
  }

  function claimQuestReward(questId) {
    if (typeof socket === 'undefined' || !socket) return;
    const key = String(questId);
    settleClaim(key);
    state.claims.set(key, setTimeout(function claimUnanswered() {
      state.claims.delete(key);
      showGameToast("La récompense n'a pas pu être réclamée. Réessaie.");
      renderQuestList();
    }, CLAIM_TIMEOUT_MS));
    socket.emit('claim_quest_reward', { questId: questId });
  }

  // Socket messages ---------------------------------------------------------------

  function applyQuestList(list) {
    const quests = [];
    const read = applyEntries('quest_list', list, MAX_QUESTS, function readListedQuest(raw) {
      const quest = readQuest(raw);
      if (quest) quests.push(quest);
      return Boolean(quest);
    });
    if (!read) return;
    state.quests = quests;
    for (const key of [...state.claims.keys()]) settleClaim(key);
    renderQuestList();
  }

  function applyQuestUpdate(raw) {
    const id = raw !== null && typeof raw === 'object' ? raw.id : undefined;
    if (!((typeof id === 'string' && id !== '') || (typeof id === 'number' && Number.isFinite(id)))) {
      ignoreMessage('quest_update', raw, 'sans id');
      return;
    }
    settleClaim(id);
    const index = state.quests.findIndex((quest) => quest.id === id);
    if (raw.finished === true) {
      if (index !== -1) state.quests.splice(index, 1);
    } else {
      const quest = readQuest(raw);
      if (index !== -1) state.quests[index] = quest;
      else if (state.quests.length < MAX_QUESTS) state.quests.push(quest);
    }
    renderQuestList();
  }

  // The reward itself arrives with the server's next inventory_update: it is
  // not added here, so that it never counts twice.
  function applyRewardClaimed(data) {
    if (data === null || typeof data !== 'object' || Array.isArray(data)) {
      ignoreMessage('quest_reward_claimed', data, 'pas un objet');
      return;
    }
    settleClaim(data.questId);
    const message = typeof data.message === 'string' && data.message !== '' ? data.message : 'Récompense de quête obtenue !';
    showGameToast('🎁 ' + message);
    if (typeof window.updateInventoryDisplay === 'function') window.updateInventoryDisplay();
  }

  buildPanel();
  if (typeof socket !== 'undefined' && socket) {
    socket.on('quest_list', applyQuestList);
    socket.on('quest_update', applyQuestUpdate);
    socket.on('quest_reward_claimed', applyRewardClaimed);
  }
  // The HUD rewrites the quest button after this script: draw the badge again
  // once every script has run.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', renderQuestList);
  else setTimeout(renderQuestList, 0);

  window.showGameToast = showGameToast;
  window.claimQuestReward = claimQuestReward;
  window.toggleQuestMenu = toggleQuestMenu;
  window.renderQuestList = renderQuestList;
  window.updateQuestDisplay = renderQuestList;
  // Quest progress is counted by the server from what it sees; the page's
  // own reports (the core still makes them) are not sent.
  window.notifyQuestProgress = function notifyQuestProgress() {};
})();
