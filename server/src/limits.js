'use strict';
// Rate limits and the Host header rule.
//
// A limiter counts events per key (an address, an account name) in a
// sliding window and says when the next one may come. Memory stays bounded:
// keys whose events have all left the window are dropped, and past
// `maxKeys` the longest-idle keys go first.

const net = require('node:net');

function createLimiter({ limit, windowMs, now = Date.now, maxKeys = 10000 }) {
  if (!Number.isSafeInteger(limit) || limit < 1) throw new RangeError('limit must be a positive integer');
  if (!(windowMs > 0)) throw new RangeError('windowMs must be positive');
  // key -> times of the events still in the window, oldest first
  const events = new Map();

  function recent(key, t) {
    const times = events.get(key);
    if (!times) return [];
    while (times.length && times[0] <= t - windowMs) times.shift();
    if (!times.length) events.delete(key);
    return times;
  }

  function prune(t) {
    for (const [key, times] of events) {
      if (times[times.length - 1] <= t - windowMs) events.delete(key);
    }
    // Map order is insertion order; a key is re-inserted on each event, so
    // the first keys are the longest idle.
    for (const key of events.keys()) {
      if (events.size <= maxKeys) break;
      events.delete(key);
    }
  }

  // Milliseconds until `key` may have another event; 0 when it may now.
  function waitFor(key) {
    const t = now();
    const times = recent(key, t);
    return times.length < limit ? 0 : times[times.length - limit] + windowMs - t;
  }

  function record(key) {
    const t = now();
    const times = recent(key, t);
    times.push(t);
    events.delete(key);
    events.set(key, times);
    if (events.size > maxKeys) prune(t);
  }

  return {
    waitFor,
    record,
    // Records an event unless the key is over its limit; returns the wait
    // (0 when the event was allowed and counted).
    take(key) {
      const wait = waitFor(key);
      if (wait === 0) record(key);
      return wait;
    },
    forget(key) { events.delete(key); },
    get size() { return events.size; },
  };
}

// The address a request or socket came from; IPv4 written plainly, IPv6
// cut to its /64 (one machine's share of addresses).
function clientAddress(remoteAddress) {
  if (typeof remoteAddress !== 'string' || remoteAddress === '') return 'unknown';
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(remoteAddress);
  if (mapped) return mapped[1];
  if (net.isIPv6(remoteAddress)) {
    const full = expandIPv6(remoteAddress);
    return full ? `${full.slice(0, 4).join(':')}::/64` : remoteAddress;
  }
  return remoteAddress;
}

function expandIPv6(address) {
  const [head, tail = null] = address.split('::');
  const parts = (s) => (s ? s.split(':') : []);
  const left = parts(head);
  const right = tail === null ? [] : parts(tail);
  if (right.some((p) => p.includes('.')) || left.some((p) => p.includes('.'))) return null;
  const fill = 8 - left.length - right.length;
  if (fill < 0 || (tail === null && fill !== 0)) return null;
  return [...left, ...Array(fill).fill('0'), ...right].map((p) => p.toLowerCase().replace(/^0+(?=.)/, ''));
}

// Which Host headers the server answers. A page of another site that got
// its name to resolve to this machine (DNS rebinding) still sends its own
// name as Host: only loopback names, addresses written as such, the name
// the server was started on and names given with --allow-host pass.
function createHostPolicy({ host = '127.0.0.1', extraHosts = [] } = {}) {
  const names = new Set(['localhost', ...extraHosts.map((h) => h.toLowerCase())]);
  if (!net.isIP(host) && host !== '0.0.0.0' && host !== '::') names.add(host.toLowerCase());
  return {
    isAllowed(header) {
      // Clients that send no Host (HTTP/1.0 tools) are not browsers.
      if (header === undefined) return true;
      if (typeof header !== 'string') return false;
      const m = /^(?:\[([0-9a-fA-F:.]+)\]|([^:[\]]+))(?::(\d{1,5}))?$/.exec(header.trim());
      if (!m) return false;
      if (m[1] !== undefined) return net.isIPv6(m[1]);
      const name = m[2].toLowerCase().replace(/\.$/, '');
      return net.isIPv4(name) || names.has(name) || name.endsWith('.localhost');
    },
  };
}

// What one game connection may send: a token bucket per message (per
// group for the spawn checks), refilled `perSecond` up to `burst`. Set well
// above what a playing client sends: a position per frame and heartbeat,
// up to 400 spawn checks per 500 ms, every decor region on a connect.
const SOCKET_RATES = [
  { match: /^update_position$/, group: 'update_position', perSecond: 300, burst: 600 },
  { match: /^check_[a-z]+_spawn$/, group: 'spawn_checks', perSecond: 1000, burst: 1000 },
  { match: /^decor_request$/, group: 'decor_request', perSecond: 200, burst: 1000 },
  { match: /^voice_data$/, group: 'voice_data', perSecond: 100, burst: 100 },
];
const DEFAULT_SOCKET_RATE = { perSecond: 60, burst: 200 };

function socketRateOf(event) {
  const rule = SOCKET_RATES.find((r) => r.match.test(event));
  return rule || { group: event, ...DEFAULT_SOCKET_RATE };
}

// One connection's buckets; `allow(event)` takes a token or says no.
function createSocketBudget({ now = Date.now } = {}) {
  const buckets = new Map();
  return {
    allow(event) {
      const rate = socketRateOf(event);
      const t = now();
      let bucket = buckets.get(rate.group);
      if (!bucket) {
        bucket = { tokens: rate.burst, at: t };
        buckets.set(rate.group, bucket);
      }
      bucket.tokens = Math.min(rate.burst, bucket.tokens + ((t - bucket.at) / 1000) * rate.perSecond);
      bucket.at = t;
      if (bucket.tokens < 1) return false;
      bucket.tokens -= 1;
      return true;
    },
  };
}

module.exports = {
  createLimiter, clientAddress, createHostPolicy, createSocketBudget, socketRateOf, SOCKET_RATES, DEFAULT_SOCKET_RATE,
};
