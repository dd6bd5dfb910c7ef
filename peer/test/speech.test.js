import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { RATE, parseWav, renderSpeech, resample, splitPhrases, splitWords } from '../src/speech.js';

describe('words and phrases', () => {
  const cases = [
    { text: "Hello, Ada. What's on your mind?", words: ['Hello,', ' Ada.', " What's", ' on', ' your', ' mind?'], phrases: 3 },
    { text: '你好，小明。', words: ['你', '好，', '小', '明。'], phrases: 2 },
    { text: '  spaced   out  ', words: ['  spaced', '   out  '], phrases: 1 },
    { text: 'mixed 中文 words', words: ['mixed', ' 中', '文', ' words'], phrases: 1 },
  ];
  for (const c of cases) {
    test(JSON.stringify(c.text), () => {
      const words = splitWords(c.text);
      assert.deepEqual(words, c.words);
      assert.equal(words.join(''), c.text, 'deltas join back to the text');
      assert.equal(splitPhrases(words).length, c.phrases);
    });
  }
});

test('WAV parsing takes the data espeak-ng streams with a placeholder size', () => {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(0x7ffff000, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(22050, 24);
  header.writeUInt32LE(44100, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(0x7ffff000, 40);
  const body = Buffer.alloc(6);
  [100, -200, 300].forEach((v, i) => body.writeInt16LE(v, i * 2));
  const wav = parseWav(Buffer.concat([header, body]));
  assert.equal(wav.rate, 22050);
  assert.deepEqual([...wav.samples], [100, -200, 300]);
  assert.throws(() => parseWav(Buffer.from('not a wav at all')));
});

test('resampling to 48 kHz keeps duration and interpolates', () => {
  const out = resample(Int16Array.from([0, 1000]), 24000);
  assert.deepEqual([...out], [0, 500, 1000, 1000]);
  assert.equal(resample(new Int16Array(22050), 22050).length, RATE);
});

describe('rendering', () => {
  test('espeak-ng speech with word spans in order inside the audio', async () => {
    const speech = await renderSpeech('One, two three.');
    assert.equal(speech.spoken, true);
    assert.ok(speech.pcm.length > RATE / 2, 'at least half a second');
    assert.deepEqual(speech.words.map(w => w.text), ['One,', ' two', ' three.']);
    let last = 0;
    for (const w of speech.words) {
      assert.ok(w.start >= last && w.end > w.start && w.end <= speech.pcm.length);
      last = w.end;
    }
    assert.ok(speech.pcm.some(s => Math.abs(s) > 3000), 'audible');
  });

  test('without espeak-ng the words still get times, over silence', async () => {
    const path = process.env.PATH;
    process.env.PATH = '/nonexistent';
    try {
      const speech = await renderSpeech('Quiet words here.');
      assert.equal(speech.spoken, false);
      assert.ok(speech.pcm.every(s => s === 0));
      assert.equal(speech.words.length, 3);
      assert.ok(speech.words.at(-1).end <= speech.pcm.length);
    } finally {
      process.env.PATH = path;
    }
  });
});
