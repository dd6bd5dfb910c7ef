// Calls between the service and a second libwebrtc peer playing the app.
// Run inside a private network namespace: scripts/netns-run.sh node --test test/
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import WebSocket from 'ws';
import { loopbackOnly, withDtx } from '../src/call.js';
import { checkActions } from '../src/actions.js';
import { AppPeer, privateNetwork } from './helpers/app.js';
import { eventually, pack, startService } from './helpers/service.js';
import { at, festivalAvailable, overlap, synthesise } from './helpers/voices.js';

const skip = privateNetwork() ? false : 'needs a private network namespace holding only lo (scripts/netns-run.sh)';
const sleep = ms => new Promise(r => setTimeout(r, ms));

let svc;
let app;
before(async () => { if (!skip) svc = await startService(); });
// libwebrtc's threads crash the process at teardown once audio has flowed, so
// the file leaves explicitly once its tests are done (keeping their exit code).
after(async () => {
  if (svc) await svc.stop();
  setImmediate(() => process.exit());
});
beforeEach(async () => {
  if (skip) return;
  await svc.control('reset');
  app = new AppPeer();
});
afterEach(() => app?.close());

async function talking(options) {
  await app.connect(svc.base, options);
  await eventually(() => app.channelOpenAt, 5000, 'the data channel to open');
}

const TURNS = [
  { type: 'turns', conversation: 'c0ffee00-0000-4000-8000-000000000001', turns: [{ live: 'old', role: 'user', text: 'Hi', start: 120, end: 480 }] },
  { type: 'turns', conversation: 'c0ffee00-0000-4000-8000-000000000002', turns: [] },
];

describe('a call', { skip }, () => {
  test('opening sequence, answer with its own SDP and a live id, data channel open', async t => {
    await talking({ turns: TURNS });
    const [answer] = app.socketOfType('answer');
    assert.match(answer.live, /^live-/);
    assert.match(answer.sdp, /^v=0\r\n/);
    assert.match(answer.sdp, /a=setup:(active|passive)/);
    const candidates = answer.sdp.split('\r\n').filter(l => l.startsWith('a=candidate:'));
    assert.ok(candidates.length > 0 && candidates.every(l => / (127\.0\.0\.1|::1) /.test(l)), 'loopback candidates only, all in the answer');
    assert.equal(app.answerError, undefined);
    t.diagnostic(`answer ${(app.answeredAt - app.sentAt).toFixed(1)} ms after the opening, channel open after ${(app.channelOpenAt - app.sentAt).toFixed(1)} ms`);

    const [call] = (await svc.received()).calls;
    assert.equal(call.opening, JSON.stringify(app.opening));
    assert.deepEqual(call.turns, TURNS.map(x => JSON.stringify(x)));
    assert.equal(call.complete, '{"type":"complete"}');
    assert.deepEqual(call.errors, []);
    assert.equal(call.answer.live, answer.live);
    assert.equal(call.state.channel, 'open');
  });

  test('speech: transcript deltas in step with audio that arrives', async t => {
    await talking();
    const text = 'Hello, Ada. What is on your mind today?';
    const asked = performance.now() - app.channelOpenAt;
    await svc.control('say', { text });
    const deltas = await eventually(() => {
      const d = app.channelOfType('session.output_transcript.delta');
      return d.map(x => x.delta).join('') === text && d;
    }, 8000, 'all deltas');
    for (const [i, d] of deltas.entries()) {
      assert.deepEqual(Object.keys(d), ['type', 'delta', 'start_ms', 'end_ms', 'receivedAt']);
      assert.ok(d.start_ms < d.end_ms);
      if (i > 0) assert.ok(d.start_ms >= deltas[i - 1].end_ms - 1, 'words follow each other');
    }
    const spoken = deltas.at(-1).end_ms - deltas[0].start_ms;
    // Deltas go out as their words start to play: receipt follows start_ms.
    const skew = deltas.map(d => d.receivedAt - d.start_ms);
    assert.ok(Math.max(...skew) - Math.min(...skew) < 150, `delta pacing follows the audio clock (${skew.map(Math.round)})`);

    await eventually(() => app.audioFrames.some(f => f.at > deltas.at(-1).receivedAt + 300), 5000, 'audio after the last word');
    const loud = app.audioFrames.filter(f => f.at >= asked && f.rms > 300);
    assert.ok(loud.length > 0, 'speech arrives on the audio track');
    const heardFrom = loud[0].at;
    const heardTo = loud.at(-1).at;
    assert.ok(heardFrom - deltas[0].receivedAt > -30 && heardFrom - deltas[0].receivedAt < 400, `first sound ${Math.round(heardFrom - deltas[0].receivedAt)} ms after the first delta`);
    assert.ok(Math.abs((heardTo - heardFrom) - spoken) < 400, `heard ${Math.round(heardTo - heardFrom)} ms, spoken ${spoken} ms`);
    const framesPerSecond = app.audioFrames.filter(f => f.at > 1000 && f.at <= 2000).length;
    assert.ok(framesPerSecond >= 90 && framesPerSecond <= 110, `${framesPerSecond} frames of 10 ms in one second`);
    t.diagnostic(`first sound ${Math.round(heardFrom - deltas[0].receivedAt)} ms after its delta; ${spoken} ms of speech heard over ${Math.round(heardTo - heardFrom)} ms`);
  });

  test('a click goes out on the audio track, and a click from the app is heard, both on the monotonic clock', async () => {
    await talking();
    const toMonotonic = Number(process.hrtime.bigint()) / 1e6 - performance.now();
    const asked = performance.now() + toMonotonic;
    const { playedMs } = await svc.control('click');
    assert.ok(playedMs > asked - 20 && playedMs < asked + 200, `played ${Math.round(playedMs - asked)} ms after the request`);
    const loud = await eventually(() => app.audioFrames.find(f => f.rms > 3000), 3000, 'the click to arrive');
    const heard = loud.at + app.channelOpenAt + toMonotonic;
    assert.ok(heard > playedMs && heard < playedMs + 500, `heard ${Math.round(heard - playedMs)} ms after it was played`);

    await svc.control('listen');
    await app.speak(100, 2000);
    assert.equal((await svc.received()).calls[0].clicksHeardMs.length, 0, 'a quiet tone is not a click');
    await svc.control('listen');
    const spoke = performance.now() + toMonotonic;
    await app.speak(30, 16000);
    const [arrived] = await eventually(async () => { const c = (await svc.received()).calls[0].clicksHeardMs; return c.length > 0 && c; }, 3000, 'the app\'s click');
    assert.ok(arrived > spoke && arrived < spoke + 500, `arrived ${Math.round(arrived - spoke)} ms after it was spoken`);
  });

  test('session.close is answered with session.closed; channel messages and relayed events are kept exactly', async () => {
    await talking();
    const relayed = '{"type":"event","event":{"type":"session.input_transcript.delta", "delta":"Hi","start_ms":120,"end_ms":480}}';
    app.ws.send(relayed);
    app.channel.send('{"type":"custom.thing","x":[1,2]}');
    app.channel.send('{"type":"session.close"}');
    await eventually(() => app.channelOfType('session.closed').length === 1, 3000, 'session.closed');
    const [call] = (await svc.received()).calls;
    assert.deepEqual(call.events, [relayed]);
    assert.deepEqual(call.channel, ['{"type":"custom.thing","x":[1,2]}', '{"type":"session.close"}']);
  });

  test('the service sends "send" and "hangup" on the socket, and scripted events on the channel', async () => {
    await talking();
    await svc.control('send', { event: { type: 'response.create', response: { modalities: ['audio'] } } });
    await svc.control('hangup');
    await svc.control('events', { events: [
      { atMs: 0, event: { type: 'session.input_transcript.delta', delta: 'Hi', start_ms: 120, end_ms: 480 } },
      { atMs: 200, text: '{"type":"session.input_transcript.delta","delta":" there","start_ms":480,"end_ms":900}' },
    ] });
    await eventually(() => app.channelMessages.length >= 2, 3000, 'scripted events');
    assert.deepEqual(app.socketMessages.slice(1), ['{"type":"send","event":{"type":"response.create","response":{"modalities":["audio"]}}}', '{"type":"hangup"}']);
    assert.deepEqual(app.channelMessages.map(m => m.text), [
      '{"type":"session.input_transcript.delta","delta":"Hi","start_ms":120,"end_ms":480}',
      '{"type":"session.input_transcript.delta","delta":" there","start_ms":480,"end_ms":900}',
    ]);
    const gap = app.channelMessages[1].at - app.channelMessages[0].at;
    assert.ok(gap > 150 && gap < 400, `second event ${Math.round(gap)} ms after the first`);
  });

  test('quiet: no audio packets, the call stays up, and the voice comes back on the same call', async () => {
    await talking();
    const received = async () => {
      for (const s of (await app.pc.getStats()).values())
        if (s.type === 'inbound-rtp' && (s.kind ?? s.mediaType) === 'audio') return s.packetsReceived;
      return 0;
    };
    await eventually(async () => (await received()) > 20, 3000, 'audio packets');
    await svc.control('quiet', { quiet: true });
    await sleep(300);
    const before = await received();
    await sleep(1500);
    assert.equal(await received(), before, 'no audio packet while quiet');
    assert.equal(app.pc.connectionState, 'connected');
    let call = (await svc.received()).calls[0];
    assert.equal(call.quiet, true);
    assert.equal(typeof call.inbound?.packetsReceived, 'number', 'the service reads the incoming audio\'s figures');

    await svc.control('quiet', { quiet: false });
    await svc.control('tone', { ms: 500 });
    await eventually(async () => (await received()) > before + 20, 3000, 'audio packets again');
    call = (await svc.received()).calls[0];
    assert.equal(call.quiet, false);
    assert.equal((await svc.received()).calls.length, 1);
  });

  test('a script armed before the call runs when its channel opens', async () => {
    await svc.control('script', { actions: [{ atMs: 100, channel: { type: 'session.output_transcript.delta', delta: 'Yes', start_ms: 0, end_ms: 300 } }, { atMs: 150, hangup: true }] });
    await talking();
    await eventually(() => app.socketOfType('hangup').length === 1, 3000, 'the scripted hangup');
    assert.equal(app.channelOfType('session.output_transcript.delta')[0].delta, 'Yes');
  });
});

describe('faults', { skip }, () => {
  const answerCases = [
    { name: 'never answers', set: { mode: 'never' }, check: async () => { await sleep(800); assert.deepEqual(app.socketOfType('answer'), []); } },
    { name: 'answers without live', set: { mode: 'withoutLive' }, check: async () => {
      await eventually(() => app.channelOpenAt, 5000, 'channel');
      assert.equal('live' in app.socketOfType('answer')[0], false);
    } },
    { name: 'answers late', set: { delayMs: 600, live: 'live-fixed' }, check: async () => {
      await eventually(() => app.answeredAt, 3000, 'answer');
      assert.ok(app.answeredAt - app.sentAt >= 590);
      assert.equal(app.socketOfType('answer')[0].live, 'live-fixed');
    } },
    { name: 'answers an unusable SDP', set: { mode: 'invalidSdp' }, check: async () => {
      await eventually(() => app.answerError, 3000, 'the app to reject the answer');
    } },
  ];
  for (const c of answerCases) {
    test(`answer: ${c.name}`, async () => {
      await svc.control('answer', c.set);
      await app.connect(svc.base);
      await c.check();
    });
  }

  test('no answer before the complete message', async () => {
    await app.connect(svc.base, { complete: false });
    await sleep(500);
    assert.deepEqual(app.socketOfType('answer'), []);
    app.ws.send('{"type":"complete"}');
    await eventually(() => app.answeredAt, 3000, 'the answer after complete');
  });

  test('drop the socket and refuse reconnects for a while', async () => {
    await talking();
    const closed = once(app.ws, 'close');
    await svc.control('drop', { refuseMs: 400 });
    const [code] = await closed;
    assert.equal(code, 1001);
    const early = new WebSocket(`${svc.base.replace('http', 'ws')}/call`);
    const [, res] = await once(early, 'unexpected-response');
    assert.equal(res.statusCode, 503);
    await sleep(450);
    const late = new WebSocket(`${svc.base.replace('http', 'ws')}/call`);
    await once(late, 'open');
    late.terminate();
    const received = await svc.received();
    assert.equal(received.refusedSockets, 1);
    assert.equal(received.calls[0].state.socket, 'closed');
  });

  test('close the data channel', async () => {
    await talking();
    const closed = new Promise(r => { app.channel.onclose = r; });
    await svc.control('channel/close');
    await closed;
  });

  test('a malformed opening closes the socket with 1008', async () => {
    const ws = new WebSocket(`${svc.base.replace('http', 'ws')}/call`);
    await once(ws, 'open');
    ws.send(pack({ type: 'open', sdp: 'v=0', voice: 'sorrel', name: 'Ada' }));
    const [code] = await once(ws, 'close');
    assert.equal(code, 1008);
    const [call] = (await svc.received()).calls;
    assert.match(call.errors[0], /"conversation" must be text/);
  });
});

describe('companion', { skip }, () => {
  test('greets, hears the user, and answers when the user falls silent', async t => {
    await svc.control('companion', { enabled: true, greetAfterMs: 100, replyAfterMs: 600 });
    await talking({ opening: { name: 'Ada' } });
    const greeting = await eventually(() => {
      const text = app.channelOfType('session.output_transcript.delta').map(d => d.delta).join('');
      return text.endsWith('?') && text;
    }, 8000, 'the greeting');
    assert.equal(greeting, "Hello, Ada. What's on your mind today?");
    await sleep(300);
    const before = app.channelMessages.length;
    await app.speak(700);
    await app.speak(100, 0);
    const replyAt = performance.now() - app.channelOpenAt;
    await eventually(() => app.channelMessages.length > before, 4000, 'a reply after the user fell silent');
    const [call] = (await svc.received()).calls;
    assert.ok(call.audio.micVoicedFrames >= 40, `${call.audio.micVoicedFrames} voiced frames heard`);
    t.diagnostic(`reply began ${Math.round(app.channelMessages[before].at - replyAt)} ms after the user stopped`);
  });
});

const noSpeech = skip || ((await festivalAvailable()) ? false : 'needs festival (scripts/deps.sh)');
const SAID = 'I keep coming back to the roses in my garden.';

describe('recognition in a call', { skip: noSpeech }, () => {
  let speech;
  before(async () => { speech = at(await synthesise(SAID, 'slt'), 48000); });

  test('asked by the control route with the companion off: the user\'s words come back as input deltas', async () => {
    await svc.control('recognition', { enabled: true });
    await talking();
    await app.speak(300, 0);
    const spokeFrom = performance.now() - app.channelOpenAt;
    await app.play(speech);
    await app.speak(200, 0);
    const deltas = await eventually(() => {
      const d = app.channelOfType('session.input_transcript.delta');
      return d.length > 0 && /[.?]$/.test(d.at(-1).delta) && d;
    }, 10000, 'the utterance\'s deltas');
    const text = deltas.map(d => d.delta).join('');
    assert.ok(overlap(SAID, text) >= 0.6, `heard "${text}"`);
    assert.match(deltas[0].delta, /^[A-Z]\S*$/, 'the call\'s first word has no leading space');
    for (const [i, d] of deltas.entries()) {
      assert.deepEqual(Object.keys(d), ['type', 'delta', 'start_ms', 'end_ms', 'receivedAt']);
      if (i > 0) assert.match(d.delta, /^ \S+$/);
      assert.ok(d.start_ms < d.end_ms && (i === 0 || d.start_ms >= deltas[i - 1].end_ms - 1));
    }
    // On the received audio's clock: where the speech was played, give or take the call's delay.
    const spokenMs = speech.length / 48;
    assert.ok(deltas[0].start_ms > spokeFrom - 100 && deltas.at(-1).end_ms < spokeFrom + spokenMs + 500,
      `words ${deltas[0].start_ms}-${deltas.at(-1).end_ms} ms, speech played ${Math.round(spokeFrom)}-${Math.round(spokeFrom + spokenMs)} ms`);
    const [call] = (await svc.received()).calls;
    assert.equal(call.recognition.utterances >= 1 && call.recognition.trouble, null);
  });

  test('off by default without the companion, as the tests\' peer', async () => {
    await talking();
    await app.play(speech.subarray(0, 48000));
    await sleep(300);
    const [call] = (await svc.received()).calls;
    assert.equal(call.recognition, null);
    assert.deepEqual(app.channelOfType('session.input_transcript.delta'), []);
  });

  test('the companion answers with the user\'s own words, and does not transcribe its own voice sent back', async () => {
    await svc.control('companion', { enabled: true, greetAfterMs: 100, replyAfterMs: 600 });
    await talking({ opening: { name: 'Ada' } });
    app.echo();
    await eventually(() => app.channelOfType('session.output_transcript.delta').map(d => d.delta).join('').endsWith('?'), 8000, 'the greeting');
    await sleep(1200);
    app.echoing = false;
    assert.deepEqual(app.channelOfType('session.input_transcript.delta'), [], 'its greeting, heard back, is not the user');
    const before = app.channelOfType('session.output_transcript.delta').length;
    await app.play(speech);
    await app.speak(100, 0);
    const reply = await eventually(() => {
      const text = app.channelOfType('session.output_transcript.delta').slice(before).map(d => d.delta).join('');
      return /[.?]$/.test(text) && text;
    }, 10000, 'the reply');
    assert.match(reply, /roses|garden/, `a prompt from the words heard: "${reply}"`);
  });

  test('without a recogniser the call goes on as before, and the service says why once', async () => {
    const bare = await startService(['--no-companion'], { ...process.env, PATH: '/nonexistent' });
    const other = new AppPeer();
    try {
      await bare.control('companion', { enabled: true, greetAfterMs: 100, replyAfterMs: 600 });
      await other.connect(bare.base);
      await eventually(() => other.channelOpenAt, 5000, 'the data channel to open');
      await eventually(() => other.channelOfType('session.output_transcript.delta').map(d => d.delta).join('').endsWith('?'), 8000, 'the greeting');
      const before = other.channelOfType('session.output_transcript.delta').length;
      await other.speak(700);
      await other.speak(100, 0);
      await eventually(() => other.channelOfType('session.output_transcript.delta').length > before, 5000, 'a reply all the same');
      assert.equal(bare.logs().match(/speech recognition: pocketsphinx_continuous is not installed/g)?.length, 1);
      const [call] = (await bare.received()).calls;
      assert.match(call.recognition.trouble, /not installed/);
      assert.ok(call.audio.micVoicedFrames >= 40);
    } finally {
      other.close();
      await bare.stop();
    }
  });
});

test('the answer keeps only loopback candidates', () => {
  const sdp = [
    'v=0',
    'a=candidate:1 1 udp 2122265343 fd00::2 54295 typ host generation 0',
    'a=candidate:2 1 udp 2122194687 192.0.2.2 33042 typ host generation 0',
    'a=candidate:3 1 udp 2122136831 ::1 47147 typ host generation 0',
    'a=candidate:4 1 tcp 1518083839 127.0.0.1 41037 typ host tcptype passive generation 0',
    'a=mid:0',
    '',
  ].join('\r\n');
  assert.equal(loopbackOnly(sdp), [
    'v=0',
    'a=candidate:3 1 udp 2122136831 ::1 47147 typ host generation 0',
    'a=candidate:4 1 tcp 1518083839 127.0.0.1 41037 typ host tcptype passive generation 0',
    'a=mid:0',
    '',
  ].join('\r\n'));
});

test('the answer keeps the candidates of the address the service was reached at, too', () => {
  const sdp = [
    'a=candidate:1 1 udp 2122265343 198.18.0.2 54295 typ host generation 0',
    'a=candidate:2 1 udp 2122194687 192.0.2.2 33042 typ host generation 0',
    '',
  ].join('\r\n');
  assert.equal(loopbackOnly(sdp, '198.18.0.2'), [sdp.split('\r\n')[0], ''].join('\r\n'));
});

test('the answer asks for DTX in its Opus format, once', () => {
  const sdp = 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:0 PCMU/8000\r\n';
  const asked = withDtx(sdp);
  assert.equal(asked, sdp.replace('useinbandfec=1', 'useinbandfec=1;usedtx=1'));
  assert.equal(withDtx(asked), asked);
  assert.equal(withDtx('v=0\r\n'), 'v=0\r\n');
});

test('quiet and tone actions are checked', () => {
  assert.equal(checkActions([{ quiet: true }, { quiet: false }, { tone: 8000, atMs: 10 }]), null);
  assert.match(checkActions([{ quiet: 'yes' }]), /"quiet" must be true or false/);
  assert.match(checkActions([{ tone: 0 }]), /"tone" must be a number/);
  assert.match(checkActions([{ tone: 700000 }]), /"tone" must be a number/);
});
