'use strict';
// Forum threads: GET /forum/threads (public) and POST /forum/threads
// (player; the author is the token's account, whatever the body says).

const v = require('./validate');
const { reply } = require('./http');

const LIST_LIMIT = 200;
const threadSchema = v.object({
  title: v.string({ min: 1, max: 120, trim: true }),
  content: v.string({ min: 1, max: 5000, trim: true }),
});

function register(app, io, ctx) {
  const q = {
    list: ctx.db.prepare(`SELECT id, title, content, author, created_at AS date FROM forum_threads
                          ORDER BY id DESC LIMIT ${LIST_LIMIT}`),
    insert: ctx.db.prepare('INSERT INTO forum_threads (title, content, author_id, author, created_at) VALUES (?, ?, ?, ?, ?)'),
  };

  // Newest first.
  app.route('GET', '/forum/threads', () => q.list.all());

  app.route('POST', '/forum/threads', ({ body, user }) => {
    const { title, content } = v.check(threadSchema, body, 'body');
    const date = new Date(ctx.now()).toISOString();
    const id = ctx.tx(() => q.insert.run(title, content, user.id, user.username, date).lastInsertRowid);
    return reply(201, { success: true, thread: { id: Number(id), title, content, author: user.username, date } });
  }, { auth: 'player' });
}

module.exports = { register };
