// Address of the game server, the one place the pages read it from. The
// build writes the configured host and invitation link below; diagnostic
// runs may replace backendHost while the object is assigned, so backendUrl
// is derived from the object read back.
window.VERDANE_CONFIG = {
  backendHost: "127.0.0.1",
  backendPort: 6660,
};
window.VERDANE_CONFIG.backendUrl =
  'http://' + window.VERDANE_CONFIG.backendHost + ':' + window.VERDANE_CONFIG.backendPort;

// Invitation to the community's Discord (login page button).
window.VERDANE_DISCORD_INVITE = "https://discord.gg/verdane";
