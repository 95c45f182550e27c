'use strict';
// Chat commands: a line that begins with "/" is looked up in COMMANDS by its
// first word (any case). Answers are system lines to the one who typed it,
// given through `reply(text)`, which a command may also call later (a
// backup that finishes). An answer quotes no player text but names that
// match the account name pattern.
// Service: ctx.commands.run(actor, line, reply), where actor is
// {userId, username, role, session} and session is null outside the game
// (an admin console).

const world = require('./rules/world');

const NAME = /^[\p{L}\p{N}_.-]{1,20}$/u;
const MAX_BAN_REASON_CHARS = 200;
const MAX_BANLIST_NAMES = 30;

const decimal = (n) => n.toFixed(1).replace('.', ',');
const integer = (n) => Math.round(n).toLocaleString('fr-FR');

function bytes(n) {
  if (n < 1024 * 1024) return `${decimal(n / 1024)} Ko`;
  return `${decimal(n / (1024 * 1024))} Mo`;
}

function register(app, io, ctx) {
  const q = {
    setHome: ctx.db.prepare('UPDATE users SET home_x = ?, home_y = ? WHERE id = ?'),
    home: ctx.db.prepare('SELECT home_x AS x, home_y AS y FROM users WHERE id = ?'),
    banned: ctx.db.prepare('SELECT username FROM users WHERE banned = 1 ORDER BY username COLLATE NOCASE'),
    treasury: ctx.db.prepare("SELECT value FROM world_state WHERE key = 'treasury'"),
    circulation: ctx.db.prepare('SELECT COALESCE(SUM(gold), 0) AS total FROM users'),
  };

  const inGame = (actor, reply) => {
    if (actor.session) return true;
    reply('Commande réservée aux joueurs en jeu.');
    return false;
  };

  // Finds the account named by an admin command; null (and an answer) when
  // there is none.
  function target(name, usage, reply) {
    if (name === undefined) {
      reply(`Utilisation : ${usage}`);
      return null;
    }
    const user = NAME.test(name) ? ctx.accounts.findByName(name) : null;
    if (!user) reply(NAME.test(name) ? `Joueur introuvable : ${name}` : 'Joueur introuvable.');
    return user;
  }

  const COMMANDS = [
    {
      name: 'help',
      help: '/help : la liste des commandes',
      run(actor, args, reply) {
        reply('Commandes disponibles :');
        for (const command of COMMANDS) if (!command.admin) reply(command.help);
        if (actor.role !== 'admin') return;
        reply('Commandes administrateur :');
        for (const command of COMMANDS) if (command.admin || command.adminHelp) reply(command.adminHelp || command.help);
      },
    },
    {
      name: 'spawn',
      help: "/spawn : retourner au point d'apparition",
      run(actor, args, reply) {
        if (!inGame(actor, reply)) return;
        ctx.presence.teleport(actor.session, world.SPAWN);
        reply("Retour au point d'apparition.");
      },
    },
    {
      name: 'sethome',
      help: '/sethome : enregistrer ta position comme maison',
      run(actor, args, reply) {
        if (!inGame(actor, reply)) return;
        const { x, y } = actor.session.position;
        ctx.tx(() => q.setHome.run(x, y, actor.userId));
        reply(`Maison enregistrée (x ${decimal(x)} · y ${decimal(y)}).`);
      },
    },
    {
      name: 'home',
      help: '/home : te téléporter à ta maison',
      run(actor, args, reply) {
        if (!inGame(actor, reply)) return;
        const home = q.home.get(actor.userId);
        if (!home || home.x === null || home.y === null) {
          reply("Tu n'as pas encore de maison : utilise d'abord /sethome.");
          return;
        }
        ctx.presence.teleport(actor.session, home);
        reply('Bienvenue à la maison !');
      },
    },
    {
      name: 'time',
      help: "/time : l'heure du monde",
      adminHelp: "/time <heure> : régler l'heure du monde (0-23, HH:MM, day, noon, sunset, night, midnight)",
      run(actor, args, reply) {
        if (args.length === 0) {
          reply(`Il est ${ctx.clock.format(ctx.clock.hour())} dans le monde.`);
          return;
        }
        if (actor.role !== 'admin') {
          reply("Seuls les administrateurs peuvent changer l'heure.");
          return;
        }
        const hour = ctx.clock.parseHour(args[0]);
        if (hour === null) {
          reply('Heure invalide : 0-23, HH:MM, day, noon, sunset, night ou midnight.');
          return;
        }
        ctx.clock.setHour(hour);
        ctx.log.info(`${actor.username} set the world time to ${ctx.clock.format(hour)}`);
        reply(`Heure du monde réglée sur ${ctx.clock.format(hour)}.`);
      },
    },
    {
      name: 'gold',
      help: '/gold : ton or',
      adminHelp: "/gold : ton or, la réserve et l'or en circulation",
      run(actor, args, reply) {
        const gold = ctx.economy.gold(actor.userId);
        reply(`Tu as ${integer(gold)} pièce${gold > 1 ? 's' : ''} d'or.`);
        if (actor.role !== 'admin') return;
        const treasury = Number((q.treasury.get() || { value: 0 }).value);
        reply(`Réserve : ${integer(treasury)} · en circulation : ${integer(q.circulation.get().total)}.`);
      },
    },
    {
      name: 'report',
      help: '/report <texte> : signaler un problème ou un joueur aux administrateurs',
      run(actor, args, reply, rest) {
        if (rest.trim() === '') {
          reply('Utilisation : /report <texte>');
          return;
        }
        const admins = ctx.chat.report(actor, rest);
        reply(admins > 0
          ? 'Signalement envoyé aux administrateurs, merci !'
          : "Signalement enregistré : aucun administrateur n'est en ligne, il sera lu plus tard. Merci !");
      },
    },
    {
      name: 'ban',
      admin: true,
      help: '/ban <joueur> [raison] : bannir un joueur',
      run(actor, args, reply, rest) {
        const user = target(args[0], '/ban <joueur> [raison]', reply);
        if (!user) return;
        if (user.id === actor.userId) {
          reply('Tu ne peux pas te bannir toi-même.');
        } else if (user.role === 'admin') {
          reply('Impossible de bannir un administrateur.');
        } else if (user.banned) {
          reply(`${user.username} est déjà banni.`);
        } else {
          const reason = rest.trim().slice(args[0].length).trim().slice(0, MAX_BAN_REASON_CHARS);
          ctx.accounts.ban(user.id, { reason, by: actor.username });
          ctx.log.info(`${actor.username} banned ${user.username}${reason ? ` (${reason})` : ''}`);
          reply(`${user.username} est banni.`);
        }
      },
    },
    {
      name: 'unban',
      admin: true,
      help: '/unban <joueur> : lever un bannissement',
      run(actor, args, reply) {
        const user = target(args[0], '/unban <joueur>', reply);
        if (!user) return;
        if (!user.banned) {
          reply(`${user.username} n'est pas banni.`);
          return;
        }
        ctx.accounts.unban(user.id);
        ctx.log.info(`${actor.username} lifted the ban of ${user.username}`);
        reply(`${user.username} n'est plus banni.`);
      },
    },
    {
      name: 'banlist',
      admin: true,
      help: '/banlist : les joueurs bannis',
      run(actor, args, reply) {
        const names = q.banned.all().map((row) => row.username);
        if (names.length === 0) {
          reply('Aucun joueur banni.');
          return;
        }
        const shown = names.slice(0, MAX_BANLIST_NAMES).join(', ');
        reply(`Joueurs bannis (${names.length}) : ${shown}${names.length > MAX_BANLIST_NAMES ? ', …' : ''}`);
      },
    },
    {
      name: 'backup',
      admin: true,
      help: "/backup : l'état des sauvegardes",
      run(actor, args, reply) {
        const stats = ctx.backups.stats();
        if (!stats.available) {
          reply('Sauvegardes indisponibles : le monde du serveur est en mémoire.');
          return;
        }
        const last = stats.last ? `dernière le ${new Date(stats.last.date).toLocaleString('fr-FR')}` : 'aucune encore';
        reply(`Sauvegardes : ${stats.count} (${bytes(stats.totalBytes)}), ${last}${stats.running ? ' · une sauvegarde est en cours' : ''}.`);
        reply(`Sauvegarde automatique toutes les ${decimal(stats.intervalMs / 3600000).replace(',0', '')} h, les ${stats.keep} plus récentes sont gardées.`);
      },
    },
    {
      name: 'backupon',
      admin: true,
      help: '/backupON : lancer une sauvegarde maintenant',
      run(actor, args, reply) {
        const stats = ctx.backups.stats();
        if (!stats.available) {
          reply('Sauvegardes indisponibles : le monde du serveur est en mémoire.');
          return;
        }
        if (stats.running) {
          reply('Une sauvegarde est déjà en cours.');
          return;
        }
        reply('Sauvegarde lancée…');
        ctx.backups.create({ by: actor.username }).then(
          (backup) => reply(`Sauvegarde terminée : ${backup.id} (${bytes(backup.size)}).`),
          (err) => reply(`Échec de la sauvegarde : ${err.message}`),
        );
      },
    },
  ];
  const BY_NAME = new Map(COMMANDS.map((c) => [c.name, c]));

  // Runs one command line ("/name args…").
  function run(actor, line, reply) {
    const text = line.replace(/^\//, '');
    const [word = ''] = text.split(/\s+/, 1);
    const rest = text.slice(word.length);
    const args = rest.split(/\s+/).filter(Boolean);
    const command = BY_NAME.get(word.toLowerCase());
    if (!command) {
      reply(`Commande inconnue : /${[...word].slice(0, 20).join('')}. Tape /help pour la liste.`);
      return;
    }
    if (command.admin && actor.role !== 'admin') {
      reply('Commande réservée aux administrateurs.');
      return;
    }
    command.run(actor, args, reply, rest);
  }

  ctx.commands = { run, names: () => COMMANDS.map((c) => c.name) };
}

module.exports = { register };
