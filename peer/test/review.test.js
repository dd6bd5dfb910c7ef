import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { checkReviewPacket } from '../src/packets.js';
import { gardenNodes, growLibrary } from '../bench/library.js';
import { deriveReview, reviewTime } from '../src/review.js';

const ISO = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

function turn(role, text, start = 0) {
  return { live: 'live-1', role, text, start, end: start + 500 };
}

function packet(userTexts, { calls = [], conversation = 'c-now' } = {}) {
  return {
    name: 'Ada',
    conversation,
    calls: [...calls, { conversation, at: '2025-02-01T10:00:00.000Z', endedAt: '2025-02-01T10:05:00.000Z', reviews: [] }],
    turns: [{
      type: 'turns',
      conversation,
      turns: [turn('assistant', "Hello, Ada. What's on your mind today?"), ...userTexts.map((t, i) => turn('user', t, 1000 * (i + 1)))],
    }],
  };
}

const EARLIER = {
  conversation: 'c-old',
  at: '2025-01-10T08:00:00.000Z',
  endedAt: '2025-01-10T08:20:00.000Z',
  reviews: [{
    at: '2025-01-10T08:21:00.000Z',
    insights: [{ id: 'c-old.i1', title: 'Rest after heavy work weeks', insight: 'x', parents: ['c-old.t'] }],
    topics: [{ id: 'c-old.t', title: 'Work', parent: 'root' }],
  }],
};

const LONG = [
  'I keep thinking about my garden and the roses along the fence.',
  'Work has been heavy this month and I rarely rest properly.',
  'Maybe the garden is the place where I actually recover.',
];

describe('review derivation', () => {
  test('the same packet always gives the same review, and a different one another', () => {
    const p = packet(LONG, { calls: [EARLIER] });
    const first = JSON.stringify(deriveReview(p));
    assert.equal(JSON.stringify(deriveReview(structuredClone(p))), first);
    assert.notEqual(JSON.stringify(deriveReview(packet([...LONG, 'And one more thing about the roses.'], { calls: [EARLIER] }))), first);
  });

  test('insights come from what the user said and hang under a new topic or earlier nodes', () => {
    const review = deriveReview(packet(LONG, { calls: [EARLIER] }));
    assert.match(review.at, ISO);
    assert.ok(review.at > '2025-02-01T10:05:00.000Z', 'after everything the packet mentions');
    assert.equal(review.insights.length, 3);
    review.insights.forEach((ins, i) => {
      assert.ok(ins.insight.startsWith(LONG[i]), 'the body quotes the sentence');
      assert.ok(ins.insight.includes('\\n\\n'), 'a paragraph break in the wire form');
    });
    assert.deepEqual(review.topics, [{ id: 'c-now.topic', title: 'Garden', parent: 'root' }]);
    assert.deepEqual(review.insights[0].parents, ['c-now.topic']);
    // "Work ... rest" shares words with the earlier insight, so it grows from it.
    assert.deepEqual(review.insights[1].parents, ['c-old.i1']);
    assert.equal(review.reflection, undefined);
  });

  test('a conversation about an earlier topic adds no topic and grows from that node', () => {
    const review = deriveReview(packet(['Work again: work, work and more work, every single day this week.'], { calls: [EARLIER] }));
    assert.equal(review.topics, undefined);
    assert.deepEqual(review.insights[0].parents, ['c-old.t']);
  });

  test('very short or silent conversations get only a reflection', () => {
    for (const said of [[], ['Hi.'], ['Not much today.']]) {
      const review = deriveReview(packet(said));
      assert.deepEqual(review.insights, [], JSON.stringify(said));
      assert.equal(typeof review.reflection, 'string');
      assert.equal(review.topics, undefined);
      for (const s of said) assert.ok(review.reflection.includes(s));
    }
  });

  test('Chinese speech gives Chinese titles and a topic from its most frequent pair of characters', () => {
    const review = deriveReview(packet(['最近工作很忙，我总是想起花园。', '花园让我安静下来，我想多去花园走走。']));
    assert.equal(review.topics[0].title, '花园');
    assert.ok(review.insights[0].title.startsWith('最近工作很忙'));
  });

  test('now and then a review retitles an earlier topic; every review stays valid', () => {
    const reviews = Array.from({ length: 24 }, (_, i) => deriveReview(packet([
      `Day ${i}: the garden keeps calling me back after long evenings.`,
      `Number ${i} of the thoughts about resting more often than I do.`,
    ], { calls: [EARLIER], conversation: `c-${i}` })));
    const edits = reviews.flatMap(r => r.edits ?? []);
    assert.ok(edits.length > 0 && edits.length < reviews.length, `${edits.length} edits`);
    for (const e of edits) assert.deepEqual(e, { type: 'retitle', id: 'c-old.t', title: 'Work · Garden' });
    for (const r of reviews) {
      const again = { ...packet([]), calls: [{ ...EARLIER, reviews: [r] }] };
      assert.doesNotThrow(() => checkReviewPacket(again), 'a derived review reads back as a CallReview');
    }
  });
});

describe('review time', () => {
  const cases = [
    { name: 'no calls', calls: [], at: '2000-01-01T00:00:00.000Z' },
    { name: 'one second after the latest ending', calls: [{ at: '2025-01-01T00:00:00.000Z', endedAt: '2025-01-01T00:10:00.250Z', reviews: [] }], at: '2025-01-01T00:10:01.250Z' },
    { name: 'after an earlier review of a later call', calls: [
      { at: '2025-01-01T00:00:00.000Z', endedAt: '2025-01-01T00:10:00.000Z', reviews: [] },
      { at: '2025-01-02T00:00:00.000Z', reviews: [{ at: '2025-01-03T00:00:00.000Z', insights: [] }] },
    ], at: '2025-01-03T00:00:01.000Z' },
    { name: 'unreadable times are ignored', calls: [{ at: 'yesterday', endedAt: '2025-05-05T05:05:05.005Z', reviews: [] }], at: '2025-05-05T05:05:06.005Z' },
  ];
  for (const c of cases) test(c.name, () => assert.equal(reviewTime(c.calls), c.at));
});

describe('reviews of the companion\'s conversations', () => {
  test('the tree stays readable: at most 7 topics under the root and 5 visible insights under each, pruned by edits', () => {
    const calls = growLibrary(60);
    const nodes = gardenNodes(calls);
    const visible = new Map(nodes.filter(n => !n.pruned).map(n => [n.id, n]));
    const topics = [...visible.values()].filter(n => n.topic && n.parent === 'root');
    assert.ok(topics.length === 7, `${topics.length} topics`);
    for (const t of topics) {
      // Shown under the topic: visible insights whose chain of visible parents reaches it.
      const under = [...visible.values()].filter(n => {
        let p = n;
        for (let i = 0; i < 64 && p && !p.topic; i++) p = visible.get(p.parent);
        return !n.topic && p === t;
      });
      assert.ok(under.length <= 5, `${under.length} insights under "${t.title}"`);
    }
    const edits = calls.flatMap(c => c.reviews).flatMap(r => r.edits ?? []);
    assert.ok(edits.some(e => e.type === 'prune' && e.pruned === true), 'older insights are pruned');
  });

  test('topics and titles leave out stop words and fillers', () => {
    const review = deriveReview(packet(['Um, so I think that the garden is, like, really where I actually rest.', 'The garden again, um, you know, the garden.']));
    assert.equal(review.topics[0].title, 'Garden');
    assert.equal(review.insights[0].title, 'Garden rest');
    const zh = deriveReview(packet(['嗯，那个，我觉得花园就是我最安静的地方。', '然后花园里的花也开了，花园真好。']));
    assert.equal(zh.topics[0].title, '花园');
    assert.ok(!/^[嗯那然我]/.test(zh.insights[0].title), zh.insights[0].title);
  });

  test('the review speaks the conversation\'s language, from the name, whatever was heard', () => {
    const zhName = { ...packet(LONG), name: '小明' };
    const review = deriveReview(zhName);
    assert.match(review.insights[0].insight, /\\n\\n[^a-zA-Z]+？$/, 'a Chinese question after the English words');
    assert.match(deriveReview({ ...packet(['Hi.']), name: '小明' }).reflection, /[\u4e00-\u9fff]/);
  });

  test('a conversation that lasted but holds none of the user\'s words says honestly it could not make them out', () => {
    const long = packet([]);
    const short = { ...packet([]), calls: [{ conversation: 'c-now', at: '2025-02-01T10:00:00.000Z', endedAt: '2025-02-01T10:00:12.000Z', reviews: [] }] };
    assert.match(deriveReview(long).reflection, /could not make out your words/);
    assert.match(deriveReview({ ...long, name: '小明' }).reflection, /只听得懂英语口语/);
    assert.match(deriveReview(short).reflection, /hardly spoke/);
  });
});
