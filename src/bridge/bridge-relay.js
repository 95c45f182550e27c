// Bridge relay: injected into the top frame of app pages, in a script world
// of its own where the host's message handler lives. Page scripts cannot
// reach the handler; they ask this relay through DOM events, which both
// worlds share, and get the answer the same way. Only texts cross between
// the worlds.
(function verdaneBridgeRelay() {
  'use strict';

  const handler = window.webkit.messageHandlers.verdane;

  function answer(id, outcome) {
    outcome.id = id;
    window.dispatchEvent(new CustomEvent('verdane-host-reply', { detail: JSON.stringify(outcome) }));
  }

  window.addEventListener('verdane-host-call', function relay(event) {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    if (!call || typeof call.id !== 'number') return;
    // Tells the page bridge the call was taken.
    event.preventDefault();
    handler.postMessage({ cmd: call.cmd, args: call.args }).then(
      function resolved(value) { answer(call.id, { value: value === undefined ? null : value }); },
      function rejected(error) { answer(call.id, { error: String(error && error.message !== undefined ? error.message : error) }); });
  });
})();
