'use strict';
// Registration refuses the names of server notices and staff, and their
// look-alikes, and still takes ordinary names from any script.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, request, uniqueName } = require('../testing/harness');

describe('reserved names', { timeout: 60000 }, () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server && server.stop());

  const register = (username) => request(server, '/register', { method: 'POST', body: { username, password: 'secret-pass' } });

  const reserved = [
    ['plain', 'System'],
    ['upper case', 'SYSTEM'],
    ['Cyrillic S', '\u0405ystem'],
    ['Cyrillic y and e', 'S\u0443st\u0435m'],
    ['fullwidth', '\uff33\uff59\uff53\uff54\uff45\uff4d'],
    ['mathematical bold', '\u{1d412}\u{1d432}\u{1d42c}\u{1d42d}\u{1d41e}\u{1d426}'],
    ['accent', 'Syst\u00e9m'],
    ['separator inside', 'Sys_tem'],
    ['digit for a letter', '5ystem'],
    ['r and n for m', 'Systern'],
    ['l for i', 'Admln'],
    ['zero for o', 'Moderat0r'],
    ['Greek o', 'M\u03bfderator'],
    ['server', 'Server'],
    ['administrator', 'Administrator'],
  ];
  for (const [what, username] of reserved) {
    it(`refuses a look-alike of a reserved name: ${what}`, async () => {
      const res = await register(username);
      assert.equal(res.status, 400, res.text);
      assert.equal(res.json.message, 'This username is reserved');
    });
  }

  const ordinary = ['Zo\u00e9', '\u00c9lodie', '\u0414\u043c\u0438\u0442\u0440\u0438\u0439', 'Systems', 'admin_jr', 'Serveur'];
  it('takes ordinary names, accented and non-Latin ones too', async () => {
    for (const base of ordinary) {
      // Unique per run, and still not a reserved skeleton.
      const username = `${base}${uniqueName('').slice(-4)}`;
      const res = await register(username);
      assert.equal(res.status, 201, `${username}: ${res.text}`);
    }
  });
});
