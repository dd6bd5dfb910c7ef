// Twenty everyday English sentences of the kind a user tells a voice journal.
export const SENTENCES = [
  'I keep coming back to the roses in my garden.',
  'Work has been heavy this month and I rarely rest properly.',
  'My sister called last night and we talked for an hour.',
  'I want to spend more time outside when the weather is warm.',
  'The new project at work makes me nervous but also excited.',
  'I have been sleeping badly since the start of the winter.',
  'We are planning a trip to the mountains in the summer.',
  'I started reading a book about the history of music.',
  'Sometimes I feel that nobody listens to what I say.',
  'My father is getting older and I worry about his health.',
  'I would like to learn how to cook simple healthy meals.',
  'The train was late again this morning and I missed the meeting.',
  'I enjoy walking by the river after dinner with my dog.',
  'My friends want me to join them for a concert next week.',
  'I think I need to spend less money on small things.',
  'Running in the park every morning makes me feel alive.',
  'I am not sure whether I should change my job this year.',
  'The children in my street play football until it gets dark.',
  'I wrote a long letter to my grandmother on Sunday.',
  'I would like to paint the kitchen a brighter colour.',
];

// Word error rate: (substitutions + deletions + insertions) / spoken words.
export function wordErrors(spoken, heard) {
  const norm = t => t.toLowerCase().replace(/[^a-z' ]+/g, ' ').split(/\s+/).filter(Boolean);
  const a = norm(spoken);
  const b = norm(heard);
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const cur = [i];
    for (let j = 1; j <= b.length; j++) {
      cur.push(Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1)));
    }
    prev = cur;
  }
  return { errors: prev[b.length], words: a.length };
}
