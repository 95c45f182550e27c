// A stand-in for the Discord desktop client: listens on a real Unix-domain
// socket named discord-ipc-0 in a directory the test gives the host as its
// XDG_RUNTIME_DIR, answers the handshake with a READY frame (or stays
// silent, or refuses), records every frame it receives, in memory and as
// JSON lines in a file, and can close its connections on demand.
//
// As a module:  const discord = await startFakeDiscord({ dir });
// By hand:      node tests/fakes/fake-discord.mjs --dir DIR [--handshake silent|refuse]
//               (prints the frames as JSON lines; SIGUSR1 closes the connections)

import { appendFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const OP_HANDSHAKE = 0;
export const OP_FRAME = 1;
export const OP_CLOSE = 2;

const READY = {
  cmd: 'DISPATCH',
  data: {
    v: 1,
    config: { cdn_host: 'cdn.example', api_endpoint: '//api.example', environment: 'production' },
    user: { id: '1', username: 'fake', discriminator: '0', avatar: null },
  },
  evt: 'READY',
  nonce: null,
};

function encodeFrame(op, message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const header = Buffer.alloc(8);
  header.writeUInt32LE(op, 0);
  header.writeUInt32LE(body.length, 4);
  return Buffer.concat([header, body]);
}

class FakeDiscord {
  constructor({ dir, name, handshake, framesFile, onFrame }) {
    this.path = path.join(dir, name);
    this.handshake = handshake;
    this.framesFile = framesFile;
    this.onFrame = onFrame;
    this.frames = []; // { connection, op, json, at }
    this.connections = 0;
    this.sockets = new Set();
    this.waiters = [];
    this.server = net.createServer((socket) => this.accept(socket));
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.path, () => resolve(this));
    });
  }

  accept(socket) {
    const connection = ++this.connections;
    this.sockets.add(socket);
    let buffer = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      while (buffer.length >= 8) {
        const op = buffer.readUInt32LE(0);
        const length = buffer.readUInt32LE(4);
        if (buffer.length < 8 + length) break;
        const text = buffer.subarray(8, 8 + length).toString('utf8');
        buffer = buffer.subarray(8 + length);
        this.record(socket, { connection, op, json: JSON.parse(text), at: Date.now() });
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => this.sockets.delete(socket));
  }

  record(socket, frame) {
    this.frames.push(frame);
    if (this.framesFile) appendFileSync(this.framesFile, `${JSON.stringify(frame)}\n`);
    this.onFrame?.(frame);
    if (frame.op === OP_HANDSHAKE) {
      if (this.handshake === 'ready') socket.write(encodeFrame(OP_FRAME, READY));
      if (this.handshake === 'refuse') {
        socket.end(encodeFrame(OP_CLOSE, { code: 4000, message: 'Invalid Client ID' }));
      }
    } else if (frame.op === OP_FRAME) {
      socket.write(encodeFrame(OP_FRAME, { cmd: frame.json.cmd, data: frame.json.args?.activity ?? null,
        evt: null, nonce: frame.json.nonce }));
    }
    this.waiters = this.waiters.filter((waiter) => !waiter());
  }

  // The SET_ACTIVITY frames, in the order received.
  activities() {
    return this.frames.filter((f) => f.op === OP_FRAME && f.json.cmd === 'SET_ACTIVITY');
  }

  handshakes() { return this.frames.filter((f) => f.op === OP_HANDSHAKE); }

  // Resolves once predicate(this) holds; rejects after timeoutMs.
  waitFor(predicate, { timeoutMs = 10000, what = 'the fake Discord' } = {}) {
    if (predicate(this)) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; frames:\n${
          this.frames.map((f) => JSON.stringify(f)).join('\n')}`));
      }, timeoutMs);
      const check = () => {
        if (!predicate(this)) return false;
        clearTimeout(timer);
        resolve();
        return true;
      };
      this.waiters.push(check);
    });
  }

  waitForActivities(count, options) {
    return this.waitFor((d) => d.activities().length >= count, { what: `${count} activities`, ...options });
  }

  // Closes every open connection, as a Discord that quits does.
  async closeConnections() {
    const closing = [...this.sockets].map((socket) => new Promise((resolve) => {
      socket.once('close', resolve);
      socket.destroy();
    }));
    await Promise.all(closing);
  }

  async stop() {
    for (const socket of this.sockets) socket.destroy();
    await new Promise((resolve) => this.server.close(() => resolve()));
  }
}

// handshake: 'ready' (answer with READY), 'silent' (never answer) or
// 'refuse' (answer with a CLOSE frame and hang up).
export function startFakeDiscord({ dir, name = 'discord-ipc-0', handshake = 'ready',
  framesFile = path.join(dir, 'fake-discord-frames.jsonl'), onFrame } = {}) {
  return new FakeDiscord({ dir, name, handshake, framesFile, onFrame }).listen();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const argument = (flag, fallback) => {
    const at = process.argv.indexOf(flag);
    return at >= 0 ? process.argv[at + 1] : fallback;
  };
  const dir = argument('--dir');
  if (!dir) {
    process.stderr.write('usage: fake-discord.mjs --dir DIR [--handshake ready|silent|refuse]\n');
    process.exit(2);
  }
  const discord = await startFakeDiscord({
    dir,
    handshake: argument('--handshake', 'ready'),
    framesFile: null,
    onFrame: (frame) => process.stdout.write(`${JSON.stringify(frame)}\n`),
  });
  process.stderr.write(`fake Discord listening on ${discord.path}\n`);
  process.on('SIGUSR1', () => { discord.closeConnections(); });
  process.on('SIGINT', async () => { await discord.stop(); process.exit(0); });
  process.on('SIGTERM', async () => { await discord.stop(); process.exit(0); });
}
