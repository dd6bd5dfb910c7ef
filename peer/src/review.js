// Derives a CallReview from a review packet. A pure function of the packet:
// the same packet always gives the same review, so tests can predict it.
import crypto from 'node:crypto';

const CJK = /[\u3400-\u9fff\uf900-\ufaff]/u;
const SENTENCE_END = /(?<=[.!?。！？\n])/u;
const SHORT_CONVERSATION_CHARS = 24;
const MAX_INSIGHTS = 3;

const STOPWORDS = new Set(`
about above after again against also always because been before being below between both but could did does doing down
during each even every from further have having here hers herself himself into just like maybe more most much myself
never only other ought ours ourselves over really same should some still such than that their theirs them themselves
then there these they thing things think this those through today under until very want was were what when where which
while whom will with would your yours yourself yourselves something anything nothing someone going know feel felt
`.split(/\s+/).filter(Boolean));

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
  const zh = CJK.test(whole);

  if (whole.length < SHORT_CONVERSATION_CHARS) {
    return { at, insights: [], reflection: shortReflection(whole, zh) };
  }

  const earlier = earlierNodes(packet.calls, packet.conversation);
  const keyword = mainKeyword(whole);
  const matched = keyword ? earlier.find(n => n.title.toLowerCase().includes(keyword.toLowerCase())) : undefined;

  const review = { at, insights: [] };
  let home;
  if (matched) {
    home = matched.id;
  } else {
    home = `${packet.conversation}.topic`;
    review.topics = [{ id: home, title: capitalise(keyword ?? titleOf(whole, zh)), parent: 'root' }];
  }

  const followUps = zh ? FOLLOW_UPS_ZH : FOLLOW_UPS_EN;
  pickSentences(said).forEach((sentence, i) => {
    const entry = {
      id: `${packet.conversation}.insight-${i + 1}`,
      title: titleOf(sentence, zh),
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
  if (editable.length > 0 && keyword && seed[12] % 3 === 0) {
    const node = editable[seed[13] % editable.length];
    review.edits = [{ type: 'retitle', id: node.id, title: `${node.title.split(' · ')[0]} · ${capitalise(keyword)}` }];
  }
  return review;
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

// Tree nodes of earlier reviews, first definition of an id winning.
function earlierNodes(calls, conversation) {
  const seen = new Map();
  for (const call of calls) {
    if (call.conversation === conversation) continue;
    for (const r of call.reviews) {
      for (const t of r.topics ?? []) if (!seen.has(t.id)) seen.set(t.id, { id: t.id, title: t.title, topic: true });
      for (const ins of r.insights) {
        if (Array.isArray(ins.parents) && !seen.has(ins.id)) seen.set(ins.id, { id: ins.id, title: ins.title, topic: false });
      }
    }
  }
  return [...seen.values()];
}

function words(text) {
  return (text.toLowerCase().match(/[\p{L}\p{N}']+/gu) ?? []).filter(w => !CJK.test(w));
}

function contentWords(text) {
  return words(text).filter(w => w.length >= 4 && !STOPWORDS.has(w));
}

// The most frequent content word (first seen wins a tie); for Chinese the
// most frequent pair of characters.
function mainKeyword(text) {
  const counts = new Map();
  const bump = w => counts.set(w, (counts.get(w) ?? 0) + 1);
  contentWords(text).forEach(bump);
  for (const run of text.match(/[\u3400-\u9fff\uf900-\ufaff]{2,}/gu) ?? []) {
    for (let i = 0; i + 2 <= run.length; i++) bump(run.slice(i, i + 2));
  }
  let best;
  for (const [w, n] of counts) if (best === undefined || n > counts.get(best)) best = w;
  return best;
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
  return CJK.test(sentence) ? [...sentence].length / 2 : words(sentence).length;
}

// The longest few sentences, kept in the order they were said.
function pickSentences(texts) {
  const all = sentencesOf(texts).map((s, i) => ({ s, i, w: weight(s) })).filter(x => x.w >= 3);
  const chosen = [...all].sort((a, b) => b.w - a.w || a.i - b.i).slice(0, MAX_INSIGHTS);
  const list = chosen.sort((a, b) => a.i - b.i).map(x => x.s);
  return list.length > 0 ? list : sentencesOf(texts).slice(0, 1);
}

function titleOf(sentence, zh) {
  const bare = sentence.replace(/[\s.,;:!?。，；：！？、]+$/u, '');
  if (zh) return [...bare].slice(0, 10).join('');
  const ws = bare.split(/\s+/);
  if (ws.length <= 6) return capitalise(bare);
  return capitalise(`${ws.slice(0, 6).join(' ').replace(/[\p{P}]+$/u, '')}…`);
}

function capitalise(s) {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

function shortReflection(whole, zh) {
  if (whole.length === 0) {
    return zh ? '这次我们没说上几句。下次想到什么，随时回来。'
      : 'We hardly spoke this time. Come back whenever something is on your mind.';
  }
  return zh ? `你只是提到了“${whole}”。改天值得再多聊一点。`
    : `You only touched on "${whole}". It may be worth coming back to.`;
}
