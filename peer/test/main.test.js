import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const MAIN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'main.js');

async function started(args) {
  const child = spawn(process.execPath, [MAIN, '--port', '0', '--no-companion', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  const [line] = await once(readline.createInterface({ input: child.stdout }), 'line');
  return { child, base: /(http:\/\/127\.0\.0\.1:\d+)/.exec(line)[1] };
}

test('with --exit-with-stdin the service ends, with status 0, when its parent closes the pipe', async () => {
  const { child, base } = await started(['--exit-with-stdin']);
  assert.equal((await fetch(`${base}/status`)).status, 200);
  child.stdin.write('anything written is ignored\n');
  assert.equal((await fetch(`${base}/status`)).status, 200, 'input does not end it');
  const exited = once(child, 'exit');
  child.stdin.end();
  const [code] = await exited;
  assert.equal(code, 0);
});
