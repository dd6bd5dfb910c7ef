// One call: one /call socket, its peer connection, the data channel
// "oai-events", the outgoing speech, and a record of everything received.
import crypto from 'node:crypto';
import wrtc from '@roamhq/wrtc';
import { AudioOut, MONOTONIC_OFFSET_MS } from './audio.js';
import { Companion } from './companion.js';
import { PacketError, checkOpening, checkTurns, inflateText, parseObject } from './packets.js';
import { RATE, isChinese, renderSpeech } from './speech.js';
import { Transcriber } from './transcriber.js';

const COMPLETE = '{"type":"complete"}';
const GATHER_LIMIT_MS = 5000;
const MIC_VOICED_RMS = 500;
// A click: 20 ms of 1 kHz at half of full scale, loud and short enough to time.
const CLICK = Int16Array.from({ length: RATE / 50 }, (_, i) => Math.round(16384 * Math.sin(2 * Math.PI * 1000 * i / RATE)));
const CLICK_HEARD = 3000; // a received sample this loud is the click
// After the companion's own audio ends, what the microphone hears may still
// hold it (the round trip through the app and its playback): not the user.
const ECHO_TAIL_MS = 500;
// In a Chinese conversation most speech is not English: the recogniser
// writes it as English words it doubts (measured: mean confidence 0.33 for
// espeak-ng's Mandarin, 0.64 and 0.74 for festival's English sentences).
const MIN_CONFIDENCE_ZH = 0.45;

// A steady tone: 440 Hz at a quarter of full scale, for counting damaged blocks at the speaker.
const TONE_HZ = 440;
const TONE_LEVEL = 8192;
const STATS_EVERY_MS = 1000;

// Only loopback candidates go into the answer, and those of `reachedAt`, the
// address the app reached the service at (the service listens on 127.0.0.1
// unless a test network gives it another): nothing of a call should go
// anywhere else.
export function loopbackOnly(sdp, reachedAt = null) {
  return sdp.split('\r\n').filter(line => {
    const m = /^a=candidate:\S+ \d+ \S+ \d+ (\S+) /.exec(line);
    return !m || m[1].startsWith('127.') || m[1] === '::1' || m[1] === reachedAt;
  }).join('\r\n');
}

// The service asks for discontinuous transmission: it decodes the app's
// silence as well from a packet every 400 ms as from 50 a second.
export function withDtx(sdp) {
  const opus = /^a=rtpmap:(\d+) opus\//im.exec(sdp);
  if (!opus) return sdp;
  return sdp.replace(new RegExp(`^a=fmtp:${opus[1]} [^\\r\\n]*`, 'm'), line => (/usedtx=/.test(line) ? line : `${line};usedtx=1`));
}

function gathered(pc) {
  return new Promise(resolve => {
    if (pc.iceGatheringState === 'complete') return resolve(true);
    const limit = setTimeout(() => resolve(false), GATHER_LIMIT_MS);
    pc.addEventListener('icegatheringstatechange', () => {
      if (pc.iceGatheringState === 'complete') { clearTimeout(limit); resolve(true); }
    });
  });
}

export class Call {
  // `answer` is this call's answer setting ({ mode, delayMs, live });
  // `channelOpened(call)` returns the companion's options for the call (and
  // `recognise`: whether to recognise the user's speech) and runs whatever
  // was scripted for it.
  constructor(ws, { index, answer, log, channelOpened, reachedAt = null }) {
    this.reachedAt = reachedAt;
    this.ws = ws;
    this.log = log;
    this.answerSetting = answer;
    this.channelOpened = channelOpened;
    this.t0 = performance.now();
    this.live = answer.live ?? `live-${crypto.randomUUID()}`;
    this.pending = [];
    this.spoke = false;
    this.record = {
      index,
      openedAt: new Date().toISOString(),
      messages: [],
      opening: null,
      turns: [],
      complete: null,
      events: [],
      other: [],
      channel: [],
      sent: [],
      errors: [],
      answer: null,
      state: { socket: 'open', closeCode: null, channel: null, connection: 'new' },
      timing: {},
      audio: { framesSent: 0, voicedFramesSent: 0, micFrames: 0, micVoicedFrames: 0 },
      clicksHeardMs: [],
      recognition: null,
      quiet: false,
      inbound: null,
    };
    this.echoUntil = 0;
    this.listening = false;
    ws.on('message', (data, isBinary) => this.onMessage(data, isBinary));
    ws.on('close', code => {
      this.record.state.socket = 'closed';
      this.record.state.closeCode = code;
      this.mark('socketClosedMs');
      this.end();
    });
    ws.on('error', err => this.record.errors.push(`socket: ${err.message}`));
  }

  get open() {
    return this.record.state.socket === 'open';
  }

  get channelOpen() {
    return this.channel?.readyState === 'open';
  }

  mark(key) {
    this.record.timing[key] = Math.round(performance.now() - this.t0);
  }

  fail(reason) {
    this.record.errors.push(reason);
    this.log(`call ${this.record.index}: ${reason}`);
    // A close reason is at most 123 bytes.
    if (this.open) this.ws.close(1008, reason.replace(/[^\x20-\x7e]/g, '?').slice(0, 120));
  }

  onMessage(data, isBinary) {
    if (isBinary) {
      let text;
      try {
        text = inflateText(data);
      } catch (err) {
        this.record.messages.push({ kind: 'binary', bytes: data.length, base64: data.toString('base64') });
        return this.fail(`binary message ${this.record.messages.length}: ${err.message}`);
      }
      // The inflated text is kept once, under `opening` or `turns`.
      this.record.messages.push({ kind: 'binary', bytes: data.length });
      try {
        if (this.record.opening === null) {
          this.record.opening = text;
          this.mark('openingMs');
          this.opening = checkOpening(parseObject(text));
          this.prepareAnswer();
        } else {
          if (this.record.complete !== null) throw new PacketError('a packet after the complete message');
          this.record.turns.push(text);
          checkTurns(parseObject(text));
        }
      } catch (err) {
        if (!(err instanceof PacketError)) throw err;
        this.fail(`binary message ${this.record.messages.length}: ${err.message}`);
      }
      return;
    }
    const text = data.toString('utf8');
    this.record.messages.push({ kind: 'text', text });
    let type;
    try {
      type = JSON.parse(text)?.type;
    } catch { /* kept in `other` below */ }
    if (type === 'complete') {
      if (this.record.opening === null) return this.fail('complete message before the opening');
      if (text !== COMPLETE) this.record.errors.push(`complete message is not exactly ${COMPLETE}`);
      this.record.complete = text;
      this.mark('completeMs');
      this.maybeAnswer();
    } else if (type === 'event') {
      this.record.events.push(text);
    } else {
      this.record.other.push(text);
    }
  }

  async prepareAnswer() {
    const pc = new wrtc.RTCPeerConnection();
    this.pc = pc;
    this.audio = new AudioOut();
    pc.addTrack(this.audio.track, new wrtc.MediaStream([this.audio.track]));
    pc.onconnectionstatechange = () => { this.record.state.connection = pc.connectionState; };
    pc.ondatachannel = e => this.adoptChannel(e.channel);
    pc.ontrack = e => { if (e.track.kind === 'audio') this.listen(e.track); };
    try {
      await pc.setRemoteDescription({ type: 'offer', sdp: this.opening.sdp });
      await pc.setLocalDescription(await pc.createAnswer());
      if (!(await gathered(pc))) this.record.errors.push('ICE gathering did not complete in time');
    } catch (err) {
      if (this.closed) return;
      return this.fail(`offer rejected: ${err.message}`);
    }
    if (this.closed) return;
    this.answerSdp = withDtx(loopbackOnly(pc.localDescription.sdp, this.reachedAt));
    this.maybeAnswer();
  }

  maybeAnswer() {
    if (this.answerSdp === undefined || this.record.complete === null || this.answering) return;
    this.answering = true;
    const { mode = 'normal', delayMs = 0 } = this.answerSetting;
    if (mode === 'never') return;
    const message = { type: 'answer', sdp: mode === 'invalidSdp' ? 'v=0\r\nnot a session description\r\n' : this.answerSdp };
    if (mode !== 'withoutLive') message.live = this.live;
    this.later(delayMs, () => {
      this.sendSocket(JSON.stringify(message));
      this.record.answer = { live: message.live ?? null, sdp: message.sdp };
      this.mark('answerMs');
    });
  }

  adoptChannel(channel) {
    if (channel.label !== 'oai-events') {
      this.record.errors.push(`unexpected data channel "${channel.label}"`);
      return;
    }
    this.channel = channel;
    this.record.state.channel = channel.readyState;
    channel.onmessage = e => this.onChannelMessage(e.data);
    channel.onclose = () => { this.record.state.channel = 'closed'; this.mark('channelClosedMs'); };
    if (channel.readyState === 'open') this.onChannelOpen();
    else channel.onopen = () => this.onChannelOpen();
  }

  onChannelOpen() {
    this.record.state.channel = 'open';
    this.mark('channelOpenMs');
    this.audio.start();
    this.statsTimer = setInterval(() => this.readStats(), STATS_EVERY_MS);
    const { recognise, ...options } = this.channelOpened(this);
    this.companion = new Companion(this.opening, options, {
      say: text => this.say(text),
      busy: () => this.audio.busy,
    });
    if (recognise) this.startRecognition();
    this.companion.start();
  }

  startRecognition() {
    const state = { utterances: 0, words: 0, doubted: 0, trouble: null, cpuMs: null };
    this.record.recognition = state;
    this.companion.listening = true;
    this.transcriber = new Transcriber({
      send: text => this.sendChannel(text),
      onUtterance: words => {
        state.utterances++;
        state.words += words.length;
        this.companion?.recognised(words);
      },
      onDoubt: () => { state.doubted++; },
      minConfidence: isChinese(this.opening.name) ? MIN_CONFIDENCE_ZH : 0,
      log: reason => {
        state.trouble = reason;
        this.companion.listening = false;
        this.log(`call ${this.record.index}: ${reason}`);
      },
    });
    this.transcriber.start();
  }

  onChannelMessage(data) {
    const text = typeof data === 'string' ? data : Buffer.from(data).toString('utf8');
    this.record.channel.push(text);
    let type;
    try {
      type = JSON.parse(text)?.type;
    } catch {
      return;
    }
    if (type === 'session.close') {
      this.companion?.stop();
      this.sendChannel('{"type":"session.closed"}');
    }
  }

  listen(track) {
    this.sink = new wrtc.nonstandard.RTCAudioSink(track);
    this.sink.ondata = frame => {
      const { samples } = frame;
      let sum = 0;
      for (const s of samples) sum += s * s;
      const voiced = Math.sqrt(sum / Math.max(1, samples.length)) > MIC_VOICED_RMS;
      if (this.listening && samples.some(s => Math.abs(s) > CLICK_HEARD)) {
        this.listening = false;
        this.record.clicksHeardMs.push(performance.now() + MONOTONIC_OFFSET_MS);
      }
      this.record.audio.micFrames++;
      if (voiced) this.record.audio.micVoicedFrames++;
      const now = performance.now();
      if (this.audio?.busy) this.echoUntil = now + ECHO_TAIL_MS;
      const muted = now < this.echoUntil;
      this.transcriber?.heard(frame, muted);
      this.companion?.heard(voiced);
    };
  }

  // Speaks text on the audio track with output transcript deltas in step.
  async say(text) {
    if (!this.audio || this.closed) return;
    // Every utterance after the first starts with a space, so that joined
    // deltas of one speaker read as sentences.
    const spoken = this.spoke && !isChinese(text) && !/^\s/u.test(text) ? ` ${text}` : text;
    this.spoke = true;
    const speech = await renderSpeech(spoken, { voice: this.opening.voice });
    if (speech.error) this.record.errors.push(`speech: ${speech.error}`);
    if (this.closed) return;
    const ms = samples => samples * 1000 / RATE;
    const marks = speech.words.map(w => ({
      at: w.start,
      run: startMs => this.sendChannel(JSON.stringify({
        type: 'session.output_transcript.delta',
        delta: w.text,
        start_ms: Math.round(startMs + ms(w.start)),
        end_ms: Math.round(startMs + ms(w.end)),
      })),
    }));
    await this.audio.play(speech.pcm, marks);
  }

  // Plays a click; resolves with the CLOCK_MONOTONIC time (ms) of its first
  // sample, once it has gone out.
  click() {
    if (!this.audio || this.closed) return Promise.resolve(null);
    let at = null;
    const marks = [{ at: 0, run: () => { at = this.audio.frameStartMonotonicMs; } }];
    return this.audio.play(CLICK, marks).then(() => at);
  }

  // The next click heard on the incoming audio is recorded in clicksHeardMs.
  listenForClick() {
    this.listening = true;
  }

  // The incoming audio's figures, as libwebrtc counts them.
  async readStats() {
    if (!this.pc || this.closed) return;
    try {
      const report = await this.pc.getStats();
      for (const stats of report.values()) {
        if (stats.type !== 'inbound-rtp' || (stats.kind ?? stats.mediaType) !== 'audio') continue;
        this.record.inbound = {
          atMs: Math.round(performance.now() - this.t0),
          packetsReceived: stats.packetsReceived ?? 0,
          packetsLost: stats.packetsLost ?? 0,
          bytesReceived: stats.bytesReceived ?? 0,
          concealedSamples: stats.concealedSamples ?? 0,
          silentConcealedSamples: stats.silentConcealedSamples ?? 0,
          totalSamplesReceived: stats.totalSamplesReceived ?? 0,
          jitter: stats.jitter ?? 0,
          jitterBufferDelay: stats.jitterBufferDelay ?? 0,
          jitterBufferEmittedCount: stats.jitterBufferEmittedCount ?? 0,
        };
      }
    } catch (err) {
      this.record.errors.push(`stats: ${err.message}`);
    }
  }

  // Stops (or resumes) sending audio; the call stays up.
  setQuiet(quiet) {
    this.record.quiet = quiet;
    this.audio?.setQuiet(quiet);
  }

  // Plays a steady tone after what is queued.
  tone(ms) {
    if (!this.audio || this.closed) return;
    const pcm = Int16Array.from({ length: Math.round(RATE * ms / 1000) }, (_, i) => Math.round(TONE_LEVEL * Math.sin(2 * Math.PI * TONE_HZ * i / RATE)));
    this.audio.play(pcm);
  }

  sendSocket(text) {
    if (!this.open) return false;
    this.ws.send(text);
    this.record.sent.push({ to: 'socket', text, atMs: Math.round(performance.now() - this.t0) });
    return true;
  }

  sendChannel(text) {
    if (!this.channelOpen) return false;
    this.channel.send(text);
    this.record.sent.push({ to: 'channel', text, atMs: Math.round(performance.now() - this.t0) });
    return true;
  }

  closeChannel() {
    if (!this.channel) return false;
    this.channel.close();
    return true;
  }

  // Closes the socket: "close" sends a close frame (1001), "terminate" cuts
  // the connection without one.
  drop(how = 'close') {
    if (!this.open) return false;
    if (how === 'terminate') this.ws.terminate();
    else this.ws.close(1001);
    return true;
  }

  later(ms, fn) {
    const t = setTimeout(() => {
      this.pending = this.pending.filter(p => p !== t);
      if (!this.closed) fn();
    }, ms);
    this.pending.push(t);
  }

  end() {
    if (this.closed) return;
    this.closed = true;
    for (const t of this.pending) clearTimeout(t);
    clearInterval(this.statsTimer);
    this.companion?.stop();
    this.transcriber?.stop();
    if (this.audio) {
      this.record.audio.framesSent = this.audio.frames;
      this.record.audio.voicedFramesSent = this.audio.voicedFrames;
      this.audio.stop();
    }
    this.sink?.stop();
    if (this.pc) {
      this.record.state.connection = 'closed';
      this.pc.close();
    }
    if (this.open) this.ws.terminate();
  }

  // The record as the control interface reports it.
  snapshot() {
    if (this.audio && !this.closed) {
      this.record.audio.framesSent = this.audio.frames;
      this.record.audio.voicedFramesSent = this.audio.voicedFrames;
    }
    if (this.channel && this.record.state.channel !== 'closed') this.record.state.channel = this.channel.readyState;
    if (this.transcriber && !this.closed) this.record.recognition.cpuMs = this.transcriber.recogniser.cpuMs();
    return this.record;
  }
}
