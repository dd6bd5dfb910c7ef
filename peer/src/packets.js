// Packed payloads from the app: raw DEFLATE around compact JSON. Readers here
// are strict on purpose: this peer exists to catch an app that sends the
// wrong shape, so every required key of every record is checked.
import zlib from 'node:zlib';

// A whole library travels in one packet; this is far above any real one but
// keeps a corrupt stream from inflating without bound.
const MAX_INFLATED = 512 * 1024 * 1024;

export class PacketError extends Error {}

// Returns the inflated text, or throws PacketError.
export function inflateText(bytes) {
  let out;
  try {
    out = zlib.inflateRawSync(bytes, { maxOutputLength: MAX_INFLATED });
  } catch (err) {
    throw new PacketError(`not a raw DEFLATE stream (${err.code ?? err.message})`);
  }
  const text = out.toString('utf8');
  if (!Buffer.from(text, 'utf8').equals(out)) throw new PacketError('inflated bytes are not UTF-8');
  return text;
}

export function parseObject(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new PacketError('not JSON');
  }
  if (!isObject(value)) throw new PacketError('not a JSON object');
  return value;
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function need(cond, what) {
  if (!cond) throw new PacketError(what);
}

function text(obj, key, where) {
  need(typeof obj[key] === 'string', `${where}: "${key}" must be text`);
}

function optText(obj, key, where) {
  need(obj[key] === undefined || obj[key] === null || typeof obj[key] === 'string',
    `${where}: "${key}" must be text when present`);
}

function list(obj, key, where) {
  need(Array.isArray(obj[key]), `${where}: "${key}" must be a list`);
  return obj[key];
}

function optList(obj, key, where) {
  if (obj[key] === undefined || obj[key] === null) return [];
  return list(obj, key, where);
}

function checkFocus(f, where) {
  need(isObject(f), `${where}: must be an object`);
  text(f, 'mode', where);
  optText(f, 'conversation', where);
  optText(f, 'id', where);
}

function checkReview(r, where) {
  need(isObject(r), `${where}: must be an object`);
  text(r, 'at', where);
  list(r, 'insights', where).forEach((ins, i) => {
    const w = `${where}.insights[${i}]`;
    need(isObject(ins), `${w}: must be an object`);
    text(ins, 'id', w);
    text(ins, 'title', w);
    text(ins, 'insight', w);
    optList(ins, 'parents', w).forEach((p, j) => need(typeof p === 'string', `${w}.parents[${j}]: must be text`));
  });
  optList(r, 'topics', where).forEach((t, i) => {
    const w = `${where}.topics[${i}]`;
    need(isObject(t), `${w}: must be an object`);
    text(t, 'id', w);
    text(t, 'title', w);
    text(t, 'parent', w);
  });
  optList(r, 'edits', where).forEach((e, i) => {
    const w = `${where}.edits[${i}]`;
    need(isObject(e), `${w}: must be an object`);
    text(e, 'type', w);
    text(e, 'id', w);
    optText(e, 'title', w);
    optText(e, 'parent', w);
    need(e.pruned === undefined || e.pruned === null || typeof e.pruned === 'boolean', `${w}: "pruned" must be a boolean when present`);
  });
  optText(r, 'reflection', where);
}

function checkHead(h, where) {
  need(isObject(h), `${where}: must be an object`);
  text(h, 'conversation', where);
  text(h, 'at', where);
  if (h.focus !== undefined && h.focus !== null) checkFocus(h.focus, `${where}.focus`);
  optText(h, 'endedAt', where);
  list(h, 'reviews', where).forEach((r, i) => checkReview(r, `${where}.reviews[${i}]`));
}

export function checkTurns(t, where = 'turns') {
  need(isObject(t), `${where}: must be an object`);
  need(t.type === 'turns', `${where}: "type" must be "turns"`);
  text(t, 'conversation', where);
  list(t, 'turns', where).forEach((turn, i) => {
    const w = `${where}.turns[${i}]`;
    need(isObject(turn), `${w}: must be an object`);
    text(turn, 'live', w);
    text(turn, 'role', w);
    text(turn, 'text', w);
    need(typeof turn.start === 'number', `${w}: "start" must be a number`);
    need(typeof turn.end === 'number', `${w}: "end" must be a number`);
  });
  return t;
}

export function checkReviewPacket(p) {
  text(p, 'name', 'packet');
  text(p, 'conversation', 'packet');
  list(p, 'calls', 'packet').forEach((h, i) => checkHead(h, `calls[${i}]`));
  list(p, 'turns', 'packet').forEach((t, i) => checkTurns(t, `turns[${i}]`));
  return p;
}

export function checkOpening(p) {
  need(p.type === 'open', 'opening: "type" must be "open"');
  for (const key of ['sdp', 'voice', 'name', 'conversation']) text(p, key, 'opening');
  list(p, 'calls', 'opening').forEach((h, i) => checkHead(h, `calls[${i}]`));
  return p;
}
