// Admin panel (admin.html): the back office of the game server. Every action
// is one call to the server's /admin routes with the stored session token;
// the server decides who may use them. Everything the server or a player
// wrote is put on the page as text (DOM calls and textContent only): a name
// or a log line is never markup here.
(function adminPanel() {
  'use strict';

  const token = localStorage.getItem('token');
  if (!token) {
    location.href = 'login.html';
    return;
  }
  const ownName = localStorage.getItem('username') || '';
  const base = window.VERDANE_CONFIG.backendUrl;

  const STATS_MS = 3000;
  const LOGS_MS = 2000;
  const HISTORY = 200;
  const LOG_BUFFER = 2000;
  const LOG_SHOWN = 600;
  const TOAST_MS = 4000;

  const JOBS = { mineur: '⛏️ Mineur', affineur: '🔥 Affineur', bijoutier: '💎 Bijoutier', apothicaire: '⚗️ Apothicaire' };
  const SKINS = [
    { id: 'male', name: 'Masculin', img: 'item/perso/skins/male/idle.png' },
    { id: 'female', name: 'Féminin', img: 'item/perso/skins/female/idle.png' },
    { id: 'kesta', name: 'Kesta', img: 'item/perso/skins/kesta/idle.png', special: true },
    { id: 'orla', name: 'Orla', img: 'item/perso/skins/orla/idle.png', special: true },
    { id: 'tobin', name: 'Tobin', img: 'item/perso/tobinIDLE.png', special: true },
    { id: 'newtobin', name: 'NewTobin', img: 'item/perso/skins/newtobin/idle.png', special: true },
  ];
  const ITEMS = [
    ['stones', 'Pierre', 'item/pierre.png'], ['woods', 'Bois', 'item/brockwood.png'], ['irons', 'Fer', 'item/iron.png'],
    ['mechs', 'Mech', 'item/Mech1.png'], ['sand', 'Sable', 'item/Sable.png'], ['cuisses', 'Cuisse', 'item/cuisse.png'],
    ['cuissesCuites', 'Cuisse cuite', 'item/cuisse_cuite.png'], ['baies', 'Baies', 'item/baies.png'],
    ['stoneBlocks', 'Bloc de pierre', 'item/blocpierre.png'], ['woodBlocks', 'Bloc de bois', 'item/blocbois.png'],
    ['smoothStoneBlocks', 'Pierre lisse', 'item/blocpierrelisse.png'], ['woodPlanks', 'Planche', 'item/boisplanche.png'],
    ['watter', 'Eau', 'item/watter.png'], ['axes', 'Hache', 'item/outils/axe.png'], ['pickaxes', 'Pioche', 'item/outils/pikaxe.png'],
    ['torches', 'Torche', 'item/torch.png'], ['paneau', 'Panneau', 'item/YAPADEPANOOO.png'],
    ['chaise', 'Chaise', 'item/entites/chaisecoter.png'], ['coffre', 'Coffre', 'item/entites/coffre.png'],
    ['table', 'Table', 'item/entites/table.png'], ['four', 'Four', 'item/entites/four.png'],
    ['bainoir', 'Baignoire', 'item/entites/bainoir.png'], ['pui', 'Puits', 'item/entites/pui.png'],
    ['homebasic', 'Maison', 'item/entites/maisonbase.png'], ['mairie', 'Mairie', 'item/entites/mairie.png'],
    ['scnene', 'Scène', 'item/evnetMusique/scene.png'],
  ].map(([type, name, img]) => ({ type, name, img }));
  const ITEM_BY_TYPE = new Map(ITEMS.map((item) => [item.type, item]));
  const itemName = (type) => (ITEM_BY_TYPE.get(type) || { name: String(type) }).name;
  const jobLabel = (job) => (job ? JOBS[job] || String(job) : '—');

  const $ = (id) => document.getElementById(id);

  // Builds an element: props may hold className, text, title, type,
  // value, placeholder, disabled, dataset, style, on (event -> handler);
  // children are nodes or strings (made text nodes).
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    const p = props || {};
    if (p.className) node.className = p.className;
    if (p.text !== undefined) node.textContent = String(p.text);
    if (p.title !== undefined) node.title = String(p.title);
    for (const key of ['type', 'value', 'placeholder', 'min', 'src', 'alt']) if (p[key] !== undefined) node[key] = p[key];
    if (p.disabled) node.disabled = true;
    if (p.dataset) Object.assign(node.dataset, p.dataset);
    if (p.style) Object.assign(node.style, p.style);
    if (p.on) for (const [event, fn] of Object.entries(p.on)) node.addEventListener(event, fn);
    for (const child of children) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }
  const bold = (text) => el('b', { text });

  // --- formatting ---
  const num = (n) => (typeof n === 'number' && Number.isFinite(n) ? n : Number(n) || 0);
  const fmt = (n) => num(n).toLocaleString('fr-FR');
  function fmtBytes(n) {
    const b = num(n);
    if (b < 1024) return `${Math.round(b)} o`;
    if (b < 1048576) return `${(b / 1024).toFixed(1)} Ko`;
    if (b < 1073741824) return `${(b / 1048576).toFixed(1)} Mo`;
    return `${(b / 1073741824).toFixed(2)} Go`;
  }
  function fmtUptime(seconds) {
    const s = Math.floor(num(seconds));
    const d = Math.floor(s / 86400);
    const h = Math.floor((s % 86400) / 3600);
    const m = Math.floor((s % 3600) / 60);
    if (d >= 1) return `${d} j ${h} h`;
    if (h >= 1) return `${h} h ${m} min`;
    return `${m} min ${s % 60} s`;
  }
  function fmtDate(value) {
    if (value === null || value === undefined || value === '') return '—';
    const d = new Date(value);
    if (Number.isNaN(d.getTime())) return '—';
    return d.toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' });
  }
  function ago(value) {
    if (value === null || value === undefined || value === '') return 'jamais';
    const t = new Date(value).getTime();
    if (Number.isNaN(t)) return 'jamais';
    const s = Math.max(0, Math.floor((Date.now() - t) / 1000));
    if (s < 60) return "à l'instant";
    if (s < 3600) return `il y a ${Math.floor(s / 60)} min`;
    if (s < 86400) return `il y a ${Math.floor(s / 3600)} h`;
    return `il y a ${Math.floor(s / 86400)} j`;
  }

  // --- server status, access denied, requests ---
  const timers = [];
  let denied = false;

  function setStatus(online) {
    $('srv-dot').className = online ? 'on' : 'off';
    $('srv-status').textContent = online ? 'Serveur en ligne' : 'Serveur injoignable';
  }

  function deny() {
    if (denied) return;
    denied = true;
    // Nothing keeps asking the server behind the denied screen.
    for (const t of timers) clearInterval(t);
    timers.length = 0;
    $('denied').classList.add('open');
  }

  async function api(path, method = 'GET', body) {
    if (denied) throw new Error('Accès refusé');
    const headers = { Authorization: `Bearer ${token}` };
    const init = { method, headers };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    let res;
    try {
      res = await fetch(base + path, init);
    } catch {
      setStatus(false);
      throw new Error('Serveur injoignable');
    }
    if (res.status === 403) {
      deny();
      throw new Error('Accès refusé');
    }
    let data;
    const text = await res.text().catch(() => '');
    if (text) {
      try { data = JSON.parse(text); } catch { data = undefined; }
    }
    if (!res.ok || (data && data.success === false)) {
      const error = data && typeof data.error === 'string' && data.error ? data.error : `Erreur ${res.status}`;
      throw new Error(error);
    }
    return data;
  }

  function toast(text, isError) {
    const node = el('div', { className: isError ? 'toast error' : 'toast', text });
    $('toasts').append(node);
    setTimeout(() => node.remove(), TOAST_MS);
  }

  async function run(action, success) {
    try {
      const result = await action();
      const message = typeof success === 'function' ? success(result) : success;
      if (message) toast(message, false);
      return result === undefined ? {} : result;
    } catch (err) {
      toast(err.message, true);
      return undefined;
    }
  }

  // The page's own confirmation box. `text` is a string or an array of
  // strings and {b: text} (bold) parts.
  let pendingConfirm = null;
  function confirmBox(title, text, options = {}) {
    const { danger = true, okLabel = 'Confirmer', requireText, input } = options;
    if (pendingConfirm) pendingConfirm(undefined);
    const modal = $('confirm-modal');
    const field = $('confirm-input');
    const ok = $('confirm-ok');
    const cancel = $('confirm-cancel');
    $('confirm-title').textContent = title;
    const body = $('confirm-text');
    body.replaceChildren(...(Array.isArray(text) ? text : [text]).map((part) => (
      part && typeof part === 'object' ? bold(part.b) : document.createTextNode(String(part)))));
    ok.textContent = okLabel;
    ok.className = danger ? 'btn danger' : 'btn primary';
    const withField = Boolean(requireText || input);
    field.style.display = withField ? '' : 'none';
    field.value = '';
    field.placeholder = requireText ? `Tape « ${requireText} » pour confirmer` : (typeof input === 'string' ? input : '');
    const refresh = () => { ok.disabled = Boolean(requireText) && field.value !== requireText; };
    refresh();
    modal.classList.add('open');
    if (withField) setTimeout(() => field.focus(), 50);
    return new Promise((resolve) => {
      function finish(answer) {
        modal.classList.remove('open');
        ok.removeEventListener('click', onOk);
        cancel.removeEventListener('click', onCancel);
        field.removeEventListener('input', refresh);
        field.removeEventListener('keydown', onKey);
        pendingConfirm = null;
        resolve(answer);
      }
      function onOk() { if (!ok.disabled) finish(input ? field.value : true); }
      function onCancel() { finish(input ? undefined : false); }
      function onKey(event) { if (event.key === 'Enter' && !ok.disabled) onOk(); }
      pendingConfirm = (answer) => finish(answer === undefined && !input ? false : answer);
      ok.addEventListener('click', onOk);
      cancel.addEventListener('click', onCancel);
      field.addEventListener('input', refresh);
      field.addEventListener('keydown', onKey);
    });
  }

  // --- sections ---
  const SECTIONS = ['dashboard', 'players', 'economy', 'world', 'logs', 'console', 'backups'];
  let current = 'dashboard';

  function show(id) {
    const section = SECTIONS.includes(id) ? id : 'dashboard';
    current = section;
    for (const button of document.querySelectorAll('#nav button')) {
      const active = button.dataset.section === section;
      button.classList.toggle('active', active);
      if (active) {
        const label = [...button.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('').trim();
        $('page-title').textContent = label;
      }
    }
    for (const id2 of SECTIONS) $(id2).classList.toggle('active', id2 === section);
    document.body.classList.remove('drawer');
    try { localStorage.setItem('admin-tab', section); } catch { /* storage full or off */ }
    if (section === 'players') loadUsers();
    else if (section === 'economy') loadEconomy();
    else if (section === 'backups') loadBackups();
    else if (section === 'world') loadMaintenance();
    else if (section === 'console') setTimeout(() => $('console-input').focus(), 50);
  }

  // --- dashboard ---
  const history = [];

  function gauge(percent) {
    const p = Math.max(0, Math.min(100, num(percent)));
    const bar = el('div', { style: { width: `${p}%`, background: p > 90 ? 'var(--red)' : p > 70 ? 'var(--orange)' : 'var(--green)' } });
    return el('div', { className: 'gauge' }, bar);
  }
  function kpi(label, value, sub, extra, valueColor) {
    return el('div', { className: 'kpi' },
      el('div', { className: 'label', text: label }),
      el('div', { className: 'value', text: value, style: valueColor ? { color: valueColor } : undefined }),
      sub ? el('div', { className: 'sub', text: sub }) : null,
      extra || null);
  }

  function nameLink(name) {
    return el('a', { className: 'name', text: name, dataset: { act: 'open', user: name } });
  }

  function renderStats(stats) {
    const players = Array.isArray(stats.players) ? stats.players.filter((p) => p && typeof p.username === 'string') : [];
    const mem = stats.memory || {};
    const sys = stats.systemMemory || {};
    const net = stats.network || {};
    const heapPct = num(mem.heapTotal) > 0 ? (num(mem.heapUsed) / num(mem.heapTotal)) * 100 : 0;
    const ramUsed = num(sys.total) - num(sys.free);
    const lag = num(stats.eventLoopLag);
    const conns = num(stats.connections);
    const load = Array.isArray(stats.loadAvg) ? stats.loadAvg.map((x) => num(x).toFixed(2)).join(' / ') : '';
    $('nav-online').textContent = String(players.length);
    $('kpis').replaceChildren(
      kpi('👥 Joueurs en ligne', fmt(players.length), `${fmt(stats.totalUsers)} inscrits`),
      kpi('⏱️ Uptime', fmtUptime(stats.uptime), `${fmt(conns)} connexion${conns > 1 ? 's' : ''} socket`),
      kpi('🧠 CPU (Node)', `${num(stats.cpuLoad).toFixed(1)} %`, null, gauge(stats.cpuLoad)),
      kpi('💾 Mémoire (heap)', fmtBytes(mem.heapUsed), null, gauge(heapPct)),
      kpi('🖥️ RAM du serveur', fmtBytes(ramUsed), `sur ${fmtBytes(sys.total)}`, gauge(num(sys.total) > 0 ? (ramUsed / num(sys.total)) * 100 : 0)),
      kpi("🔁 Boucle d'événements", `${lag.toFixed(1)} ms`, `max ${Math.round(num(stats.eventLoopMax))} ms · charge ${load}`, null,
        lag > 100 ? 'var(--red)' : lag > 40 ? 'var(--orange)' : null),
      kpi('📶 Trafic joueurs', `↓ ${fmtBytes(net.rx)}/s`, `↑ ${fmtBytes(net.tx)}/s`),
      kpi('🚫 Bannis', fmt(stats.bannedUsers), 'comptes'),
    );
    const g = stats.game || {};
    const worldTime = typeof g.worldTime === 'string' ? g.worldTime : '—';
    $('world-kpis').replaceChildren(
      kpi('🕒 Heure du monde', worldTime, g.maintenance && g.maintenance.enabled ? '🛠️ maintenance active' : null),
      kpi('🪙 Or en circulation', fmt(g.goldCirculating), `réserve ${fmt(g.goldTreasury)}`),
      kpi('🏛️ Ventes en cours', fmt(g.auctionListings)),
      kpi('📦 Coffres remplis', fmt(g.chests)),
      kpi('🍗 Objets au sol', fmt(g.groundDrops)),
      kpi('🦆 Dudodorar', `${fmt(g.quackleasAlive)} / ${fmt(g.quackleasTotal)}`, 'en vie'),
      kpi('👹 Zidovovov', fmt(g.zidovovov)),
      kpi('🤝 Échanges / 🎙️ vocal', `${fmt(g.trades)} / ${fmt(g.voiceUsers)}`),
    );
    $('world-time').textContent = worldTime;

    const rows = players.slice().sort((a, b) => a.username.localeCompare(b.username));
    $('online-body').replaceChildren(...(rows.length ? rows.map((p) => el('tr', null,
      el('td', null, el('span', { className: 'dot on' }), nameLink(p.username), p.role === 'admin' ? el('span', { className: 'tag admin', text: 'ADMIN' }) : null),
      el('td', { text: typeof p.x === 'number' && typeof p.y === 'number' ? `${Math.round(p.x)}, ${Math.round(p.y)}` : '—' }),
      el('td', { className: 'num', text: fmt(p.level) }),
      el('td', { text: jobLabel(p.job) }),
      el('td', { className: 'num', text: `🪙 ${fmt(p.gold)}` }),
      el('td', { text: `${p.voice ? '🎙️ ' : ''}${p.trading ? '🤝 échange' : ''}` }),
      el('td', null,
        el('button', { type: 'button', className: 'btn small', text: '✉️', dataset: { act: 'message', user: p.username } }),
        el('button', { type: 'button', className: 'btn small', text: '🏠', dataset: { act: 'spawn', user: p.username } }),
        el('button', { type: 'button', className: 'btn small warn', text: 'Expulser', dataset: { act: 'kick', user: p.username } })),
    )) : [el('tr', null, el('td', { text: 'Aucun joueur connecté.', className: 'muted' }))]));

    history.push({ cpu: Math.min(100, num(stats.cpuLoad)), mem: heapPct, players: players.length });
    while (history.length > HISTORY) history.shift();
    drawChart();
  }

  function drawChart() {
    const canvas = $('chart');
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    canvas.width = w;
    canvas.height = h;
    const c = canvas.getContext('2d');
    if (!c) return;
    c.clearRect(0, 0, w, h);
    c.strokeStyle = 'rgba(255,255,255,.06)';
    c.lineWidth = 1;
    for (const f of [0.25, 0.5, 0.75]) {
      c.beginPath();
      c.moveTo(0, h * f);
      c.lineTo(w, h * f);
      c.stroke();
    }
    const maxPlayers = Math.max(5, ...history.map((s) => s.players));
    const line = (key, color, max) => {
      c.strokeStyle = color;
      c.lineWidth = 2 * ratio;
      c.beginPath();
      history.forEach((s, i) => {
        const x = w - (history.length - 1 - i) * (w / 199);
        const y = h - 4 - (s[key] / max) * (h - 8);
        if (i === 0) c.moveTo(x, y); else c.lineTo(x, y);
      });
      c.stroke();
    };
    line('cpu', '#ef5350', 100);
    line('mem', '#66bb6a', 100);
    line('players', '#42a5f5', maxPlayers);
  }

  async function loadStats() {
    try {
      const stats = await api('/admin/stats');
      if (!stats || typeof stats !== 'object') return;
      setStatus(true);
      renderStats(stats);
    } catch {
      // The periodic call fails silently; the status pill says it.
    }
  }

  // --- quick actions on a name, anywhere on the page ---
  async function messageTo(name) {
    const text = await confirmBox(`✉️ Message à ${name}`, 'Le message apparaîtra dans son chat.', { danger: false, okLabel: 'Envoyer', input: 'Message…' });
    if (typeof text !== 'string' || text.trim() === '') return;
    await run(() => api('/admin/player-action', 'POST', { username: name, action: 'message', text: text.trim() }), 'Message envoyé');
  }
  async function kickFromDashboard(name) {
    const reason = await confirmBox(`Expulser ${name} ?`, 'Il pourra se reconnecter. Raison (facultatif) :', { okLabel: 'Expulser', input: 'Raison…' });
    if (typeof reason !== 'string') return;
    const done = await run(() => api('/admin/player-action', 'POST', { username: name, action: 'kick', reason }), `${name} expulsé`);
    if (done) setTimeout(loadStats, 600);
  }

  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('[data-act]') : null;
    if (!target || typeof target.dataset.user !== 'string') return;
    const name = target.dataset.user;
    const act = target.dataset.act;
    if (act === 'open') openUser(name);
    else if (act === 'message') messageTo(name);
    else if (act === 'spawn') run(() => api('/admin/player-action', 'POST', { username: name, action: 'spawn' }), `${name} renvoyé au spawn`);
    else if (act === 'kick') kickFromDashboard(name);
  });

  // --- player list ---
  let users = [];
  let userFilter = 'all';

  async function loadUsers() {
    try {
      const list = await api('/admin/users');
      users = Array.isArray(list) ? list.filter((u) => u && typeof u.username === 'string') : [];
      renderUsers();
    } catch (err) {
      toast(err.message, true);
    }
  }

  function renderUsers() {
    const search = $('user-search').value.toLowerCase();
    const shown = users.filter((u) => u.username.toLowerCase().includes(search)
      && (userFilter === 'all' || (userFilter === 'online' && u.online) || (userFilter === 'admins' && u.role === 'admin') || (userFilter === 'banned' && u.banned)))
      .sort((a, b) => {
        if (a.online !== b.online) return a.online ? -1 : 1;
        if (!a.lastLogin || !b.lastLogin) return a.lastLogin ? -1 : b.lastLogin ? 1 : 0;
        return a.lastLogin < b.lastLogin ? 1 : a.lastLogin > b.lastLogin ? -1 : 0;
      });
    $('users-body').replaceChildren(...(shown.length ? shown.map((u) => el('tr', null,
      el('td', null, el('span', { className: u.online ? 'dot on' : 'dot' }), nameLink(u.username)),
      el('td', null, el('span', { className: u.role === 'admin' ? 'tag admin' : 'tag', text: u.role === 'admin' ? 'ADMIN' : 'Joueur' }),
        u.banned ? el('span', { className: 'tag banned', text: 'BANNI', title: u.banReason || '' }) : null),
      el('td', { className: 'num', text: fmt(u.level) }),
      el('td', { text: jobLabel(u.job) }),
      el('td', { className: 'num', text: u.gold === null || u.gold === undefined ? '—' : `🪙 ${fmt(u.gold)}` }),
      el('td', null, u.online ? el('span', { className: 'tag online', text: 'EN LIGNE' }) : el('span', { text: ago(u.lastLogin), title: fmtDate(u.lastLogin) })),
      el('td', null, el('button', { type: 'button', className: 'btn small', text: 'Gérer', dataset: { act: 'open', user: u.username } })),
    )) : [el('tr', null, el('td', { text: 'Aucun joueur.', className: 'muted' }))]));
    const n = shown.length;
    $('users-count').textContent = `${n} joueur${n > 1 ? 's' : ''} affiché${n > 1 ? 's' : ''} sur ${users.length}`;
  }

  // --- player sheet ---
  let record = null;
  let sheetTab = 'profile';
  const userPath = (name) => `/admin/user/${encodeURIComponent(name)}`;

  async function openUser(name, tab) {
    if (tab) sheetTab = tab;
    try {
      const data = await api(userPath(name));
      if (!data || typeof data.username !== 'string') return;
      record = data;
      $('user-modal').classList.add('open');
      renderSheet();
    } catch (err) {
      toast(err.message, true);
    }
  }
  const reloadSheet = (tab) => (record ? openUser(record.username, tab) : undefined);

  function renderSheet() {
    const r = record;
    $('user-title').replaceChildren(
      r.online ? el('span', { className: 'dot on' }) : null, r.username,
      r.role === 'admin' ? el('span', { className: 'tag admin', text: 'ADMIN' }) : null,
      r.ban ? el('span', { className: 'tag banned', text: 'BANNI' }) : null);
    for (const b of document.querySelectorAll('#user-tabs button')) b.classList.toggle('active', b.dataset.tab === sheetTab);
    const body = sheetTab === 'inventory' ? inventoryTab(r) : sheetTab === 'actions' ? actionsTab(r) : profileTab(r);
    $('user-body').replaceChildren(body);
  }

  function fact(label, value) {
    return el('div', null, el('span', { text: label }), String(value));
  }

  function profileTab(r) {
    const pos = r.position && typeof r.position.x === 'number' ? `${r.position.x.toFixed(1)}, ${r.position.y.toFixed(1)}` : 'hors ligne';
    const home = r.home && typeof r.home.x === 'number' ? `${Math.round(r.home.x)}, ${Math.round(r.home.y)}` : '—';
    const role = el('select', null, el('option', { value: 'user', text: 'Joueur' }), el('option', { value: 'admin', text: 'Administrateur' }));
    role.value = r.role === 'admin' ? 'admin' : 'user';
    const job = el('select', null, el('option', { value: '', text: 'Aucun' }), ...Object.entries(JOBS).map(([id, label]) => el('option', { value: id, text: label })));
    job.value = r.job && JOBS[r.job] ? r.job : '';
    const level = el('input', { type: 'number', min: '1', value: String(num(r.level) || 1) });
    const xp = el('input', { type: 'number', min: '0', value: String(num(r.xp)) });
    const save = el('button', { type: 'button', className: 'btn primary', text: '💾 Enregistrer le profil' });
    save.addEventListener('click', async () => {
      const done = await run(() => api(userPath(r.username), 'PUT', {
        role: role.value, job: job.value || null, level: Number(level.value), xp: Number(xp.value),
      }), 'Profil enregistré');
      if (done) { reloadSheet(); if (current === 'players') loadUsers(); }
    });
    const skinName = (id) => (SKINS.find((s) => s.id === id) || { name: String(id) }).name;
    const skins = el('div', { className: 'skins' }, ...SKINS.map((s) => el('div', {
      className: s.id === r.skin ? 'skin-card current' : 'skin-card',
      on: {
        click: async () => {
          if (s.id === r.skin) return;
          const done = await run(() => api(userPath(r.username), 'PUT', { skin: s.id }), `Personnage de ${r.username} : ${s.name}`);
          if (done) reloadSheet();
        },
      },
    }, el('div', { className: 'frame', style: { backgroundImage: `url("${s.img}")` } }), el('div', { text: s.name }), s.special ? el('small', { text: 'spécial' }) : null)));
    const skinLine = el('p', { className: 'muted' },
      ...(r.skin ? ['Actuel : ', bold(skinName(r.skin)), '.'] : ["Aucun personnage choisi pour l'instant."]),
      ' Un personnage spécial donné ici reste disponible dans le sélecteur de ce joueur.',
      r.skinGrant ? ` (Accordé : ${r.skinGrant})` : null);
    const gold = el('input', { type: 'number', min: '0', value: String(num(r.gold)) });
    const setGold = el('button', { type: 'button', className: 'btn gold', text: 'Définir le solde' });
    setGold.addEventListener('click', async () => {
      const done = await run(() => api('/admin/gold', 'POST', { username: r.username, amount: Number(gold.value) }),
        (a) => `Solde de ${r.username} : ${fmt(a && a.gold)} or (réserve : ${fmt(a && a.treasury)})`);
      if (done) reloadSheet();
    });
    const ban = r.ban ? el('div', { className: 'ban-card' }, '🚫 Banni par ', bold(r.ban.bannedBy || '—'), ` le ${fmtDate(r.ban.bannedAt)}`,
      r.ban.reason ? ` — « ${r.ban.reason} »` : null) : null;
    return el('div', null,
      el('div', { className: 'facts' },
        fact('Dernière connexion', fmtDate(r.lastLogin)), fact('Position', pos), fact('Maison (/home)', home),
        fact('E-mail', r.email || '—'), fact('Discord', r.discordId || '—'), fact('Ventes en cours', fmt(Array.isArray(r.listings) ? r.listings.length : 0))),
      ban,
      el('div', { className: 'row' }, el('label', null, 'Rôle ', role), el('label', null, 'Métier ', job), el('label', null, 'Niveau ', level), el('label', null, 'XP ', xp), save),
      el('h2', { text: '🧍 Personnage' }), skins, skinLine,
      el('h2', { text: '🪙 Or' }), el('div', { className: 'row' }, gold, setGold),
      el('p', { className: 'muted', text: 'La différence est prise dans / rendue à la réserve.' }));
  }

  function inventoryTab(r) {
    const inv = r.inventory && typeof r.inventory === 'object' ? r.inventory : {};
    const types = [...ITEMS.map((i) => i.type), ...Object.keys(inv).filter((k) => !ITEM_BY_TYPE.has(k) && !k.endsWith('Durability'))];
    const filter = el('input', { type: 'search', placeholder: 'Filtrer…' });
    const owned = el('input', { type: 'checkbox' });
    const tiles = types.map((type) => {
      const item = ITEM_BY_TYPE.get(type);
      const field = el('input', { type: 'number', min: '0', value: String(Math.max(0, Math.floor(num(inv[type])))) });
      const tile = el('div', { className: 'inv-tile', dataset: { type } },
        item ? el('img', { src: item.img, alt: '' }) : el('div', { text: '❔' }),
        el('div', { text: itemName(type), title: type }), field);
      const mark = () => tile.classList.toggle('has', Number(field.value) > 0);
      field.addEventListener('input', mark);
      mark();
      return { type, tile, field };
    });
    const applyFilter = () => {
      const text = filter.value.toLowerCase();
      for (const t of tiles) {
        const match = (itemName(t.type).toLowerCase().includes(text) || t.type.toLowerCase().includes(text)) && (!owned.checked || Number(t.field.value) > 0);
        t.tile.style.display = match ? '' : 'none';
      }
    };
    filter.addEventListener('input', applyFilter);
    owned.addEventListener('change', applyFilter);
    const save = el('button', { type: 'button', className: 'btn primary', text: "💾 Enregistrer l'inventaire" });
    save.addEventListener('click', async () => {
      const inventory = { ...inv };
      for (const t of tiles) {
        const value = Number(t.field.value);
        inventory[t.type] = Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
      }
      const done = await run(() => api(userPath(r.username), 'PUT', { inventory }), 'Inventaire enregistré');
      if (done) reloadSheet('inventory');
    });
    const empty = el('button', { type: 'button', className: 'btn danger', text: 'Tout vider' });
    empty.addEventListener('click', async () => {
      const yes = await confirmBox("Vider l'inventaire ?", ['Tous les objets de ', { b: r.username }, ' seront supprimés.'], { okLabel: 'Vider' });
      if (!yes) return;
      const inventory = {};
      for (const [k, v] of Object.entries(inv)) if (k.endsWith('Durability')) inventory[k] = v;
      for (const t of types) inventory[t] = 0;
      const done = await run(() => api(userPath(r.username), 'PUT', { inventory }), 'Inventaire vidé');
      if (done) reloadSheet('inventory');
    });
    return el('div', null,
      el('div', { className: 'row' }, filter, el('label', null, owned, ' Seulement ce qu\'il possède')),
      el('div', { className: 'inv-grid' }, ...tiles.map((t) => t.tile)),
      el('div', { className: 'row' }, save, empty),
      r.online ? el('p', { className: 'muted', text: 'Le joueur verra le changement immédiatement.' }) : null);
  }

  function card(title, hint, ...controls) {
    return el('div', { className: 'card' }, el('h2', { text: title }), el('p', { className: 'muted', text: hint }), ...controls);
  }

  function actionsTab(r) {
    const name = r.username;
    const act = (action, fields, message) => run(() => api('/admin/player-action', 'POST', { username: name, action, ...fields }), message);
    const onlineOnly = (button) => { if (!r.online) button.disabled = true; return button; };
    const msg = el('input', { placeholder: 'Message…' });
    const send = onlineOnly(el('button', { type: 'button', className: 'btn primary', text: 'Envoyer' }));
    send.addEventListener('click', async () => {
      const text = msg.value.trim();
      if (!text) return;
      if (await act('message', { text }, 'Message envoyé')) msg.value = '';
    });
    const toSpawn = onlineOnly(el('button', { type: 'button', className: 'btn', text: '🏠 Au spawn', on: { click: () => act('spawn', {}, 'Téléporté au spawn') } }));
    const toMe = onlineOnly(el('button', { type: 'button', className: 'btn', text: '📍 Vers moi', on: { click: () => act('summon', {}, 'Joueur amené à ta position') } }));
    const x = el('input', { type: 'number', placeholder: 'x' });
    const y = el('input', { type: 'number', placeholder: 'y' });
    const go = onlineOnly(el('button', { type: 'button', className: 'btn', text: 'Aller', on: { click: () => act('teleport', { x: Number(x.value) || 0, y: Number(y.value) || 0 }, 'Téléporté') } }));
    const itemList = el('select', null, ...ITEMS.map((i) => el('option', { value: i.type, text: i.name })));
    const count = el('input', { type: 'number', value: '10' });
    const give = el('button', { type: 'button', className: 'btn primary', text: 'Appliquer' });
    give.addEventListener('click', async () => {
      const n = Math.trunc(Number(count.value) || 0);
      const done = await act('give', { type: itemList.value, count: n }, `${n > 0 ? 'Donné' : 'Retiré'} : ${Math.abs(n)} × ${itemName(itemList.value)}`);
      if (done) reloadSheet('actions');
    });
    const resetHome = el('button', { type: 'button', className: 'btn', text: 'Supprimer la maison', disabled: !r.home });
    resetHome.addEventListener('click', async () => { if (await act('reset-home', {}, 'Maison supprimée')) reloadSheet('actions'); });
    const kick = onlineOnly(el('button', { type: 'button', className: 'btn warn', text: 'Expulser' }));
    kick.addEventListener('click', async () => {
      const reason = await confirmBox(`Expulser ${name} ?`, 'Raison (facultatif) :', { okLabel: 'Expulser', input: 'Raison…' });
      if (typeof reason !== 'string') return;
      if (await act('kick', { reason }, 'Joueur expulsé')) setTimeout(() => reloadSheet('actions'), 600);
    });
    const banButton = r.ban
      ? el('button', { type: 'button', className: 'btn green', text: 'Débannir' })
      : el('button', { type: 'button', className: 'btn danger', text: 'Bannir' });
    banButton.addEventListener('click', async () => {
      let done;
      if (r.ban) {
        done = await run(() => api('/admin/unban', 'POST', { username: name }), `${name} débanni`);
      } else {
        const reason = await confirmBox(`Bannir ${name} ?`, "La raison sera affichée au joueur lorsqu'il essaiera de se connecter :", { okLabel: 'Bannir', input: 'Raison du bannissement…' });
        if (typeof reason !== 'string') return;
        done = await run(() => api('/admin/ban', 'POST', { username: name, reason }), `${name} banni`);
      }
      if (done) { reloadSheet('actions'); if (current === 'players') loadUsers(); }
    });
    const del = el('button', { type: 'button', className: 'btn danger', text: 'Supprimer le compte', disabled: name === ownName });
    del.addEventListener('click', async () => {
      const yes = await confirmBox('Supprimer définitivement ce compte ?', ['Toutes les données de ', { b: name }, ' seront effacées. Cette action est irréversible.'],
        { okLabel: 'Supprimer', requireText: name });
      if (!yes) return;
      const done = await run(() => api('/admin/delete-user', 'DELETE', { username: name }), `Compte ${name} supprimé`);
      if (done) { $('user-modal').classList.remove('open'); record = null; loadUsers(); }
    });
    return el('div', { className: 'actions-grid' },
      card('✉️ Message privé', 'Apparaît dans son chat.', el('div', { className: 'row' }, msg, send)),
      card('🧭 Téléportation', r.online ? 'Déplace le joueur instantanément.' : 'Le joueur doit être connecté.',
        el('div', { className: 'row' }, toSpawn, toMe), el('div', { className: 'row' }, x, y, go)),
      card('🎁 Donner / retirer un objet', 'Quantité négative pour retirer.', el('div', { className: 'row' }, itemList, count, give)),
      card('🏠 Maison', 'Supprime son point /home.', resetHome),
      card('🔌 Expulser', 'Le déconnecte ; il peut revenir.', kick),
      card('🚫 Bannissement', r.ban ? 'Le joueur est banni.' : 'Empêche la connexion ; la raison lui est affichée.', banButton),
      card('🗑️ Supprimer le compte', 'Définitif : inventaire, progression, maison. Son or retourne à la réserve.', del));
  }

  // --- economy ---
  async function loadEconomy() {
    let e;
    try {
      e = await api('/admin/economy');
    } catch (err) {
      toast(err.message, true);
      return;
    }
    if (!e || typeof e !== 'object') return;
    const supply = num(e.supply);
    const startGold = num(e.startGold);
    // A supply or an endowment of 0 gives 0 here, never NaN or Infinity.
    const p = supply > 0 ? (num(e.circulating) / supply) * 100 : 0;
    const listings = Array.isArray(e.listings) ? e.listings.filter((l) => l && typeof l === 'object') : [];
    $('eco-kpis').replaceChildren(
      kpi('🪙 Or total (fixe)', fmt(supply)),
      kpi('🏦 Réserve', fmt(e.treasury), `${(100 - p).toFixed(2)} % du total`),
      kpi('💰 En circulation', fmt(e.circulating), `${p.toFixed(2)} % du total`),
      kpi("👥 Joueurs avec de l'or", fmt(e.players), `dotation : ${fmt(startGold)} or`),
      kpi('🏛️ Ventes en cours', fmt(listings.length), `taxe ${Math.round(num(e.tax) * 100)} %`),
    );
    $('eco-bar').style.width = `${Math.max(0.5, Math.min(100, p))}%`;
    const left = startGold > 0 ? Math.floor(num(e.treasury) / startGold) : 0;
    $('eco-split').textContent = `${fmt(e.circulating)} en circulation · ${fmt(e.treasury)} en réserve · ${fmt(left)} dotations restantes`;
    const richest = Array.isArray(e.richest) ? e.richest.filter((r) => r && typeof r.username === 'string') : [];
    $('rich-body').replaceChildren(...(richest.length ? richest.map((r, i) => el('tr', null,
      el('td', { text: String(i + 1) }), el('td', null, nameLink(r.username)), el('td', { className: 'num', text: `🪙 ${fmt(r.gold)}` })))
      : [el('tr', null, el('td', { className: 'muted', text: "Personne n'a encore d'or." }))]));
    const sorted = listings.slice().sort((a, b) => num(b.createdAt) - num(a.createdAt));
    $('ah-body').replaceChildren(...(sorted.length ? sorted.map((l) => {
      const item = ITEM_BY_TYPE.get(l.type);
      const withdraw = el('button', { type: 'button', className: 'btn small danger', text: 'Retirer' });
      withdraw.addEventListener('click', async () => {
        if (!await confirmBox('Retirer cette vente ?', 'Les objets seront rendus au vendeur.', { okLabel: 'Retirer' })) return;
        if (await run(() => api(`/admin/auction/${encodeURIComponent(l.id)}`, 'DELETE'), 'Vente retirée')) loadEconomy();
      });
      return el('tr', null,
        el('td', null, item ? el('img', { className: 'item', src: item.img, alt: '' }) : null, `${fmt(l.count)} × ${itemName(l.type)}`),
        el('td', null, typeof l.seller === 'string' ? nameLink(l.seller) : '—'),
        el('td', { className: 'num' }, `🪙 ${fmt(l.price)}`, el('div', { className: 'muted', text: `${num(l.count) > 0 ? (num(l.price) / num(l.count)).toFixed(2) : '0.00'} / u.` })),
        el('td', null, withdraw));
    }) : [el('tr', null, el('td', { className: 'muted', text: 'Aucune vente en cours.' }))]));
  }

  // --- world ---
  // A switch made while the state was on its way wins over that state.
  let maintenanceSwitches = 0;

  async function loadMaintenance() {
    const switches = maintenanceSwitches;
    try {
      const m = await api('/admin/maintenance');
      if (!m || typeof m !== 'object' || switches !== maintenanceSwitches) return;
      $('maintenance-mode').checked = Boolean(m.enabled);
      $('maintenance-label').textContent = m.enabled ? 'Activée' : 'Désactivée';
      if ($('maintenance-message').value === '' && typeof m.message === 'string') $('maintenance-message').value = m.message;
    } catch (err) {
      toast(err.message, true);
    }
  }

  async function setWorldTime(value) {
    const text = String(value).trim();
    if (!text) return;
    const answer = await run(() => api('/admin/world', 'POST', { action: 'time', value: text }), (a) => `Heure réglée sur ${a && a.worldTime}`);
    if (answer && typeof answer.worldTime === 'string') $('world-time').textContent = answer.worldTime;
  }

  function wireWorld() {
    $('mass-send').addEventListener('click', async () => {
      const text = $('mass-message').value.trim();
      if (!text) return;
      if (await run(() => api('/admin/mass-message', 'POST', { message: text, type: $('message-type').value }), 'Message envoyé à tous')) $('mass-message').value = '';
    });
    for (const b of document.querySelectorAll('#time-presets button')) b.addEventListener('click', () => setWorldTime(b.dataset.time));
    $('time-set').addEventListener('click', () => setWorldTime($('time-input').value));
    $('time-input').addEventListener('keydown', (e) => { if (e.key === 'Enter') setWorldTime($('time-input').value); });
    $('maintenance-mode').addEventListener('change', async () => {
      maintenanceSwitches += 1;
      const box = $('maintenance-mode');
      const enabled = box.checked;
      const label = () => { $('maintenance-label').textContent = box.checked ? 'Activée' : 'Désactivée'; };
      if (enabled && !await confirmBox('Activer la maintenance ?', 'Tous les joueurs non-admin seront déconnectés.', { okLabel: 'Activer' })) {
        box.checked = false;
        label();
        return;
      }
      const done = await run(() => api('/admin/maintenance', 'POST', { enabled, message: $('maintenance-message').value.trim() }),
        enabled ? 'Maintenance activée' : 'Maintenance désactivée');
      if (!done) box.checked = !enabled;
      label();
    });
    $('respawn-btn').addEventListener('click', () => run(() => api('/admin/world', 'POST', { action: 'respawn-quackleas' }), (a) => `${fmt(a && a.respawned)} Quackléa(s) réapparaissent`));
    $('clear-drops-btn').addEventListener('click', async () => {
      if (!await confirmBox('Supprimer tous les objets au sol ?', 'Les objets déposés ou tombés des coffres seront perdus.', { okLabel: 'Supprimer' })) return;
      run(() => api('/admin/world', 'POST', { action: 'clear-drops' }), (a) => `${fmt(a && a.removed)} objet(s) supprimé(s)`);
    });
    $('regen-btn').addEventListener('click', async () => {
      if (!await confirmBox('Régénérer les ressources ?', 'Pierres, bois et mechs seront recréés.', { okLabel: 'Régénérer', danger: false })) return;
      run(() => api('/admin/regenerate-resources', 'POST'), 'Ressources régénérées');
    });
    $('cache-btn').addEventListener('click', () => run(() => api('/admin/clear-cache', 'POST'), 'Cache vidé'));
    $('restart-btn').addEventListener('click', async () => {
      const yes = await confirmBox('Redémarrer le serveur ?',
        'Tous les joueurs seront déconnectés dans 10 secondes. Sans gestionnaire de processus (pm2, systemd…), le serveur ne redémarrera pas tout seul.',
        { okLabel: 'Redémarrer', requireText: 'REDEMARRER' });
      if (yes) run(() => api('/admin/restart', 'POST'), 'Redémarrage dans 10 secondes…');
    });
  }

  // --- logs ---
  let logBuffer = [];
  let cursor = 0;
  let paused = false;
  let logLevel = 'all';

  async function pollLogs() {
    if (paused) return;
    let answer;
    try {
      answer = await api(`/admin/logs?after=${encodeURIComponent(cursor)}`);
    } catch {
      return;
    }
    if (!answer || !Array.isArray(answer.logs) || answer.logs.length === 0) return;
    const lines = answer.logs.filter((l) => l && typeof l.message === 'string');
    logBuffer = logBuffer.concat(lines).slice(-LOG_BUFFER);
    if (Number.isFinite(answer.last)) cursor = answer.last;
    if (current === 'logs') drawLogs(false);
  }

  function levelMatches(line) {
    if (logLevel === 'all') return true;
    if (logLevel === 'info') return line.level === 'info' || line.level === 'log';
    if (logLevel === 'admin') return line.message.startsWith('[ADMIN]');
    return line.level === logLevel;
  }

  function drawLogs(toBottom) {
    const view = $('log-content');
    const atBottom = view.scrollHeight - view.scrollTop - view.clientHeight < 30;
    const search = $('log-search').value.toLowerCase();
    const shown = logBuffer.filter((l) => levelMatches(l) && l.message.toLowerCase().includes(search)).slice(-LOG_SHOWN);
    view.replaceChildren(...(shown.length ? shown.map((l) => el('div', { className: ['error', 'warn', 'info'].includes(l.level) ? l.level : '' },
      el('span', { className: 't', text: new Date(num(l.t)).toLocaleTimeString('fr-FR') }), l.message))
      : [el('div', { className: 'grey', text: 'Aucun journal.' })]));
    if (toBottom || atBottom) view.scrollTop = view.scrollHeight;
  }

  function wireLogs() {
    $('log-search').addEventListener('input', () => drawLogs(false));
    for (const b of document.querySelectorAll('#log-filter button')) {
      b.addEventListener('click', () => {
        logLevel = b.dataset.level;
        for (const o of document.querySelectorAll('#log-filter button')) o.classList.toggle('active', o === b);
        drawLogs(false);
      });
    }
    $('log-pause').addEventListener('click', () => {
      paused = !paused;
      $('log-pause').textContent = paused ? '▶️ Reprendre' : '⏸️ Pause';
      if (!paused) pollLogs();
    });
    $('log-clear').addEventListener('click', () => {
      // The cursor stays: old lines do not come back.
      logBuffer = [];
      drawLogs(false);
    });
  }

  // --- console ---
  const commandHistory = [];
  let historyAt = -1;

  function consoleLine(text, className) {
    const out = $('console-output');
    out.append(el('div', { className: className || '', text }));
    out.scrollTop = out.scrollHeight;
  }

  async function runCommand() {
    const field = $('console-input');
    const command = field.value.trim();
    if (!command) return;
    commandHistory.unshift(command);
    historyAt = -1;
    field.value = '';
    consoleLine(`> ${command}`, 'cmd');
    try {
      const answer = await api('/admin/console', 'POST', { command });
      consoleLine(answer && typeof answer.output === 'string' ? answer.output : '');
    } catch (err) {
      consoleLine(`Erreur : ${err.message}`, 'error');
    }
  }

  function wireConsole() {
    consoleLine('Console du serveur. Tape /help pour la liste des commandes.', 'grey');
    for (const chip of document.querySelectorAll('#console-chips .chip')) {
      chip.addEventListener('click', () => { $('console-input').value = chip.textContent; $('console-input').focus(); });
    }
    $('console-run').addEventListener('click', runCommand);
    $('console-input').addEventListener('keydown', (e) => {
      const field = $('console-input');
      if (e.key === 'Enter') { runCommand(); return; }
      if (e.key === 'ArrowUp' && commandHistory.length) {
        e.preventDefault();
        historyAt = Math.min(historyAt + 1, commandHistory.length - 1);
        field.value = commandHistory[historyAt];
      } else if (e.key === 'ArrowDown' && historyAt >= 0) {
        e.preventDefault();
        historyAt -= 1;
        field.value = historyAt >= 0 ? commandHistory[historyAt] : '';
      }
    });
  }

  // --- backups ---
  async function loadBackups() {
    let list;
    try {
      list = await api('/admin/backups');
    } catch (err) {
      toast(err.message, true);
      return;
    }
    const backups = Array.isArray(list) ? list.filter((b) => b && typeof b.id === 'string') : [];
    const total = backups.reduce((sum, b) => sum + num(b.size), 0);
    $('backup-info').textContent = `${backups.length} sauvegarde${backups.length > 1 ? 's' : ''} · ${fmtBytes(total)} au total · création automatique régulière`;
    $('backups-body').replaceChildren(...(backups.length ? backups.map((b) => {
      const restore = el('button', { type: 'button', className: 'btn small warn', text: 'Restaurer' });
      restore.addEventListener('click', async () => {
        const yes = await confirmBox('Restaurer cette sauvegarde ?',
          "L'état actuel du jeu (comptes, inventaires, carte, or, coffres, ventes…) sera remplacé. Pense à créer une sauvegarde avant.",
          { okLabel: 'Restaurer', requireText: 'RESTAURER' });
        if (yes && await run(() => api('/admin/backup/restore', 'POST', { backupId: b.id }), 'Sauvegarde restaurée')) loadBackups();
      });
      const remove = el('button', { type: 'button', className: 'btn small danger', text: 'Supprimer' });
      remove.addEventListener('click', async () => {
        if (!await confirmBox('Supprimer cette sauvegarde ?', 'Elle ne pourra plus être restaurée.', { okLabel: 'Supprimer' })) return;
        if (await run(() => api('/admin/backup/delete', 'DELETE', { backupId: b.id }), 'Sauvegarde supprimée')) loadBackups();
      });
      return el('tr', { dataset: { backup: b.id } },
        el('td', null, `💾 ${fmtDate(b.date)} `, el('span', { className: 'muted', text: `(${ago(b.date)})` })),
        el('td', { className: 'num', text: fmtBytes(b.size) }),
        el('td', null, restore, ' ', remove));
    }) : [el('tr', null, el('td', { className: 'muted', text: 'Aucune sauvegarde.' }))]));
  }

  // --- the game window ---
  // The admin window never loads the game itself (that would open a second
  // session of the same account): it asks the game window to come forward,
  // and opens the game here only when no game page answers.
  function joinGame() {
    let answered = false;
    let channel = null;
    try { channel = new BroadcastChannel('verdane-windows'); } catch { channel = null; }
    if (!channel) { location.href = 'index.html'; return; }
    channel.onmessage = (event) => {
      if (event.data && event.data.type === 'game-here') {
        answered = true;
        toast('La fenêtre du jeu est déjà ouverte.', false);
      }
    };
    channel.postMessage({ type: 'focus-game' });
    setTimeout(() => {
      channel.close();
      if (!answered) location.href = 'index.html';
    }, 400);
  }

  // --- start ---
  function wire() {
    for (const b of document.querySelectorAll('#nav button')) {
      b.addEventListener('click', () => {
        show(b.dataset.section);
        if (b.dataset.section === 'logs') drawLogs(true);
      });
    }
    $('menu-btn').addEventListener('click', () => document.body.classList.toggle('drawer'));
    $('scrim').addEventListener('click', () => document.body.classList.remove('drawer'));
    $('logout').addEventListener('click', () => { localStorage.removeItem('token'); location.href = 'login.html'; });
    $('join-game').addEventListener('click', joinGame);
    $('denied-login').addEventListener('click', () => { location.href = 'login.html'; });
    $('user-close').addEventListener('click', () => $('user-modal').classList.remove('open'));
    $('user-modal').addEventListener('mousedown', (e) => { if (e.target === $('user-modal')) $('user-modal').classList.remove('open'); });
    for (const b of document.querySelectorAll('#user-tabs button')) {
      b.addEventListener('click', () => { sheetTab = b.dataset.tab; if (record) renderSheet(); });
    }
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      if ($('confirm-modal').classList.contains('open')) $('confirm-cancel').click();
      else $('user-modal').classList.remove('open');
    });
    $('user-search').addEventListener('input', renderUsers);
    for (const b of document.querySelectorAll('#user-filter button')) {
      b.addEventListener('click', () => {
        userFilter = b.dataset.filter;
        for (const o of document.querySelectorAll('#user-filter button')) o.classList.toggle('active', o === b);
        renderUsers();
      });
    }
    $('users-reload').addEventListener('click', loadUsers);
    $('backup-create').addEventListener('click', async () => {
      const button = $('backup-create');
      button.disabled = true;
      if (await run(() => api('/admin/backup/create', 'POST'), 'Sauvegarde créée')) await loadBackups();
      button.disabled = false;
    });
    window.addEventListener('resize', drawChart);
    wireWorld();
    wireLogs();
    wireConsole();
  }

  function sendPresence() {
    try {
      const { ipcRenderer } = require('electron');
      ipcRenderer.send('update-rich-presence', {
        details: "Dans le panneau d'administration",
        state: 'Gestion du serveur',
        largeImageKey: 'image_admin',
        largeImageText: 'Verdane Admin',
        smallImageKey: 'icone_admin',
        smallImageText: 'Administrateur',
        instance: false,
      });
    } catch {
      // Outside the desktop host there is no presence.
    }
  }

  wire();
  sendPresence();
  loadStats();
  timers.push(setInterval(loadStats, STATS_MS));
  pollLogs();
  timers.push(setInterval(pollLogs, LOGS_MS));
  let stored = null;
  try { stored = localStorage.getItem('admin-tab'); } catch { stored = null; }
  show(SECTIONS.includes(stored) ? stored : 'dashboard');
}());
