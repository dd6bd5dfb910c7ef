// The local companion's side of a conversation. It greets; when the user has
// spoken and then falls silent it answers with a prompt made from the words
// it recognised (or, when it heard none, something brief); when the user
// stays silent for long it nudges.
import crypto from 'node:crypto';
import { Prompts } from './prompts.js';
import { isChinese } from './speech.js';

const TEXTS = {
  en: {
    hello: name => (name ? `Hello, ${name}. What's on your mind today?` : "Hello. What's on your mind today?"),
    resume: (name, title) => `Welcome back${name ? `, ${name}` : ''}. Last time you were thinking about ${title}. Shall we go on from there?`,
    again: name => `Welcome back${name ? `, ${name}` : ''}. Shall we go on from where we left off?`,
    replies: ['I see. Tell me more.', 'Mm. What makes you say that?', 'Go on.', 'And how does that sit with you?', 'Why do you think that is?'],
    nudges: ['Take your time.', 'Is there something you keep coming back to?'],
  },
  zh: {
    hello: name => (name ? `你好，${name}。今天想聊点什么？` : '你好。今天想聊点什么？'),
    resume: (name, title) => `欢迎回来${name ? `，${name}` : ''}。上次你在想“${title}”。我们接着聊吗？`,
    again: name => `欢迎回来${name ? `，${name}` : ''}。我们从上次停下的地方接着聊吧？`,
    replies: ['嗯，再多说一点。', '为什么这么说呢？', '接着说。', '你对此感觉如何？'],
    nudges: ['慢慢来。', '有没有什么事情一直在你心里？'],
    // No Chinese recognition model is packaged; said once, after the greeting.
    englishOnly: '先说明一下：我现在只听得懂英语口语，中文还听不懂。',
  },
};

export const COMPANION_DEFAULTS = {
  enabled: true,
  greetAfterMs: 700,
  replyAfterMs: 1800, // quiet after the user spoke
  nudgeAfterMs: 12000, // quiet with nobody speaking
  maxNudges: 2, // in a row, without the user saying anything
};
// When recognition runs, a reply waits this much longer for the words of
// the user's last utterance.
const WORDS_GRACE_MS = 1500;

export class Companion {
  // `say(text)` speaks and resolves when the audio has played; `busy()` is
  // true while the call's audio is playing.
  constructor(opening, options, { say, busy }) {
    this.options = { ...COMPANION_DEFAULTS, ...options };
    this.say = say;
    this.busy = busy;
    const name = opening.name.trim().slice(0, 40);
    this.lang = isChinese(opening.name) ? 'zh' : 'en';
    this.greeting = this.greetingFor(opening, name);
    const seed = crypto.createHash('sha256').update(opening.conversation).digest().readUInt32BE(0);
    this.prompts = new Prompts(seed, this.lang);
    this.heardWords = [];
    this.awaitingWords = false;
    this.listening = false;
    this.replies = 0;
    this.nudges = 0;
    this.userSpoke = false;
    this.lastSound = performance.now();
    this.timers = [];
  }

  greetingFor(opening, name) {
    const t = TEXTS[this.lang];
    const focus = opening.calls.find(c => c.conversation === opening.conversation)?.focus;
    if (focus?.mode === 'continue' && focus.id) {
      const insight = opening.calls.flatMap(c => c.reviews).flatMap(r => r.insights).find(i => i.id === focus.id);
      if (insight) return t.resume(name, insight.title);
    }
    if (focus?.mode === 'continue' || focus?.mode === 'reflection') return t.again(name);
    return t.hello(name);
  }

  start() {
    if (!this.options.enabled) return;
    this.timers.push(setTimeout(async () => {
      await this.speak(this.greeting);
      if (this.lang === 'zh' && this.options.enabled) await this.speak(TEXTS.zh.englishOnly);
    }, this.options.greetAfterMs));
    this.timers.push(setInterval(() => this.check(), 200));
  }

  // Called for every 10 ms of the user's audio.
  heard(voiced) {
    if (!voiced) return;
    this.userSpoke = true;
    this.awaitingWords = this.listening;
    this.nudges = 0;
    this.lastSound = performance.now();
  }

  // The words of one utterance, when recognition runs (`listening`).
  recognised(words) {
    this.heardWords.push(...words);
    this.awaitingWords = false;
  }

  check() {
    const now = performance.now();
    if (this.speaking || this.busy()) {
      this.lastSound = now;
      return;
    }
    const quiet = now - this.lastSound;
    const t = TEXTS[this.lang];
    const wait = this.options.replyAfterMs + (this.awaitingWords ? WORDS_GRACE_MS : 0);
    if (this.userSpoke && quiet >= wait) {
      this.userSpoke = false;
      this.awaitingWords = false;
      const prompt = this.prompts.next(this.heardWords.splice(0));
      this.speak(prompt ?? t.replies[this.replies++ % t.replies.length]);
    } else if (!this.userSpoke && quiet >= this.options.nudgeAfterMs && this.nudges < this.options.maxNudges) {
      this.speak(t.nudges[this.nudges++ % t.nudges.length]);
    }
  }

  async speak(text) {
    this.speaking = true;
    try {
      await this.say(text);
    } finally {
      this.speaking = false;
      this.lastSound = performance.now();
    }
  }

  stop() {
    for (const t of this.timers) { clearTimeout(t); clearInterval(t); }
    this.timers = [];
    this.options.enabled = false;
  }
}
