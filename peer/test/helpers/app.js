// A second libwebrtc peer that plays the app's part of a call: microphone
// track, data channel "oai-events", offer, the opening sequence on /call.
import { once } from 'node:events';
import os from 'node:os';
import wrtc from '@roamhq/wrtc';
import WebSocket from 'ws';
import { pack } from './service.js';

// Calls stay inside a private network namespace holding only `lo`
// (scripts/netns-run.sh makes one); elsewhere ICE would use every interface.
export function privateNetwork() {
  const names = Object.keys(os.networkInterfaces());
  return names.every(n => n === 'lo');
}

export function openingFor(sdp, extra = {}) {
  return {
    type: 'open',
    sdp,
    voice: 'sorrel',
    name: 'Ada',
    conversation: 'c0ffee00-0000-4000-8000-000000000001',
    calls: [{ conversation: 'c0ffee00-0000-4000-8000-000000000001', at: '2025-03-01T09:00:00.000Z', reviews: [] }],
    ...extra,
  };
}

export class AppPeer {
  constructor() {
    this.pc = new wrtc.RTCPeerConnection();
    this.mic = new wrtc.nonstandard.RTCAudioSource();
    this.micTrack = this.mic.createTrack();
    this.pc.addTrack(this.micTrack, new wrtc.MediaStream([this.micTrack]));
    this.channel = this.pc.createDataChannel('oai-events');
    this.socketMessages = [];
    this.channelMessages = []; // { text, at (ms since the channel opened) }
    this.audioFrames = []; // { at (ms since the channel opened), rms }
    this.channel.onopen = () => { this.channelOpenAt = performance.now(); };
    this.channel.onmessage = e => this.channelMessages.push({ text: e.data, at: performance.now() - this.channelOpenAt });
    this.pc.ontrack = e => {
      this.sink = new wrtc.nonstandard.RTCAudioSink(e.track);
      this.sink.ondata = ({ samples }) => {
        let sum = 0;
        for (const s of samples) sum += s * s;
        this.audioFrames.push({ at: performance.now() - (this.channelOpenAt ?? performance.now()), rms: Math.sqrt(sum / samples.length) });
      };
    };
  }

  async offer() {
    await this.pc.setLocalDescription(await this.pc.createOffer());
    if (this.pc.iceGatheringState !== 'complete') {
      await new Promise(r => this.pc.addEventListener('icegatheringstatechange', () => {
        if (this.pc.iceGatheringState === 'complete') r();
      }));
    }
    return this.pc.localDescription.sdp;
  }

  // Opens the socket and sends the opening sequence; `opening` gets the offer.
  async connect(base, { opening = {}, turns = [], complete = true } = {}) {
    const sdp = await this.offer();
    this.ws = new WebSocket(`${base.replace(/^http/, 'ws')}/call`);
    this.ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      const text = data.toString('utf8');
      this.socketMessages.push(text);
      const msg = JSON.parse(text);
      if (msg.type === 'answer') {
        this.answeredAt = performance.now();
        this.pc.setRemoteDescription({ type: 'answer', sdp: msg.sdp }).catch(err => { this.answerError = err; });
      }
    });
    await once(this.ws, 'open');
    this.sentAt = performance.now();
    this.opening = openingFor(sdp, opening);
    this.ws.send(pack(this.opening));
    for (const t of turns) this.ws.send(pack(t));
    if (complete) this.ws.send('{"type":"complete"}');
  }

  socketOfType(type) {
    return this.socketMessages.map(t => JSON.parse(t)).filter(m => m.type === type);
  }

  channelOfType(type) {
    return this.channelMessages.map(m => ({ ...JSON.parse(m.text), receivedAt: m.at })).filter(m => m.type === type);
  }

  // Feeds `ms` of a 440 Hz tone (or silence) into the microphone, in real time.
  async speak(ms, amplitude = 8000) {
    const frame = new Int16Array(480);
    for (let k = 0; k < ms / 10; k++) {
      for (let i = 0; i < 480; i++) frame[i] = Math.round(amplitude * Math.sin(2 * Math.PI * 440 * (k * 480 + i) / 48000));
      this.mic.onData({ samples: frame, sampleRate: 48000 });
      await new Promise(r => setTimeout(r, 10));
    }
  }

  // Plays 48 kHz mono samples into the microphone in real time, 10 ms a
  // frame; with `echo`, what arrives from the service is mixed in, as an app
  // without an echo canceller would send it back.
  async play(samples) {
    const t0 = performance.now();
    for (let k = 0; k * 480 < samples.length; k++) {
      const frame = new Int16Array(480);
      frame.set(samples.subarray(k * 480, (k + 1) * 480));
      this.mic.onData({ samples: frame, sampleRate: 48000 });
      const wait = t0 + (k + 1) * 10 - performance.now();
      if (wait > 0) await new Promise(r => setTimeout(r, wait));
    }
  }

  // From now on the service's audio goes back into the microphone.
  echo() {
    this.echoing = true;
    const previous = this.sink.ondata;
    this.sink.ondata = data => {
      previous(data);
      if (this.echoing && data.sampleRate === 48000 && data.channelCount === 1) this.mic.onData({ samples: Int16Array.from(data.samples), sampleRate: 48000 });
    };
  }

  close() {
    this.sink?.stop();
    this.micTrack.stop();
    this.pc.close();
    this.ws?.terminate();
  }
}
