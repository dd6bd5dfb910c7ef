// Offline recognition of English speech with Debian's pocketsphinx: its
// continuous recogniser runs as a child process reading 16 kHz mono 16-bit
// PCM on stdin and printing, per utterance, the words with their times. A
// child keeps the recogniser's crashes and its CPU out of the service's
// process, and needs no addon built against the C library.
//
// Times it prints are seconds of the audio it was fed; `segments` maps them
// back to the caller's clock, across the audio dropped while it fell behind.
import { spawn } from 'node:child_process';
import fs from 'node:fs';

export const RECOGNISER_RATE = 16000;
export const MODEL_DIR = '/usr/share/pocketsphinx/model/en-us';

const MAX_LINE = 4096;
const MAX_WORDS = 200; // in one utterance; more is not speech
const MAX_SEGMENTS = 64;
const BEHIND_MS = 3000; // audio waiting in the pipe beyond this: drop until it drains
const RESUME_MS = 500;
// Noise closing an utterance cut by dropped audio, long enough for the
// recogniser's end-of-speech detector (its -vad_postspeech frames) to fire.
const CLOSE_MS = 600;
// pocketsphinx's live cepstral mean goes wrong on digital silence and then
// misrecognises the next utterance (measured: "i just i" for "I keep coming
// back to the roses in my garden" after 2 s of zeros, right after 2 s of
// noise at -54 dBFS). So every sample gets a floor of noise that loud.
const NOISE_FLOOR = 64;
// pocketsphinx_continuous reads 2048 samples at a time: a pause this long
// ends an utterance (30 frames of 10 ms; its default 50 adds latency).
const POSTSPEECH_FRAMES = 30;

const FILLERS = new Set(['<s>', '</s>', '<sil>', '[noise]', '[speech]']);
const WORD_LINE = /^(\S+) (\d+(?:\.\d+)?) (\d+(?:\.\d+)?) (\S+)$/;

export function pocketsphinxCommand(model = MODEL_DIR) {
  return {
    program: 'pocketsphinx_continuous',
    args: [
      '-infile', '/dev/stdin', '-time', 'yes', '-logfn', '/dev/null',
      '-hmm', `${model}/en-us`, '-lm', `${model}/en-us.lm.bin`, '-dict', `${model}/cmudict-en-us.dict`,
      '-vad_postspeech', String(POSTSPEECH_FRAMES),
    ],
    model,
  };
}

// Parses the recogniser's output, line by line, into utterances:
// [{ word, start, end, confidence }] with times in seconds of fed audio.
export class RecogniserOutput {
  constructor(onUtterance) {
    this.onUtterance = onUtterance;
    this.partial = '';
    this.words = null;
  }

  push(chunk) {
    this.partial += chunk;
    let nl;
    while ((nl = this.partial.indexOf('\n')) >= 0) {
      this.line(this.partial.slice(0, nl));
      this.partial = this.partial.slice(nl + 1);
    }
    if (this.partial.length > MAX_LINE) this.partial = ''; // not this program's output
  }

  line(text) {
    const m = WORD_LINE.exec(text.trim());
    if (!m) {
      // The hypothesis line opens the next utterance's word list.
      this.flush();
      this.words = [];
      return;
    }
    const word = m[1].toLowerCase().replace(/\(\d+\)$/, '');
    if (word === '</s>') {
      this.flush();
      return;
    }
    if (this.words === null) this.words = [];
    if (FILLERS.has(word) || this.words.length >= MAX_WORDS) return;
    this.words.push({ word, start: Number(m[2]), end: Number(m[3]) + 0.01, confidence: Number(m[4]) });
  }

  flush() {
    const words = this.words;
    this.words = null;
    if (words && words.length > 0) this.onUtterance(words);
  }
}

// Maps positions of the fed audio (ms) to the caller's clock. Each segment
// is audio fed without a break; an utterance is kept only within one.
export class FedClock {
  constructor() {
    this.segments = [];
    this.fedMs = 0;
  }

  // Audio of `ms` fed that began at `atMs` on the caller's clock.
  fed(ms, atMs) {
    const last = this.segments.at(-1);
    if (last && last.open && Math.abs(last.atMs + (this.fedMs - last.fedMs) - atMs) < 1) {
      this.fedMs += ms;
      return;
    }
    if (last) last.open = false;
    this.segments.push({ fedMs: this.fedMs, atMs, open: true });
    if (this.segments.length > MAX_SEGMENTS) this.segments.shift();
    this.fedMs += ms;
  }

  // Fed audio that stands for nothing on the caller's clock (padding).
  padded(ms) {
    const last = this.segments.at(-1);
    if (last) last.open = false;
    this.segments.push({ fedMs: this.fedMs, atMs: null, open: false });
    this.fedMs += ms;
  }

  // The caller's times of [fromMs, toMs) of fed audio; { padding: true }
  // when it lies in padding; null when it spans a break.
  map(fromMs, toMs) {
    for (let i = this.segments.length - 1; i >= 0; i--) {
      const s = this.segments[i];
      if (fromMs < s.fedMs) continue;
      const next = this.segments[i + 1];
      if (next && toMs > next.fedMs + 1) return null;
      if (s.atMs === null) return { padding: true };
      return { fromMs: s.atMs + (fromMs - s.fedMs), toMs: s.atMs + (toMs - s.fedMs) };
    }
    return null;
  }
}

// True when `program` is an executable file in a folder of PATH.
function installed(program) {
  return (process.env.PATH ?? '').split(':').filter(Boolean).some(dir => {
    try {
      fs.accessSync(`${dir}/${program}`, fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// One recogniser process for one call. `onUtterance(words)` gets
// [{ word, startMs, endMs, confidence }] on the caller's clock; `onTrouble`
// gets each reason it cannot keep up or stopped (the caller logs it once).
export class Recogniser {
  constructor({ onUtterance, onTrouble, command = pocketsphinxCommand(), behindMs = BEHIND_MS }) {
    this.onUtterance = onUtterance;
    this.onTrouble = onTrouble;
    this.command = command;
    this.behindBytes = behindMs * RECOGNISER_RATE * 2 / 1000;
    this.clock = new FedClock();
    this.dropping = false;
    this.stopped = false;
    this.failed = null;
    this.seed = 0x2545f491;
    this.output = new RecogniserOutput(words => this.utterance(words));
  }

  start() {
    const { program, args, model } = this.command;
    if (!installed(program)) return this.fail(`${program} is not installed (pocketsphinx)`);
    if (model && !fs.existsSync(model)) return this.fail(`the speech model ${model} is missing (pocketsphinx-en-us)`);
    // The recogniser opens its -infile by name, and a child's stdin from
    // Node is a socket, which /dev/stdin cannot reopen: cat turns it into a
    // pipe. Both run in a process group of their own, ended together; if
    // this process dies, cat sees the end of its input and both finish.
    let child;
    try {
      child = spawn('sh', ['-c', 'cat | exec "$0" "$@"', program, ...args], { stdio: ['pipe', 'pipe', 'ignore'], detached: true });
    } catch (err) {
      return this.fail(`${program} cannot be started: ${err.message}`);
    }
    this.child = child;
    child.on('error', err => this.fail(`${program}: ${err.message}`));
    child.on('exit', (code, signal) => {
      this.exited = true;
      if (!this.stopped) this.fail(`${program} stopped (${signal ?? `exit code ${code}`})`);
    });
    child.stdin.on('error', () => {}); // a dead child's pipe; its exit says why
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', chunk => this.output.push(chunk));
  }

  get running() {
    return Boolean(this.child) && !this.failed && !this.stopped;
  }

  fail(reason) {
    if (this.failed || this.stopped) return;
    this.failed = reason;
    this.kill('SIGKILL');
    this.onTrouble(reason);
  }

  // Signals the whole group (the shell, cat, the recogniser); once the shell
  // has exited its id may be another's.
  kill(signal) {
    if (!this.child?.pid || this.exited) return;
    try {
      process.kill(-this.child.pid, signal);
    } catch { /* already gone */ }
  }

  // Speech to hear before the call's audio, whose words are not reported:
  // the first utterance after start-up is misrecognised otherwise, while
  // the recogniser's cepstral mean settles (measured: "i do coming back to
  // her and as my garden", then the same audio right).
  warmUp(pcm) {
    if (!this.running) return;
    this.feed(pcm);
    this.clock.padded(pcm.length * 1000 / RECOGNISER_RATE);
    this.feed(new Int16Array(CLOSE_MS * RECOGNISER_RATE / 1000));
    this.clock.padded(CLOSE_MS);
  }

  // `pcm`: 16 kHz mono samples that began at `atMs` on the caller's clock.
  write(pcm, atMs) {
    if (!this.running) return;
    const stdin = this.child.stdin;
    if (this.dropping) {
      if (stdin.writableLength > this.behindBytes * RESUME_MS / BEHIND_MS) return;
      this.dropping = false;
      this.feed(new Int16Array(CLOSE_MS * RECOGNISER_RATE / 1000));
      this.clock.padded(CLOSE_MS);
    } else if (stdin.writableLength > this.behindBytes) {
      this.dropping = true;
      this.onTrouble('the recogniser fell behind: audio is dropped until it catches up');
      return;
    }
    this.feed(pcm);
    this.clock.fed(pcm.length * 1000 / RECOGNISER_RATE, atMs);
  }

  feed(pcm) {
    const out = new Int16Array(pcm.length);
    let x = this.seed;
    for (let i = 0; i < pcm.length; i++) {
      x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
      const v = pcm[i] + ((x >>> 0) % (2 * NOISE_FLOOR + 1)) - NOISE_FLOOR;
      out[i] = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
    }
    this.seed = x;
    this.child.stdin.write(Buffer.from(out.buffer));
  }

  utterance(words) {
    const first = words[0].start * 1000;
    const last = words.at(-1).end * 1000;
    const span = this.clock.map(first, last);
    if (!span) {
      this.onTrouble('an utterance cut by dropped audio was left out');
      return;
    }
    if (span.padding) return;
    const shift = span.fromMs - first;
    this.onUtterance(words.map(w => ({
      word: w.word,
      startMs: Math.round(w.start * 1000 + shift),
      endMs: Math.round(w.end * 1000 + shift),
      confidence: w.confidence,
    })));
  }

  // CPU time used so far by the recogniser's processes (the shell, cat and
  // pocketsphinx), in ms, from Linux's /proc (USER_HZ is 100 there); null
  // when it cannot be read.
  cpuMs() {
    const pid = this.child?.pid;
    if (!pid) return null;
    try {
      const children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
      let ticks = 0;
      for (const p of [String(pid), ...children]) {
        const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
      }
      return ticks * 10;
    } catch {
      return null;
    }
  }

  // Ends the input and resolves once the recogniser has printed everything
  // and exited (for a recording of known length; calls use stop()).
  finish() {
    if (!this.running) return Promise.resolve();
    this.stopped = true;
    return new Promise(resolve => {
      this.child.on('exit', () => {
        this.output.flush();
        resolve();
      });
      this.child.stdin.end();
    });
  }

  // Ends the process; what it has not printed yet is lost with the call.
  stop() {
    if (this.stopped) return;
    this.stopped = true;
    if (this.child) {
      this.child.stdin.destroy();
      this.kill('SIGTERM');
    }
  }
}
