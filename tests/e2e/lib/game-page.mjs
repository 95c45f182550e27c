// Helpers for tests of the game page against the real local game server:
// accounts ready to play, entering the game, keys, and waiting on the
// server's state.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

let accountNumber = 0;
export function accountName(prefix) {
  accountNumber += 1;
  return `${prefix}${accountNumber}`;
}

// An account with a skin, ready to play.
export async function newPlayer(server, prefix, skin = 'male') {
  const username = accountName(prefix);
  const token = await server.register(username);
  const saved = await server.api('/save-character', { method: 'POST', body: { character: skin }, token });
  assert.equal(saved.status, 200);
  return { username, token };
}

export async function storeSession(host, session) {
  await host.open('public/login.html');
  await host.eval(`
    localStorage.clear();
    for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);
  `, session);
}

// Opens the game page as `account` and waits until the server's state is in.
export async function enterGame(host, account) {
  await storeSession(host, { token: account.token, username: account.username });
  await host.open('public/index.html');
  await host.waitUntil(`return location.pathname === '/public/index.html' && socket.connected
    && lastServerInventory !== null && player !== null && player.sprite.visible
    && document.getElementById('splashscreen').style.display === 'none'`, { timeoutMs: 20000, what: 'the game page ready' });
}

export function key(host, type, value) {
  return host.eval(`window.dispatchEvent(new KeyboardEvent(arguments[0], { key: arguments[1], bubbles: true }))`, type, value);
}

export async function hold(host, value, ms) {
  await key(host, 'keydown', value);
  await sleep(ms);
  await key(host, 'keyup', value);
}

export async function serverPlayer(server, username) {
  const result = await server.api(`/test/player/${username}`);
  assert.equal(result.status, 200);
  return result.data;
}

export async function waitForServer(check, { timeoutMs = 8000, what = 'the server state' } = {}) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const last = await check();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}
