// The reference service on a test network's service host: as peer/src/main.js
// --no-companion, listening at PORT on every address of that host (its end of
// the wire and of the control link; nothing else is there), and naming the
// wire's ADDRESS as where it listens.
//   node tests/net/peer_host.mjs 198.18.0.2 7070
import { PeerServer } from '../../peer/src/server.js';

const [host, portText] = process.argv.slice(2);
if (!/^\d+\.\d+\.\d+\.\d+$/.test(host ?? '') || !/^\d{1,5}$/.test(portText ?? '')) {
  process.stderr.write('usage: peer_host.mjs ADDRESS PORT\n');
  process.exit(2);
}
const server = new PeerServer({ companion: false, log: line => process.stderr.write(`wrenfal-peer: ${line}\n`) });
const port = await server.listen(Number(portText), '0.0.0.0');
process.stdout.write(`wrenfal-peer listening on http://${host}:${port}\n`);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(0));
