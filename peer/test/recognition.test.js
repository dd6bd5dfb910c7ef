// Recognition of the user's speech: the recogniser's output, its clock, the
// resampling, the real pocketsphinx on speech festival renders here, and the
// faults a recogniser can have (fake recognisers stand in for those).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import { FedClock, Recogniser, RecogniserOutput, pocketsphinxCommand } from '../src/recogniser.js';
import { Downsampler } from '../src/resample.js';
import { Transcriber, sentenceWords } from '../src/transcriber.js';
import { at, festivalAvailable, overlap, synthesise } from './helpers/voices.js';

function hasProgram(name) {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
const noSpeech = hasProgram('pocketsphinx_continuous') && (await festivalAvailable()) ? false
  : 'needs pocketsphinx, pocketsphinx-en-us and festival (scripts/deps.sh)';

test('the recogniser\'s output becomes utterances of words with times', () => {
  const got = [];
  const out = new RecogniserOutput(words => got.push(words.map(w => `${w.word}@${w.start}-${w.end.toFixed(2)}`).join(' ')));
  // As pocketsphinx_continuous -time yes prints it, in pieces cut anywhere.
  const text = [
    '', '<s> 0.000 0.450 1.000100', '</s> 0.460 1.020 1.000000', // an utterance of silence only
    'work has been', '<s> 7.040 7.330 0.999700', 'work 7.340 7.600 0.369681', '[NOISE] 7.610 7.700 0.5',
    'has(2) 7.710 7.870 0.281381', '<sil> 7.880 7.900 0.9', 'been 7.910 8.040 0.887707', '</s> 8.050 8.470 1.000000',
    'no end marker', 'Hello 9.000 9.500 0.9', 'next', '<s> 10.0 10.1 1',
  ].join('\n');
  for (let i = 0; i < text.length; i += 7) out.push(text.slice(i, i + 7));
  out.push('\n');
  out.push('x'.repeat(5000)); // no line of this program's; dropped
  out.flush();
  assert.deepEqual(got, ['work@7.34-7.61 has@7.71-7.88 been@7.91-8.05', 'hello@9-9.51']);
});

test('times of fed audio map back to the caller\'s clock, never across a break', () => {
  const clock = new FedClock();
  clock.fed(1000, 0);
  clock.fed(1000, 1000); // continues
  clock.padded(600); // noise closing an utterance cut by dropped audio
  clock.fed(500, 9000); // after a drop
  const cases = [
    [[100, 900], { fromMs: 100, toMs: 900 }],
    [[1500, 1900], { fromMs: 1500, toMs: 1900 }],
    [[1900, 2300], null], // runs into the padding
    [[2700, 2900], { fromMs: 9100, toMs: 9300 }],
    [[2100, 2500], { padding: true }], // padding only: not the caller's audio
  ];
  for (const [[from, to], expected] of cases) assert.deepEqual(clock.map(from, to), expected, `${from}-${to}`);
});

test('48 kHz (and 44.1 kHz stereo) audio becomes 16 kHz mono: speech band kept, what would alias removed', () => {
  const level = (hz, rate = 48000, channels = 1) => {
    const d = new Downsampler(16000);
    const out = [];
    let t = 0;
    const frame = rate / 100;
    for (let k = 0; k < 50; k++) {
      const s = new Int16Array(frame * channels);
      for (let i = 0; i < frame; i++, t++) for (let c = 0; c < channels; c++) s[i * channels + c] = Math.round(10000 * Math.sin(2 * Math.PI * hz * t / rate));
      out.push(...d.push(s, rate, channels));
    }
    const tail = out.slice(400);
    return { n: out.length, rms: Math.sqrt(tail.reduce((a, b) => a + b * b, 0) / tail.length) };
  };
  const cases = [[300, 'kept'], [1000, 'kept'], [3400, 'kept'], [9000, 'removed'], [15000, 'removed']];
  for (const [hz, fate] of cases) {
    const { n, rms } = level(hz);
    assert.ok(Math.abs(n - 8000) <= 20, `${n} samples for half a second`);
    if (fate === 'kept') assert.ok(Math.abs(rms - 7071) < 350, `${hz} Hz kept (${rms.toFixed(0)})`);
    else assert.ok(rms < 150, `${hz} Hz removed (${rms.toFixed(0)})`);
  }
  const stereo = level(1000, 44100, 2);
  assert.ok(Math.abs(stereo.n - 8000) <= 20 && Math.abs(stereo.rms - 7071) < 350, `44.1 kHz stereo: ${stereo.n} samples, ${stereo.rms.toFixed(0)}`);
});

test('recognised words read as a sentence', () => {
  const cases = [
    [['i', 'keep', 'coming', 'back'], ['I', 'keep', 'coming', 'back.']],
    [['why', 'do', 'i\'m', 'tired'], ['Why', 'do', 'I\'m', 'tired?']],
    [['what'], ['What.']],
    [['garden'], ['Garden.']],
  ];
  for (const [words, expected] of cases) assert.deepEqual(sentenceWords(words), expected);
});

test('utterances become input deltas as the output deltas are; doubted ones are left out where asked', () => {
  const sent = [];
  const doubted = [];
  const t = new Transcriber({ send: x => sent.push(JSON.parse(x)), onDoubt: w => doubted.push(w.join(' ')), log: () => {}, minConfidence: 0.45 });
  const words = (list, confidence) => list.map((word, i) => ({ word, startMs: 1000 + i * 300, endMs: 1280 + i * 300, confidence }));
  t.utterance(words(['do', 'you', 'people', 'do', 'full'], 0.3));
  t.utterance(words(['i', 'keep', 'roses'], 0.7));
  t.utterance(words(['my', 'garden'], 0.6));
  assert.deepEqual(doubted, ['do you people do full']);
  assert.deepEqual(sent.map(d => d.delta), ['I', ' keep', ' roses.', ' My', ' garden.']);
  assert.deepEqual(sent[0], { type: 'session.input_transcript.delta', delta: 'I', start_ms: 1000, end_ms: 1280 });
});

// Feeds 16 kHz audio as fast as the pipe takes it, then waits for the end.
async function recognise(pcms, options = {}) {
  const utterances = [];
  const trouble = [];
  const r = new Recogniser({ behindMs: Infinity, onUtterance: w => utterances.push(w), onTrouble: t => trouble.push(t), ...options });
  r.start();
  let ms = 0;
  const spans = [];
  const write = p => { r.write(p, ms); ms += p.length / 16; };
  write(new Int16Array(8000));
  for (const p of pcms) {
    spans.push([ms, ms + p.length / 16]);
    write(p);
    write(new Int16Array(16000));
  }
  await r.finish();
  return { utterances, trouble, spans };
}

describe('pocketsphinx on festival speech', { skip: noSpeech }, () => {
  const SAID = ['I keep coming back to the roses in my garden.', 'My sister called last night and we talked for an hour.'];

  for (const voice of ['slt', 'kal']) {
    test(`${voice}: each sentence is heard as an utterance, its words timed within it`, async () => {
      const pcms = [];
      for (const s of SAID) pcms.push(at(await synthesise(s, voice), 16000));
      const { utterances, trouble, spans } = await recognise(pcms);
      assert.deepEqual(trouble, []);
      SAID.forEach((s, i) => {
        const [from, to] = spans[i];
        const words = utterances.flat().filter(w => w.endMs > from && w.startMs < to);
        assert.ok(words.length > 0, `words of "${s}"`);
        for (const w of words) assert.ok(w.startMs >= from - 150 && w.endMs <= to + 150 && w.startMs < w.endMs, `${w.word} ${w.startMs}-${w.endMs} within ${from}-${to}`);
        const heard = words.map(w => w.word).join(' ');
        assert.ok(overlap(s, heard) >= 0.6, `"${heard}" for "${s}"`);
      });
    });
  }
});

describe('a recogniser that is missing, crashes or falls behind (fake recognisers)', () => {
  test('missing program or model: one reason, nothing heard', async () => {
    const cases = [
      [{ program: 'wrenfal-no-such-recogniser', args: [] }, /wrenfal-no-such-recogniser is not installed/],
      [{ ...pocketsphinxCommand('/nonexistent/model'), program: 'cat' }, /speech model \/nonexistent\/model is missing/],
    ];
    for (const [command, reason] of cases) {
      const trouble = [];
      const r = new Recogniser({ command, onUtterance: () => assert.fail('nothing is heard'), onTrouble: t => trouble.push(t) });
      r.start();
      r.write(new Int16Array(1600), 0);
      assert.equal(trouble.length, 1);
      assert.match(trouble[0], reason);
      assert.equal(r.running, false);
      r.stop();
    }
  });

  test('a crash is reported once and later audio is ignored', async () => {
    const trouble = [];
    const r = new Recogniser({ command: { program: 'false', args: [] }, onUtterance: () => {}, onTrouble: t => trouble.push(t) });
    r.start();
    const until = Date.now() + 5000;
    while (trouble.length === 0 && Date.now() < until) {
      r.write(new Int16Array(1600), 0);
      await new Promise(res => setTimeout(res, 20));
    }
    r.write(new Int16Array(1600), 0);
    assert.deepEqual(trouble, ['false stopped (exit code 1)']);
    r.stop();
  });

  test('one that stops reading falls behind: audio is dropped, not queued without end', async () => {
    const trouble = [];
    const r = new Recogniser({ command: { program: 'sleep', args: ['60'] }, behindMs: 1000, onUtterance: () => {}, onTrouble: t => trouble.push(t) });
    r.start();
    const second = new Int16Array(16000);
    let queued = 0;
    for (let s = 0; s < 120 && trouble.length === 0; s++) {
      r.write(second, s * 1000);
      queued = r.child.stdin.writableLength;
      await new Promise(res => setImmediate(res));
    }
    assert.match(trouble[0] ?? '', /fell behind/);
    for (let s = 0; s < 20; s++) r.write(second, 0);
    assert.equal(r.child.stdin.writableLength, queued, 'nothing more is queued while it is behind');
    r.stop();
  });
});
