'use strict';
// Job ids a player may choose; jobs have no game effect yet.

const JOB_IDS = Object.freeze(['mineur', 'affineur', 'bijoutier', 'apothicaire']);

function isJobId(id) {
  return typeof id === 'string' && JOB_IDS.includes(id);
}

module.exports = { JOB_IDS, isJobId };
