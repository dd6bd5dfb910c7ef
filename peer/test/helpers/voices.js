// English speech synthesised at test time with festival's two person-like
// voices, as WAV files in a temporary folder (no audio is kept in the tree).
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { parseWav, resample } from '../../src/speech.js';

const run = promisify(execFile);

export const FESTIVAL_VOICES = {
  slt: '(voice_cmu_us_slt_arctic_hts)',
  kal: '(voice_kal_diphone)',
};

export async function festivalAvailable() {
  try {
    await run('text2wave', ['-eval', FESTIVAL_VOICES.slt, '-o', '/dev/null', '/dev/null']);
    return true;
  } catch {
    return false;
  }
}

// Speaks `text` with `voice`; returns { rate, samples } (16-bit mono).
export async function synthesise(text, voice, dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wrenfal-voice-'))) {
  const input = path.join(dir, 'text.txt');
  const output = path.join(dir, 'speech.wav');
  fs.writeFileSync(input, text);
  try {
    await run('text2wave', ['-eval', FESTIVAL_VOICES[voice], '-o', output, input]);
    return parseWav(fs.readFileSync(output));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

export function at(wav, rate) {
  return resample(wav.samples, wav.rate, rate);
}

// Share of the spoken words (in order) found in the heard text: 1 - WER
// would punish the recogniser's insertions too; this is what a reader keeps.
export function overlap(spoken, heard) {
  const norm = t => t.toLowerCase().replace(/[^a-z' ]+/g, ' ').split(/\s+/).filter(Boolean);
  const a = norm(spoken);
  const b = norm(heard);
  // Longest common subsequence of words.
  let prev = new Array(b.length + 1).fill(0);
  for (const x of a) {
    const cur = [0];
    for (let j = 0; j < b.length; j++) cur.push(x === b[j] ? prev[j] + 1 : Math.max(prev[j + 1], cur[j]));
    prev = cur;
  }
  return a.length === 0 ? 1 : prev[b.length] / a.length;
}
