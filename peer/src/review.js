// Derives a CallReview from a review packet. A pure function of the packet:
// the same packet always gives the same review, so tests can predict it.
import crypto from 'node:crypto';
import { contentWords, isCJK, latinWords, mainKeyword, trimChineseStops, withoutChineseFillers } from './words.js';

const SENTENCE_END = /(?<=[.!?。！？\n])/u;
const SHORT_CONVERSATION_CHARS = 24;
const MAX_INSIGHTS = 3;
// The tree stays readable as the library grows: a few topics under the
// root, a few visible insights under each (older ones are pruned).
const MAX_TOPICS = 7;
const MAX_VISIBLE_PER_TOPIC = 5;
const MAX_TITLE_WORDS = 4;
const MAX_CHAIN = 64; // parent links followed from one node
// A conversation this long with no words of the user: it spoke, but the
// companion could not make out what.
const UNHEARD_MS = 20000;

const FOLLOW_UPS_EN = [
  'What would change if you took this seriously?',
  'Where does this show up most in your days?',
  'What is the smallest next step here?',
  'Who else would recognise this in you?',
];
const FOLLOW_UPS_ZH = [
  '如果认真对待这一点，会有什么不同？',
  '它在你的日常里最常出现在哪里？',
  '最小的下一步是什么？',
];

export function deriveReview(packet) {
  const seed = crypto.createHash('sha256').update(JSON.stringify(packet)).digest();
  const at = reviewTime(packet.calls);
  const current = packet.turns.find(t => t.conversation === packet.conversation) ?? { turns: [] };
  const said = current.turns.filter(t => t.role === 'user').map(t => t.text.trim()).filter(Boolean);
  const whole = said.join(' ');
  // The conversation's language is the name's, as the greeting's is.
  const zh = isCJK(packet.name);

  if (whole.length < SHORT_CONVERSATION_CHARS) {
    const head = packet.calls.find(c => c.conversation === packet.conversation);
    const unheard = whole.length === 0 && Date.parse(head?.endedAt) - Date.parse(head?.at) > UNHEARD_MS;
    return { at, insights: [], reflection: unheard ? unheardReflection(zh) : shortReflection(whole, zh) };
  }

  const earlier = earlierNodes(packet.calls, packet.conversation).filter(n => !n.pruned);
  const topics = earlier.filter(n => n.topic && n.parent === 'root');
  const keyword = mainKeyword(whole);
  const matched = keyword ? topics.find(n => n.title.toLowerCase().includes(keyword.toLowerCase())) : undefined;

  const review = { at, insights: [] };
  let home;
  if (matched) {
    home = matched.id;
  } else if (topics.length >= MAX_TOPICS) {
    home = closestTopic(topics, earlier, whole).id;
  } else {
    home = `${packet.conversation}.topic`;
    review.topics = [{ id: home, title: capitalise(keyword ?? titleOf(whole)), parent: 'root' }];
  }

  const followUps = zh ? FOLLOW_UPS_ZH : FOLLOW_UPS_EN;
  pickSentences(said).forEach((sentence, i) => {
    const entry = {
      id: `${packet.conversation}.insight-${i + 1}`,
      title: titleOf(sentence),
      insight: `${sentence}\\n\\n${followUps[(seed[0] + i) % followUps.length]}`,
    };
    const related = closest(earlier.filter(n => n.id !== home), sentence);
    if (i === 0) entry.parents = [home];
    else if (related) entry.parents = [related.id];
    else if (earlier.length > 0 && seed[1 + i] % 2 === 0) entry.parents = [home, earlier[seed[4 + i] % earlier.length].id];
    else if (seed[7 + i] % 4 === 0) { /* left off the tree: a passing thought */ } else entry.parents = [home];
    review.insights.push(entry);
  });

  const editable = earlier.filter(n => n.topic && n.id !== home);
  const edits = [];
  if (editable.length > 0 && keyword && seed[12] % 3 === 0) {
    const node = editable[seed[13] % editable.length];
    edits.push({ type: 'retitle', id: node.id, title: `${node.title.split(' · ')[0]} · ${capitalise(keyword)}` });
  }
  edits.push(...pruneEdits(earlier, review));
  if (edits.length > 0) review.edits = edits;
  return review;
}

// The topic a conversation joins when no new one may be added: the one
// sharing most content words with it (its title and its insights' titles),
// then the one with fewest insights, then the oldest.
function closestTopic(topics, nodes, whole) {
  const said = new Set(contentWords(whole));
  const byId = new Map(nodes.map(n => [n.id, n]));
  const scored = topics.map((t, order) => {
    const words = new Set(contentWords(t.title));
    let insights = 0;
    for (const n of nodes) {
      if (!n.topic && topicOf(n, byId) === t.id) {
        insights++;
        for (const w of contentWords(n.title)) words.add(w);
      }
    }
    return { t, order, shared: [...words].filter(w => said.has(w)).length, insights };
  });
  scored.sort((a, b) => b.shared - a.shared || a.insights - b.insights || a.order - b.order);
  return scored[0].t;
}

// The topic a node grows from, following parent links (bounded).
function topicOf(node, byId) {
  let n = node;
  for (let i = 0; i < MAX_CHAIN && n; i++) {
    if (n.topic) return n.id;
    n = byId.get(n.parent);
  }
  return undefined;
}

// Edits pruning, oldest first, the earlier insights of every topic that
// would show more than MAX_VISIBLE_PER_TOPIC once this review's insights are
// added; and, in a topic whose insights grow insights of their own (so its
// children stand side by side instead of on a stem), all but two of its own.
function pruneEdits(earlier, review) {
  const added = new Set(review.insights.filter(i => Array.isArray(i.parents)).map(i => i.id));
  const nodes = [
    ...earlier,
    ...(review.topics ?? []).map(t => ({ id: t.id, parent: t.parent, topic: true })),
    ...review.insights.filter(i => added.has(i.id)).map(i => ({ id: i.id, parent: i.parents[0] ?? 'root', topic: false })),
  ];
  const byId = new Map(nodes.map(n => [n.id, n]));
  const pruned = new Set();
  // The topic a node is shown under: none when a node on the way is pruned.
  const shownUnder = node => {
    let n = node;
    for (let i = 0; i < MAX_CHAIN && n; i++) {
      if (pruned.has(n.id)) return undefined;
      if (n.topic) return n.id;
      n = byId.get(n.parent);
    }
    return undefined;
  };
  for (const topic of nodes.filter(n => n.topic)) {
    const shown = () => nodes.filter(n => !n.topic && shownUnder(n) === topic.id);
    const own = () => shown().filter(n => n.parent === topic.id);
    const pruneWhile = (list, tooMany) => {
      for (const n of list()) {
        if (!tooMany()) return;
        if (!added.has(n.id) && shownUnder(n) === topic.id) pruned.add(n.id);
      }
    };
    pruneWhile(shown, () => shown().length > MAX_VISIBLE_PER_TOPIC);
    pruneWhile(own, () => own().length > 2 && shown().some(n => n.parent !== topic.id));
  }
  return [...pruned].map(id => ({ type: 'prune', id, pruned: true }));
}

// One second after the latest time the packet mentions, so a new review
// sorts after every review and ending it could have seen.
export function reviewTime(calls) {
  let latest = NaN;
  for (const call of calls) {
    for (const t of [call.at, call.endedAt, ...call.reviews.map(r => r.at)]) {
      const ms = typeof t === 'string' ? Date.parse(t) : NaN;
      if (!Number.isNaN(ms) && !(ms <= latest)) latest = ms;
    }
  }
  const base = Number.isNaN(latest) ? Date.UTC(2000, 0, 1) : latest + 1000;
  return new Date(Math.min(base, Date.UTC(9999, 11, 31, 23, 59, 59))).toISOString();
}

// Tree nodes of earlier reviews as the garden shows them: reviews applied in
// the order of their time, the first definition of an id winning, then each
// review's edits (title, parent, pruned).
function earlierNodes(calls, conversation) {
  const pairs = [];
  for (const call of calls) {
    if (call.conversation === conversation) continue;
    for (const r of call.reviews) pairs.push({ r, n: pairs.length });
  }
  pairs.sort((a, b) => (a.r.at < b.r.at ? -1 : a.r.at > b.r.at ? 1 : a.n - b.n));
  const seen = new Map();
  for (const { r } of pairs) {
    for (const t of r.topics ?? []) if (!seen.has(t.id)) seen.set(t.id, { id: t.id, title: t.title, parent: t.parent, topic: true, pruned: false });
    for (const ins of r.insights) {
      if (Array.isArray(ins.parents) && !seen.has(ins.id)) seen.set(ins.id, { id: ins.id, title: ins.title, parent: ins.parents[0] ?? 'root', topic: false, pruned: false });
    }
    for (const e of r.edits ?? []) {
      const n = seen.get(e.id);
      if (!n) continue;
      if (typeof e.title === 'string') n.title = e.title;
      if (typeof e.parent === 'string') n.parent = e.parent;
      if (typeof e.pruned === 'boolean') n.pruned = e.pruned;
    }
  }
  return [...seen.values()];
}

// The node whose title shares most content words with the sentence (the
// earliest on a tie), if any shares one.
function closest(nodes, sentence) {
  const said = new Set(contentWords(sentence));
  let best;
  let bestCount = 0;
  for (const n of nodes) {
    const count = new Set(contentWords(n.title).filter(w => said.has(w))).size;
    if (count > bestCount) { best = n; bestCount = count; }
  }
  return best;
}

function sentencesOf(texts) {
  return texts.flatMap(t => t.split(SENTENCE_END)).map(s => s.trim()).filter(s => s.length > 0);
}

function weight(sentence) {
  return isCJK(sentence) ? [...sentence].length / 2 : latinWords(sentence).length;
}

// The longest few sentences, kept in the order they were said.
function pickSentences(texts) {
  const all = sentencesOf(texts).map((s, i) => ({ s, i, w: weight(s) })).filter(x => x.w >= 3);
  const chosen = [...all].sort((a, b) => b.w - a.w || a.i - b.i).slice(0, MAX_INSIGHTS);
  const list = chosen.sort((a, b) => a.i - b.i).map(x => x.s);
  return list.length > 0 ? list : sentencesOf(texts).slice(0, 1);
}

// A title in the sentence's own words: its first content words (Chinese:
// its first characters without fillers and stop characters at the ends).
function titleOf(sentence) {
  if (isCJK(sentence)) {
    const bare = trimChineseStops(withoutChineseFillers(sentence).replace(/[\s.,;:!?。，；：！？、]+$/u, ''));
    return [...bare].slice(0, 10).join('') || [...sentence].slice(0, 10).join('');
  }
  const words = contentWords(sentence);
  if (words.length === 0) return capitalise(sentence.replace(/[\s.,;:!?]+$/u, '').split(/\s+/).slice(0, MAX_TITLE_WORDS).join(' '));
  const title = words.slice(0, MAX_TITLE_WORDS).join(' ');
  return capitalise(words.length > MAX_TITLE_WORDS ? `${title}…` : title);
}

function capitalise(s) {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

function unheardReflection(zh) {
  return zh ? '这次我没能听清你说的话：我现在只听得懂英语口语，中文还听不懂。下次想到什么，随时回来。'
    : 'I could not make out your words this time, so there is nothing of yours to reflect on yet. Come back whenever something is on your mind.';
}

function shortReflection(whole, zh) {
  if (whole.length === 0) {
    return zh ? '这次我们没说上几句。下次想到什么，随时回来。'
      : 'We hardly spoke this time. Come back whenever something is on your mind.';
  }
  return zh ? `你只是提到了“${whole}”。改天值得再多聊一点。`
    : `You only touched on "${whole}". It may be worth coming back to.`;
}
