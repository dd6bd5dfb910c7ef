// The reference service on a test network's service host: as peer/src/main.js
// --no-companion, listening on the address given instead of 127.0.0.1.
//   node tests/net/peer_host.mjs 198.18.0.2
import { PeerServer } from '../../peer/src/server.js';

const host = process.argv[2];
if (!/^\d+\.\d+\.\d+\.\d+$/.test(host ?? '')) {
  process.stderr.write('usage: peer_host.mjs ADDRESS\n');
  process.exit(2);
}
const server = new PeerServer({ companion: false, log: line => process.stderr.write(`wrenfal-peer: ${line}\n`) });
const port = await server.listen(0, host);
process.stdout.write(`wrenfal-peer listening on http://${host}:${port}\n`);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(0));
