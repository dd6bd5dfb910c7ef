// The companion's answer when the user pauses: a short reflective prompt
// made from the user's own words. Deterministic: the conversation's seed and
// the number of the reply choose the wording, never the same prompt twice in
// a row.
import { contentWords, latinWords } from './words.js';

const TEMPLATES = {
  en: [
    p => `You mentioned ${p}. What draws you back to it?`,
    p => `Tell me more about ${p}.`,
    p => `What does ${p} mean to you right now?`,
    p => `How does ${p} sit with you?`,
    p => `What would you like to happen with ${p}?`,
    p => `When you think of ${p}, what comes up first?`,
  ],
  zh: [
    p => `你提到了“${p}”。它为什么一直吸引着你？`,
    p => `多说说“${p}”吧。`,
    p => `“${p}”现在对你意味着什么？`,
    p => `说到“${p}”，你有什么感受？`,
  ],
};
const POSSESSIVE = { my: 'your', our: 'your' };
// A word after one of these is likely a thing, which reads best in a prompt.
const DETERMINERS = new Set(['the', 'my', 'our', 'a', 'an', 'your', 'his', 'her', 'their', 'this', 'that']);

// The word to reflect: the most frequent content word of `words`, a word
// after a determiner counting double (a later one wins a tie: it is
// fresher), avoiding the word of the previous prompt
// when there is another; said after "my", it becomes "your <word>".
export function keyPhrase(words, avoid) {
  const plain = words.flatMap(w => latinWords(w));
  const counts = new Map();
  const content = new Set(contentWords(plain.join(' ')));
  plain.forEach((w, i) => {
    if (content.has(w)) counts.set(w, (counts.get(w) ?? 0) + (DETERMINERS.has(plain[i - 1]) ? 2 : 1));
  });
  let best;
  for (const [w, n] of counts) {
    if (w === avoid && counts.size > 1) continue;
    if (best === undefined || n >= counts.get(best)) best = w;
  }
  if (best === undefined) return undefined;
  const before = plain.map((w, i) => (w === best ? POSSESSIVE[plain[i - 1]] : undefined)).find(Boolean);
  return { word: best, phrase: before ? `${before} ${best}` : best };
}

export class Prompts {
  constructor(seed, lang) {
    this.seed = seed;
    this.lang = lang;
    this.count = 0;
    this.last = null; // { template, word, text }
  }

  // A prompt from the words heard since the last one, or undefined when
  // they hold no content word.
  next(words) {
    const key = keyPhrase(words, this.last?.word);
    if (!key) return undefined;
    const templates = TEMPLATES[this.lang];
    let template = (this.seed + this.count * 5) % templates.length;
    if (template === this.last?.template) template = (template + 1) % templates.length;
    let text = templates[template](this.lang === 'zh' ? key.word : key.phrase);
    if (text === this.last?.text) {
      template = (template + 1) % templates.length;
      text = templates[template](this.lang === 'zh' ? key.word : key.phrase);
    }
    this.count++;
    this.last = { template, word: key.word, text };
    return text;
  }
}
