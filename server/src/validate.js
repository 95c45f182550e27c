'use strict';
// Shared payload validation for HTTP bodies and socket messages.
// A schema is a function (value, name) -> cleaned value that throws a
// ValidationError; `check(schema, input)` runs it. Object schemas keep only
// the fields they name, so unknown fields never reach the game code.

class ValidationError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ValidationError';
  }
}

const fail = (name, what) => {
  throw new ValidationError(`${name} ${what}`);
};

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function string({ min = 0, max = 1000, trim = false, pattern = null, patternText = 'has invalid characters' } = {}) {
  return (value, name) => {
    if (value === undefined) fail(name, 'is required');
    if (typeof value !== 'string') fail(name, 'must be a string');
    const s = trim ? value.trim() : value;
    if ([...s].length < min) fail(name, min <= 1 ? 'is required' : `must be at least ${min} characters`);
    if ([...s].length > max) fail(name, `must be at most ${max} characters`);
    if (pattern && !pattern.test(s)) fail(name, patternText);
    return s;
  };
}

function number({ min = -Infinity, max = Infinity } = {}) {
  return (value, name) => {
    if (value === undefined) fail(name, 'is required');
    if (typeof value !== 'number' || !Number.isFinite(value)) fail(name, 'must be a finite number');
    if (value < min || value > max) fail(name, `must be between ${min} and ${max}`);
    return value;
  };
}

function integer({ min = Number.MIN_SAFE_INTEGER, max = Number.MAX_SAFE_INTEGER } = {}) {
  return (value, name) => {
    if (value === undefined) fail(name, 'is required');
    if (typeof value !== 'number' || !Number.isSafeInteger(value)) fail(name, 'must be an integer');
    if (value < min || value > max) fail(name, `must be between ${min} and ${max}`);
    return value;
  };
}

function boolean() {
  return (value, name) => {
    if (value === undefined) fail(name, 'is required');
    if (typeof value !== 'boolean') fail(name, 'must be true or false');
    return value;
  };
}

function oneOf(values) {
  return (value, name) => {
    if (value === undefined) fail(name, 'is required');
    if (!values.includes(value)) fail(name, `must be one of ${values.map((x) => JSON.stringify(x)).join(', ')}`);
    return value;
  };
}

function nullable(schema) {
  return (value, name) => (value === null ? null : schema(value, name));
}

// An absent (undefined) field gives `fallback`.
function optional(schema, fallback = undefined) {
  return (value, name) => (value === undefined ? fallback : schema(value, name));
}

function object(fields) {
  return (value, name = 'payload') => {
    if (value === undefined) fail(name, 'is required');
    if (!isPlainObject(value)) fail(name, 'must be an object');
    const out = {};
    for (const [key, schema] of Object.entries(fields)) {
      const cleaned = schema(Object.prototype.hasOwnProperty.call(value, key) ? value[key] : undefined, key);
      if (cleaned !== undefined) out[key] = cleaned;
    }
    return out;
  };
}

// An object used as a map: every own key is kept, each value checked.
function record(valueSchema, { maxKeys = 100 } = {}) {
  return (value, name) => {
    if (value === undefined) fail(name, 'is required');
    if (!isPlainObject(value)) fail(name, 'must be an object');
    const entries = Object.entries(value);
    if (entries.length > maxKeys) fail(name, `must have at most ${maxKeys} keys`);
    // fromEntries makes even a "__proto__" key an own property.
    return Object.fromEntries(entries.map(([key, item]) => [key, valueSchema(item, `${name}.${key}`)]));
  };
}

function arrayOf(schema, { max = 100 } = {}) {
  return (value, name) => {
    if (!Array.isArray(value)) fail(name, 'must be an array');
    if (value.length > max) fail(name, `must have at most ${max} entries`);
    return value.map((item, i) => schema(item, `${name}[${i}]`));
  };
}

function check(schema, input, name) {
  return schema(input, name);
}

module.exports = {
  ValidationError, isPlainObject, check,
  string, number, integer, boolean, oneOf, nullable, optional, object, record, arrayOf,
};
