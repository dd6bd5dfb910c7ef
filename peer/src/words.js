// What counts as a word worth naming: the words of a text without stop
// words and fillers, in English and Chinese. Topics, titles and the
// companion's prompts are made of these.
const CJK = /[\u3400-\u9fff\uf900-\ufaff]/u;

const STOPWORDS_EN = new Set(`
a about above after again against ago all almost also although always am an and another any anyone anything anyway
are around as at away back be because been before being below best better between both but by came can cannot come
comes coming could day days did do does doing done down during each else enough even ever every everything few
find first for from further get gets getting give go goes going gone good got great had has have having he her here
hour hours minute minutes week weeks month months year years yesterday tonight tomorrow
hers herself him himself his how however i if in into is it its itself just keep kind know last least less let like
little lot lots made make makes making many may maybe me mean might mine more most much must my myself need never
new next no nor not nothing now of off often oh ok okay old on once one only or other others ought our ours
ourselves out over own part people perhaps please put quite rather really right said same say says see seem seems
she should since so some someone something sometimes soon still such sure take tell than thank thanks that the their
theirs them themselves then there these they thing things think this those though thought through time times to
today together too took toward try trying two under until up upon us use used very want wanted wants was way we
well went were what whatever when where whether which while who whole whom whose why will with within without
would yeah yes yet you your yours yourself yourselves
`.split(/\s+/).filter(Boolean));

// Sounds and words that fill a pause or frame a thought rather than carry
// it; the recogniser writes some of the sounds.
const FILLERS_EN = new Set(`um uh er erm ah hmm mm mhm huh actually basically literally honestly seriously stuff
thinking wonder wondering matter matters mind remind reminds reminded guess suppose feeling`.split(/\s+/));

// Characters that carry no topic in Chinese: particles, pronouns, common
// verbs and measure words. A pair holding one of them is no keyword.
const STOPCHARS_ZH = new Set([...'的了是我你他她它们在和就都也很吗呢吧啊呀嘛哦嗯呃这那有不没一个些么什怎样会能要想说去来到对把被给让从跟还又再才而且但所以因为如果然后其实就是那个这个觉得可以已经自己今天现在时候东西事情']);
const FILLERS_ZH = ['那个', '这个', '就是', '然后', '其实', '嗯', '呃', '啊', '哦'];

export function isCJK(text) {
  return CJK.test(text);
}

// Lower-case Latin words in order.
export function latinWords(text) {
  return (text.toLowerCase().match(/[\p{L}\p{N}']+/gu) ?? []).filter(w => !CJK.test(w));
}

export function isContentWord(w) {
  return w.length >= 3 && !STOPWORDS_EN.has(w) && !FILLERS_EN.has(w) && !/^\d+$/.test(w) && !/'/.test(w);
}

export function contentWords(text) {
  return latinWords(text).filter(isContentWord);
}

// Chinese text without its fillers.
export function withoutChineseFillers(text) {
  let out = text;
  for (const f of FILLERS_ZH) out = out.split(f).join('');
  return out;
}

// Pairs of Chinese characters that may name a topic.
export function chinesePairs(text) {
  const out = [];
  for (const run of withoutChineseFillers(text).match(/[\u3400-\u9fff\uf900-\ufaff]{2,}/gu) ?? []) {
    const chars = [...run];
    for (let i = 0; i + 2 <= chars.length; i++) {
      if (!STOPCHARS_ZH.has(chars[i]) && !STOPCHARS_ZH.has(chars[i + 1])) out.push(chars[i] + chars[i + 1]);
    }
  }
  return out;
}

// Chinese text trimmed of stop characters at both ends.
export function trimChineseStops(text) {
  const chars = [...withoutChineseFillers(text)];
  let from = 0;
  let to = chars.length;
  while (from < to && (STOPCHARS_ZH.has(chars[from]) || /\p{P}|\s/u.test(chars[from]))) from++;
  while (to > from && (STOPCHARS_ZH.has(chars[to - 1]) || /\p{P}|\s/u.test(chars[to - 1]))) to--;
  return chars.slice(from, to).join('');
}

// The most frequent keyword of a text (the first seen wins a tie): a
// content word, or for Chinese a pair of characters.
export function mainKeyword(text) {
  const counts = new Map();
  for (const w of [...contentWords(text), ...chinesePairs(text)]) counts.set(w, (counts.get(w) ?? 0) + 1);
  let best;
  for (const [w, n] of counts) if (best === undefined || n > counts.get(best)) best = w;
  return best;
}
