'use strict';
// Chat: lines relayed to everybody with their flags, player text kept as
// it was typed, the flood guard, and the commands with their answers (system
// lines to the sender only), teleports, the world clock, gold, bans and
// reports.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, newAccount, player, waitFor, settle, setPlayer, playerState, request, once,
} = require('../testing/harness');

const SYSTEM = { username: 'System', isAdmin: false, isSystem: true, isReport: false };

// Sends a command and collects the system lines that answer it, checking
// that each is a system line of the server.
async function command(socket, line) {
  const from = socket.received.length;
  socket.emit('chat_message', { message: line });
  await settle(socket);
  const lines = socket.received.slice(from).filter((m) => m.event === 'chat_message' && m.payload.isSystem).map((m) => m.payload);
  for (const l of lines) assert.deepEqual({ ...l, message: '' }, { ...SYSTEM, message: '' });
  return lines.map((l) => l.message);
}

// Commands from `account`, on a fresh connection every few lines so that
// the flood guard (per connection) never gets in the way of a table.
function commander(server, account) {
  let socket = null;
  let sent = 0;
  const ask = async (line) => {
    if (!socket || sent >= 4) {
      socket?.close();
      socket = await player(server, account);
      sent = 0;
    }
    sent += 1;
    return command(socket, line);
  };
  ask.close = () => socket?.close();
  return ask;
}

describe('chat', { timeout: 60000 }, () => {
  let server;
  let alice;
  let bob;
  let admin;
  before(async () => {
    server = await startServer();
    alice = await player(server, await newAccount(server), { position: { x: 10, y: 20 } });
    bob = await player(server, await newAccount(server));
    const adminAccount = await newAccount(server);
    await setPlayer(server, adminAccount.username, { role: 'admin' });
    admin = await player(server, adminAccount);
  });
  after(async () => {
    for (const s of [alice, bob, admin]) s?.close();
    await server?.stop();
  });

  it('relays a trimmed line to every player, markup and all, as typed', async () => {
    const text = '<img src=x onerror=alert(1)> & "hi"';
    alice.emit('chat_message', { message: `   ${text}\t ` });
    const expected = { username: alice.account.username, message: text, isAdmin: false, isSystem: false, isReport: false };
    for (const s of [alice, bob, admin]) assert.deepEqual(await waitFor(s, 'chat_message', (p) => p.message === text), expected);
    admin.emit('chat_message', { message: 'bonjour' });
    assert.deepEqual(await waitFor(bob, 'chat_message', (p) => p.message === 'bonjour'),
      { username: admin.account.username, message: 'bonjour', isAdmin: true, isSystem: false, isReport: false });
  });

  it('drops blank lines, takes control and direction characters out, refuses long lines', async () => {
    const before = bob.received.length;
    for (const message of ['', '    ', '\n\t']) alice.emit('chat_message', { message });
    alice.emit('chat_message', { message: 'a\u202eb\nc' });
    assert.equal((await waitFor(bob, 'chat_message', (p) => p.message.startsWith('a'))).message, 'ab c');
    assert.deepEqual(bob.received.slice(before).filter((m) => m.event === 'chat_message').map((m) => m.payload.message), ['ab c']);
    assert.deepEqual(await command(alice, 'x'.repeat(201)), ['Message trop long : 200 caractères au plus.']);
  });

  it('holds back a flood: five lines in five seconds at most', async () => {
    const spammer = await player(server, await newAccount(server));
    const answers = [];
    for (let i = 0; i < 7; i += 1) answers.push(...await command(spammer, `ligne ${i}`));
    assert.deepEqual(answers, [
      "Doucement : attends quelques secondes avant d'écrire à nouveau.",
      "Doucement : attends quelques secondes avant d'écrire à nouveau.",
    ]);
    const relayed = bob.received.filter((m) => m.event === 'chat_message' && m.payload.username === spammer.account.username);
    assert.equal(relayed.length, 5);
    spammer.close();
  });

  it('answers commands with system lines to the sender only', async () => {
    const bobBefore = bob.received.length;
    const cases = [
      ['/help', (lines) => {
        assert.equal(lines[0], 'Commandes disponibles :');
        for (const name of ['/help', '/spawn', '/sethome', '/home', '/time', '/gold', '/report']) {
          assert.ok(lines.some((l) => l.startsWith(`${name} `)), `${name} in ${lines}`);
        }
        assert.ok(!lines.some((l) => l.startsWith('/ban')), 'no admin command for players');
      }],
      ['/HELP', (lines) => assert.equal(lines[0], 'Commandes disponibles :')],
      ['/gold', (lines) => assert.deepEqual(lines, ["Tu as 500 pièces d'or."])],
      ['/time', (lines) => assert.match(lines[0], /^Il est \d\d:\d\d dans le monde\.$/)],
      ['/time 12', (lines) => assert.deepEqual(lines, ["Seuls les administrateurs peuvent changer l'heure."])],
      ['/ban someone', (lines) => assert.deepEqual(lines, ['Commande réservée aux administrateurs.'])],
      ['/backupON', (lines) => assert.deepEqual(lines, ['Commande réservée aux administrateurs.'])],
      ['/dance now', (lines) => assert.deepEqual(lines, ['Commande inconnue : /dance. Tape /help pour la liste.'])],
      ['/report', (lines) => assert.deepEqual(lines, ['Utilisation : /report <texte>'])],
    ];
    const ask = commander(server, alice.account);
    for (const [line, check] of cases) {
      const lines = await ask(line);
      assert.ok(lines.length > 0, `an answer to ${line}`);
      check(lines);
    }
    ask.close();
    const leaked = bob.received.slice(bobBefore).filter((m) => m.event === 'chat_message' && m.payload.isSystem);
    assert.deepEqual(leaked, []);
    assert.ok(alice.received.filter((m) => m.event === 'chat_message' && m.payload.isSystem).every((m) => m.payload.username === 'System'));
  });

  it('/sethome, /home and /spawn move the player, who is told with teleport', async () => {
    const walker = await player(server, await newAccount(server), { position: { x: 0, y: 0 } });
    assert.deepEqual(await command(walker, '/home'), ["Tu n'as pas encore de maison : utilise d'abord /sethome."]);
    await setPlayer(server, walker.account.username, { position: { x: 120.25, y: -40.5 } });
    assert.deepEqual(await command(walker, '/sethome'), ['Maison enregistrée (x 120,3 · y -40,5).']);
    await setPlayer(server, walker.account.username, { position: { x: -300, y: 7 } });
    const home = waitFor(walker, 'teleport', (p) => p.x === 120.25);
    assert.deepEqual(await command(walker, '/home'), ['Bienvenue à la maison !']);
    assert.deepEqual(await home, { x: 120.25, y: -40.5 });
    assert.deepEqual((await playerState(server, walker.account.username)).sessions[0].position, { x: 120.25, y: -40.5 });
    const spawn = waitFor(walker, 'teleport', (p) => p.x === 0 && p.y === 0);
    assert.deepEqual(await command(walker, '/spawn'), ["Retour au point d'apparition."]);
    await spawn;
    // The home is kept with the account.
    walker.close();
    const again = await player(server, walker.account, { position: { x: 5, y: 5 } });
    assert.deepEqual(await command(again, '/home'), ['Bienvenue à la maison !']);
    again.close();
  });

  it('lets an admin set the world time, which everybody hears', async () => {
    const ask = commander(server, admin.account);
    const cases = [['18', '18:00'], ['06:30', '06:30'], ['noon', '12:00'], ['midnight', '00:00'], ['night', '22:00']];
    for (const [arg, shown] of cases) {
      const pushed = waitFor(bob, 'world_time', (p) => {
        const t = p.serverNow + p.offsetMs;
        const hour = ((((t % p.dayLengthMs) + p.dayLengthMs) % p.dayLengthMs) / p.dayLengthMs) * 24;
        return Math.abs(hour - Number(shown.slice(0, 2)) - Number(shown.slice(3)) / 60) < 0.01;
      });
      assert.deepEqual(await ask(`/time ${arg}`), [`Heure du monde réglée sur ${shown}.`]);
      const time = await pushed;
      assert.equal(time.dayLengthMs, 20 * 60 * 1000);
      bob.received.length = 0;
    }
    assert.deepEqual(await ask('/time 25'), ['Heure invalide : 0-23, HH:MM, day, noon, sunset, night ou midnight.']);
    ask.close();
    // The acknowledged clock gives the same hour.
    const state = await new Promise((resolve) => bob.emit('get_world_time', resolve));
    assert.equal(state.dayLengthMs, 20 * 60 * 1000);
    assert.match((await command(bob, '/time'))[0], /^Il est 22:0\d dans le monde\.$/);
  });

  it('shows an admin the reserve and the gold in circulation', async () => {
    const lines = await command(admin, '/gold');
    assert.equal(lines[0], "Tu as 500 pièces d'or.");
    assert.match(lines[1], /^Réserve : [\d\s\u202f]+ · en circulation : [\d\s\u202f]+\.$/);
  });

  it('bans, lists and unbans through admin commands; the banned player is told and leaves', async () => {
    const victim = await player(server, await newAccount(server));
    const name = victim.account.username;
    const gone = once(victim, 'disconnect');
    const ask = commander(server, admin.account);
    assert.deepEqual(await ask(`/ban ${name.toUpperCase()} triche  au bois`), [`${name} est banni.`]);
    await gone;
    const notice = victim.received.find((m) => m.event === 'chat_message' && m.payload.isSystem);
    assert.deepEqual(notice.payload, { ...SYSTEM, message: 'You are banned from this server. Reason: triche  au bois' });
    const { ban } = await playerState(server, name);
    assert.deepEqual([ban.reason, ban.bannedBy], ['triche  au bois', admin.account.username]);
    const cases = [
      [`/ban ${name}`, [`${name} est déjà banni.`]],
      ['/banlist', [`Joueurs bannis (1) : ${name}`]],
      [`/ban ${admin.account.username}`, ['Tu ne peux pas te bannir toi-même.']],
      ['/ban nobody_at_all', ['Joueur introuvable : nobody_at_all']],
      ['/ban', ['Utilisation : /ban <joueur> [raison]']],
      [`/unban ${name}`, [`${name} n'est plus banni.`]],
      [`/unban ${name}`, [`${name} n'est pas banni.`]],
      ['/banlist', ['Aucun joueur banni.']],
    ];
    for (const [line, expected] of cases) assert.deepEqual(await ask(line), expected, line);
    ask.close();
    const login = await request(server, '/login', { method: 'POST', body: { username: name, password: victim.account.password } });
    assert.equal(login.status, 200);
  });

  it('/report reaches the admins online as a report line, kept as typed', async () => {
    const text = '<b>bob</b> triche';
    const report = waitFor(admin, 'chat_message', (p) => p.isReport);
    assert.deepEqual(await command(bob, `/report ${text}`), ['Signalement envoyé aux administrateurs, merci !']);
    assert.deepEqual(await report, { username: bob.account.username, message: text, isAdmin: false, isSystem: false, isReport: true });
    assert.ok(!alice.received.some((m) => m.event === 'chat_message' && m.payload.isReport), 'players do not see reports');
    assert.ok(!admin.received.some((m) => m.event === 'chat_message' && m.payload.isSystem && m.payload.message.includes('triche')),
      'no system line quotes player text');
  });
});
