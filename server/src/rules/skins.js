'use strict';
// Character skins. Everybody may wear the base skins; special skins are
// for admins and for accounts an admin granted one to.

const SKINS = Object.freeze([
  { id: 'male', special: false },
  { id: 'female', special: false },
  { id: 'kesta', special: true },
  { id: 'orla', special: true },
  { id: 'tobin', special: true },
  { id: 'newtobin', special: true },
]);
const SKIN_IDS = Object.freeze(SKINS.map((s) => s.id));
const BASE_SKINS = Object.freeze(SKINS.filter((s) => !s.special).map((s) => s.id));

function isSkinId(id) {
  return typeof id === 'string' && SKIN_IDS.includes(id);
}

// The skins an account may pick, in table order.
function skinChoices({ role, skinGrant }) {
  if (role === 'admin') return [...SKIN_IDS];
  return SKIN_IDS.filter((id) => BASE_SKINS.includes(id) || id === skinGrant);
}

module.exports = { SKINS, SKIN_IDS, BASE_SKINS, isSkinId, skinChoices };
