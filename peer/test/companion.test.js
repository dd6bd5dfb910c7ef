import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Companion } from '../src/companion.js';
import { Prompts, keyPhrase } from '../src/prompts.js';

const EARLIER = {
  conversation: 'c-old',
  at: '2025-01-01T00:00:00.000Z',
  reviews: [{ at: '2025-01-01T00:10:00.000Z', insights: [{ id: 'i-1', title: 'Evenings without screens', insight: 'x', parents: [] }] }],
};

function greeting(name, focus) {
  const head = { conversation: 'c-now', at: '2025-02-01T00:00:00.000Z', reviews: [], ...(focus ? { focus } : {}) };
  const opening = { name, conversation: 'c-now', calls: [EARLIER, head] };
  return new Companion(opening, { enabled: false }, { say: async () => {}, busy: () => false }).greeting;
}

test('the greeting follows what the conversation was opened on', () => {
  const cases = [
    [greeting('Ada'), "Hello, Ada. What's on your mind today?"],
    [greeting(''), "Hello. What's on your mind today?"],
    [greeting('Ada', { mode: 'continue', conversation: 'c-old', id: 'i-1' }),
      'Welcome back, Ada. Last time you were thinking about Evenings without screens. Shall we go on from there?'],
    [greeting('Ada', { mode: 'continue', conversation: 'c-old', id: 'gone' }), 'Welcome back, Ada. Shall we go on from where we left off?'],
    [greeting('Ada', { mode: 'reflection', conversation: 'c-old' }), 'Welcome back, Ada. Shall we go on from where we left off?'],
    [greeting('小明'), '你好，小明。今天想聊点什么？'],
  ];
  for (const [actual, expected] of cases) assert.equal(actual, expected);
});

test('prompts reflect the user\'s words: varied, never twice in a row, the same for the same conversation', () => {
  const heard = [
    ['i', 'keep', 'coming', 'back', 'to', 'the', 'roses', 'in', 'my', 'garden'],
    ['my', 'garden', 'is', 'where', 'i', 'rest'],
    ['work', 'has', 'been', 'heavy', 'work', 'is', 'everywhere'],
    ['um', 'yes', 'i', 'think', 'so'], // nothing to reflect
    ['my', 'garden', 'my', 'garden'],
  ];
  const run = seed => { const p = new Prompts(seed, 'en'); return heard.map(w => p.next(w)); };
  const first = run(7);
  assert.deepEqual(run(7), first, 'deterministic');
  assert.match(first[0], /your garden/);
  assert.equal(first[3], undefined);
  assert.ok(first[1].includes('rest') && !first[1].includes('garden'), `a fresh word rather than the last prompt's: ${first[1]}`);
  assert.match(first[2], /\bwork\b/);
  const asked = first.filter(Boolean);
  for (let i = 1; i < asked.length; i++) assert.notEqual(asked[i], asked[i - 1]);
  assert.notDeepEqual(run(8), first, 'another conversation words it otherwise');
  assert.match(new Prompts(0, 'zh').next(['my', 'garden']), /^你提到了“garden”/);
  assert.deepEqual(keyPhrase(['our', 'house', 'house']), { word: 'house', phrase: 'your house' });
});

test('in a Chinese conversation the companion says once, in Chinese, that it understands only spoken English', async () => {
  const said = [];
  const opening = { name: '小明', conversation: 'c-now', calls: [{ conversation: 'c-now', at: '2025-02-01T00:00:00.000Z', reviews: [] }] };
  const companion = new Companion(opening, { greetAfterMs: 0, nudgeAfterMs: 60000 }, { say: async t => { said.push(t); }, busy: () => false });
  companion.start();
  while (said.length < 2) await new Promise(r => setTimeout(r, 10));
  await new Promise(r => setTimeout(r, 300));
  companion.stop();
  assert.deepEqual(said, ['你好，小明。今天想聊点什么？', '先说明一下：我现在只听得懂英语口语，中文还听不懂。']);
});
