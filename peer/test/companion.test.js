import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Companion } from '../src/companion.js';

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
