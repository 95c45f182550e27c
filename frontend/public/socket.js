// Page script of the store that no page loads; the game page's socket lives in script.js.
