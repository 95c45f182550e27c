'use strict';
// Password hashing with scrypt and a random per-user salt. The stored form
// names its parameters so that they can be raised later:
//   scrypt$N$r$p$<salt base64>$<hash base64>

const crypto = require('node:crypto');
const { promisify } = require('node:util');

const scrypt = promisify(crypto.scrypt);
const PARAMS = { N: 16384, r: 8, p: 1 };
const KEY_LENGTH = 32;
const SALT_BYTES = 16;

async function hashPassword(password) {
  const salt = crypto.randomBytes(SALT_BYTES);
  const hash = await scrypt(password, salt, KEY_LENGTH, PARAMS);
  return ['scrypt', PARAMS.N, PARAMS.r, PARAMS.p, salt.toString('base64'), hash.toString('base64')].join('$');
}

async function verifyPassword(password, stored) {
  const parts = typeof stored === 'string' ? stored.split('$') : [];
  if (parts.length !== 6 || parts[0] !== 'scrypt') return false;
  const [, N, r, p, saltText, hashText] = parts;
  const expected = Buffer.from(hashText, 'base64');
  const actual = await scrypt(password, Buffer.from(saltText, 'base64'), expected.length, {
    N: Number(N), r: Number(r), p: Number(p), maxmem: 64 * 1024 * 1024,
  });
  return crypto.timingSafeEqual(actual, expected);
}

// A hash of a random password: verifying against it costs the same time as
// a real account, so a wrong user name is not told apart by timing.
let decoy = null;
async function decoyHash() {
  if (!decoy) decoy = hashPassword(crypto.randomBytes(12).toString('hex'));
  return decoy;
}

module.exports = { hashPassword, verifyPassword, decoyHash };
