'use strict';
// Text chat. `chat_message` {message} from a player goes to every player as
// {username, message, isAdmin, isSystem, isReport}; a line that begins with
// "/" is a command (commands.js), answered to its sender only.
//
// System lines (username "System", `isSystem` true) come from the server
// alone and never carry text a player chose: clients take some of them as
// notices that end the game (a ban). Reports (`/report`) reach the online
// admins as lines with `isReport` and are kept in the database.
// Service: ctx.chat (systemLine, tell, announce, report, reports).

const v = require('./validate');

const MAX_MESSAGE_CHARS = 200;
const MAX_REPORT_CHARS = 300;
const MAX_PAYLOAD_CHARS = 4000; // anything longer is not a chat line at all
// At most FLOOD_LINES lines (commands included) in FLOOD_WINDOW_MS.
const FLOOD_LINES = 5;
const FLOOD_WINDOW_MS = 5000;

const messageSchema = v.object({ message: v.string({ max: MAX_PAYLOAD_CHARS }) });

// Control characters become spaces; direction overrides and isolates,
// which can make a line read differently from what it holds, go.
const CONTROL = /\p{Cc}/gu;
const DIRECTION_MARKS = /[\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

function cleanText(text) {
  return text.replace(CONTROL, ' ').replace(DIRECTION_MARKS, '').trim();
}

function systemLine(message) {
  return { username: 'System', message, isAdmin: false, isSystem: true, isReport: false };
}

function register(app, io, ctx) {
  const q = {
    insertReport: ctx.db.prepare(`INSERT INTO reports (reporter_id, reporter, message, x, y, created_at)
                                  VALUES (?, ?, ?, ?, ?, ?)`),
    recentReports: ctx.db.prepare(`SELECT id, reporter, message, x, y, created_at AS createdAt
                                   FROM reports ORDER BY id DESC LIMIT ?`),
  };

  // Sends system lines to one session.
  function tell(session, ...lines) {
    for (const line of lines) session.socket.emit('chat_message', systemLine(line));
  }

  // A system line to every player.
  function announce(message) {
    ctx.emitToPlayers('chat_message', systemLine(message));
  }

  // Keeps a player's report and shows it to the admins online; returns how
  // many saw it.
  function report(actor, text) {
    const message = cleanText(text).slice(0, MAX_REPORT_CHARS);
    const at = actor.session ? actor.session.position : { x: null, y: null };
    ctx.tx(() => q.insertReport.run(actor.userId, actor.username, message, at.x, at.y, new Date(ctx.now()).toISOString()));
    ctx.log.info(`report from ${actor.username}: ${message}`);
    const line = { username: actor.username, message, isAdmin: actor.role === 'admin', isSystem: false, isReport: true };
    let admins = 0;
    for (const s of ctx.players.values()) {
      if (s.role !== 'admin') continue;
      s.socket.emit('chat_message', line);
      admins += 1;
    }
    return admins;
  }

  ctx.chat = {
    systemLine,
    tell,
    announce,
    report,
    reports: (limit = 50) => q.recentReports.all(Math.max(1, Math.min(500, limit))),
    MAX_REPORT_CHARS,
  };

  // Whether the session may send one more line now.
  function takesLine(session) {
    const now = ctx.now();
    const times = session.chatTimes || (session.chatTimes = []);
    while (times.length && now - times[0] >= FLOOD_WINDOW_MS) times.shift();
    if (times.length >= FLOOD_LINES) return false;
    times.push(now);
    return true;
  }

  ctx.onSocket('chat_message', (session, payload) => {
    const message = cleanText(v.check(messageSchema, payload).message);
    if (message === '') return;
    if (!takesLine(session)) {
      tell(session, "Doucement : attends quelques secondes avant d'écrire à nouveau.");
      return;
    }
    if ([...message].length > MAX_MESSAGE_CHARS) {
      tell(session, `Message trop long : ${MAX_MESSAGE_CHARS} caractères au plus.`);
      return;
    }
    if (message.startsWith('/')) {
      const actor = { userId: session.userId, username: session.username, role: session.role, session };
      ctx.commands.run(actor, message, (line) => {
        // A late answer (a backup that finished) reaches a player still online.
        if (ctx.players.get(session.id) === session) tell(session, line);
      });
      return;
    }
    ctx.log.info(`chat ${session.username}: ${message}`);
    ctx.emitToPlayers('chat_message', {
      username: session.username,
      message,
      isAdmin: session.role === 'admin',
      isSystem: false,
      isReport: false,
    });
    ctx.recordAction(session.userId, 'chat_message', 1);
  });
}

module.exports = { register, cleanText, systemLine, MAX_MESSAGE_CHARS };
