#!/usr/bin/env node
// The companion's recognition through a call without the app: a second
// libwebrtc peer plays festival's speech into its microphone track (Opus on
// the way), the service resamples and recognises it. Prints per voice the
// word error rate, the time from the end of each utterance to its last input
// delta, and the recogniser's CPU while the speech plays. Inside a private
// network namespace:
//   taskset -c 0,1 sh scripts/netns-run.sh node peer/bench/call-recognition.js [--voices slt,kal]
import { AppPeer, privateNetwork } from '../test/helpers/app.js';
import { eventually, startService } from '../test/helpers/service.js';
import { at, synthesise } from '../test/helpers/voices.js';
import { SENTENCES, wordErrors } from './sentences.js';

const PAUSE_MS = 1500;
const args = process.argv.slice(2);
const i = args.indexOf('--voices');
const voices = (i >= 0 ? args[i + 1] : 'slt,kal').split(',');
if (!privateNetwork()) {
  process.stderr.write('run inside a private network namespace: sh scripts/netns-run.sh node peer/bench/call-recognition.js\n');
  process.exit(2);
}

const svc = await startService();
try {
  for (const voice of voices) {
    const speech = [];
    for (const s of SENTENCES) speech.push(at(await synthesise(s, voice), 48000));
    await svc.control('reset');
    await svc.control('recognition', { enabled: true });
    const app = new AppPeer();
    await app.connect(svc.base);
    await eventually(() => app.channelOpenAt, 5000, 'the data channel');
    await app.speak(1000, 0);
    const cpu0 = (await svc.received()).calls[0].recognition.cpuMs;
    const t0 = performance.now();
    const starts = [];
    const ends = [];
    for (const pcm of speech) {
      const start = performance.now() - app.channelOpenAt;
      starts.push(start);
      await app.play(pcm);
      // The utterance ends at its last voiced sample, not at the WAV's trailing silence.
      let last = pcm.length - 1;
      while (last > 0 && Math.abs(pcm[last]) < 300) last--;
      ends.push(start + last / 48);
      await app.speak(PAUSE_MS, 0);
    }
    const spokeMs = performance.now() - t0;
    const cpu1 = (await svc.received()).calls[0].recognition.cpuMs;
    await app.speak(1000, 0);
    const deltas = app.channelOfType('session.input_transcript.delta');
    let errors = 0;
    let words = 0;
    const latencies = [];
    SENTENCES.forEach((s, k) => {
      // Its deltas: those received after it began and before the next one began.
      const mine = deltas.filter(d => d.receivedAt > starts[k] && d.receivedAt <= (starts[k + 1] ?? Infinity));
      const e = wordErrors(s, mine.map(d => d.delta).join(' '));
      errors += e.errors;
      words += e.words;
      if (mine.length > 0) latencies.push(mine.at(-1).receivedAt - ends[k]);
    });
    latencies.sort((a, b) => a - b);
    console.log(`${voice}: WER ${(100 * errors / words).toFixed(1)} % over ${words} words through a call; ` +
      `end of utterance to its last delta: median ${Math.round(latencies[latencies.length >> 1])} ms, max ${Math.round(latencies.at(-1))} ms; ` +
      `recogniser CPU ${(100 * (cpu1 - cpu0) / spokeMs).toFixed(1)} % of one core while the user speaks`);
    app.close();
  }
} finally {
  await svc.stop();
  // libwebrtc's threads do not survive the end of the event loop once audio has flowed.
  setImmediate(() => process.exit());
}
