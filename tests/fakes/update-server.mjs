// A small update endpoint on loopback for the updater's end-to-end tests.
//
// The manifest route (any path under /updates/) answers with `answerCheck`,
// a function of the request's URL that returns one of
//   { status: 204 }, { status: 200, json }, { status: 200, body }, { hold: true },
//   { status: 302, location } (a redirect)
// (body: a text sent as is; hold: the request is never answered). Builds are served under /files/NAME
// once `serveFile` registered them:
//   { bytes, withLength = true, stallAfter, status = 200 }
// stallAfter: only that many bytes are sent, then the connection stays open,
// so a test can look at a download in progress.
// Every request is recorded (method, path, query) in `requests`.
import http from 'node:http';

export async function startUpdateServer() {
  const requests = [];
  const files = new Map();
  const sockets = new Set();
  const waiters = [];
  let answerCheck = () => ({ status: 204 });

  function record(request) {
    const url = new URL(request.url, 'http://localhost');
    const entry = { method: request.method, path: url.pathname, query: Object.fromEntries(url.searchParams), url };
    requests.push(entry);
    for (const waiter of [...waiters]) {
      if (waiter.predicate(entry)) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve(entry);
      }
    }
    return entry;
  }

  function check(entry, response) {
    const answer = answerCheck(entry.url);
    if (answer.hold) return;
    if (answer.location !== undefined) {
      response.writeHead(answer.status ?? 302, { Location: answer.location, 'Content-Length': 0 });
      response.end();
      return;
    }
    if (answer.json !== undefined) {
      const body = JSON.stringify(answer.json);
      response.writeHead(answer.status ?? 200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      response.end(body);
      return;
    }
    if (answer.body !== undefined) {
      response.writeHead(answer.status ?? 200, { 'Content-Type': 'application/json' });
      response.end(answer.body);
      return;
    }
    response.writeHead(answer.status ?? 204);
    response.end();
  }

  function download(entry, response) {
    const file = files.get(decodeURIComponent(entry.path.slice('/files/'.length)));
    if (!file) {
      response.writeHead(404);
      response.end();
      return;
    }
    const { bytes, withLength = true, stallAfter, status = 200 } = file;
    const headers = { 'Content-Type': 'application/octet-stream' };
    if (withLength) headers['Content-Length'] = bytes.length;
    response.writeHead(status, headers);
    if (stallAfter !== undefined) {
      response.write(bytes.subarray(0, stallAfter));
      return;
    }
    response.end(bytes);
  }

  const server = http.createServer((request, response) => {
    const entry = record(request);
    if (entry.path.startsWith('/updates/')) check(entry, response);
    else if (entry.path.startsWith('/files/')) download(entry, response);
    else {
      response.writeHead(404);
      response.end();
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;

  return {
    origin,
    requests,
    url: (pathname) => `${origin}${pathname}`,
    answerCheck(fn) { answerCheck = fn; },
    serveFile(name, options) {
      files.set(name, options);
      return `${origin}/files/${encodeURIComponent(name)}`;
    },
    // Resolves with the first request (past or future) that matches.
    waitForRequest(predicate, timeoutMs = 15000, what = 'a request') {
      const seen = requests.find(predicate);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const waiter = { predicate, resolve: (entry) => { clearTimeout(timer); resolve(entry); } };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(waiter), 1);
          reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; requests: ${requests.map((r) => r.url.pathname + r.url.search).join(', ')}`));
        }, timeoutMs);
        waiters.push(waiter);
      });
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
