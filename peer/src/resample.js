// Streaming conversion of the call's incoming audio (libwebrtc's sink: 10 ms
// frames, usually 48 kHz, mono or interleaved stereo) to 16 kHz mono for the
// recogniser: a windowed-sinc low-pass below the new Nyquist frequency,
// evaluated only at the output positions.
const TAPS = 32; // per side, in input samples at 48 kHz; scaled with the ratio

function sinc(x) {
  return x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
}

export class Downsampler {
  constructor(to) {
    this.to = to;
    this.from = 0;
  }

  reset(from) {
    this.from = from;
    this.step = from / this.to; // input samples per output sample
    this.cutoff = Math.min(1, this.to / from) * 0.92; // of the input's Nyquist frequency
    this.half = Math.ceil(TAPS * Math.max(1, this.step) / 3);
    this.history = new Float32Array(0); // the input's last samples, for the filter's left side
    this.next = 0; // position of the next output sample, relative to history's start
    this.kernels = new Map(); // by the output position's fraction, in 1/256 of a sample
  }

  kernel(fraction) {
    const key = Math.round(fraction * 256);
    let k = this.kernels.get(key);
    if (!k) {
      k = new Float32Array(2 * this.half + 2);
      const at = key / 256;
      let norm = 0;
      for (let i = 0; i < k.length; i++) {
        const d = i - this.half - at;
        const w = Math.abs(d) > this.half + 1 ? 0 : 0.5 + 0.5 * Math.cos(Math.PI * d / (this.half + 1)); // Hann window
        k[i] = this.cutoff * sinc(this.cutoff * d) * w;
        norm += k[i];
      }
      for (let i = 0; i < k.length; i++) k[i] /= norm;
      this.kernels.set(key, k);
    }
    return k;
  }

  // Mono samples at `from` Hz (stereo frames are averaged) → Int16Array at `to` Hz.
  push(samples, from, channels = 1) {
    if (from !== this.from) this.reset(from);
    const n = Math.floor(samples.length / channels);
    const input = new Float32Array(this.history.length + n);
    input.set(this.history);
    for (let i = 0; i < n; i++) {
      let sum = 0;
      for (let c = 0; c < channels; c++) sum += samples[i * channels + c];
      input[this.history.length + i] = sum / channels;
    }
    const out = [];
    // An output sample needs `half` input samples on its right.
    while (this.next + this.half + 1 < input.length) {
      const base = Math.floor(this.next);
      const k = this.kernel(this.next - base);
      let acc = 0;
      // Before the first input sample the stream counts as silent.
      for (let i = Math.max(0, this.half - base); i < k.length; i++) acc += input[base - this.half + i] * k[i];
      const v = Math.round(acc);
      out.push(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
      this.next += this.step;
    }
    const keep = Math.min(input.length, Math.ceil(2 * this.half) + 1);
    const dropped = input.length - keep;
    this.history = input.slice(dropped);
    this.next -= dropped;
    return Int16Array.from(out);
  }
}
