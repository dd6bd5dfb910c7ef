// Two libwebrtc peer connections on 127.0.0.1 set up a call the way ours is
// set up: the offerer has one audio track and the data channel "oai-events";
// no trickle (each side waits for its candidates before handing over its
// description). One set-up per "go" line on stdin; prints its duration in
// milliseconds, from making the offerer to its data channel opening.
import { createRequire } from 'node:module';
import readline from 'node:readline';

const require = createRequire(new URL('../../peer/package.json', import.meta.url));
const { RTCPeerConnection, nonstandard } = require('@roamhq/wrtc');

function gathered(pc) {
  return new Promise(resolve => {
    if (pc.iceGatheringState === 'complete') return resolve();
    pc.addEventListener('icegatheringstatechange', () => {
      if (pc.iceGatheringState === 'complete') resolve();
    });
  });
}

async function setUpOnce() {
  const started = process.hrtime.bigint();
  const offerer = new RTCPeerConnection();
  const answerer = new RTCPeerConnection();
  const source = new nonstandard.RTCAudioSource();
  const track = source.createTrack();
  offerer.addTrack(track);
  const channel = offerer.createDataChannel('oai-events');
  const opened = new Promise(resolve => channel.addEventListener('open', resolve));
  answerer.addEventListener('track', () => {});

  await offerer.setLocalDescription(await offerer.createOffer());
  await gathered(offerer);
  await answerer.setRemoteDescription(offerer.localDescription);
  await answerer.setLocalDescription(await answerer.createAnswer());
  await gathered(answerer);
  await offerer.setRemoteDescription(answerer.localDescription);
  await opened;
  const ms = Number(process.hrtime.bigint() - started) / 1e6;

  track.stop();
  offerer.close();
  answerer.close();
  return ms;
}

const lines = readline.createInterface({ input: process.stdin });
process.stdout.write('ready\n');
for await (const line of lines) {
  if (line.trim() !== 'go') break;
  try {
    process.stdout.write(`${(await setUpOnce()).toFixed(3)}\n`);
  } catch (err) {
    process.stdout.write(`error ${err.message}\n`);
  }
}
// libwebrtc's threads do not always let the event loop end by itself.
process.exit(0);
