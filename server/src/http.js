'use strict';
// A small JSON router over node:http: routes by method and path (with
// `:name` parameters), JSON bodies with a size limit, CORS for the client's
// app-private origin, bearer authentication, and JSON errors for every
// failure. Feature modules add their routes with `route(...)`.

const { ValidationError } = require('./validate');

const DEFAULT_ORIGINS = ['verdane://localhost'];
const LOOPBACK_ORIGIN = /^https?:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d{1,5})?$/;
const MAX_BODY_BYTES = 64 * 1024;
const ALLOWED_METHODS = 'GET, HEAD, POST, PUT, DELETE, OPTIONS';
const ALLOWED_HEADERS = 'Authorization, Content-Type';

class HttpError extends Error {
  constructor(status, message, extra = {}) {
    super(message);
    this.status = status;
    this.extra = extra;
  }
}

// Marks a handler result that carries its own status code.
function reply(status, body, headers = {}) {
  return { [REPLY]: true, status, body, headers };
}
const REPLY = Symbol('reply');

function errorBody(message, extra = {}) {
  // `error` is what the admin page reads, `message` what the login page reads.
  return { success: false, error: message, message, ...extra };
}

function createOriginPolicy(extraOrigins = []) {
  const allowed = new Set([...DEFAULT_ORIGINS, ...extraOrigins]);
  return {
    // Requests without an Origin header (scripts, tests) are allowed.
    isAllowed(origin) {
      return origin === undefined || allowed.has(origin) || LOOPBACK_ORIGIN.test(origin);
    },
    headerFor(origin) {
      return origin === undefined ? DEFAULT_ORIGINS[0] : origin;
    },
  };
}

function compile(pattern) {
  const names = [];
  const source = pattern
    .split('/')
    .map((part) => {
      if (part.startsWith(':')) {
        names.push(part.slice(1));
        return '([^/]+)';
      }
      return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    })
    .join('/');
  return { regex: new RegExp(`^${source}$`), names };
}

function createRouter({ originPolicy, hostPolicy = null, authenticate, log }) {
  const routes = [];

  function route(method, pattern, handler, options = {}) {
    routes.push({ method, pattern, handler, options, ...compile(pattern) });
  }

  function match(method, path) {
    let pathMatched = false;
    const allowed = new Set();
    for (const r of routes) {
      const m = r.regex.exec(path);
      if (!m) continue;
      pathMatched = true;
      allowed.add(r.method);
      if (r.method === 'GET') allowed.add('HEAD');
      if (r.method === method || (method === 'HEAD' && r.method === 'GET')) {
        const params = {};
        try {
          r.names.forEach((n, i) => { params[n] = decodeURIComponent(m[i + 1]); });
        } catch {
          throw new HttpError(400, 'Malformed path');
        }
        return { route: r, params };
      }
    }
    if (pathMatched) throw new HttpError(405, 'Method not allowed', { allow: [...allowed].join(', ') });
    throw new HttpError(404, 'Not found');
  }

  function send(req, res, status, body, headers = {}) {
    const origin = req.headers.origin;
    const base = {
      'Vary': 'Origin',
      'Cache-Control': 'no-store',
      ...(originPolicy.isAllowed(origin) ? { 'Access-Control-Allow-Origin': originPolicy.headerFor(origin) } : {}),
      ...headers,
    };
    if (body === undefined || status === 204) {
      res.writeHead(status, base);
      res.end();
      return;
    }
    const text = JSON.stringify(body);
    res.writeHead(status, {
      ...base,
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': Buffer.byteLength(text),
    });
    res.end(req.method === 'HEAD' ? undefined : text);
  }

  function readBody(req) {
    return new Promise((resolve, reject) => {
      const declared = Number(req.headers['content-length']);
      if (Number.isFinite(declared) && declared > MAX_BODY_BYTES) {
        reject(new HttpError(413, 'Request body too large'));
        req.resume();
        return;
      }
      const chunks = [];
      let size = 0;
      let failed = false;
      req.on('data', (chunk) => {
        if (failed) return;
        size += chunk.length;
        if (size > MAX_BODY_BYTES) {
          failed = true;
          reject(new HttpError(413, 'Request body too large'));
          return;
        }
        chunks.push(chunk);
      });
      req.on('end', () => { if (!failed) resolve(Buffer.concat(chunks).toString('utf8')); });
      req.on('error', (err) => { if (!failed) { failed = true; reject(err); } });
      // A caller that goes away mid-body leaves no pending request behind.
      req.on('close', () => {
        if (!failed && !req.complete) { failed = true; reject(new HttpError(400, 'Request body incomplete')); }
      });
    });
  }

  async function parseBody(req) {
    if (req.method === 'GET' || req.method === 'HEAD') return undefined;
    const text = await readBody(req);
    if (text.trim() === '') return {};
    try {
      return JSON.parse(text);
    } catch {
      throw new HttpError(400, 'Invalid JSON body');
    }
  }

  async function handle(req, res) {
    const origin = req.headers.origin;
    try {
      if (hostPolicy && !hostPolicy.isAllowed(req.headers.host)) throw new HttpError(421, 'Unknown host name');
      if (!originPolicy.isAllowed(origin)) throw new HttpError(403, 'Origin not allowed');
      const url = new URL(req.url, 'http://localhost');
      if (req.method === 'OPTIONS') {
        send(req, res, 204, undefined, {
          'Access-Control-Allow-Methods': ALLOWED_METHODS,
          'Access-Control-Allow-Headers': ALLOWED_HEADERS,
          'Access-Control-Max-Age': '600',
        });
        req.resume();
        return;
      }
      const { route: r, params } = match(req.method, url.pathname);
      const body = await parseBody(req);
      const user = r.options.auth ? await authenticate(req, r.options) : null;
      const result = await r.handler({ req, params, query: url.searchParams, body, user });
      if (result && result[REPLY]) send(req, res, result.status, result.body, result.headers);
      else send(req, res, 200, result === undefined ? { success: true } : result);
    } catch (err) {
      if (err instanceof HttpError) {
        const headers = err.extra.allow ? { Allow: err.extra.allow } : {};
        const { allow, ...extra } = err.extra;
        send(req, res, err.status, errorBody(err.message, extra), headers);
      } else if (err instanceof ValidationError) {
        send(req, res, 400, errorBody(err.message));
      } else {
        log.error(`HTTP ${req.method} ${req.url.split('?')[0]} failed: ${err && err.stack ? err.stack : err}`);
        if (!res.headersSent) send(req, res, 500, errorBody('Internal server error'));
        else res.destroy();
      }
      // Drain whatever is left of a refused request so the connection stays usable.
      if (!req.complete) req.resume();
    }
  }

  return { route, handle };
}

module.exports = { createRouter, createOriginPolicy, HttpError, reply, errorBody, MAX_BODY_BYTES };
