// Diagnostic mode: injected after the page bridge when VERDANE_DEBUG is set,
// right after the line that defines window.__VERDANE_DEBUG__ (the options).
// Reports what happens inside the page on the host's standard error through
// debug_log, and can steer a test run (server address, storage, session,
// a click, a script). Every report is independent: one failing report sends
// its own "erreur : " line and the others go on.
(function verdaneDiagnostics() {
  'use strict';

  const OPTIONS = window.__VERDANE_DEBUG__ || {};
  const host = window.__VERDANE_HOST__;
  const MAX_MESSAGE = 2000;
  const REPORT_EVERY_MS = 3000;
  const CAPTURE_AFTER_MS = 8000;
  const INVENTORY_AFTER_MS = 10000;
  const STEER_AFTER_LOAD_MS = 6000;
  const REPORT_AFTER_CLICK_MS = 2000;

  // Untouched timers: the reports must not count themselves as page work.
  const plainSetTimeout = window.setTimeout.bind(window);
  const plainSetInterval = window.setInterval.bind(window);
  const plainRequestAnimationFrame = window.requestAnimationFrame.bind(window);
  const clock = performance.now.bind(performance);

  function pageName() {
    const segments = location.pathname.split('/');
    return segments[segments.length - 1] || 'index.html';
  }

  function send(level, message) {
    if (!host) return;
    const text = String(message).slice(0, MAX_MESSAGE);
    try {
      host.invoke('debug_log', { level: level, message: pageName() + ' | ' + text }).catch(function ignore() {});
    } catch (error) {
      // the bridge is not ready: the report is dropped
    }
  }

  // JavaScriptCore's error.stack holds only the frames, so the error's own
  // text goes first.
  function format(value) {
    if (value instanceof Error) {
      const stack = value.stack ? String(value.stack) : '';
      return stack ? String(value) + '\n' + stack : String(value);
    }
    if (value && typeof value === 'object' && value.stack) return String(value.stack);
    if (value && typeof value === 'object') {
      try {
        return JSON.stringify(value);
      } catch (error) {
        return String(value);
      }
    }
    return String(value);
  }

  function formatAll(args) {
    return Array.prototype.map.call(args, format).join(' ');
  }

  function guardedReport(level, fn) {
    try {
      fn();
    } catch (error) {
      send(level, 'erreur : ' + format(error));
    }
  }

  function afterLoad(fn) {
    if (document.readyState === 'complete') fn();
    else window.addEventListener('load', fn, { once: true });
  }

  // 1. Options --------------------------------------------------------------

  function applyBackend() {
    let stored = window.VERDANE_CONFIG;
    Object.defineProperty(window, 'VERDANE_CONFIG', {
      configurable: true,
      enumerable: true,
      get: function getConfig() { return stored; },
      set: function setConfig(value) {
        if (value && typeof value === 'object') value.backendHost = OPTIONS.backend;
        stored = value;
      },
    });
  }

  function applyHideUi() {
    document.addEventListener('DOMContentLoaded', function hideUi() {
      const style = document.createElement('style');
      style.textContent = 'body > *:not(canvas):not(script) { display: none !important; }';
      (document.head || document.documentElement).appendChild(style);
    });
  }

  function applyPixelRatio() {
    const timer = plainSetInterval(function findRenderer() {
      const renderer = window.renderer;
      if (renderer && typeof renderer.setPixelRatio === 'function') {
        clearInterval(timer);
        renderer.setPixelRatio(OPTIONS.pixelRatio);
      }
    }, 200);
  }

  function reportElement(selector) {
    const element = document.querySelector(selector);
    if (!element) return selector + ' = introuvable';
    const style = getComputedStyle(element);
    const visible = style.display !== 'none' && style.visibility !== 'hidden' && element.getClientRects().length > 0;
    return selector + ' = ' + JSON.stringify(element.innerText) + (visible ? ' (visible)' : ' (masqué)');
  }

  function scheduleClick() {
    afterLoad(function waitToClick() {
      plainSetTimeout(function simulateClick() {
        guardedReport('clic', function click() {
          const element = document.querySelector(OPTIONS.click);
          if (!element) {
            send('clic', OPTIONS.click + ' introuvable');
          } else {
            send('clic', OPTIONS.click + ' cliqué');
            element.click();
          }
        });
        if (typeof OPTIONS.report === 'string') {
          plainSetTimeout(function report() {
            guardedReport('rapport', function sendReport() { send('rapport', reportElement(OPTIONS.report)); });
          }, REPORT_AFTER_CLICK_MS);
        }
      }, STEER_AFTER_LOAD_MS);
    });
  }

  function writeStorage(values) {
    Object.keys(values).forEach(function write(key) {
      const value = values[key];
      localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
    });
  }

  function scheduleEval() {
    afterLoad(function waitToEval() {
      plainSetTimeout(function runEval() {
        try {
          (0, eval)(OPTIONS.eval);
        } catch (error) {
          send('eval', 'erreur : ' + format(error));
        }
      }, STEER_AFTER_LOAD_MS);
    });
  }

  guardedReport('error', function options() {
    if (typeof OPTIONS.backend === 'string') applyBackend();
    if (OPTIONS.hideUi) applyHideUi();
    if ('pixelRatio' in OPTIONS) applyPixelRatio();
    if (typeof OPTIONS.click === 'string') scheduleClick();
    if (OPTIONS.storage && typeof OPTIONS.storage === 'object') writeStorage(OPTIONS.storage);
    window.__verdaneLog = function verdaneLog(message) { send('eval', format(message)); };
    if (typeof OPTIONS.eval === 'string') scheduleEval();
    if (OPTIONS.session && typeof OPTIONS.session === 'object') {
      localStorage.setItem('username', String(OPTIONS.session.username));
      localStorage.setItem('token', String(OPTIONS.session.token));
    }
  });

  // 2. Error capture -----------------------------------------------------------

  guardedReport('error', function captureErrors() {
    const consoleError = console.error.bind(console);
    const consoleWarn = console.warn.bind(console);
    console.error = function error() {
      consoleError.apply(console, arguments);
      send('error', formatAll(arguments));
    };
    console.warn = function warn() {
      consoleWarn.apply(console, arguments);
      send('warn', formatAll(arguments));
    };
    window.addEventListener('error', function onError(event) {
      const target = event.target;
      if (target && target !== window && target instanceof Element && (target.src || target.href)) {
        send('ressource', 'échec du chargement : ' + (target.src || target.href));
        return;
      }
      send('error', (event.message || format(event.error)) + ' @ ' + event.filename + ':' + event.lineno);
    }, true);
    window.addEventListener('unhandledrejection', function onRejection(event) {
      send('error', 'promesse rejetée : ' + format(event.reason));
    });
  });

  // 3. Guarded callbacks -------------------------------------------------------

  const busy = {};
  window.__verdaneBusy = busy;
  const reportedStacks = new Set();

  function guard(fn, label, countBusy) {
    if (typeof fn !== 'function' || fn.__verdaneGuarded) return fn;
    const wrapped = function guarded() {
      const start = clock();
      try {
        return fn.apply(this, arguments);
      } catch (error) {
        const stack = format(error);
        if (!reportedStacks.has(stack)) {
          reportedStacks.add(stack);
          send('error', '[' + label + '] ' + stack);
        }
        throw error;
      } finally {
        if (countBusy) busy[label] = (busy[label] || 0) + (clock() - start);
      }
    };
    wrapped.__verdaneGuarded = true;
    return wrapped;
  }

  guardedReport('error', function guardCallbacks() {
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = function requestAnimationFrame(callback) {
      return raf.call(window, guard(callback, 'animation', false));
    };
    const timeout = window.setTimeout;
    window.setTimeout = function setTimeout(callback) {
      const args = Array.prototype.slice.call(arguments);
      args[0] = guard(callback, 'setTimeout', true);
      return timeout.apply(window, args);
    };
    const interval = window.setInterval;
    window.setInterval = function setInterval(callback) {
      const args = Array.prototype.slice.call(arguments);
      args[0] = guard(callback, 'setInterval', true);
      return interval.apply(window, args);
    };

    const listeners = new WeakMap();
    const add = EventTarget.prototype.addEventListener;
    const remove = EventTarget.prototype.removeEventListener;
    EventTarget.prototype.addEventListener = function addEventListener(type, listener, options) {
      if (typeof listener !== 'function') return add.call(this, type, listener, options);
      let wrapper = listeners.get(listener);
      if (!wrapper) {
        wrapper = guard(listener, 'événement ' + type, true);
        listeners.set(listener, wrapper);
      }
      return add.call(this, type, wrapper, options);
    };
    EventTarget.prototype.removeEventListener = function removeEventListener(type, listener, options) {
      return remove.call(this, type, (typeof listener === 'function' && listeners.get(listener)) || listener, options);
    };

    const onmessage = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
    if (onmessage && onmessage.set) {
      Object.defineProperty(WebSocket.prototype, 'onmessage', {
        configurable: true,
        enumerable: onmessage.enumerable,
        get: onmessage.get,
        set: function setOnmessage(handler) { onmessage.set.call(this, guard(handler, 'socket', true)); },
      });
    }
  });

  // 4. Images created by script ------------------------------------------------

  guardedReport('error', function watchImages() {
    function watch(element) {
      if (element && element.tagName && element.tagName.toLowerCase() === 'img') {
        element.addEventListener('error', function imageFailed() {
          send('ressource', 'image non chargée : ' + element.src);
        });
      }
      return element;
    }
    const createElement = Document.prototype.createElement;
    const createElementNS = Document.prototype.createElementNS;
    Document.prototype.createElement = function createElementWatched() {
      return watch(createElement.apply(this, arguments));
    };
    Document.prototype.createElementNS = function createElementNSWatched() {
      return watch(createElementNS.apply(this, arguments));
    };
  });

  // 5. Frame rate --------------------------------------------------------------

  guardedReport('fps', function countFrames() {
    let frames = 0;
    let since = clock();
    function frame(now) {
      frames += 1;
      const elapsed = now - since;
      if (elapsed >= REPORT_EVERY_MS) {
        guardedReport('fps', function reportFps() {
          send('fps', (frames * 1000 / elapsed).toFixed(1) + ' FPS (' + innerWidth + 'x' + innerHeight + ' @'
            + devicePixelRatio + 'x)');
        });
        frames = 0;
        since = now;
      }
      plainRequestAnimationFrame(frame);
    }
    plainRequestAnimationFrame(frame);
  });

  // 6. Frame profile -----------------------------------------------------------

  const profile = { calls: 0, callMs: 0, renders: 0, renderMs: 0, byName: {} };

  guardedReport('profil', function profileFrames() {
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = function requestAnimationFrame(callback) {
      if (typeof callback !== 'function') return raf.call(window, callback);
      const name = callback.name || 'anonyme';
      return raf.call(window, function profiled(time) {
        const start = clock();
        try {
          return callback(time);
        } finally {
          profile.calls += 1;
          profile.callMs += clock() - start;
          profile.byName[name] = (profile.byName[name] || 0) + 1;
        }
      });
    };
  });

  function wrapRender(renderer) {
    const originalRender = renderer.render;
    const profiled = function profiledRender() {
      const start = clock();
      try {
        return originalRender.apply(this, arguments);
      } finally {
        profile.renders += 1;
        profile.renderMs += clock() - start;
      }
    };
    profiled.__verdaneProf = true;
    renderer.render = profiled;
  }

  function topEntries(map, count, formatEntry) {
    return Object.keys(map)
      .sort(function byValue(a, b) { return map[b] - map[a]; })
      .slice(0, count)
      .map(function entry(key) { return formatEntry(key, map[key]); })
      .join(' ');
  }

  function reportProfile() {
    const renderer = window.renderer;
    if (renderer && typeof renderer.render === 'function' && !renderer.render.__verdaneProf) wrapRender(renderer);
    if (profile.renders > 0) {
      const info = renderer && renderer.info;
      const scene = window.scene;
      send('profil', 'JS/rAF ' + (profile.callMs / Math.max(1, profile.calls)).toFixed(1) + ' ms ('
        + profile.calls + ' appels)'
        + ' | render ' + (profile.renderMs / profile.renders).toFixed(1) + ' ms (' + profile.renders + ' rendus)'
        + ' | draw calls ' + (info && info.render ? info.render.calls : '?')
        + ' | objets scène ' + (scene && scene.children ? scene.children.length : '?')
        + ' | textures ' + (info && info.memory ? info.memory.textures : '?')
        + ' | rAF par fonction ' + topEntries(profile.byName, 5, function named(name, n) { return name + '=' + n; }));
    }
  }

  function reportOccupation() {
    const labels = Object.keys(busy).filter(function ran(label) { return busy[label] > 0; });
    if (labels.length > 0) {
      send('occupation', 'hors animation : ' + topEntries(busy, 6, function perSecond(label, ms) {
        return label + '=' + Math.round(ms / (REPORT_EVERY_MS / 1000)) + 'ms/s';
      }));
    }
  }

  plainSetInterval(function everyThreeSeconds() {
    guardedReport('profil', reportProfile);
    guardedReport('occupation', reportOccupation);
    profile.calls = 0;
    profile.callMs = 0;
    profile.renders = 0;
    profile.renderMs = 0;
    profile.byName = {};
    Object.keys(busy).forEach(function reset(label) { busy[label] = 0; });
  }, REPORT_EVERY_MS);

  // 7. Capture -----------------------------------------------------------------

  plainSetTimeout(function capture() {
    guardedReport('capture', function takeCapture() {
      const renderer = window.renderer;
      if (!renderer || typeof renderer.render !== 'function') {
        send('capture', 'pas de window.renderer sur cette page');
        return;
      }
      const previous = renderer.render;
      renderer.render = function renderThenCapture() {
        const result = previous.apply(this, arguments);
        renderer.render = previous;
        guardedReport('capture', function snapshot() {
          host.invoke('debug_snapshot', { dataUrl: renderer.domElement.toDataURL('image/png') })
            .catch(function ignore() {});
        });
        return result;
      };
    });
  }, CAPTURE_AFTER_MS);

  // 8. Scene inventory ---------------------------------------------------------

  function textureKey(object, material) {
    const map = material.map;
    if (!map) return 'couleur-unie:' + object.type;
    const image = map.image;
    if (!image) return 'map-sans-image';
    const url = image.currentSrc || image.src;
    if (!url) return image.tagName || (image.constructor && image.constructor.name) || 'image';
    const at = url.indexOf('/public/');
    if (at >= 0) {
      try {
        return decodeURIComponent(url.slice(at + '/public/'.length));
      } catch (error) {
        return url.slice(at + '/public/'.length);
      }
    }
    return url.slice(-40);
  }

  function textureReady(material) {
    const image = material.map && material.map.image;
    return !image || ((image.complete === undefined || image.complete) && image.width > 0);
  }

  plainSetTimeout(function sceneInventory() {
    guardedReport('scene', function inventory() {
      const scene = window.scene;
      if (!scene || typeof scene.traverse !== 'function') {
        send('scene', 'pas de scène');
        return;
      }
      const counts = {};
      scene.traverse(function count(object) {
        if (!object.material) return;
        const materials = Array.isArray(object.material) ? object.material : [object.material];
        materials.forEach(function countMaterial(material) {
          const key = textureKey(object, material);
          const entry = counts[key] || (counts[key] = { n: 0, vis: 0, ok: 0, opacite0: 0 });
          entry.n += 1;
          if (object.visible) entry.vis += 1;
          if (textureReady(material)) entry.ok += 1;
          if (material.opacity === 0) entry.opacite0 += 1;
        });
      });
      Object.keys(counts).sort().forEach(function report(key) {
        const entry = counts[key];
        send('scene', key + ' n=' + entry.n + ' vis=' + entry.vis + ' ok=' + entry.ok
          + (entry.opacite0 ? ' opacite0=' + entry.opacite0 : ''));
      });
    });
  }, INVENTORY_AFTER_MS);

  // 9. Interface images --------------------------------------------------------

  function elementLabel(element) {
    if (element.id) return '#' + element.id;
    if (typeof element.className === 'string' && element.className.trim()) {
      return '.' + element.className.trim().split(/\s+/).join('.');
    }
    return element.tagName.toLowerCase();
  }

  function cssUrls(text) {
    const urls = [];
    const pattern = /url\(\s*(['"]?)(.*?)\1\s*\)/g;
    let match;
    while ((match = pattern.exec(text)) !== null) {
      if (match[2] && match[2].indexOf('data:') !== 0) urls.push(match[2]);
    }
    return urls;
  }

  function shortUrl(url) {
    const at = url.indexOf('/public/');
    if (at < 0) return url;
    try {
      return decodeURIComponent(url.slice(at + '/public/'.length));
    } catch (error) {
      return url.slice(at + '/public/'.length);
    }
  }

  function collectImages() {
    const found = [];
    const properties = ['background-image', 'list-style-image', 'border-image-source', 'content'];
    document.querySelectorAll('*').forEach(function inspect(element) {
      const style = getComputedStyle(element);
      properties.forEach(function property(name) {
        cssUrls(style.getPropertyValue(name)).forEach(function add(url) {
          found.push({ url: new URL(url, location.href).href, label: elementLabel(element) + ' [' + name + ']' });
        });
      });
      if (element.tagName === 'IMG' && element.src) {
        const label = element.id ? '#' + element.id : (element.className ? '.' + element.className : 'img');
        found.push({
          url: element.src,
          label: label + ' [img complete=' + element.complete + ' w=' + element.naturalWidth + ']',
        });
      }
    });
    return found;
  }

  plainSetTimeout(function interfaceImages() {
    guardedReport('dom', function checkImages() {
      const images = collectImages();
      const checks = images.map(function load(entry) {
        return new Promise(function check(resolve) {
          const probe = new Image();
          probe.onload = function loaded() { resolve(null); };
          probe.onerror = function failed() { resolve('ECHEC ' + shortUrl(entry.url) + ' <- ' + entry.label); };
          probe.src = entry.url;
        });
      });
      Promise.all(checks).then(function report(results) {
        const failures = results.filter(Boolean);
        send('dom', 'urls=' + images.length + ' echecs=' + failures.length);
        failures.forEach(function line(failure) { send('dom', failure); });
      }, function failed(error) {
        send('dom', 'erreur : ' + format(error));
      });
    });
  }, INVENTORY_AFTER_MS);

  // 10. GPU --------------------------------------------------------------------

  afterLoad(function reportGpu() {
    guardedReport('gpu', function gpu() {
      const canvas = document.createElement('canvas');
      let gl = canvas.getContext('webgl2');
      let version = 'WebGL2';
      if (!gl) {
        gl = canvas.getContext('webgl') || canvas.getContext('experimental-webgl');
        version = 'WebGL1';
      }
      if (!gl) {
        send('gpu', 'WebGL indisponible');
        return;
      }
      const debugInfo = gl.getExtension('WEBGL_debug_renderer_info');
      let name = debugInfo ? gl.getParameter(debugInfo.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
      // WebKit masks the name inside pages; the host asks its own driver.
      if (typeof OPTIONS.hostGpu === 'string' && OPTIONS.hostGpu && name !== OPTIONS.hostGpu) {
        name = OPTIONS.hostGpu + ' (page: ' + name + ')';
      }
      send('gpu', version + ' | ' + name + ' | MAX_TEXTURE_SIZE=' + gl.getParameter(gl.MAX_TEXTURE_SIZE));
      const lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
    });
  });
})();
