// Login page and character selector against the real local game server.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeProfile, startHost } from './lib/host.mjs';
import { serverEnv, startGameServer } from './lib/server.mjs';

async function fill(host, values) {
  await host.eval(`
    for (const [id, value] of Object.entries(arguments[0])) {
      const field = document.getElementById(id);
      if (field.type === 'checkbox') field.checked = value; else field.value = value;
    }
  `, values);
}

const submit = (host, formId) => host.eval(`document.getElementById('${formId}').requestSubmit()`);
const visibleText = (host, id) => host.eval(`
  const el = document.getElementById('${id}');
  return el.hidden || getComputedStyle(el).display === 'none' ? null : el.textContent;
`);

describe('login and character selection', () => {
  let server;
  let host;
  before(async () => {
    server = await startGameServer({ rateLimits: true });
    host = await startHost({ env: { ...serverEnv(server), VERDANE_START_PAGE: 'public/login.html' } });
  });
  after(async () => {
    await host?.stop();
    await server?.stop();
  });

  test('register, log in, pick a skin, reach the game page', async () => {
    await host.waitUntil("return document.readyState === 'complete'");
    await host.eval("document.getElementById('show-register').click()");
    await fill(host, { 'new-username': 'maelle', 'new-password': 'potager42', email: 'maelle@example.org', 'discord-id': 'maelle#1' });
    await submit(host, 'register-form');
    const deadline = Date.now() + 5000;
    let alertText = null;
    while (alertText === null && Date.now() < deadline) {
      alertText = await host.session.alertText().catch(() => null);
      if (alertText === null) await sleep(100);
    }
    assert.equal(alertText, 'Registration successful! You can now log in.');
    await host.session.acceptAlert();
    assert.equal(await host.eval("return document.getElementById('login-container').hidden"), false);

    await fill(host, { username: 'maelle', password: 'potager42', 'remember-me': true });
    await submit(host, 'login-form');
    await host.waitUntil("return location.pathname === '/public/selector.html'");
    assert.ok(await host.eval("return localStorage.getItem('token').length > 20"));
    assert.equal(await host.eval("return localStorage.getItem('username')"), 'maelle');
    assert.equal(await host.eval("return localStorage.getItem('rememberedPassword')"), null);

    await host.waitUntil("return document.querySelectorAll('#cards .card').length === 2");
    assert.deepEqual(await host.eval("return [...document.querySelectorAll('#cards .card')].map((c) => c.dataset.skin)"),
      ['male', 'female']);
    assert.equal(await host.eval("return document.getElementById('confirm-btn').disabled"), true);
    await host.eval(`
      const card = document.querySelector('[data-skin="female"]');
      card.focus();
      card.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    `);
    assert.equal(await host.eval("return document.querySelector('.card.selected').dataset.skin"), 'female');
    await host.eval("document.getElementById('confirm-btn').click()");
    await host.waitUntil("return location.pathname === '/public/index.html'");
    const stored = await server.api('/test/player/maelle');
    assert.equal(stored.data.skin, 'female');
  });

  test('a special skin the account may not use is refused', async () => {
    const token = await server.register('sacha');
    const refused = await server.api('/save-character', { method: 'POST', body: { character: 'kesta' }, token });
    assert.equal(refused.data.success, false);
    await host.open('public/selector.html');
    await host.eval(`localStorage.setItem('token', arguments[0]); localStorage.setItem('username', 'sacha');`, token);
    await host.open('public/selector.html');
    await host.waitUntil("return document.querySelectorAll('#cards .card').length === 2");
    // Forge a card for a skin the server does not offer: the server refuses it.
    await host.eval(`
      const card = document.querySelector('[data-skin="male"]');
      card.dataset.skin = 'kesta';
    `);
    await host.eval("render(['male', 'female', 'kesta']); document.querySelector('[data-skin=\"kesta\"]').click(); document.getElementById('confirm-btn').click()");
    await host.waitUntil("return document.getElementById('message').textContent !== ''");
    assert.equal(await host.eval("return document.getElementById('message').textContent"),
      "Ce personnage n'est pas disponible pour ton compte.");
    assert.equal(await host.eval("return document.getElementById('confirm-btn').disabled"), false);
  });

  test('a wrong password says so without the outage banner', async () => {
    await host.open('public/login.html');
    await host.waitUntil("return document.readyState === 'complete'");
    await fill(host, { username: 'maelle', password: 'wrong-one', 'remember-me': false });
    await submit(host, 'login-form');
    await host.waitUntil("return !document.getElementById('login-error').hidden");
    assert.equal(await visibleText(host, 'login-error'), 'Invalid username or password');
    assert.equal(await visibleText(host, 'backend-status-message'), null);
    assert.equal(await host.eval("return localStorage.getItem('rememberedLogin')"), null, 'unticked forgets the name');
  });

  test('password guessing is stopped with the time to wait, not the outage banner', async () => {
    await server.register('gaspard');
    for (let i = 0; i < 10; i++) {
      assert.equal((await server.api('/login', { method: 'POST', body: { username: 'gaspard', password: `essai-${i}` } })).status, 401);
    }
    await host.open('public/login.html');
    await host.waitUntil("return document.readyState === 'complete'");
    await fill(host, { username: 'gaspard', password: 'secret-password', 'remember-me': false });
    await submit(host, 'login-form');
    await host.waitUntil("return !document.getElementById('login-error').hidden");
    assert.equal(await visibleText(host, 'login-error'), 'Trop de tentatives. Réessaie dans 15 min.');
    assert.equal(await visibleText(host, 'backend-status-message'), null);
    assert.equal(await host.eval("return location.pathname"), '/public/login.html');
  });

  test('a banned account sees the ban, written as text', async () => {
    await server.register('bruno');
    await server.api('/test/player/bruno', { method: 'POST', body: { ban: { reason: '<img src=x onerror=alert(1)> triche', by: 'admin' } } });
    await host.open('public/login.html');
    await host.eval("localStorage.removeItem('token')");
    await fill(host, { username: 'bruno', password: 'secret-password' });
    await submit(host, 'login-form');
    await host.waitUntil("return document.querySelector('#login-error strong') !== null");
    const lines = await host.eval("return [...document.getElementById('login-error').children].map((c) => c.textContent)");
    assert.equal(lines[0], '🚫 Ce compte a été banni.');
    assert.equal(lines[1], 'Raison : <img src=x onerror=alert(1)> triche');
    assert.equal(lines[2], 'Banni par : admin');
    assert.match(lines[3], /^Le : \d{2}\/\d{2}\/\d{4}/);
    assert.equal(lines.at(-1), "Contactez un administrateur sur Discord si vous pensez qu'il s'agit d'une erreur.");
    assert.equal(await host.eval("return document.querySelector('#login-error img')"), null);
    assert.equal(await host.eval("return localStorage.getItem('token')"), null);
  });

  test('the leaderboard lists the server ranking as text', async () => {
    await host.open('public/login.html');
    await host.waitUntil("return document.querySelectorAll('#leaderboard-list li').length > 0");
    const items = await host.eval("return [...document.querySelectorAll('#leaderboard-list li')].map((li) => li.textContent)");
    assert.ok(items.every((item) => /^.+ - Level \d+ \(XP: \d+\)$/.test(item)), items.join('\n'));
    assert.equal(await host.eval("return document.getElementById('app-version').textContent"), 'INDEV v1.0.98');
  });
});

test('the outage banner follows the server going away and coming back', { timeout: 60000 }, async () => {
  let server = await startGameServer();
  const { host: address, dataDir } = server;
  const host = await startHost({ env: { ...serverEnv(server), VERDANE_START_PAGE: 'public/login.html' } });
  try {
    await host.waitUntil("return document.readyState === 'complete'");
    await sleep(500);
    assert.equal(await visibleText(host, 'backend-status-message'), null);
    await server.stop({ keepData: true });
    await host.waitUntil("return getComputedStyle(document.getElementById('backend-status-message')).display === 'block'",
      { timeoutMs: 12000 });
    server = await startGameServer({ host: address, dataDir });
    await host.waitUntil("return getComputedStyle(document.getElementById('backend-status-message')).display === 'none'",
      { timeoutMs: 12000 });
  } finally {
    await host.stop();
    await server.stop();
  }
});

test('a remembered login is filled in after the client restarts', { timeout: 60000 }, async () => {
  const server = await startGameServer();
  const profile = makeProfile();
  try {
    await server.register('ines');
    const env = { ...serverEnv(server), VERDANE_START_PAGE: 'public/login.html' };
    let host = await startHost({ env, profile, keepProfile: true });
    await host.waitUntil("return document.readyState === 'complete'");
    await fill(host, { username: 'ines', password: 'secret-password', 'remember-me': true });
    await submit(host, 'login-form');
    await host.waitUntil("return location.pathname === '/public/selector.html'");
    // WebKit writes local storage to disk a moment after the change.
    await sleep(2500);
    await host.stop();

    host = await startHost({ env, profile, keepProfile: true });
    try {
      await host.waitUntil("return document.getElementById('username').value === 'ines'");
      assert.equal(await host.eval("return document.getElementById('remember-me').checked"), true);
      assert.equal(await host.eval("return document.getElementById('password').value"), '');
    } finally {
      await host.stop();
    }
  } finally {
    profile.remove();
    await server.stop();
  }
});
