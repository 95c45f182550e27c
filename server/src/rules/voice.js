'use strict';
// Proximity voice chat: the distances and packet bounds the client uses too.

module.exports = Object.freeze({
  // World units: full volume up to FULL_VOLUME_RANGE, silence from
  // HEAR_RANGE on; a packet goes only to listeners strictly closer than it.
  FULL_VOLUME_RANGE: 6,
  HEAR_RANGE: 40,
  // One packet: 1 to 3 Opus frames of 20 ms, each at most 400 bytes (24 kbit/s
  // gives about 60 bytes a frame; 400 leaves room for any sane bit rate).
  FRAMES_PER_PACKET: 3,
  MAX_FRAME_BYTES: 400,
  FRAME_MS: 20,
  // A speaker's budget, in frames: real time is 50 a second; the margin
  // and the burst (one second of audio) cover the packets that a stalled
  // page or a network hiccup delivers together.
  RATE_FRAMES_PER_SECOND: 60,
  BURST_FRAMES: 50,
  // A listener whose connection still holds this many unsent packets is
  // skipped: the audio would arrive too late to be played anyway.
  MAX_LISTENER_BACKLOG: 64,
  // Changes of the voice-user list and mute states go out at most this
  // often (the latest state wins).
  ANNOUNCE_MS: 200,
  // A speaker counts as speaking for the statistics this long after its
  // last packet.
  SPEAKING_MS: 1000,
});
