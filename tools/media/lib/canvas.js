'use strict';
// A small RGBA pixel canvas for drawing pixel art on a logical grid.
// Colours are '#rrggbb' or '#rrggbbaa' strings or [r, g, b, a] arrays.

const colourCache = new Map();
function rgba(c) {
  if (Array.isArray(c)) return c.length === 4 ? c : [c[0], c[1], c[2], 255];
  let v = colourCache.get(c);
  if (!v) {
    const h = c.replace('#', '');
    v = [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16), h.length >= 8 ? parseInt(h.slice(6, 8), 16) : 255];
    colourCache.set(c, v);
  }
  return v;
}

function mix(c1, c2, t) {
  const a = rgba(c1), b = rgba(c2);
  return [0, 1, 2, 3].map((i) => Math.round(a[i] + (b[i] - a[i]) * t));
}

class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.data = new Uint8ClampedArray(w * h * 4);
  }

  static from(w, h, data) {
    const c = new Canvas(w, h);
    c.data.set(data);
    return c;
  }

  clone() { return Canvas.from(this.w, this.h, this.data); }

  inside(x, y) { return x >= 0 && y >= 0 && x < this.w && y < this.h; }

  get(x, y) {
    if (!this.inside(x, y)) return [0, 0, 0, 0];
    const i = (y * this.w + x) * 4;
    return [this.data[i], this.data[i + 1], this.data[i + 2], this.data[i + 3]];
  }

  alpha(x, y) { return this.inside(x, y) ? this.data[(y * this.w + x) * 4 + 3] : 0; }

  // Writes a pixel; a colour with partial alpha is blended over what is there.
  set(x, y, c) {
    x = Math.floor(x); y = Math.floor(y);
    if (!this.inside(x, y) || c == null) return;
    const v = rgba(c);
    const i = (y * this.w + x) * 4;
    const d = this.data;
    if (v[3] === 255 || d[i + 3] === 0) {
      d[i] = v[0]; d[i + 1] = v[1]; d[i + 2] = v[2]; d[i + 3] = v[3];
      return;
    }
    if (v[3] === 0) return;
    const a = v[3] / 255, b = d[i + 3] / 255;
    const oa = a + b * (1 - a);
    for (let k = 0; k < 3; k++) d[i + k] = Math.round((v[k] * a + d[i + k] * b * (1 - a)) / oa);
    d[i + 3] = Math.round(oa * 255);
  }

  // Replaces a pixel without blending (used to punch holes or write exact values).
  put(x, y, c) {
    x = Math.floor(x); y = Math.floor(y);
    if (!this.inside(x, y)) return;
    const v = rgba(c);
    const i = (y * this.w + x) * 4;
    this.data[i] = v[0]; this.data[i + 1] = v[1]; this.data[i + 2] = v[2]; this.data[i + 3] = v[3];
  }

  clear(x, y) { this.put(x, y, [0, 0, 0, 0]); }

  fill(c) { for (let y = 0; y < this.h; y++) for (let x = 0; x < this.w; x++) this.put(x, y, c); return this; }

  rect(x, y, w, h, c) {
    for (let j = 0; j < h; j++) for (let i = 0; i < w; i++) this.set(x + i, y + j, c);
    return this;
  }

  hline(x0, x1, y, c) { for (let x = Math.min(x0, x1); x <= Math.max(x0, x1); x++) this.set(x, y, c); }
  vline(x, y0, y1, c) { for (let y = Math.min(y0, y1); y <= Math.max(y0, y1); y++) this.set(x, y, c); }

  // Filled ellipse centred on (cx, cy) with radii rx, ry (pixel centres inside are painted).
  ellipse(cx, cy, rx, ry, c) {
    if (rx <= 0 || ry <= 0) return this;
    for (let y = Math.floor(cy - ry); y <= Math.ceil(cy + ry); y++) {
      for (let x = Math.floor(cx - rx); x <= Math.ceil(cx + rx); x++) {
        const dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1) this.set(x, y, c);
      }
    }
    return this;
  }

  eraseEllipse(cx, cy, rx, ry) {
    for (let y = Math.floor(cy - ry); y <= Math.ceil(cy + ry); y++) {
      for (let x = Math.floor(cx - rx); x <= Math.ceil(cx + rx); x++) {
        const dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1) this.clear(x, y);
      }
    }
    return this;
  }

  circle(cx, cy, r, c) { return this.ellipse(cx, cy, r, r, c); }

  // Line of a given thickness (a round brush).
  line(x0, y0, x1, y1, c, thick = 1) {
    const n = Math.max(1, Math.ceil(Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0)) * 2));
    for (let k = 0; k <= n; k++) {
      const t = k / n;
      const x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
      if (thick <= 1) this.put(Math.floor(x), Math.floor(y), c);
      else this.disc(x, y, thick / 2, c);
    }
    return this;
  }

  disc(cx, cy, r, c) {
    for (let y = Math.floor(cy - r); y <= Math.ceil(cy + r); y++) {
      for (let x = Math.floor(cx - r); x <= Math.ceil(cx + r); x++) {
        const dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        if (dx * dx + dy * dy <= r * r) this.put(x, y, c);
      }
    }
  }

  // Filled polygon (even-odd rule, pixel centres).
  poly(pts, c) {
    const ys = pts.map((p) => p[1]);
    const y0 = Math.floor(Math.min(...ys)), y1 = Math.ceil(Math.max(...ys));
    for (let y = y0; y <= y1; y++) {
      const yc = y + 0.5;
      const xs = [];
      for (let i = 0; i < pts.length; i++) {
        const [ax, ay] = pts[i], [bx, by] = pts[(i + 1) % pts.length];
        if ((ay <= yc && by > yc) || (by <= yc && ay > yc)) xs.push(ax + ((yc - ay) / (by - ay)) * (bx - ax));
      }
      xs.sort((a, b) => a - b);
      for (let k = 0; k + 1 < xs.length; k += 2) {
        for (let x = Math.ceil(xs[k] - 0.5); x <= Math.floor(xs[k + 1] - 0.5); x++) this.set(x, y, c);
      }
    }
    return this;
  }

  // Copies another canvas onto this one (alpha-blended); optional horizontal mirror.
  blit(src, ox, oy, opts = {}) {
    for (let y = 0; y < src.h; y++) {
      for (let x = 0; x < src.w; x++) {
        const sx = opts.flipX ? src.w - 1 - x : x;
        const v = src.get(sx, y);
        if (v[3]) this.set(ox + x, oy + y, v);
      }
    }
    return this;
  }

  // Paints every transparent pixel that touches an opaque one (4-neighbourhood) with colour c.
  outline(c, opts = {}) {
    const mark = [];
    const thr = opts.threshold || 1;
    for (let y = 0; y < this.h; y++) {
      for (let x = 0; x < this.w; x++) {
        if (this.alpha(x, y) >= thr) continue;
        const n = this.alpha(x - 1, y) >= 128 || this.alpha(x + 1, y) >= 128 || this.alpha(x, y - 1) >= 128 || this.alpha(x, y + 1) >= 128 ||
          (opts.diagonal && (this.alpha(x - 1, y - 1) >= 128 || this.alpha(x + 1, y - 1) >= 128 || this.alpha(x - 1, y + 1) >= 128 || this.alpha(x + 1, y + 1) >= 128));
        if (n) mark.push(x, y);
      }
    }
    for (let i = 0; i < mark.length; i += 2) this.put(mark[i], mark[i + 1], c);
    return this;
  }

  // Darkens or lightens opaque pixels for which fn(x, y) is true by mixing toward colour c.
  tint(c, t, fn = () => true) {
    for (let y = 0; y < this.h; y++) {
      for (let x = 0; x < this.w; x++) {
        const v = this.get(x, y);
        if (!v[3] || !fn(x, y)) continue;
        const m = mix(v, c, t);
        m[3] = v[3];
        this.put(x, y, m);
      }
    }
    return this;
  }

  // Replaces exact colours through a map { '#from': '#to' }.
  recolour(map) {
    const table = new Map(Object.entries(map).map(([k, v]) => [rgba(k).slice(0, 3).join(','), rgba(v)]));
    for (let i = 0; i < this.data.length; i += 4) {
      if (!this.data[i + 3]) continue;
      const t = table.get(`${this.data[i]},${this.data[i + 1]},${this.data[i + 2]}`);
      if (t) { this.data[i] = t[0]; this.data[i + 1] = t[1]; this.data[i + 2] = t[2]; }
    }
    return this;
  }

  // Nearest-neighbour enlargement by an integer factor.
  scale(f) {
    const out = new Canvas(this.w * f, this.h * f);
    for (let y = 0; y < out.h; y++) {
      for (let x = 0; x < out.w; x++) {
        const si = ((Math.floor(y / f)) * this.w + Math.floor(x / f)) * 4, di = (y * out.w + x) * 4;
        out.data[di] = this.data[si]; out.data[di + 1] = this.data[si + 1]; out.data[di + 2] = this.data[si + 2]; out.data[di + 3] = this.data[si + 3];
      }
    }
    return out;
  }

  // Nearest-neighbour resize to any size.
  resize(w, h) {
    const out = new Canvas(w, h);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const si = (Math.floor((y * this.h) / h) * this.w + Math.floor((x * this.w) / w)) * 4, di = (y * w + x) * 4;
        for (let k = 0; k < 4; k++) out.data[di + k] = this.data[si + k];
      }
    }
    return out;
  }

  crop(x, y, w, h) {
    const out = new Canvas(w, h);
    for (let j = 0; j < h; j++) for (let i = 0; i < w; i++) out.put(i, j, this.get(x + i, y + j));
    return out;
  }

  flipX() {
    const out = new Canvas(this.w, this.h);
    for (let y = 0; y < this.h; y++) for (let x = 0; x < this.w; x++) out.put(this.w - 1 - x, y, this.get(x, y));
    return out;
  }
}

module.exports = { Canvas, rgba, mix };
