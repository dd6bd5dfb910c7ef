// The user's side of a call as text: the incoming audio, resampled for the
// recogniser, comes back as input transcript deltas on the data channel, in
// the form the output deltas have (each word with the space before it, the
// call's first word without one) and on the received audio's clock:
// milliseconds of the user's audio since the channel opened.
import { Downsampler } from './resample.js';
import { RECOGNISER_RATE, Recogniser } from './recogniser.js';
import { RATE, renderSpeech } from './speech.js';

// Spoken to the recogniser (not to the user) before the call's audio.
const WARM_UP_TEXT = "Hello. What's on your mind today? Tell me about your day.";
const MAX_WAITING_FRAMES = 300; // 3 s of call audio kept while the warm-up renders

const QUESTION_START = new Set(['what', 'why', 'how', 'when', 'where', 'who', 'which', 'is', 'are', 'do', 'does', 'did', 'can', 'could', 'should', 'would', 'will']);
const PRONOUN_I = /^i('(m|ve|ll|d))?$/;

// Recognised words as a sentence: "i think so" → ["I", "think", "so."].
export function sentenceWords(words) {
  const out = words.map(w => (PRONOUN_I.test(w) ? `I${w.slice(1)}` : w));
  if (out.length === 0) return out;
  out[0] = out[0].charAt(0).toUpperCase() + out[0].slice(1);
  out[out.length - 1] += QUESTION_START.has(words[0]) && words.length > 2 ? '?' : '.';
  return out;
}

export class Transcriber {
  // `send(text)` puts one message on the data channel; `onUtterance(words)`
  // gets the plain recognised words of each utterance; `log` is told once
  // why recognition stopped or drops speech. Utterances whose words the
  // recogniser is on average less sure of than `minConfidence` go to
  // `onDoubt` instead (speech in another language comes out as English
  // words it doubts).
  constructor({ send, onUtterance = () => {}, onDoubt = () => {}, log, minConfidence = 0 }) {
    this.send = send;
    this.onUtteranceHeard = onUtterance;
    this.onDoubt = onDoubt;
    this.log = log;
    this.minConfidence = minConfidence;
    this.downsampler = new Downsampler(RECOGNISER_RATE);
    this.receivedMs = 0;
    this.sentWords = 0;
    this.logged = false;
    this.waiting = []; // call audio that arrived before the warm-up was fed
    this.recogniser = new Recogniser({
      onUtterance: words => this.utterance(words),
      onTrouble: reason => this.trouble(reason),
    });
  }

  async start() {
    this.recogniser.start();
    if (!this.recogniser.running) return;
    const speech = await renderSpeech(WARM_UP_TEXT);
    if (this.waiting === null) return; // waited too long: went on without
    if (speech.spoken) this.recogniser.warmUp(new Downsampler(RECOGNISER_RATE).push(speech.pcm, RATE));
    this.flushWaiting();
  }

  flushWaiting() {
    const waiting = this.waiting ?? [];
    this.waiting = null;
    for (const [pcm, atMs] of waiting) this.recogniser.write(pcm, atMs);
  }

  trouble(reason) {
    if (this.logged) return;
    this.logged = true;
    this.log(`speech recognition: ${reason}; the call goes on`);
  }

  // One frame from the call's audio sink. While `muted` (the companion's
  // own voice may be in it) the recogniser hears silence instead, and the
  // clock still runs.
  heard({ samples, sampleRate, channelCount = 1 }, muted) {
    const atMs = this.receivedMs;
    this.receivedMs += (samples.length / channelCount) * 1000 / sampleRate;
    if (!this.recogniser.running) return;
    const pcm = this.downsampler.push(samples, sampleRate, channelCount);
    const heard = muted ? new Int16Array(pcm.length) : pcm;
    if (this.waiting !== null) {
      this.waiting.push([heard, atMs]);
      if (this.waiting.length > MAX_WAITING_FRAMES) this.flushWaiting();
      return;
    }
    this.recogniser.write(heard, atMs);
  }

  utterance(words) {
    const confidence = words.reduce((sum, w) => sum + w.confidence, 0) / words.length;
    if (confidence < this.minConfidence) {
      this.onDoubt(words.map(w => w.word));
      return;
    }
    const texts = sentenceWords(words.map(w => w.word));
    words.forEach((w, i) => {
      const delta = this.sentWords++ === 0 ? texts[i] : ` ${texts[i]}`;
      this.send(JSON.stringify({ type: 'session.input_transcript.delta', delta, start_ms: w.startMs, end_ms: w.endMs }));
    });
    this.onUtteranceHeard(words.map(w => w.word));
  }

  stop() {
    this.recogniser.stop();
  }
}
