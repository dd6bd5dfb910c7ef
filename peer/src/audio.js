// The call's outgoing audio: 10 ms frames of 48 kHz mono PCM fed to a
// libwebrtc audio source in real time, silence between utterances. Positions
// are counted in frames since the track started; that is the clock of the
// transcript's start_ms and end_ms.
import wrtc from '@roamhq/wrtc';
import { RATE } from './speech.js';

const FRAME = RATE / 100; // samples in 10 ms
const MAX_CATCH_UP = 20; // frames; after a longer stall the clock jumps instead of bursting
// performance.now() plus this is CLOCK_MONOTONIC in ms, the clock other
// processes on the machine (GStreamer's system clock) read too.
export const MONOTONIC_OFFSET_MS = Number(process.hrtime.bigint()) / 1e6 - performance.now();

export class AudioOut {
  constructor() {
    this.source = new wrtc.nonstandard.RTCAudioSource();
    this.track = this.source.createTrack();
    this.queue = []; // { pcm, marks: [{ at (sample), run() }], done(startFrame) }
    this.offset = 0; // samples of queue[0] already sent
    this.frames = 0;
    this.voicedFrames = 0;
    this.silence = new Int16Array(FRAME);
    this.timer = null;
    this.quiet = false;
  }

  get positionMs() {
    return this.frames * 10;
  }

  // When the frame being sent began, as a capture device stamps it: frame k
  // covers [t0 + 10k, t0 + 10k + 10) ms and goes out at its end.
  get frameStartMonotonicMs() {
    return this.t0 + this.positionMs + MONOTONIC_OFFSET_MS;
  }

  get busy() {
    return this.queue.length > 0;
  }

  start() {
    if (this.timer) return;
    this.t0 = performance.now();
    const tick = () => {
      const due = Math.floor((performance.now() - this.t0) / 10);
      let behind = due - this.frames;
      if (behind > MAX_CATCH_UP) {
        this.frames = due - MAX_CATCH_UP;
        behind = MAX_CATCH_UP;
      }
      for (let i = 0; i < behind; i++) this.sendFrame();
      this.timer = setTimeout(tick, 10 - ((performance.now() - this.t0) % 10));
    };
    tick();
  }

  // Plays pcm after what is queued. `marks` run when the frame holding their
  // sample goes out, with the position (ms) of the utterance's first sample.
  play(pcm, marks = []) {
    return new Promise(resolve => {
      this.queue.push({ pcm, marks: [...marks].sort((a, b) => a.at - b.at), startMs: undefined, done: resolve });
    });
  }

  // While quiet nothing is fed to the track, so no audio packets go out
  // (ICE checks and RTCP do); the clock runs on and what is queued waits.
  setQuiet(quiet) {
    this.quiet = quiet;
  }

  sendFrame() {
    if (this.quiet) {
      this.frames++;
      return;
    }
    const head = this.queue[0];
    let frame = this.silence;
    if (head) {
      if (head.startMs === undefined) head.startMs = this.positionMs;
      const end = this.offset + FRAME;
      while (head.marks.length > 0 && head.marks[0].at < end) head.marks.shift().run(head.startMs);
      frame = new Int16Array(FRAME);
      frame.set(head.pcm.subarray(this.offset, Math.min(end, head.pcm.length)));
      this.offset = end;
      if (frame.some(s => Math.abs(s) > 300)) this.voicedFrames++;
      if (this.offset >= head.pcm.length) {
        for (const m of head.marks) m.run(head.startMs);
        this.queue.shift();
        this.offset = 0;
        head.done(head.startMs);
      }
    }
    this.source.onData({ samples: frame, sampleRate: RATE, bitsPerSample: 16, channelCount: 1, numberOfFrames: FRAME });
    this.frames++;
  }

  stop() {
    clearTimeout(this.timer);
    this.timer = null;
    for (const q of this.queue) q.done(q.startMs);
    this.queue = [];
    this.track.stop();
  }
}
