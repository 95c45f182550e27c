'use strict';
// GET/HEAD /api: tells the pages that the server is up.

const { version } = require('../package.json');

function register(app) {
  app.route('GET', '/api', () => ({ message: 'Verdane server is running', version }));
}

module.exports = { register };
