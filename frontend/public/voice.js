'use strict';
// voice.js: proximity voice chat. While the player speaks, the microphone
// is encoded to Opus (WebCodecs, 20 ms frames) and sent over the game socket
// in packets of three frames; the server relays them to the players near the
// speaker, and every client decodes each speaker on its own decoder and
// plays it at a volume that falls with the distance in the world. Nothing
// opens the microphone until the player has turned voice chat on (options,
// or the top-bar button, which explains what it does). Loaded last: it reads
// the options' settings. Publishes `window.verdaneVoice`.
(function voiceFeature() {
  const FULL_VOLUME_RANGE = 6;
  const HEAR_RANGE = 40;
  const SAMPLE_RATE = 48000;
  const FRAME_SAMPLES = 960;
  const FRAME_US = 20000;
  const FRAMES_PER_PACKET = 3;
  const MAX_FRAME_BYTES = 400;
  const SPEAK_THRESHOLD = 0.012;
  const SPEAK_HANGOVER_MS = 400;
  const JITTER_S = 0.12;
  const MIN_AHEAD_S = 0.02;
  const MAX_AHEAD_S = 0.5;
  const GAIN_TIME_CONSTANT_S = 0.05;
  const ICON_SHOWN_MS = 250;
  const SPEAKER_IDLE_MS = 30000;
  const BUTTON_REFRESH_MS = 500;
  const SETTINGS_REFRESH_MS = 250;
  const CAPTURE_BLOCK = 2048;
  const ICON_SIZE = 1.6;
  const ICON_HEIGHT = 4.3;
  const ICON_Z = 0.5;
  // Receiving bounds: a flood from one speaker or of speakers costs a
  // bounded amount of decoding and memory.
  const MAX_SPEAKERS = 32;
  const MAX_DECODE_QUEUE = 24;
  const ENCODER_CONFIG = { codec: 'opus', sampleRate: SAMPLE_RATE, numberOfChannels: 1, bitrate: 24000 };
  const DECODER_CONFIG = { codec: 'opus', sampleRate: SAMPLE_RATE, numberOfChannels: 1 };
  const CAPTURE_CONSTRAINTS = {
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 },
  };

  const TEXTS = {
    unsupported: '🚫 Chat vocal indisponible sur ce client',
    disabled: '🔕 Chat vocal désactivé : Options › Son',
    muted: '🔇 Micro coupé',
    unmuted: '🎙️ Micro activé',
    consentTitle: '🎙️ Chat vocal de proximité',
    consentText: 'Ton micro s\'ouvre : les joueurs proches de toi (à moins de 40 pas) t\'entendent quand tu parles, '
      + 'de plus en plus fort en s\'approchant, et tu les entends. Rien n\'est envoyé quand tu te tais. '
      + 'Coupe ton micro à tout moment avec M, ou désactive le chat vocal dans Options › Son.',
    consentYes: 'Activer',
    consentNo: 'Plus tard',
  };

  const STYLE = `
#hud-voice { display: inline-flex; align-items: center; gap: 5px; }
#hud-voice.muted { background: rgba(229, 57, 53, 0.55) !important; }
#hud-voice.off { opacity: 0.6; }
#hud-voice.speaking { box-shadow: 0 0 0 2px #4caf50, 0 0 12px rgba(76, 175, 80, 0.7) !important; }
#hud-voice .hud-voice-count { font-weight: 600; opacity: 0.85; }
#voice-consent {
  position: fixed; z-index: 2150; box-sizing: border-box; width: min(340px, calc(100vw - 28px)); padding: 14px 16px;
  background: rgba(18, 20, 28, 0.96); border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 12px;
  box-shadow: 0 10px 30px rgba(0, 0, 0, 0.45); color: #eee; font-size: 13px; line-height: 1.45; display: none;
}
#voice-consent.open { display: block; }
#voice-consent .voice-consent-title { margin: 0 0 6px; font-size: 15px; font-weight: 700; }
#voice-consent .voice-consent-actions { display: flex; justify-content: flex-end; gap: 8px; margin-top: 12px; }
#voice-consent button {
  padding: 6px 14px; border: none; border-radius: 8px; font: inherit; font-weight: 600; cursor: pointer;
  background: rgba(255, 255, 255, 0.1); color: #eee;
}
#voice-consent button.voice-consent-yes { background: #7e57c2; color: #fff; }
`;

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  const caps = {
    canCapture: Boolean(navigator.mediaDevices && typeof navigator.mediaDevices.getUserMedia === 'function'
      && typeof window.AudioEncoder === 'function' && typeof window.AudioData === 'function'),
    canPlay: typeof window.AudioDecoder === 'function' && typeof window.EncodedAudioChunk === 'function'
      && typeof AudioContextClass === 'function',
  };
  const supported = caps.canPlay;

  const state = {
    enabled: false,
    muted: false,
    joined: false,
    // The server takes voice messages once the socket has authenticated;
    // the first inventory_update of a connection shows that it has.
    authenticated: false,
    microphone: caps.canCapture ? 'off' : 'denied',
    micPending: false,
    context: null,
    contextFailed: false,
    users: new Map(), // socket id -> { username, muted }
    speakers: new Map(), // socket id -> speaker
    capture: null,
    master: { value: 0, readAt: -Infinity },
    counts: { packetsSent: 0, framesSent: 0, packetsReceived: 0, framesReceived: 0, blocksPlayed: 0, framesDropped: 0 },
  };
  const ui = { button: null, drawn: '', consent: null, iconMaterial: null };
  let pcmScratch = new Int16Array(FRAME_SAMPLES);

  function coreValue(read) {
    try {
      return read();
    } catch (error) {
      return undefined;
    }
  }

  function settingsNow() {
    const accessor = window.verdaneSettings;
    const values = accessor && typeof accessor.get === 'function' ? accessor.get() : null;
    return values && typeof values === 'object' ? values : {};
  }

  // Each kind of warning is written the 1st, 10th, 100th… time, so that a
  // stream of bad packets cannot flood the console.
  const warnings = new Map();
  function warn(kind, detail) {
    const count = (warnings.get(kind) || 0) + 1;
    warnings.set(kind, count);
    if (Number.isInteger(Math.log10(count))) console.warn(kind, detail, count > 1 ? '(' + count + ' fois)' : '');
  }

  function toast(text) {
    if (typeof window.showGameToast === 'function') window.showGameToast(text);
    else console.log(text);
  }

  function isConnected() {
    const link = coreValue(() => socket);
    return Boolean(link && link.connected);
  }

  // Audio context --------------------------------------------------------------------------

  // Created at the first need, at 48 kHz or else at the browser's own rate.
  function audioContext() {
    if (state.context || state.contextFailed || !AudioContextClass) return state.context;
    try {
      state.context = new AudioContextClass({ sampleRate: SAMPLE_RATE });
    } catch (error) {
      try {
        state.context = new AudioContextClass();
      } catch (fallbackError) {
        console.warn('Chat vocal : pas de contexte audio', fallbackError);
        state.contextFailed = true;
      }
    }
    resumeContext();
    return state.context;
  }

  function resumeContext() {
    if (state.context && state.context.state === 'suspended') state.context.resume().catch(() => {});
  }

  // Joining and leaving ----------------------------------------------------------------------

  function tryJoin() {
    if (state.joined || !state.enabled || !supported || !state.authenticated || !isConnected()) return;
    state.joined = true;
    socket.emit('voice_join', { muted: state.muted });
    audioContext();
    startMicrophone();
    refreshButton();
  }

  // Voice switched off (`announce`) or the connection lost.
  function leave(announce) {
    if (!state.joined) return;
    state.joined = false;
    if (announce && isConnected()) socket.emit('voice_leave');
    stopMicrophone();
    for (const id of [...state.speakers.keys()]) removeSpeaker(id);
    state.users.clear();
    refreshButton();
  }

  // Tells the desktop host whether this page may capture the microphone;
  // it refuses capture unless voice is on. Outside the host, nothing to do.
  function allowMicrophone(enabled) {
    const host = window.__VERDANE_HOST__;
    if (!host || typeof host.invoke !== 'function') return Promise.resolve();
    return host.invoke('voice_permission', { enabled }).catch((error) => {
      console.warn('Chat vocal : autorisation du micro', error);
    });
  }

  // Microphone and encoding -------------------------------------------------------------------

  async function startMicrophone() {
    if (!caps.canCapture || state.capture || state.micPending) return;
    state.micPending = true;
    state.microphone = 'asking';
    refreshButton();
    try {
      await allowMicrophone(true);
      const stream = await navigator.mediaDevices.getUserMedia(CAPTURE_CONSTRAINTS);
      if (!state.joined) {
        stopTracks(stream);
        allowMicrophone(false);
        state.microphone = 'off';
        return;
      }
      const capture = {
        stream, source: null, processor: null, sink: null, encoder: null,
        frame: new Float32Array(FRAME_SAMPLES), filled: 0, resampled: null,
        frames: [], lastSpeechAt: -Infinity, speaking: false, nextTimestamp: 0,
      };
      state.capture = capture;
      applyTrackMute();
      const support = await AudioEncoder.isConfigSupported(ENCODER_CONFIG);
      if (!support || !support.supported) throw new Error('Opus non pris en charge');
      if (state.capture !== capture) return;
      capture.encoder = new AudioEncoder({
        output: (chunk) => onEncoded(capture, chunk),
        error: (error) => console.warn('Chat vocal : encodeur', error),
      });
      capture.encoder.configure(ENCODER_CONFIG);
      const context = audioContext();
      if (!context) throw new Error('pas de contexte audio');
      capture.source = context.createMediaStreamSource(stream);
      capture.processor = context.createScriptProcessor(CAPTURE_BLOCK, 1, 1);
      capture.processor.onaudioprocess = (event) => onCapturedBlock(capture, event);
      // The processing node runs only when connected to the output: through
      // a silent gain, so that the player does not hear themself.
      capture.sink = context.createGain();
      capture.sink.gain.value = 0;
      capture.source.connect(capture.processor);
      capture.processor.connect(capture.sink);
      capture.sink.connect(context.destination);
      state.microphone = 'ok';
    } catch (error) {
      console.warn('Chat vocal : micro inaccessible', error);
      stopMicrophone();
      state.microphone = 'denied';
    } finally {
      state.micPending = false;
      // Left and joined again while the request was under way.
      if (state.joined && !state.capture && state.microphone === 'off') startMicrophone();
      refreshButton();
    }
  }

  function stopTracks(stream) {
    for (const track of stream.getTracks()) track.stop();
  }

  function stopMicrophone() {
    const capture = state.capture;
    state.capture = null;
    if (capture) {
      if (capture.processor) capture.processor.onaudioprocess = null;
      for (const node of [capture.source, capture.processor, capture.sink]) {
        if (node) node.disconnect();
      }
      if (capture.encoder && capture.encoder.state !== 'closed') capture.encoder.close();
      stopTracks(capture.stream);
      capture.frames.length = 0;
      capture.filled = 0;
      capture.speaking = false;
      allowMicrophone(false);
    }
    state.microphone = caps.canCapture ? 'off' : 'denied';
  }

  // A muted microphone captures silence: the track itself is switched off.
  function applyTrackMute() {
    if (!state.capture) return;
    for (const track of state.capture.stream.getAudioTracks()) track.enabled = !state.muted;
  }

  function resample(capture, input, rate) {
    const length = Math.round((input.length * SAMPLE_RATE) / rate);
    if (!capture.resampled || capture.resampled.length !== length) capture.resampled = new Float32Array(length);
    const out = capture.resampled;
    const step = input.length / length;
    for (let i = 0; i < length; i += 1) {
      const position = i * step;
      const j = Math.floor(position);
      const next = j + 1 < input.length ? input[j + 1] : input[j];
      out[i] = input[j] + (next - input[j]) * (position - j);
    }
    return out;
  }

  function onCapturedBlock(capture, event) {
    if (state.capture !== capture || !state.joined || state.muted || !capture.encoder || capture.encoder.state !== 'configured') {
      capture.speaking = false;
      return;
    }
    const input = event.inputBuffer.getChannelData(0);
    const rate = event.inputBuffer.sampleRate;
    const block = rate === SAMPLE_RATE ? input : resample(capture, input, rate);
    let sum = 0;
    for (let i = 0; i < block.length; i += 1) sum += block[i] * block[i];
    const now = performance.now();
    if (Math.sqrt(sum / block.length) > SPEAK_THRESHOLD) capture.lastSpeechAt = now;
    capture.speaking = now - capture.lastSpeechAt < SPEAK_HANGOVER_MS;
    if (!capture.speaking) {
      capture.filled = 0;
      sendFrames(capture);
      return;
    }
    let offset = 0;
    while (offset < block.length) {
      const take = Math.min(FRAME_SAMPLES - capture.filled, block.length - offset);
      capture.frame.set(block.subarray(offset, offset + take), capture.filled);
      capture.filled += take;
      offset += take;
      if (capture.filled === FRAME_SAMPLES) {
        encodeFrame(capture);
        capture.filled = 0;
      }
    }
  }

  function encodeFrame(capture) {
    let data = null;
    try {
      data = new AudioData({
        format: 'f32-planar', sampleRate: SAMPLE_RATE, numberOfFrames: FRAME_SAMPLES, numberOfChannels: 1,
        timestamp: capture.nextTimestamp, data: capture.frame,
      });
      capture.encoder.encode(data);
    } catch (error) {
      warn('Chat vocal : encode', error);
    } finally {
      if (data) data.close();
    }
    capture.nextTimestamp += FRAME_US;
  }

  function onEncoded(capture, chunk) {
    // Frames still in the encoder when the player muted or left are dropped.
    if (state.capture !== capture || !state.joined || state.muted) return;
    if (chunk.byteLength < 1 || chunk.byteLength > MAX_FRAME_BYTES) {
      warn('Chat vocal : encode', 'trame de ' + chunk.byteLength + ' octets écartée');
      return;
    }
    const bytes = new ArrayBuffer(chunk.byteLength);
    chunk.copyTo(bytes);
    capture.frames.push(bytes);
    // The end of speech goes out at once, not with the next sentence.
    if (capture.frames.length >= FRAMES_PER_PACKET || !capture.speaking) sendFrames(capture);
  }

  function sendFrames(capture) {
    while (capture.frames.length > 0) {
      const frames = capture.frames.splice(0, FRAMES_PER_PACKET);
      // Packets queued during a lost connection would only come out late.
      if (!state.joined || !isConnected()) continue;
      socket.emit('voice_data', { frames });
      state.counts.packetsSent += 1;
      state.counts.framesSent += frames.length;
    }
  }

  // Muting ---------------------------------------------------------------------------------------

  function setMuted(muted, { notice }) {
    if (muted === state.muted) return;
    state.muted = muted;
    const capture = state.capture;
    if (capture && muted) {
      capture.filled = 0;
      sendFrames(capture);
      capture.speaking = false;
    }
    applyTrackMute();
    if (state.joined && isConnected()) socket.emit('voice_mute', { muted });
    const stored = settingsNow();
    if (stored.voiceMuted !== undefined && stored.voiceMuted !== muted) window.verdaneSettings.set('voiceMuted', muted);
    refreshButton();
    if (notice) toast(muted ? TEXTS.muted : TEXTS.unmuted);
  }

  // M or a click on the button.
  function toggleMicrophone() {
    if (!supported) {
      toast(TEXTS.unsupported);
      return;
    }
    if (!state.enabled) {
      toast(TEXTS.disabled);
      return;
    }
    setMuted(!state.muted, { notice: true });
  }

  // Receiving ------------------------------------------------------------------------------------

  function frameBytes(frame) {
    let bytes = null;
    if (frame instanceof ArrayBuffer) bytes = new Uint8Array(frame);
    else if (ArrayBuffer.isView(frame)) bytes = new Uint8Array(frame.buffer, frame.byteOffset, frame.byteLength);
    if (!bytes || bytes.byteLength < 1 || bytes.byteLength > MAX_FRAME_BYTES) return null;
    return bytes;
  }

  function createSpeaker(id) {
    const context = audioContext();
    if (!context || state.speakers.size >= MAX_SPEAKERS) return null;
    const gain = context.createGain();
    gain.gain.value = 0;
    gain.connect(context.destination);
    const speaker = {
      id, gain, decoder: null, nextPlayTime: 0, lastPacketAt: 0, icon: null, nextTimestamp: 0, volume: 0,
    };
    try {
      speaker.decoder = new AudioDecoder({
        output: (audio) => playDecoded(speaker, audio),
        error: (error) => {
          console.warn('Chat vocal : décodeur', error);
          if (state.speakers.get(id) === speaker) removeSpeaker(id);
        },
      });
      speaker.decoder.configure(DECODER_CONFIG);
    } catch (error) {
      console.warn('Chat vocal : décodeur', error);
      gain.disconnect();
      return null;
    }
    state.speakers.set(id, speaker);
    return speaker;
  }

  function removeSpeaker(id) {
    const speaker = state.speakers.get(id);
    if (!speaker) return;
    state.speakers.delete(id);
    if (speaker.decoder && speaker.decoder.state !== 'closed') speaker.decoder.close();
    speaker.gain.disconnect();
    if (speaker.icon) {
      speaker.icon.parent?.remove(speaker.icon);
      speaker.icon = null;
    }
  }

  function onVoiceData(data) {
    if (!state.joined) return;
    if (!data || typeof data.from !== 'string' || !Array.isArray(data.frames)) {
      warn('Chat vocal : paquet', 'voice_data ignoré');
      return;
    }
    if (data.frames.length > FRAMES_PER_PACKET || data.from === socket.id) {
      warn('Chat vocal : paquet', 'voice_data hors limites ignoré');
      return;
    }
    const speaker = state.speakers.get(data.from) || createSpeaker(data.from);
    if (!speaker) return;
    speaker.lastPacketAt = performance.now();
    state.counts.packetsReceived += 1;
    for (const frame of data.frames) {
      const bytes = frameBytes(frame);
      if (!bytes) {
        warn('Chat vocal : paquet', 'trame invalide ignorée');
        continue;
      }
      // A decoder that falls behind drops frames instead of piling them up.
      if (speaker.decoder.decodeQueueSize > MAX_DECODE_QUEUE) {
        state.counts.framesDropped += 1;
        continue;
      }
      try {
        speaker.decoder.decode(new EncodedAudioChunk({ type: 'key', timestamp: speaker.nextTimestamp, data: bytes }));
        state.counts.framesReceived += 1;
      } catch (error) {
        warn('Chat vocal : décodeur', error);
      }
      speaker.nextTimestamp += FRAME_US;
    }
  }

  // Decoded audio is copied out as interleaved 16-bit samples: the only
  // copy format this web view's decoder output survives (f32 crashes its
  // web process). The decoder gives two channels even for a mono stream:
  // the first one is played.
  function playDecoded(speaker, audio) {
    try {
      const context = state.context;
      if (state.speakers.get(speaker.id) !== speaker || !context) return;
      const channels = Math.max(1, audio.numberOfChannels);
      const copy = { planeIndex: 0, format: 's16' };
      const samples = audio.allocationSize(copy) / 2;
      const count = Math.min(audio.numberOfFrames, Math.floor(samples / channels));
      if (count < 1) return;
      if (pcmScratch.length < samples) pcmScratch = new Int16Array(samples);
      const pcm = pcmScratch.subarray(0, samples);
      audio.copyTo(pcm, copy);
      const buffer = context.createBuffer(1, count, audio.sampleRate);
      const channel = buffer.getChannelData(0);
      for (let i = 0; i < count; i += 1) channel[i] = pcm[i * channels] / 32768;
      schedule(speaker, buffer);
    } catch (error) {
      warn('Chat vocal : décodeur', error);
    } finally {
      audio.close();
    }
  }

  // Blocks are laid end to end on the audio clock. The schedule starts again
  // JITTER_S ahead at the start of speech, after a gap, or past a backlog.
  function schedule(speaker, buffer) {
    const context = state.context;
    const now = context.currentTime;
    if (speaker.nextPlayTime < now + MIN_AHEAD_S || speaker.nextPlayTime > now + MAX_AHEAD_S) {
      speaker.nextPlayTime = now + JITTER_S;
    }
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(speaker.gain);
    source.start(speaker.nextPlayTime);
    speaker.nextPlayTime += buffer.duration;
    state.counts.blocksPlayed += 1;
  }

  function onVoiceUsers(list) {
    if (!Array.isArray(list)) {
      warn('Chat vocal : paquet', 'voice_users ignoré');
      return;
    }
    state.users.clear();
    for (const entry of list) {
      if (!entry || typeof entry.id !== 'string' || typeof entry.username !== 'string') continue;
      state.users.set(entry.id, { username: entry.username, muted: entry.muted === true });
    }
    for (const id of [...state.speakers.keys()]) if (!state.users.has(id)) removeSpeaker(id);
    refreshButton();
  }

  function onVoiceState(data) {
    if (!data || typeof data.id !== 'string' || typeof data.muted !== 'boolean') {
      warn('Chat vocal : paquet', 'voice_state ignoré');
      return;
    }
    const user = state.users.get(data.id);
    if (user) user.muted = data.muted;
  }

  // Every frame ---------------------------------------------------------------------------------

  function masterVolume(now) {
    if (now - state.master.readAt >= SETTINGS_REFRESH_MS) {
      const values = settingsNow();
      const volume = typeof values.volume === 'number' ? values.volume : 0.8;
      const voiceVolume = typeof values.voiceVolume === 'number' ? values.voiceVolume : 1;
      state.master.value = values.muted === true ? 0 : volume * voiceVolume;
      state.master.readAt = now;
    }
    return state.master.value;
  }

  // 1 up to FULL_VOLUME_RANGE, 0 from HEAR_RANGE, a square fall between.
  function distanceFactor(distance) {
    const t = Math.min(1, Math.max(0, (distance - FULL_VOLUME_RANGE) / (HEAR_RANGE - FULL_VOLUME_RANGE)));
    return (1 - t) * (1 - t);
  }

  function playerOf(id) {
    const others = coreValue(() => otherClients);
    const record = others && Object.prototype.hasOwnProperty.call(others, id) ? others[id] : null;
    return record && record.mesh ? record : null;
  }

  function distanceTo(record) {
    const me = coreValue(() => square);
    if (!me) return Infinity;
    return Math.hypot(record.mesh.position.x - me.position.x, record.mesh.position.y - me.position.y);
  }

  function speakingIcon() {
    if (!ui.iconMaterial) {
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 64;
      const drawing = canvas.getContext('2d');
      drawing.font = '44px sans-serif';
      drawing.textAlign = 'center';
      drawing.textBaseline = 'middle';
      drawing.fillText('🔊', 32, 34);
      ui.iconMaterial = new THREE.SpriteMaterial({
        map: new THREE.CanvasTexture(canvas), transparent: true, depthTest: false, depthWrite: false,
      });
    }
    const icon = new THREE.Sprite(ui.iconMaterial);
    icon.scale.set(ICON_SIZE, ICON_SIZE, 1);
    icon.renderOrder = 1000;
    icon.visible = false;
    icon.userData.voiceIcon = true;
    scene.add(icon);
    return icon;
  }

  function updateSpeakers() {
    if (!state.joined || !state.context) return;
    const now = performance.now();
    const master = masterVolume(now);
    for (const speaker of state.speakers.values()) {
      if (now - speaker.lastPacketAt > SPEAKER_IDLE_MS) {
        removeSpeaker(speaker.id);
        continue;
      }
      const record = playerOf(speaker.id);
      const volume = record ? master * distanceFactor(distanceTo(record)) : 0;
      if (Math.abs(volume - speaker.volume) > 0.0005) {
        speaker.gain.gain.setTargetAtTime(volume, state.context.currentTime, GAIN_TIME_CONSTANT_S);
        speaker.volume = volume;
      }
      const heard = now - speaker.lastPacketAt <= ICON_SHOWN_MS;
      if (record && !speaker.icon && window.THREE && coreValue(() => scene)) speaker.icon = speakingIcon();
      if (speaker.icon) {
        speaker.icon.visible = heard && Boolean(record);
        if (record) speaker.icon.position.set(record.mesh.position.x, record.mesh.position.y + ICON_HEIGHT, ICON_Z);
      }
    }
    if (ui.button) ui.button.classList.toggle('speaking', isSpeaking());
  }

  function isSpeaking() {
    return Boolean(state.capture && state.capture.speaking);
  }

  function usersInRange() {
    if (!state.joined) return 0;
    let count = 0;
    const own = coreValue(() => socket.id);
    for (const id of state.users.keys()) {
      if (id === own) continue;
      const record = playerOf(id);
      if (record && distanceTo(record) < HEAR_RANGE) count += 1;
    }
    return count;
  }

  // The top-bar button ---------------------------------------------------------------------------

  function buttonLook() {
    if (!supported) return { icon: '🚫', label: 'Vocal', title: 'Chat vocal indisponible sur ce client', off: true };
    if (!state.enabled) {
      return { icon: '🔕', label: 'Vocal off', title: 'Chat vocal désactivé (Options › Son) · clic pour l\'activer', off: true };
    }
    if (state.microphone === 'denied') {
      return { icon: '🎙️❌', label: 'Pas de micro', title: "Micro inaccessible : tu entends les autres mais ils ne t'entendent pas" };
    }
    if (state.muted) return { icon: '🔇', label: 'Muet', title: 'Micro coupé (M pour le rétablir)', muted: true };
    return { icon: '🎙️', label: 'Micro', title: 'Micro actif (M pour le couper)' };
  }

  function refreshButton() {
    if (!ui.button) return;
    const look = buttonLook();
    const inRange = supported && state.enabled ? usersInRange() : 0;
    const count = inRange > 0 ? '· ' + inRange + ' 👤' : '';
    const title = look.title + (inRange > 0 ? ' · ' + inRange + ' joueur' + (inRange > 1 ? 's' : '') + ' à portée de voix' : '');
    const drawn = [look.icon, look.label, count, title, Boolean(look.muted), Boolean(look.off)].join('|');
    if (drawn === ui.drawn) return;
    ui.drawn = drawn;
    const key = document.createElement('kbd');
    key.textContent = 'M';
    const parts = [look.icon, look.label, count].map((text, i) => {
      const span = document.createElement('span');
      span.className = ['hud-voice-icon', 'hud-voice-label', 'hud-voice-count'][i];
      span.textContent = text;
      return span;
    });
    ui.button.replaceChildren(...parts, key);
    ui.button.title = title;
    ui.button.classList.toggle('muted', Boolean(look.muted));
    ui.button.classList.toggle('off', Boolean(look.off));
  }

  function buildButton() {
    ui.button = document.createElement('button');
    ui.button.id = 'hud-voice';
    ui.button.type = 'button';
    ui.button.className = 'hud-top-btn';
    for (const type of ['mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu', 'pointerdown', 'pointerup', 'wheel']) {
      ui.button.addEventListener(type, (event) => event.stopPropagation());
    }
    ui.button.addEventListener('click', onButtonClick);
    const bar = document.getElementById('hud-topbar');
    if (bar) {
      const clock = document.getElementById('hud-clock');
      if (clock && clock.parentNode === bar) bar.insertBefore(ui.button, clock);
      else bar.appendChild(ui.button);
    } else {
      Object.assign(ui.button.style, { position: 'fixed', top: '10px', right: '10px', zIndex: '2000' });
      document.body.appendChild(ui.button);
    }
    refreshButton();
  }

  function onButtonClick() {
    resumeContext();
    if (supported && !state.enabled) {
      if (isConsentOpen()) closeConsent();
      else openConsent();
      return;
    }
    toggleMicrophone();
  }

  // Turning voice on from the button first says what it does.
  function buildConsent() {
    const title = document.createElement('p');
    title.className = 'voice-consent-title';
    title.textContent = TEXTS.consentTitle;
    const text = document.createElement('p');
    text.style.margin = '0';
    text.textContent = TEXTS.consentText;
    const yes = document.createElement('button');
    yes.type = 'button';
    yes.className = 'voice-consent-yes';
    yes.textContent = TEXTS.consentYes;
    yes.addEventListener('click', () => {
      closeConsent();
      enableVoice();
    });
    const no = document.createElement('button');
    no.type = 'button';
    no.className = 'voice-consent-no';
    no.textContent = TEXTS.consentNo;
    no.addEventListener('click', closeConsent);
    const actions = document.createElement('div');
    actions.className = 'voice-consent-actions';
    actions.append(no, yes);
    ui.consent = document.createElement('div');
    ui.consent.id = 'voice-consent';
    ui.consent.setAttribute('role', 'dialog');
    ui.consent.setAttribute('aria-label', TEXTS.consentTitle);
    ui.consent.append(title, text, actions);
    for (const type of ['mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu', 'pointerdown', 'pointerup', 'wheel']) {
      ui.consent.addEventListener(type, (event) => event.stopPropagation());
    }
    document.body.appendChild(ui.consent);
  }

  function openConsent() {
    if (!ui.consent) buildConsent();
    const at = ui.button.getBoundingClientRect();
    ui.consent.style.top = Math.round(at.bottom + 8) + 'px';
    ui.consent.style.left = Math.max(14, Math.round(Math.min(at.left, window.innerWidth - 354))) + 'px';
    ui.consent.classList.add('open');
  }

  function closeConsent() {
    if (ui.consent) ui.consent.classList.remove('open');
  }

  function isConsentOpen() {
    return Boolean(ui.consent) && ui.consent.classList.contains('open');
  }

  // The player's choice is stored through the options when they are there.
  function enableVoice() {
    const accessor = window.verdaneSettings;
    if (accessor && typeof accessor.set === 'function' && accessor.set('voiceEnabled', true)) return;
    state.enabled = true;
    tryJoin();
    refreshButton();
  }

  // Keys and gestures ----------------------------------------------------------------------------

  function isTyping(target) {
    const typing = coreValue(() => isTypingTarget);
    if (typeof typing === 'function') return typing(target) || typing(document.activeElement);
    return false;
  }

  function onKeyDown(event) {
    if (state.joined) resumeContext();
    if (event.key === 'Escape' && isConsentOpen()) {
      event.preventDefault();
      event.stopImmediatePropagation();
      closeConsent();
      return;
    }
    if ((event.key !== 'm' && event.key !== 'M') || event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
    if (isTyping(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    toggleMicrophone();
  }

  function onPointerDown(event) {
    if (state.joined) resumeContext();
    if (isConsentOpen() && !ui.consent.contains(event.target) && event.target !== ui.button && !ui.button.contains(event.target)) {
      closeConsent();
    }
  }

  // Options --------------------------------------------------------------------------------------

  // Re-reads voiceEnabled and voiceMuted and acts on a change.
  function apply() {
    const values = settingsNow();
    const enabled = values.voiceEnabled === true;
    const muted = values.voiceMuted === true;
    if (muted !== state.muted) setMuted(muted, { notice: false });
    if (enabled !== state.enabled) {
      state.enabled = enabled;
      if (enabled) tryJoin();
      else leave(true);
    }
    state.master.readAt = -Infinity;
    refreshButton();
  }

  function status() {
    const now = performance.now();
    return {
      supported,
      canCapture: caps.canCapture,
      enabled: state.enabled,
      microphone: state.microphone,
      joined: state.joined,
      muted: state.muted,
      speaking: isSpeaking(),
      inRange: usersInRange(),
      voiceUsers: [...state.users].map(([id, user]) => ({ id, username: user.username, muted: user.muted })),
      contextRate: state.context ? state.context.sampleRate : null,
      counts: { ...state.counts },
      speakers: [...state.speakers.values()].map((speaker) => ({
        id: speaker.id,
        gain: Math.round(speaker.gain.gain.value * 100) / 100,
        volume: Math.round(speaker.volume * 100) / 100,
        receiving: now - speaker.lastPacketAt <= ICON_SHOWN_MS,
        icon: Boolean(speaker.icon && speaker.icon.visible),
      })),
    };
  }

  // Start-up -------------------------------------------------------------------------------------

  const style = document.createElement('style');
  style.textContent = STYLE;
  document.head.appendChild(style);

  const initial = settingsNow();
  state.enabled = initial.voiceEnabled === true;
  state.muted = initial.voiceMuted === true;

  buildButton();
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('pointerdown', onPointerDown, true);

  const link = coreValue(() => socket);
  if (link) {
    link.on('inventory_update', function joinVoiceWhenAuthenticated() {
      state.authenticated = true;
      tryJoin();
    });
    link.on('disconnect', function leaveVoiceOnDisconnect() {
      state.authenticated = false;
      leave(false);
    });
    link.on('voice_users', onVoiceUsers);
    link.on('voice_state', onVoiceState);
    link.on('voice_data', onVoiceData);
    // Loaded after the connection came up and the server sent the role
    // (which it does once authenticated): join now.
    if (link.connected && coreValue(() => playerRole) !== undefined && coreValue(() => playerRole) !== 'unknown') {
      state.authenticated = true;
      tryJoin();
    }
  }
  const frameHooks = coreValue(() => updatableObjects);
  if (Array.isArray(frameHooks)) frameHooks.push({ update: updateSpeakers });
  setInterval(refreshButton, BUTTON_REFRESH_MS);

  window.verdaneVoice = {
    apply,
    get isMuted() { return state.muted; },
    get status() { return status(); },
  };
})();
