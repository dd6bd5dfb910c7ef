// Small helper of the end-to-end script: talks to the reference service's control interface and
// reads the app's library, so the shell script needs neither curl nor a JSON tool.
//
//   node query.js post BASE PATH [JSON]   POST the body (default {}); prints the reply; fails on non-2xx
//   node query.js received BASE EXPR      evaluates EXPR with `r` = GET /control/received; prints it
//   node query.js status BASE             prints the HTTP status of GET /status (0 when unreachable)
//   node query.js library DIR EXPR        evaluates EXPR with `calls` = every DIR/calls/*.jsonl as
//                                         {id, lines: [parsed line, ...]} (oldest file first) and
//                                         `profile` = DIR/profile.json parsed (or null); prints it
//
// EXPR is a JavaScript expression written by the script itself. A result of false, null or
// undefined exits with 1, so the script can use a query as a condition.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

function print(value) {
    if (value === false || value === null || value === undefined) {
        process.exitCode = 1;
    }
    process.stdout.write((typeof value === 'string' ? value : JSON.stringify(value)) + '\n');
}

function evaluate(expression, names, values) {
    return new Function(...names, `return (${expression});`)(...values);
}

function readLibrary(dir) {
    const callsDir = path.join(dir, 'calls');
    let files = [];
    try {
        files = fs.readdirSync(callsDir).filter((name) => name.endsWith('.jsonl'));
    } catch {
        files = [];
    }
    const calls = files.map((name) => {
        const text = fs.readFileSync(path.join(callsDir, name), 'utf8');
        const lines = text.split('\n').filter((line) => line.length > 0).map((line) => {
            try {
                return JSON.parse(line);
            } catch {
                return { unreadable: line };
            }
        });
        return { id: name.slice(0, -'.jsonl'.length), lines };
    });
    const openedAt = (call) => (call.lines[0] && call.lines[0].at) || '';
    calls.sort((a, b) => openedAt(a).localeCompare(openedAt(b)));
    let profile = null;
    try {
        profile = JSON.parse(fs.readFileSync(path.join(dir, 'profile.json'), 'utf8'));
    } catch {
        profile = null;
    }
    return { calls, profile };
}

async function main() {
    const [command, ...args] = process.argv.slice(2);
    const timeout = AbortSignal.timeout(10000);
    if (command === 'post') {
        const [base, route, body = '{}'] = args;
        const reply = await fetch(new URL(route, base), {
            method: 'POST', body, headers: { 'content-type': 'application/json' }, signal: timeout,
        });
        const text = await reply.text();
        process.stdout.write(text + '\n');
        if (!reply.ok) process.exitCode = 1;
    } else if (command === 'received') {
        const [base, expression] = args;
        const reply = await fetch(new URL('/control/received', base), { signal: timeout });
        print(evaluate(expression, ['r'], [await reply.json()]));
    } else if (command === 'status') {
        try {
            const reply = await fetch(new URL('/status', args[0]), { signal: AbortSignal.timeout(2000) });
            process.stdout.write(`${reply.status}\n`);
        } catch {
            process.stdout.write('0\n');
        }
    } else if (command === 'library') {
        const [dir, expression] = args;
        const { calls, profile } = readLibrary(dir);
        print(evaluate(expression, ['calls', 'profile'], [calls, profile]));
    } else {
        process.stderr.write('usage: node query.js post|received|status|library ...\n');
        process.exitCode = 2;
    }
}

main().catch((error) => {
    process.stderr.write(`query.js: ${error.message}\n`);
    process.exitCode = 2;
});
