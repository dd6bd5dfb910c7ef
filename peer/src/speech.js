// Speech for the call's audio track: espeak-ng renders each phrase to a WAV,
// which becomes 48 kHz mono 16-bit PCM with the time span of every word, so
// transcript deltas can go out as their words are heard.
import { spawn } from 'node:child_process';

export const RATE = 48000;

const CJK_CHAR = /[\u3400-\u9fff\uf900-\ufaff]/u;
const PHRASE_END = /[,.;:!?，。；：！？、…]$/u;
const VOICED = 300; // |sample| above this counts as sound when trimming a phrase's silence
const ESTIMATED_MS_PER_CHAR = 65; // used only when espeak-ng cannot be run

// Voice ids offered by the status reply, and the espeak-ng voice each uses.
export const VOICES = {
  sorrel: { en: 'en-us+f3', zh: 'cmn+f3' },
  alder: { en: 'en-gb+m3', zh: 'cmn+m3' },
  heron: { en: 'en-us+m1', zh: 'cmn+m1' },
  juniper: { en: 'en-gb+f4', zh: 'cmn+f4' },
};
export const DEFAULT_VOICE = 'sorrel';

export function isChinese(text) {
  return CJK_CHAR.test(text);
}

// Splits text into words that concatenate back to it exactly: each word
// carries the white space before it; a Chinese character is a word of its own;
// punctuation stays with the word before it.
export function splitWords(text) {
  const out = [];
  let pending = '';
  for (const ch of text) {
    if (/\s/u.test(ch)) { pending += ch; continue; }
    const last = out.length > 0 ? out[out.length - 1] : undefined;
    const attach = last !== undefined && pending === '' &&
      (/\p{P}/u.test(ch) || (!CJK_CHAR.test(ch) && !CJK_CHAR.test(last.at(-1))));
    if (attach) out[out.length - 1] = last + ch;
    else { out.push(pending + ch); pending = ''; }
  }
  if (pending && out.length > 0) out[out.length - 1] += pending;
  return out;
}

export function splitPhrases(words) {
  const phrases = [];
  let current = [];
  for (const w of words) {
    current.push(w);
    if (PHRASE_END.test(w.trimEnd())) { phrases.push(current); current = []; }
  }
  if (current.length > 0) phrases.push(current);
  return phrases;
}

export function parseWav(buf) {
  if (buf.length < 12 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') {
    throw new Error('not a WAV file');
  }
  let pos = 12;
  let format;
  while (pos + 8 <= buf.length) {
    const id = buf.toString('ascii', pos, pos + 4);
    const size = buf.readUInt32LE(pos + 4);
    const body = pos + 8;
    if (id === 'fmt ') {
      format = { channels: buf.readUInt16LE(body + 2), rate: buf.readUInt32LE(body + 4), bits: buf.readUInt16LE(body + 14) };
    } else if (id === 'data') {
      if (!format || format.bits !== 16) throw new Error('WAV is not 16-bit PCM');
      // espeak-ng writes a placeholder size when streaming to stdout: take what is there.
      const end = Math.min(buf.length, body + size);
      const frames = Math.floor((end - body) / (2 * format.channels));
      const samples = new Int16Array(frames);
      for (let i = 0; i < frames; i++) samples[i] = buf.readInt16LE(body + i * 2 * format.channels);
      return { rate: format.rate, samples };
    }
    pos = body + size + (size % 2);
  }
  throw new Error('WAV has no data');
}

// Linear interpolation is plenty for synthetic speech heard through Opus.
export function resample(samples, from, to = RATE) {
  if (from === to) return Int16Array.from(samples);
  const n = Math.floor(samples.length * to / from);
  const out = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    const x = i * from / to;
    const j = Math.floor(x);
    const a = samples[j];
    const b = j + 1 < samples.length ? samples[j + 1] : a;
    out[i] = Math.round(a + (b - a) * (x - j));
  }
  return out;
}

function espeak(text, voice) {
  return new Promise((resolve, reject) => {
    // The text goes through stdin so that nothing in it is read as an option.
    const child = spawn('espeak-ng', ['-v', voice, '--stdout'], { stdio: ['pipe', 'pipe', 'ignore'] });
    const chunks = [];
    child.on('error', reject);
    child.stdout.on('data', c => chunks.push(c));
    child.on('close', code => {
      if (code !== 0) reject(new Error(`espeak-ng exited with ${code}`));
      else resolve(Buffer.concat(chunks));
    });
    child.stdin.end(text);
  });
}

async function renderPhrase(text, voice) {
  try {
    const wav = parseWav(await espeak(text, voice));
    return { pcm: resample(wav.samples, wav.rate), spoken: true };
  } catch (err) {
    // Without a speech engine the call still gets its transcript, over silence.
    const ms = Math.max(200, [...text.trim()].length * ESTIMATED_MS_PER_CHAR);
    return { pcm: new Int16Array(Math.round(ms * RATE / 1000)), spoken: false, error: err.message };
  }
}

function voicedSpan(pcm) {
  let first = 0;
  while (first < pcm.length && Math.abs(pcm[first]) <= VOICED) first++;
  let last = pcm.length - 1;
  while (last > first && Math.abs(pcm[last]) <= VOICED) last--;
  return first >= pcm.length ? [0, pcm.length] : [first, last + 1];
}

// Renders an utterance: { pcm, words: [{ text, start, end }] } with start and
// end in samples from the beginning of pcm, and spoken false if espeak-ng failed.
export async function renderSpeech(text, { voice = DEFAULT_VOICE } = {}) {
  const lang = isChinese(text) ? 'zh' : 'en';
  const engineVoice = (VOICES[voice] ?? VOICES[DEFAULT_VOICE])[lang];
  const phrases = splitPhrases(splitWords(text));
  const rendered = await Promise.all(phrases.map(p => renderPhrase(p.join(''), engineVoice)));
  const total = rendered.reduce((n, r) => n + r.pcm.length, 0);
  const pcm = new Int16Array(total);
  const words = [];
  let offset = 0;
  rendered.forEach((r, k) => {
    pcm.set(r.pcm, offset);
    const [from, to] = voicedSpan(r.pcm);
    const weights = phrases[k].map(w => [...w.trim()].length + 1);
    const sum = weights.reduce((a, b) => a + b, 0);
    let acc = 0;
    phrases[k].forEach((w, i) => {
      const start = offset + from + Math.round((to - from) * acc / sum);
      acc += weights[i];
      const end = offset + from + Math.round((to - from) * acc / sum);
      words.push({ text: w, start, end });
    });
    offset += r.pcm.length;
  });
  return { pcm, words, spoken: rendered.every(r => r.spoken), error: rendered.find(r => r.error)?.error };
}
