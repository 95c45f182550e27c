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

// Page-side: dispatches a mouse event on the canvas at a world point (z 0),
// now or (`later`) once the current script has returned.
export const MOUSE_AT = `function mouseAt(x, y, type, button, shiftKey, later) {
  const point = new THREE.Vector3(x, y, 0).project(camera);
  const rect = canvas.getBoundingClientRect();
  const init = {
    clientX: rect.left + ((point.x + 1) / 2) * rect.width,
    clientY: rect.top + ((1 - point.y) / 2) * rect.height,
    button, shiftKey, bubbles: true, cancelable: true,
  };
  const fire = () => canvas.dispatchEvent(new MouseEvent(type, init));
  if (later) setTimeout(fire, 0); else fire();
}`;

// Moves the account's player to (x, y) as the server's commands do (the
// page follows a `teleport`), and waits until page and server agree. The
// server holds reports to the walking speed, so the page cannot jump alone.
export async function moveTo(server, host, account, x, y) {
  const moved = await server.api(`/test/player/${encodeURIComponent(account.username)}`, { method: 'POST', body: { position: { x, y } } });
  if (moved.status !== 200) throw new Error(`moving ${account.username}: ${moved.status}`);
  await host.waitUntil(`return square.position.x === ${x} && square.position.y === ${y} && camera.position.x === ${x}`);
  await waitForServer(async () => {
    const [session] = (await serverPlayer(server, account.username)).sessions;
    return session && Math.abs(session.position.x - x) < 0.01 && Math.abs(session.position.y - y) < 0.01;
  }, { what: `${account.username} at ${x}, ${y} on the server` });
}

// Empties the resource grid around a point, for good: each run's world
// has its own seed, and a node under the pointer takes a click first.
export async function clearNodes(server, x, y, reach = 45) {
  const { data: nodes } = await server.api(`/test/nodes?x=${x}&y=${y}&reach=${reach}`);
  for (const node of nodes) {
    await server.api('/test/node', { method: 'POST', body: { kind: node.kind, x: node.x, y: node.y, present: false } });
  }
}
