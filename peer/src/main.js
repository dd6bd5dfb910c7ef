#!/usr/bin/env node
// Starts the reference conversation service on 127.0.0.1.
//   node src/main.js [--port N] [--no-companion] [--exit-with-stdin]
// Prints "wrenfal-peer listening on http://127.0.0.1:PORT" once it accepts
// connections (with --port 0 the system picks the port). With
// --exit-with-stdin it ends when its standard input closes: an app that
// starts it holds that pipe, so the service goes when the app goes, even when
// the app is killed.
import { PeerServer } from './server.js';

function usage(message) {
  process.stderr.write(`${message}\nusage: wrenfal-peer [--port N] [--no-companion] [--exit-with-stdin]\n`);
  process.exit(2);
}

let port = 4317;
let companion = true;
let exitWithStdin = false;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  if (a === '--port' || a.startsWith('--port=')) {
    const v = a === '--port' ? args[++i] : a.slice('--port='.length);
    if (!/^\d+$/.test(v ?? '') || Number(v) > 65535) usage(`invalid port "${v ?? ''}"`);
    port = Number(v);
  } else if (a === '--no-companion') {
    companion = false;
  } else if (a === '--exit-with-stdin') {
    exitWithStdin = true;
  } else if (a === '--help' || a === '-h') {
    usage('Reference conversation service for Wrenfal.');
  } else {
    usage(`unknown argument "${a}"`);
  }
}

if (exitWithStdin) {
  // Whatever arrives is ignored; only the end of the pipe counts. A parent gone before it read the
  // "listening" line leaves that write nowhere to go: that ends it too.
  process.stdin.on('data', () => {});
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
  process.stdout.on('error', () => process.exit(0));
}

const server = new PeerServer({ companion, log: line => process.stderr.write(`wrenfal-peer: ${line}\n`) });
try {
  port = await server.listen(port);
} catch (err) {
  process.stderr.write(`wrenfal-peer: cannot listen on 127.0.0.1:${port}: ${err.message}\n`);
  process.exit(1);
}
process.stdout.write(`wrenfal-peer listening on http://127.0.0.1:${port}\n`);

// libwebrtc's threads do not survive the end of the event loop once audio
// has flowed (the process crashes or hangs), so leave explicitly.
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(0));
