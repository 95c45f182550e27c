// A small W3C WebDriver client: just the commands our tests use.

const REQUEST_TIMEOUT_MS = 60000;

export class WebDriverError extends Error {
  constructor(command, value) {
    super(`${command}: ${value?.error ?? 'error'}: ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

async function call(base, method, route, body) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    const response = await fetch(`${base}${route}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: controller.signal,
    });
    const data = await response.json();
    if (!response.ok) throw new WebDriverError(`${method} ${route}`, data.value);
    return data.value;
  } finally {
    clearTimeout(timer);
  }
}

async function waitForDriver(base, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const status = await call(base, 'GET', '/status');
      if (status?.ready !== false) return;
    } catch (error) {
      if (Date.now() > deadline) throw new Error(`WebDriver did not start at ${base}: ${error.message}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    await waitForDriver(base);
    const value = await call(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new WebDriverSession(base, value.sessionId);
  }

  command(method, route, body) { return call(this.base, method, `/session/${this.id}${route}`, body); }

  navigate(url) { return this.command('POST', '/url', { url }); }

  currentUrl() { return this.command('GET', '/url'); }

  title() { return this.command('GET', '/title'); }

  execute(script, args = []) { return this.command('POST', '/execute/sync', { script, args }); }

  // `script` gets a callback as its last argument.
  executeAsync(script, args = []) { return this.command('POST', '/execute/async', { script, args }); }

  setTimeouts(timeouts) { return this.command('POST', '/timeouts', timeouts); }

  windowRect() { return this.command('GET', '/window/rect'); }

  setWindowRect(rect) { return this.command('POST', '/window/rect', rect); }

  windowHandle() { return this.command('GET', '/window'); }

  windowHandles() { return this.command('GET', '/window/handles'); }

  switchToWindow(handle) { return this.command('POST', '/window', { handle }); }

  // `id`: a frame's index in the current browsing context, or null for the top.
  switchToFrame(id) { return this.command('POST', '/frame', { id }); }

  switchToParentFrame() { return this.command('POST', '/frame/parent', {}); }

  closeWindow() { return this.command('DELETE', '/window'); }

  // Types `text` into the element matched by a CSS selector, key by key
  // (WebDriver key codes such as '\uE007', Enter, included).
  async typeInto(selector, text) {
    const element = await this.command('POST', '/element', { using: 'css selector', value: selector });
    const id = element['element-6066-11e4-a52e-4f735466cecf'];
    return this.command('POST', `/element/${id}/value`, { text });
  }

  // A real left click at viewport point (x, y).
  clickAt(x, y) {
    return this.command('POST', '/actions', {
      actions: [{
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
  }

  alertText() { return this.command('GET', '/alert/text'); }

  acceptAlert() { return this.command('POST', '/alert/accept', {}); }

  delete() { return call(this.base, 'DELETE', `/session/${this.id}`); }
}
