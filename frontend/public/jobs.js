'use strict';
// jobs.js: the Jobs button of the HUD's action bar and the jobs window
// (key K). The server stores the job and says which one the player holds
// (`job_update`, also pushed after every authentication); a change of job
// takes a second click on the same card to confirm.
(function jobsFeature() {
  const JOBS = [
    { id: 'mineur', icon: '⛏️', name: 'Mineur', color: '#8d6e63', description: 'Spécialiste de la roche : il extrait la pierre et les minerais des profondeurs.' },
    { id: 'affineur', icon: '🔥', name: 'Affineur', color: '#ff7043', description: 'Maître de la forge : il fond et purifie les minerais pour en tirer des métaux.' },
    { id: 'bijoutier', icon: '💎', name: 'Bijoutier', color: '#29b6f6', description: 'Artisan minutieux : il taille les pierres précieuses et façonne les bijoux.' },
    { id: 'apothicaire', icon: '⚗️', name: 'Apothicaire', color: '#9ccc65', description: 'Savant des plantes : il prépare potions et remèdes à partir de la nature.' },
  ];

  const STYLE = `
#open-job-menu { background: linear-gradient(45deg, #8e24aa, #5e35b1); }
body > #open-job-menu {
  position: fixed; right: 14px; bottom: 74px; z-index: 2100; height: 44px; padding: 0 14px; border: none; border-radius: 10px;
  color: #fff; font-weight: 700; font-size: 15px; font-family: inherit; cursor: pointer;
}
#job-panel { --window-accent: #7e57c2; width: 640px; }
#job-panel .job-current { padding: 0 18px 10px; color: #ccc; }
#job-panel .job-grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(250px, 1fr)); gap: 10px; }
.job-card {
  display: flex; flex-direction: column; gap: 6px; padding: 12px; border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 12px;
  background: linear-gradient(160deg, color-mix(in srgb, var(--job-color) 16%, transparent), rgba(255, 255, 255, 0.03));
}
.job-card.current { border: 2px solid var(--job-color); background: color-mix(in srgb, var(--job-color) 24%, transparent); }
.job-card-head { display: flex; align-items: center; gap: 10px; font-size: 16px; font-weight: 700; }
.job-icon {
  display: flex; align-items: center; justify-content: center; width: 40px; height: 40px; border-radius: 10px;
  background: color-mix(in srgb, var(--job-color) 45%, rgba(0, 0, 0, 0.3)); font-size: 22px;
}
.job-tag { padding: 1px 7px; border-radius: 999px; background: var(--job-color); color: #111; font-size: 10px; font-weight: 800; }
.job-description { color: #c8d0d3; line-height: 1.45; }
.job-bonus { color: #9aa8ad; font-size: 12px; font-style: italic; }
.job-choose {
  margin-top: auto; padding: 7px 12px; border: none; border-radius: 8px; background: var(--job-color); color: #111;
  font-weight: 700; font-size: 13px; font-family: inherit; cursor: pointer;
}
.job-choose:disabled { opacity: 0.7; cursor: default; }
.job-choose.confirm { background: #ff9800; color: #111; box-shadow: 0 0 0 2px rgba(255, 152, 0, 0.45); }
`;

  const state = { job: null, pending: null };
  const ui = { button: document.createElement('button'), panel: null, current: null, grid: null };

  function jobById(id) {
    return JOBS.find((job) => job.id === id) || null;
  }

  function keyCap(text) {
    const cap = document.createElement('kbd');
    cap.textContent = text;
    return cap;
  }

  function notify(text) {
    if (typeof window.showGameToast === 'function') window.showGameToast(text);
    else console.log(text);
  }

  function build() {
    const style = document.createElement('style');
    style.id = 'jobs-style';
    style.textContent = STYLE;
    document.head.appendChild(style);

    ui.button.id = 'open-job-menu';
    // The look of the HUD's action buttons, when the HUD is there.
    ui.button.className = 'hud-action-btn';
    ui.button.type = 'button';
    const bar = document.getElementById('hud-actions');
    (bar || document.body).appendChild(ui.button);

    const parts = buildGameWindow({
      id: 'job-panel',
      label: 'Métiers',
      title: '💼 Métiers',
      closeTitle: 'Fermer (Échap)',
      onClose() { setOpen(false); },
      onToggle: toggleJobMenu,
      shortcut: 'k',
      buttonId: 'open-job-menu',
      footer: ["Les métiers n'ont pas encore d'effet en jeu · ", { key: 'K' }, ' ouvrir / fermer'],
    });
    // No tabs here: their row holds the current job.
    parts.tabs.className = 'job-current';
    parts.body.classList.add('job-grid');
    Object.assign(ui, { panel: parts.root, current: parts.tabs, grid: parts.body });
  }

  function drawButton() {
    const job = jobById(state.job);
    const label = document.createElement('span');
    label.className = 'hud-btn-label';
    label.textContent = 'Jobs';
    ui.button.replaceChildren(job ? job.icon : '💼', label, keyCap('K'));
    ui.button.title = job ? 'Métier : ' + job.name + ' (touche K)' : 'Jobs : choisir un métier (touche K)';
  }

  function buttonText(job) {
    if (job.id === state.job) return '✔ Métier actuel';
    if (job.id === state.pending) return 'Confirmer le changement ?';
    return state.job ? 'Changer pour ce métier' : 'Choisir ce métier';
  }

  function buildCard(job) {
    const current = job.id === state.job;
    const card = document.createElement('div');
    card.className = 'job-card' + (current ? ' current' : '');
    card.dataset.job = job.id;
    card.style.setProperty('--job-color', job.color);
    const head = document.createElement('div');
    head.className = 'job-card-head';
    const icon = document.createElement('span');
    icon.className = 'job-icon';
    icon.textContent = job.icon;
    const name = document.createElement('span');
    name.textContent = job.name;
    head.append(icon, name);
    if (current) {
      const tag = document.createElement('span');
      tag.className = 'job-tag';
      tag.textContent = 'ACTUEL';
      head.appendChild(tag);
    }
    const description = document.createElement('div');
    description.className = 'job-description';
    description.textContent = job.description;
    const bonus = document.createElement('div');
    bonus.className = 'job-bonus';
    bonus.textContent = 'Bonus du métier : bientôt disponibles';
    const choose = document.createElement('button');
    choose.type = 'button';
    choose.className = 'job-choose' + (job.id === state.pending ? ' confirm' : '');
    choose.textContent = buttonText(job);
    choose.disabled = current;
    choose.addEventListener('click', function chooseJob() { pickJob(job.id); });
    card.append(head, description, bonus, choose);
    return card;
  }

  function drawWindow() {
    const job = jobById(state.job);
    if (job) {
      const bold = document.createElement('b');
      bold.textContent = job.icon + ' ' + job.name;
      ui.current.replaceChildren('Métier actuel : ', bold);
    } else {
      ui.current.textContent = "Tu n'as pas encore de métier. Choisis-en un ci-dessous.";
    }
    ui.grid.replaceChildren(...JOBS.map(buildCard));
  }

  // First choice at once; a change on the second click of the same card.
  function pickJob(id) {
    if (id === state.job) return;
    if (state.job && state.pending !== id) {
      state.pending = id;
      drawWindow();
      return;
    }
    state.pending = null;
    drawWindow();
    socket.emit('choose_job', { job: id });
  }

  function isOpen() {
    return ui.panel.classList.contains('open');
  }

  function setOpen(open) {
    state.pending = null;
    if (open) drawWindow();
    ui.panel.classList.toggle('open', open);
  }

  function toggleJobMenu() {
    setOpen(!isOpen());
  }

  function applyJobUpdate(data) {
    // {job: null} is no job; anything but a known job or null is no update.
    const job = isPlainObject(data) ? jobById(data.job) : null;
    if (!isPlainObject(data) || (job === null && data.job !== null)) {
      ignoreMessage('job_update', data, 'métier inconnu');
      return;
    }
    const changed = job !== null && job.id !== state.job;
    state.job = job ? job.id : null;
    state.pending = null;
    drawButton();
    if (isOpen()) {
      drawWindow();
      if (changed) notify(job.icon + ' Tu es maintenant ' + job.name + ' !');
    }
  }

  build();
  drawButton();
  socket.on('job_update', applyJobUpdate);
  // The job_update of the authentication may have come before this script.
  if (socket.connected) socket.emit('get_job');

  window.toggleJobMenu = toggleJobMenu;
  window.getPlayerJob = function getPlayerJob() { return state.job; };
})();
