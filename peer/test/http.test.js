import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import zlib from 'node:zlib';
import { pack, postReview, startService } from './helpers/service.js';

let svc;
before(async () => { svc = await startService(); });
after(async () => { assert.equal(await svc.stop(), 0, 'the service leaves cleanly on SIGTERM'); });
beforeEach(() => svc.control('reset'));

const REVIEW_PACKET = {
  name: 'Ada',
  conversation: 'c1',
  calls: [{ conversation: 'c1', at: '2025-04-01T12:00:00.000Z', endedAt: '2025-04-01T12:03:00.000Z', reviews: [] }],
  turns: [{
    type: 'turns',
    conversation: 'c1',
    turns: [{ live: 'l1', role: 'user', text: 'I would like to read more books in the evenings instead of scrolling.', start: 120, end: 4800 }],
  }],
};

async function status() {
  const res = await fetch(`${svc.base}/status`);
  return { status: res.status, text: await res.text() };
}

describe('status', () => {
  test('the normal reply names a configured service, its voices and the default', async () => {
    const r = await status();
    assert.equal(r.status, 200);
    assert.equal(r.text, '{"configured":true,"voices":["sorrel","alder","heron","juniper"],"defaultVoice":"sorrel"}');
  });

  const cases = [
    { name: 'not configured', set: { configured: false }, status: 200, text: '{"configured":false,"voices":["sorrel","alder","heron","juniper"],"defaultVoice":"sorrel"}' },
    { name: 'other voices', set: { voices: ['v1'], defaultVoice: 'v1' }, status: 200, text: '{"configured":true,"voices":["v1"],"defaultVoice":"v1"}' },
    { name: 'server error', set: { status: 500 }, status: 500 },
    { name: 'no content', set: { status: 204 }, status: 204, text: '' },
    { name: 'a body that is not JSON', set: { body: 'garbage<' }, status: 200, text: 'garbage<' },
    { name: 'JSON without defaultVoice', set: { json: { configured: true, voices: [] } }, status: 200, text: '{"configured":true,"voices":[]}' },
  ];
  for (const c of cases) {
    test(`control: ${c.name}`, async () => {
      await svc.control('status', c.set);
      const r = await status();
      assert.equal(r.status, c.status);
      if (c.text !== undefined) assert.equal(r.text, c.text);
    });
  }

  test('a counted setting applies to that many requests, then the standing one returns', async () => {
    await svc.control('status', { configured: false });
    await svc.control('status', { status: 500, count: 2 });
    assert.deepEqual([(await status()).status, (await status()).status], [500, 500]);
    assert.equal((await status()).text.includes('"configured":false'), true);
    assert.equal((await svc.received()).status.requests, 3);
  });

  test('a delayed reply arrives after the delay', async () => {
    await svc.control('status', { delayMs: 300 });
    const t0 = performance.now();
    assert.equal((await status()).status, 200);
    assert.ok(performance.now() - t0 >= 290);
  });

  test('bad control settings are refused with 400', async () => {
    for (const body of [{ status: 42 }, { delayMs: -1 }, { count: 0 }, { body: 7 }]) {
      const res = await fetch(`${svc.base}/control/status`, { method: 'POST', body: JSON.stringify(body) });
      assert.equal(res.status, 400, JSON.stringify(body));
    }
  });
});

describe('review', () => {
  test('answers a derived review and keeps the inflated body byte for byte', async () => {
    const text = JSON.stringify(REVIEW_PACKET);
    const r = await postReview(svc.base, zlib.deflateRawSync(Buffer.from(text)));
    assert.equal(r.status, 200);
    const { review } = JSON.parse(r.text);
    assert.equal(review.at, '2025-04-01T12:03:01.000Z');
    assert.ok(review.insights[0].insight.startsWith('I would like to read more books'));
    const again = await postReview(svc.base, pack(REVIEW_PACKET));
    assert.equal(again.text, r.text, 'deterministic');
    const received = await svc.received();
    assert.equal(received.reviews[0].text, text);
    assert.equal(received.reviews[0].status, 200);
  });

  const malformed = [
    { name: 'not DEFLATE', body: Buffer.from('{"name":"Ada"}') },
    { name: 'zlib-wrapped instead of raw', body: zlib.deflateSync(Buffer.from(JSON.stringify(REVIEW_PACKET))) },
    { name: 'not JSON', body: zlib.deflateRawSync(Buffer.from('{"name":')) },
    { name: 'a JSON list', body: pack([REVIEW_PACKET]) },
    { name: 'no turns', body: pack({ ...REVIEW_PACKET, turns: undefined }) },
    { name: 'calls not a list', body: pack({ ...REVIEW_PACKET, calls: {} }) },
    { name: 'a head without reviews', body: pack({ ...REVIEW_PACKET, calls: [{ conversation: 'c1', at: 'x' }] }) },
    { name: 'a turn without live', body: pack({ ...REVIEW_PACKET, turns: [{ type: 'turns', conversation: 'c1', turns: [{ role: 'user', text: 'x', start: 0, end: 1 }] }] }) },
    { name: 'a turn with text start', body: pack({ ...REVIEW_PACKET, turns: [{ type: 'turns', conversation: 'c1', turns: [{ live: '', role: 'user', text: 'x', start: '0', end: 1 }] }] }) },
    { name: 'a stored review without insights', body: pack({ ...REVIEW_PACKET, calls: [{ conversation: 'c1', at: 'x', reviews: [{ at: 'y' }] }] }) },
    { name: 'an empty body', body: Buffer.alloc(0) },
  ];
  for (const c of malformed) {
    test(`malformed: ${c.name} gets 400`, async () => {
      assert.equal((await postReview(svc.base, c.body)).status, 400);
      assert.equal((await svc.received()).reviews[0].status, 400);
    });
  }

  const replies = [
    { name: 'an error', set: { status: 500 }, status: 500 },
    { name: 'no review', set: { json: {} }, status: 200, text: '{}' },
    { name: 'a fixed review', set: { review: { at: '2025-01-01T00:00:00.000Z', insights: [] } }, status: 200, text: '{"review":{"at":"2025-01-01T00:00:00.000Z","insights":[]}}' },
    { name: 'garbage', set: { body: 'nope' }, status: 200, text: 'nope' },
  ];
  for (const c of replies) {
    test(`control: ${c.name}`, async () => {
      await svc.control('review', c.set);
      const r = await postReview(svc.base, pack(REVIEW_PACKET));
      assert.equal(r.status, c.status);
      if (c.text !== undefined) assert.equal(r.text, c.text);
    });
  }

  test('the first review fails once, the next succeeds', async () => {
    await svc.control('review', { status: 503, count: 1 });
    assert.equal((await postReview(svc.base, pack(REVIEW_PACKET))).status, 503);
    assert.equal((await postReview(svc.base, pack(REVIEW_PACKET))).status, 200);
  });
});

test('unknown routes and methods', async () => {
  assert.equal((await fetch(`${svc.base}/nothing`)).status, 404);
  assert.equal((await fetch(`${svc.base}/status`, { method: 'POST' })).status, 405);
  assert.equal((await fetch(`${svc.base}/review`)).status, 405);
  assert.equal((await fetch(`${svc.base}/control/say`, { method: 'POST', body: '{"text":"hi"}' })).status, 409, 'no call connected');
  assert.equal((await fetch(`${svc.base}/control/status`, { method: 'POST', body: 'nope' })).status, 400);
});

describe('freeze', () => {
  test('the whole service stops answering for the time asked, then carries on', async () => {
    const asked = performance.now();
    await svc.control('freeze', { ms: 600 });
    const r = await status();
    assert.equal(r.status, 200);
    assert.ok(performance.now() - asked >= 550, 'the status request waited for the service to thaw');
  });

  test('a freeze shorter than 100 ms is refused', async () => {
    const res = await fetch(`${svc.base}/control/freeze`, { method: 'POST', body: '{"ms":10}' });
    assert.equal(res.status, 400);
  });
});
