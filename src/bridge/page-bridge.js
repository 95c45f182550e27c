// Page bridge: injected into every page of every app window before the
// page's own scripts. Gives the pages their desktop API (require('electron')
// and friends, window.open as app windows, F3 for the inspector) on top of
// the host's message handler. The host puts its settings in
// window.__VERDANE_BRIDGE_SETTINGS__ just before this script.
(function verdanePageBridge(settings) {
  'use strict';

  // The host's message handler lives in the bridge's own script world; the
  // relay there takes calls and answers through DOM events carrying JSON
  // texts. The natives are kept now, before page scripts could replace them.
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const NativeCustomEvent = window.CustomEvent;
  const parseJson = JSON.parse;
  const stringify = JSON.stringify;
  const pending = new Map();
  let nextCallId = 1;

  window.addEventListener('verdane-host-reply', function settle(event) {
    let outcome;
    try {
      outcome = parseJson(event.detail);
    } catch (error) {
      return;
    }
    const call = outcome && pending.get(outcome.id);
    if (!call) return;
    pending.delete(outcome.id);
    if (Object.prototype.hasOwnProperty.call(outcome, 'error')) call.reject(new Error(outcome.error));
    else call.resolve(outcome.value);
  });

  // Only JSON values cross to the host.
  function jsonOnly(_key, value) {
    const type = typeof value;
    if (type === 'function' || type === 'symbol' || (type === 'object' && value instanceof Node)) {
      throw new TypeError('valeur non transmissible à l\'hôte');
    }
    return value;
  }

  // Calls a host command; resolves with its result or rejects with an Error
  // whose message is the host's text.
  function invoke(cmd, args) {
    const id = nextCallId++;
    let detail;
    try {
      detail = stringify({ id: id, cmd: cmd, args: args || {} }, jsonOnly);
    } catch (error) {
      // A payload that cannot cross to the host (a function, a DOM node…).
      return Promise.reject(error);
    }
    return new Promise(function call(resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      const taken = !dispatch(new NativeCustomEvent('verdane-host-call', { detail: detail, cancelable: true }));
      if (!taken) {
        pending.delete(id);
        reject(new Error('pont hôte indisponible'));
      }
    });
  }

  delete window.__VERDANE_BRIDGE_SETTINGS__;

  Object.defineProperty(window, '__VERDANE_HOST__', {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  window.__VERDANE_DESKTOP__ = true;
  window.__dirname = '';

  const ipcRenderer = {
    send: function send(channel, payload) {
      invoke('ipc_send', { channel: channel, payload: payload === undefined ? null : payload })
        .catch(function warn(error) { console.warn('[ipc] ' + channel + ' :', error); });
    },
    // The host emits no events: subscriptions are kept and never called.
    on: function on() { return ipcRenderer; },
  };

  const fsModule = {
    readFile: function readFile(_path, _encoding, callback) {
      invoke('app_version', {}).then(
        function gotVersion(version) { callback(null, JSON.stringify({ version: version })); },
        function failed(error) { callback(error); });
    },
  };

  const pathModule = {
    join: function join() { return Array.prototype.join.call(arguments, '/'); },
  };

  const modules = { electron: { ipcRenderer: ipcRenderer }, fs: fsModule, path: pathModule };

  window.require = function require(name) {
    if (Object.prototype.hasOwnProperty.call(modules, name)) return modules[name];
    throw new Error('Module non disponible dans la version native : ' + name);
  };

  function sameOrigin(url) {
    return url.protocol === location.protocol && url.host === location.host;
  }

  function windowSize(features) {
    const size = { width: null, height: null };
    String(features || '').split(',').forEach(function readFeature(part) {
      const pieces = part.split('=');
      const key = pieces[0].trim().toLowerCase();
      const value = parseInt(pieces[1], 10);
      if ((key === 'width' || key === 'height') && value > 0) size[key] = value;
    });
    return size;
  }

  window.open = function open(url, name, features) {
    if (url === undefined || url === null || url === '') return null;
    const resolved = new URL(String(url), location.href);
    if (!sameOrigin(resolved)) {
      ipcRenderer.send('open-external-link', resolved.href);
      return null;
    }
    const size = windowSize(features);
    invoke('open_window', {
      path: resolved.pathname.replace(/^\//, '') + resolved.search + resolved.hash,
      name: name === undefined || name === null ? null : String(name),
      width: size.width,
      height: size.height,
    }).catch(function warn(error) { console.warn('[window.open] ' + url + ' :', error); });
    return null;
  };

  window.addEventListener('keydown', function toggleDevtools(event) {
    if (event.key !== 'F3') return;
    event.preventDefault();
    invoke('toggle_devtools', {}).catch(function ignore() {});
  });

  // Links meant for another window (target=_blank, or Ctrl/Shift held) open
  // in the desktop's default handler. Runs after the page's own handlers so a
  // page that cancels the click keeps it.
  const LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function interceptLink(event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = event.composedPath ? event.composedPath() : [];
    const anchor = path.find(function isAnchor(node) {
      return node instanceof HTMLAnchorElement && node.hasAttribute('href');
    });
    if (!anchor) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href, location.href);
    } catch (error) {
      return;
    }
    if (LINK_SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke('open_link', { url: url.href }).catch(function warn(error) { console.warn('[lien] ' + url.href + ' :', error); });
  });

  // WebKitGTK's media pipeline cannot read the app scheme, so media elements
  // load store files from the host's loopback media server instead. Pages
  // keep writing ordinary relative URLs; only media elements are redirected,
  // everything else stays on the app origin.
  const MEDIA_BASE = typeof settings.mediaBase === 'string' && settings.mediaBase ? settings.mediaBase : null;
  if (MEDIA_BASE && location.protocol === 'verdane:') installMediaRedirect(MEDIA_BASE);

  function installMediaRedirect(base) {
    function mediaUrl(value) {
      if (value === null || value === undefined) return value;
      let url;
      try {
        url = new URL(String(value), document.baseURI);
      } catch (error) {
        return value;
      }
      if (url.protocol !== location.protocol || url.host !== location.host) return value;
      return base + url.pathname + url.search;
    }

    function isMediaElement(element) {
      return element instanceof HTMLMediaElement || element instanceof HTMLSourceElement;
    }

    [HTMLMediaElement.prototype, HTMLSourceElement.prototype].forEach(function hookSrc(proto) {
      const descriptor = Object.getOwnPropertyDescriptor(proto, 'src');
      Object.defineProperty(proto, 'src', {
        configurable: true,
        enumerable: descriptor.enumerable,
        get: descriptor.get,
        set: function setSrc(value) { descriptor.set.call(this, mediaUrl(value)); },
      });
    });

    const setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function setAttributeMapped(name, value) {
      if (isMediaElement(this) && String(name).toLowerCase() === 'src') value = mediaUrl(value);
      return setAttribute.call(this, name, value);
    };

    const NativeAudio = window.Audio;
    const Audio = function Audio(src) {
      const element = new NativeAudio();
      if (src !== undefined) element.src = src;
      return element;
    };
    Audio.prototype = NativeAudio.prototype;
    window.Audio = Audio;

    // Elements written in the page's markup get their src from the parser.
    function redirectParsed(element) {
      const src = element.getAttribute('src');
      if (src === null) return;
      const mapped = mediaUrl(src);
      if (mapped === src) return;
      setAttribute.call(element, 'src', mapped);
      if (element instanceof HTMLSourceElement && element.parentElement instanceof HTMLMediaElement) {
        element.parentElement.load();
      }
    }

    function redirectTree(node) {
      if (!(node instanceof Element)) return;
      if (isMediaElement(node)) redirectParsed(node);
      node.querySelectorAll('audio, video, source').forEach(redirectParsed);
    }

    new MutationObserver(function onMutations(mutations) {
      mutations.forEach(function handle(mutation) {
        if (mutation.type === 'attributes') redirectTree(mutation.target);
        else mutation.addedNodes.forEach(redirectTree);
      });
    }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['src'] });
  }
})(window.__VERDANE_BRIDGE_SETTINGS__ || {});
