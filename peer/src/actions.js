// Scripted actions on a call, for the control interface. Each action is an
// object with an optional "atMs" (delay from when it is given) and exactly
// one of the keys below.
const KINDS = ['channel', 'channelText', 'say', 'send', 'hangup', 'socketText', 'closeChannel', 'drop', 'quiet', 'tone'];

export function checkActions(actions) {
  if (!Array.isArray(actions)) return '"actions" must be a list';
  for (const [i, a] of actions.entries()) {
    if (a === null || typeof a !== 'object' || Array.isArray(a)) return `action ${i} must be an object`;
    const kinds = Object.keys(a).filter(k => k !== 'atMs');
    if (kinds.length !== 1 || !KINDS.includes(kinds[0])) return `action ${i} needs exactly one of ${KINDS.join(', ')}`;
    if (a.atMs !== undefined && !(Number.isFinite(a.atMs) && a.atMs >= 0)) return `action ${i}: "atMs" must be a number of milliseconds`;
    const v = a[kinds[0]];
    if (kinds[0] === 'channel' && v === undefined) return `action ${i}: "channel" needs the event to send`;
    if (['channelText', 'say', 'socketText'].includes(kinds[0]) && typeof v !== 'string') return `action ${i}: "${kinds[0]}" must be text`;
    if (kinds[0] === 'drop' && !['close', 'terminate'].includes(v)) return `action ${i}: "drop" must be "close" or "terminate"`;
    if (kinds[0] === 'quiet' && typeof v !== 'boolean') return `action ${i}: "quiet" must be true or false`;
    if (kinds[0] === 'tone' && !(Number.isFinite(v) && v > 0 && v <= 600000)) return `action ${i}: "tone" must be a number of milliseconds up to 600000`;
  }
  return null;
}

function run(call, a) {
  if ('channel' in a) call.sendChannel(JSON.stringify(a.channel));
  else if ('channelText' in a) call.sendChannel(a.channelText);
  else if ('say' in a) call.say(a.say);
  else if ('send' in a) call.sendSocket(JSON.stringify({ type: 'send', event: a.send }));
  else if ('hangup' in a) call.sendSocket('{"type":"hangup"}');
  else if ('socketText' in a) call.sendSocket(a.socketText);
  else if ('closeChannel' in a) call.closeChannel();
  else if ('drop' in a) call.drop(a.drop);
  else if ('quiet' in a) call.setQuiet(a.quiet);
  else if ('tone' in a) call.tone(a.tone);
}

export function runActions(call, actions) {
  for (const a of actions) {
    if (a.atMs > 0) call.later(a.atMs, () => run(call, a));
    else run(call, a);
  }
}
