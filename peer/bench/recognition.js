#!/usr/bin/env node
// Word error rate of the companion's recogniser straight from festival's WAV
// files (no call in between), per voice, and the recogniser's CPU time per
// second of speech. The same sentences through the real app and a call:
// tests/e2e/speech.sh --bench.
//   taskset -c 0,1 node peer/bench/recognition.js [--voices slt,kal]
import { Recogniser, RECOGNISER_RATE } from '../src/recogniser.js';
import { at, synthesise } from '../test/helpers/voices.js';
import { SENTENCES, wordErrors } from './sentences.js';

const GAP_MS = 1500;
const args = process.argv.slice(2);
const i = args.indexOf('--voices');
const voices = (i >= 0 ? args[i + 1] : 'slt,kal').split(',');

function cpuMs() {
  const u = process.resourceUsage();
  return u.userCPUTime / 1000 + u.systemCPUTime / 1000;
}

for (const voice of voices) {
  const pcms = [];
  for (const s of SENTENCES) pcms.push(at(await synthesise(s, voice), RECOGNISER_RATE));
  const utterances = [];
  const r = new Recogniser({ behindMs: Infinity, onUtterance: w => utterances.push(w), onTrouble: t => console.error(t) });
  const before = cpuMs();
  const wall = performance.now();
  r.start();
  let ms = 0;
  const spans = [];
  const write = p => { r.write(p, ms); ms += p.length * 1000 / RECOGNISER_RATE; };
  write(new Int16Array(GAP_MS * 16));
  for (const p of pcms) {
    spans.push([ms, ms + p.length * 1000 / RECOGNISER_RATE]);
    write(p);
    write(new Int16Array(GAP_MS * 16));
  }
  await r.finish();
  const elapsed = performance.now() - wall;
  // The child's CPU is not in this process's usage: count the wall time it
  // took instead, an upper bound when it has a core to itself.
  const speechMs = spans.reduce((n, [a, b]) => n + b - a, 0);
  let errors = 0;
  let words = 0;
  SENTENCES.forEach((s, k) => {
    const [from, to] = spans[k];
    const heard = utterances.flat().filter(w => w.startMs < to + 300 && w.endMs > from - 300).map(w => w.word).join(' ');
    const e = wordErrors(s, heard);
    errors += e.errors;
    words += e.words;
  });
  console.log(`${voice}: WER ${(100 * errors / words).toFixed(1)} % over ${words} words (offline); ` +
    `${(ms / 1000).toFixed(1)} s of audio (${(speechMs / 1000).toFixed(1)} s of speech) recognised in ${(elapsed / 1000).toFixed(1)} s ` +
    `(${(100 * elapsed / ms).toFixed(0)} % of real time; this process ${(cpuMs() - before).toFixed(0)} ms CPU)`);
}
