// Address of the game server. The build writes the configured host into
// backendHost; diagnostic runs may replace it while it is assigned.
window.VERDANE_CONFIG = {
  backendHost: "127.0.0.1",
  backendPort: 6660,
};
window.VERDANE_CONFIG.backendUrl =
  'http://' + window.VERDANE_CONFIG.backendHost + ':' + window.VERDANE_CONFIG.backendPort;
