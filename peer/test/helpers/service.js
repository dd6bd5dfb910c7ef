// Starts the service as its own process, the way the app's tests and
// `make run` do, and talks to its control interface.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const MAIN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'main.js');

export async function startService(args = ['--no-companion'], env = process.env) {
  const child = spawn(process.execPath, [MAIN, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'], env });
  let stderr = '';
  child.stderr.on('data', c => { stderr += c; });
  const lines = readline.createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => { throw new Error(`service exited with ${code}: ${stderr}`); }),
  ]);
  const port = Number(/127\.0\.0\.1:(\d+)/.exec(line)[1]);
  const base = `http://127.0.0.1:${port}`;
  return {
    port,
    base,
    logs: () => stderr,
    async control(route, body = {}) {
      const res = await fetch(`${base}/control/${route}`, { method: 'POST', body: JSON.stringify(body) });
      const reply = await res.json();
      if (res.status !== 200) throw new Error(`control ${route}: ${res.status} ${JSON.stringify(reply)}`);
      return reply;
    },
    async received() {
      return (await fetch(`${base}/control/received`)).json();
    },
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      child.kill('SIGTERM');
      const [code] = await once(child, 'exit');
      return code;
    },
  };
}

export function pack(value) {
  return zlib.deflateRawSync(Buffer.from(JSON.stringify(value)));
}

export async function postReview(base, body) {
  const res = await fetch(`${base}/review`, { method: 'POST', body });
  return { status: res.status, text: await res.text() };
}

// Polls until `probe()` returns something truthy, or fails after `ms`.
export async function eventually(probe, ms = 5000, what = 'condition') {
  const until = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise(r => setTimeout(r, 25));
  }
}
