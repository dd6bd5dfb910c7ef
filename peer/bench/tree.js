#!/usr/bin/env node
// How readable the companion's tree stays as a library grows: writes
// libraries of N companion-reviewed conversations into a temporary folder and
// prints the layout's fit for the garden's surface (wrenfal-library layout).
//   node peer/bench/tree.js --tool build/tools/wrenfal-library/wrenfal-library [--counts 30,60,300]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { callFile, gardenNodes, growLibrary } from './library.js';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const tool = option('--tool');
if (!tool) {
  process.stderr.write('usage: tree.js --tool WRENFAL_LIBRARY [--counts 30,60,300]\n');
  process.exit(2);
}
const counts = option('--counts', '30,60,300').split(',').map(Number);

for (const count of counts) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wrenfal-tree-'));
  try {
    fs.mkdirSync(path.join(dir, 'calls'));
    fs.writeFileSync(path.join(dir, 'profile.json'), JSON.stringify({ name: 'Ada' }));
    const calls = growLibrary(count);
    for (const c of calls) fs.writeFileSync(path.join(dir, 'calls', `${c.conversation}.jsonl`), callFile(c));
    const layout = JSON.parse(execFileSync(tool, ['--folder', dir, 'layout', '--width', '540', '--height', '560'], { encoding: 'utf8' }));
    const topics = gardenNodes(calls).filter(n => n.topic && !n.pruned && n.parent === 'root').length;
    console.log(`${count} conversations: fit ${layout.fit.toFixed(3)}, ${topics} topics under the root, ${layout.nodes.length} nodes shown`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
