'use strict';
// GET/HEAD /api: tells the pages that the server is up.
// GET /updates/native/latest.json: the client's update check. This server
// publishes no client builds, so it always answers "no update" (204).

const { version } = require('../package.json');
const { reply } = require('./http');

function register(app) {
  app.route('GET', '/api', () => ({ message: 'Verdane server is running', version }));
  app.route('GET', '/updates/native/latest.json', () => reply(204));
}

module.exports = { register };
