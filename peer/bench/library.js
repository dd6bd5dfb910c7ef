// A library grown by the companion's reviews alone: generated English
// conversations, each reviewed with everything reviewed before it, the way
// the app sends them. Used by the tree benchmark and the review tests.
import { deriveReview } from '../src/review.js';

const THEMES = [
  ['garden', 'roses', 'soil', 'seeds', 'spring'],
  ['work', 'project', 'meeting', 'deadline', 'colleague'],
  ['sister', 'family', 'mother', 'visit', 'phone'],
  ['sleep', 'night', 'tired', 'morning', 'dreams'],
  ['music', 'piano', 'song', 'concert', 'practice'],
  ['running', 'park', 'legs', 'breath', 'race'],
  ['money', 'savings', 'rent', 'budget', 'shopping'],
  ['travel', 'mountains', 'train', 'journey', 'holiday'],
  ['cooking', 'kitchen', 'bread', 'dinner', 'recipe'],
  ['reading', 'book', 'library', 'story', 'author'],
  ['friends', 'party', 'laughter', 'evening', 'talk'],
  ['health', 'doctor', 'back', 'pain', 'exercise'],
];
const FRAMES = [
  (a, b) => `I keep thinking about the ${a} and the ${b} these days.`,
  (a, b) => `Yesterday the ${a} reminded me of the ${b} again.`,
  (a, b) => `I wonder whether the ${a} matters more to me than the ${b}.`,
  (a, b) => `Um, so the ${a} was on my mind all week, and the ${b} too.`,
  (a, b) => `Honestly the ${a} makes me calm, like the ${b} used to.`,
];

// A small deterministic generator, so every run grows the same library.
function generator(seed) {
  let x = seed >>> 0 || 1;
  return n => {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    return (x >>> 0) % n;
  };
}

function iso(ms) {
  return new Date(ms).toISOString();
}

// Returns [{ conversation, at, endedAt, turns, reviews }] for `count` conversations.
export function growLibrary(count, { name = 'Ada', seed = 7 } = {}) {
  const pick = generator(seed);
  const calls = [];
  const start = Date.UTC(2025, 0, 1, 9);
  for (let i = 0; i < count; i++) {
    const theme = THEMES[pick(THEMES.length)];
    const conversation = `c0ffee00-0000-4000-8000-${String(i).padStart(12, '0')}`;
    const at = iso(start + i * 86400000);
    const endedAt = iso(start + i * 86400000 + 300000);
    const live = `live-${i}`;
    const turns = [{ live, role: 'assistant', text: `Hello, ${name}. What's on your mind today?`, start: 700, end: 2900 }];
    for (let k = 0; k < 3; k++) {
      const text = FRAMES[pick(FRAMES.length)](theme[pick(theme.length)], theme[pick(theme.length)]);
      turns.push({ live, role: 'user', text, start: 4000 + k * 6000, end: 8000 + k * 6000 });
      turns.push({ live, role: 'assistant', text: 'Tell me more.', start: 8500 + k * 6000, end: 9500 + k * 6000 });
    }
    const heads = [...calls, { conversation, at, endedAt, turns }].map(c => ({
      conversation: c.conversation, at: c.at, endedAt: c.endedAt, reviews: c.reviews ?? [],
    }));
    const review = deriveReview({ name, conversation, calls: heads, turns: [{ type: 'turns', conversation, turns }] });
    calls.push({ conversation, at, endedAt, turns, reviews: [review] });
  }
  return calls;
}

// The conversation's file, as the app writes it.
export function callFile(call) {
  const lines = [{ type: 'call', conversation: call.conversation, at: call.at, focus: { mode: 'new' } }];
  for (const t of call.turns) lines.push({ type: 'turn', ...t });
  lines.push({ type: 'end', at: call.endedAt });
  for (const r of call.reviews) lines.push({ type: 'review', ...r });
  return lines.map(l => JSON.stringify(l)).join('\n') + '\n';
}

// The tree as the garden builds it: nodes in review order, edits applied.
export function gardenNodes(calls) {
  const reviews = calls.flatMap(c => c.reviews).map((r, n) => ({ r, n }));
  reviews.sort((a, b) => (a.r.at < b.r.at ? -1 : a.r.at > b.r.at ? 1 : a.n - b.n));
  const nodes = new Map();
  for (const { r } of reviews) {
    for (const t of r.topics ?? []) if (!nodes.has(t.id)) nodes.set(t.id, { id: t.id, parent: t.parent, topic: true, pruned: false, title: t.title });
    for (const i of r.insights) if (Array.isArray(i.parents) && !nodes.has(i.id)) nodes.set(i.id, { id: i.id, parent: i.parents[0] ?? 'root', topic: false, pruned: false, title: i.title });
    for (const e of r.edits ?? []) {
      const n = nodes.get(e.id);
      if (!n) continue;
      if (e.title !== undefined) n.title = e.title;
      if (e.parent !== undefined) n.parent = e.parent;
      if (e.pruned !== undefined) n.pruned = e.pruned;
    }
  }
  return [...nodes.values()];
}
