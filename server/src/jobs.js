'use strict';
// Jobs: `job_update` after authenticate and on `get_job`; `choose_job`
// stores a job of the table and answers with `job_update`.

const v = require('./validate');
const { JOB_IDS, isJobId } = require('./rules/jobs');

const chooseSchema = v.object({ job: v.oneOf(JOB_IDS) });

function register(app, io, ctx) {
  const q = {
    get: ctx.db.prepare('SELECT job FROM users WHERE id = ?'),
    set: ctx.db.prepare('UPDATE users SET job = ? WHERE id = ?'),
  };

  function jobOf(userId) {
    const row = q.get.get(userId);
    return row && isJobId(row.job) ? row.job : null;
  }

  ctx.jobs = { jobOf };

  ctx.onAuthenticated((session) => {
    session.socket.emit('job_update', { job: jobOf(session.userId) });
  });

  ctx.onSocket('get_job', (session) => {
    session.socket.emit('job_update', { job: jobOf(session.userId) });
  });

  ctx.onSocket('choose_job', (session, payload) => {
    const { job } = v.check(chooseSchema, payload);
    ctx.tx(() => q.set.run(job, session.userId));
    ctx.emitToUser(session.userId, 'job_update', { job });
  });
}

module.exports = { register };
