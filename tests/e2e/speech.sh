#!/bin/sh
# The local companion's loop as a user meets it with `make run`: the real `wrenfal` binary under Xvfb,
# a private PulseAudio server whose microphone is fed with English speech festival renders here (two
# person-like voices), and the reference service as the companion (recognition on). Afterwards the
# library holds the user's turns with the spoken words, the companion has answered from them, the
# review's insight quotes them and the garden shows the conversation.
#
#   speech.sh --app BUILD/app/wrenfal --probe BUILD/tests/e2e/e2e_screen_probe [--node node] [--out DIR]
#             [--bench]
#
# --bench speaks the benchmark's 20 sentences in each voice instead of three sentences and prints
# the word error rate per voice through the call, the time from the end of each utterance to its
# last input delta, and the recogniser's CPU while the user speaks (run it under `taskset -c 0,1`).
# Runs inside a private network namespace and its own sound server (it enters both itself). Exits
# 77 when a tool is missing.
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$top/tests/support/desktop.sh"

APP=""
PROBE=""
NODE=node
OUT=""
BENCH=0
while [ $# -gt 0 ]; do
    case "$1" in
    --app) APP=$2; shift 2 ;;
    --probe) PROBE=$2; shift 2 ;;
    --node) NODE=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --bench) BENCH=1; shift ;;
    *) echo "speech.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$APP" ] || [ -z "$PROBE" ]; then
    echo "usage: speech.sh --app WRENFAL --probe SCREEN_PROBE [--node NODE] [--out DIR] [--bench]" >&2
    exit 2
fi
[ -n "$OUT" ] || OUT=$(cd "$(dirname "$APP")/.." && pwd)/tests/e2e/speech-out
again() { set -- --app "$APP" --probe "$PROBE" --node "$NODE" --out "$OUT"; [ "$BENCH" = 1 ] && set -- "$@" --bench; echo "$@"; }

for tool in Xvfb openbox xdotool import paplay text2wave pocketsphinx_continuous ip "$NODE"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (scripts/deps.sh installs it)" >&2
        exit 77
    fi
done
if [ ! -d "$top/peer/node_modules/@roamhq/wrtc" ]; then
    echo "SKIPPED: the reference service's npm packages are not installed (scripts/deps.sh)" >&2
    exit 77
fi
if ip -o link show | grep -qv ': lo:'; then
    # shellcheck disable=SC2046
    exec sh "$top/scripts/netns-run.sh" sh "$0" $(again)
fi
if [ -z "${WRENFAL_E2E_SOUND:-}" ]; then
    # shellcheck disable=SC2046
    WRENFAL_E2E_SOUND=1 exec sh "$top/tests/voice/with-pulse.sh" sh "$0" $(again)
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/*.log "$OUT"/*.txt
D=$(mktemp -d /tmp/wrenfal-speech.XXXXXX)
QUERY="$here/query.js"
XVFB=""
WM=""
PEER=""
APP_PID=""
cleanup() {
    for pid in $APP_PID $PEER $WM $XVFB; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$D"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

PASSED=0
now_ms() { date +%s%3N; }
ok() { PASSED=$((PASSED + 1)); echo "ok $PASSED - $*"; }
fail() {
    echo "not ok $((PASSED + 1)) - $*"
    [ -f "$D/cur.png" ] && cp "$D/cur.png" "$OUT/failed.png" && echo "speech: last screenshot: $OUT/failed.png"
    echo "speech: the app's log is $OUT/app.log, the service's $OUT/peer.log"
    echo "$PASSED passed, 1 failed"
    exit 1
}
received() { "$NODE" "$QUERY" received "$URL" "$1"; }
library() { "$NODE" "$QUERY" library "$D/data/Wrenfal" "$1"; }
# until_true SECONDS WHAT COMMAND...: polls the command until it succeeds.
until_true() {
    limit=$(($(now_ms) + $1 * 1000))
    what=$2
    shift 2
    until "$@" >/dev/null 2>&1; do
        [ "$(now_ms)" -ge "$limit" ] && fail "$what"
        sleep 0.1
    done
}

# --- the speech: festival's voices, rendered now --------------------------------------------------
if [ "$BENCH" = 1 ]; then
    "$NODE" -e "import('$top/peer/bench/sentences.js').then(m => console.log(m.SENTENCES.join('\n')))" >"$D/sentences"
    VOICES="slt kal"
else
    printf '%s\n' "I keep coming back to the roses in my garden." \
        "My sister called last night and we talked for an hour." >"$D/sentences"
    VOICES="slt kal"
fi
n=0
for voice in $VOICES; do
    case $voice in
    slt) eval_voice='(voice_cmu_us_slt_arctic_hts)' ;;
    kal) eval_voice='(voice_kal_diphone)' ;;
    esac
    while IFS= read -r sentence; do
        n=$((n + 1))
        printf '%s\n' "$sentence" >"$D/text-$n.txt"
        text2wave -eval "$eval_voice" -o "$D/speech-$n.wav" "$D/text-$n.txt" 2>>"$OUT/festival.log" ||
            fail "festival speaks with $voice"
        echo "$voice" >"$D/voice-$n"
    done <"$D/sentences"
done
UTTERANCES=$n
ok "festival rendered $UTTERANCES utterances ($VOICES)"

# --- the companion, the desktop, the app -----------------------------------------------------------
"$NODE" "$top/peer/src/main.js" --port 0 >"$D/peer.out" 2>>"$OUT/peer.log" &
PEER=$!
until_true 15 "the companion starts" grep -q "listening on" "$D/peer.out"
URL=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$D/peer.out")
# The bench leaves the pauses to the speech: no nudges, a prompt after each utterance.
"$NODE" "$QUERY" post "$URL" /control/companion '{"nudgeAfterMs":600000}' >/dev/null || fail "the companion takes its settings"

start_desktop "$OUT" "$D"
case $? in
0) ;;
77) echo "SKIPPED: Xvfb did not start" >&2; exit 77 ;;
*) fail "openbox starts" ;;
esac
# A user who has been through onboarding: English, the name Ada, no conversation yet.
mkdir -p "$D/home" "$D/data/Wrenfal" "$D/config"
printf '{"name":"Ada"}' >"$D/data/Wrenfal/profile.json"
printf '[General]\nwrenfal.language=en\n' >"$D/config/org.wrenfal.Wrenfal.ini"
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb HOME="$D/home" XDG_DATA_HOME="$D/data" \
    XDG_CONFIG_HOME="$D/config" XDG_CACHE_HOME="$D/home/.cache" WRENFAL_SERVER_URL="$URL" \
    "$APP" >>"$OUT/app.log" 2>&1 &
APP_PID=$!

WID=""
find_window() { WID=$(xdotool search --onlyvisible --name '^Wrenfal$' 2>/dev/null | head -n 1); [ -n "$WID" ]; }
until_true 15 "the window appears" find_window
# The talk button's disc: the first band of its colour at least 40 pixels high.
DISC="24 23 19"
disc() {
    import -window "$WID" "$D/cur.png" 2>/dev/null || return 1
    set -- $("$PROBE" bands "$D/cur.png" 0 0 0 0 | awk -v disc="$DISC" '$6 " " $7 " " $8 == disc && $4 >= 40 { print; exit }')
    [ $# = 8 ] || return 1
    DISC_CX=$(($1 + $3 / 2)) DISC_CY=$(($2 + $4 / 2))
}
press() { xdotool mousemove --window "$WID" "$DISC_CX" "$DISC_CY" click 1 mousemove --window "$WID" 8 8; }
# The button at rest: two shots alike (the welcome screen fades in).
disc_still() { disc && cp "$D/cur.png" "$D/prev.png" && sleep 0.3 && disc && [ "$("$PROBE" diff "$D/prev.png" "$D/cur.png" 0 0 0 0)" = 0 ]; }
until_true 30 "the welcome screen shows the talk button" disc_still
cp "$D/cur.png" "$OUT/01-welcome.png"

# --- the call ---------------------------------------------------------------------------------------
press
talking() { received "r.calls.length === 1 && r.calls[0].state.channel === 'open' && r.calls[0].recognition !== null"; }
until_true 20 "the call talks" talking
ok "the call with the companion talks, recognition on"
assistant_turns() { library "calls.length === 1 ? calls[0].lines.filter(l => l.type === 'turn' && l.role === 'assistant').length : 0"; }
# Waits until the companion has said something after COUNT assistant turns and then fallen quiet.
more_than() { [ "$(assistant_turns)" -gt "$1" ]; }
answered_after() {
    until_true 20 "the companion speaks after turn $1" more_than "$1"
    last=-1
    while :; do
        count=$(assistant_turns)
        [ "$count" = "$last" ] && break
        last=$count
        sleep 1.2
    done
}
answered_after 0
GREETING=$(assistant_turns)
import -window "$WID" "$D/cur.png" 2>/dev/null && cp "$D/cur.png" "$OUT/02-call.png"

: >"$D/times"
CPU0=$(received 'r.calls[0].recognition.cpuMs')
SPEAK0=$(now_ms)
i=1
while [ $i -le "$UTTERANCES" ]; do
    before=$(assistant_turns)
    # The utterance's end: when playing began plus where the WAV's last voiced sample lies.
    voiced_ms=$("$NODE" --input-type=module -e "
        import fs from 'node:fs';
        import { parseWav } from '$top/peer/src/speech.js';
        const w = parseWav(fs.readFileSync('$D/speech-$i.wav'));
        let k = w.samples.length - 1;
        while (k > 0 && Math.abs(w.samples[k]) < 300) k--;
        console.log(Math.round(k * 1000 / w.rate));")
    started=$(now_ms)
    paplay -d micfeed "$D/speech-$i.wav" || fail "speech plays into the virtual microphone"
    echo "$i $(cat "$D/voice-$i") $started $((started + voiced_ms))" >>"$D/times"
    answered_after "$before"
    i=$((i + 1))
done
SPEAK1=$(now_ms)
CPU1=$(received 'r.calls[0].recognition.cpuMs')
import -window "$WID" "$D/cur.png" 2>/dev/null && cp "$D/cur.png" "$OUT/03-call-answered.png"
received 'JSON.stringify(r.calls[0].recognition)' >"$OUT/recognition.txt"
received "r.calls[0].recognition.trouble === null" >/dev/null || fail "the recogniser runs without trouble: $(cat "$OUT/recognition.txt")"

# Every input delta the companion sent, with when (ms of the wall clock) it went out.
received "(() => { const c = r.calls[0]; const t0 = Date.parse(c.openedAt);
    return c.sent.filter(s => s.to === 'channel' && JSON.parse(s.text).type === 'session.input_transcript.delta')
        .map(s => (t0 + s.atMs) + ' ' + JSON.parse(s.text).delta.trim()).join('\n'); })()" >"$D/deltas" ||
    fail "the companion sent input transcript deltas"

# --- what the library holds --------------------------------------------------------------------------
disc || fail "the call screen shows the button"
press
until_true 20 "the call ends and is reviewed" library "calls[0].lines.some(l => l.type === 'end') && calls[0].lines.some(l => l.type === 'review')"
library "calls[0].lines.filter(l => l.type === 'turn' && l.role === 'user').map(l => l.text).join('')" >"$D/heard"
"$NODE" -e "
    const fs = require('node:fs');
    const norm = t => t.toLowerCase().replace(/[^a-z' ]+/g, ' ').split(/\s+/).filter(Boolean);
    const heard = norm(fs.readFileSync('$D/heard', 'utf8'));
    const said = fs.readFileSync('$D/sentences', 'utf8').trim().split('\n');
    const voices = '$VOICES'.split(' ');
    // Spoken words found, in order, in what the library holds (longest common subsequence).
    const lcs = (a, b) => { let p = new Array(b.length + 1).fill(0);
        for (const x of a) { const c = [0]; for (let j = 0; j < b.length; j++) c.push(x === b[j] ? p[j] + 1 : Math.max(p[j + 1], c[j])); p = c; }
        return p[b.length]; };
    const spoken = norm(voices.map(() => said.join(' ')).join(' '));
    console.log((lcs(spoken, heard) / spoken.length).toFixed(2));
" >"$D/overlap"
OVERLAP=$(cat "$D/overlap")
awk -v o="$OVERLAP" 'BEGIN { exit !(o >= 0.6) }' ||
    fail "the user's turns hold at least 60 % of the spoken words (got $OVERLAP): $(cat "$D/heard")"
ok "the library holds the user's turns: $OVERLAP of the spoken words:$(cat "$D/heard")"
library "!calls[0].lines.some(l => l.type === 'turn' && l.role === 'user' && /mind today/i.test(l.text))" >/dev/null ||
    fail "the companion's own greeting is not stored as the user's words"
reply=$(library "calls[0].lines.filter(l => l.type === 'turn' && l.role === 'assistant').slice($GREETING).map(l => l.text).join('')")
library "(() => { const t = calls[0].lines.filter(l => l.type === 'turn'); const user = t.filter(l => l.role === 'user').map(l => l.text.toLowerCase()).join(' ');
    const replies = t.filter(l => l.role === 'assistant').slice($GREETING).map(l => l.text.toLowerCase()).join(' ');
    return (replies.match(/[a-z]+/g) || []).some(w => w.length >= 4 && user.includes(w) && !/^(what|that|this|with|your|about|mean|tell|more|right|when|think|comes|first|would|like|happen|does|draws|back|mentioned|come)$/.test(w)); })()" >/dev/null ||
    fail "the companion answers with a word the user said:$reply"
ok "the companion answered from the user's words:$reply"
library "(() => { const said = calls[0].lines.filter(l => l.type === 'turn' && l.role === 'user').map(l => l.text).join('');
    const r = calls[0].lines.filter(l => l.type === 'review').pop();
    return r.insights.length > 0 && r.insights.every(i => said.includes(i.insight.split('\\\\n\\\\n')[0])); })()" >/dev/null ||
    fail "the review's insights quote the user's words: $(library 'JSON.stringify(calls[0].lines.filter(l => l.type === "review").pop())')"
ok "the review's insight quotes the user: $(library 'calls[0].lines.filter(l => l.type === "review").pop().insights[0].insight')"

# --- the garden shows it ------------------------------------------------------------------------------
# At rest (two shots alike), with the timeline's dots and labels on the tree above them.
garden_shown() {
    import -window "$WID" "$D/prev.png" 2>/dev/null && sleep 0.3 && import -window "$WID" "$D/cur.png" 2>/dev/null &&
        [ "$("$PROBE" diff "$D/prev.png" "$D/cur.png" 0 0 0 0)" = 0 ] &&
        [ "$("$PROBE" runs "$D/cur.png" 0 0 0 0 35 34 31 2 | wc -l)" -gt 0 ] &&
        [ "$("$PROBE" bands "$D/cur.png" 0 100 0 400 | wc -l)" -gt 0 ]
}
until_true 30 "the garden shows the reviewed conversation" garden_shown
cp "$D/cur.png" "$OUT/04-garden.png"
ok "the garden shows the conversation's tree and timeline point ($OUT/04-garden.png)"

# --- the benchmark's figures ---------------------------------------------------------------------------
if [ "$BENCH" = 1 ]; then
    "$NODE" --input-type=module -e "
        import fs from 'node:fs';
        import { wordErrors } from '$top/peer/bench/sentences.js';
        const times = fs.readFileSync('$D/times', 'utf8').trim().split('\n').map(l => l.split(' '));
        const deltas = fs.readFileSync('$D/deltas', 'utf8').trim().split('\n').map(l => { const i = l.indexOf(' '); return { at: Number(l.slice(0, i)), word: l.slice(i + 1) }; });
        const said = fs.readFileSync('$D/sentences', 'utf8').trim().split('\n');
        const byVoice = {};
        const latencies = [];
        times.forEach(([n, voice, startMs, endMs], k) => {
            const end = Number(endMs);
            const next = k + 1 < times.length ? Number(times[k + 1][2]) : Infinity;
            // The deltas of this utterance: sent after it began playing and before the next began.
            const mine = deltas.filter(d => d.at > Number(startMs) && d.at <= next);
            const e = wordErrors(said[(Number(n) - 1) % said.length], mine.map(d => d.word).join(' '));
            byVoice[voice] ??= { errors: 0, words: 0 };
            byVoice[voice].errors += e.errors;
            byVoice[voice].words += e.words;
            if (mine.length > 0) latencies.push(mine.at(-1).at - end);
        });
        latencies.sort((a, b) => a - b);
        for (const [v, e] of Object.entries(byVoice)) console.log('speech bench: ' + v + ': WER ' + (100 * e.errors / e.words).toFixed(1) + ' % over ' + e.words + ' words through the app and a call');
        console.log('speech bench: end of utterance to its last input delta: median ' + latencies[latencies.length >> 1] + ' ms, max ' + latencies.at(-1) + ' ms over ' + latencies.length + ' utterances');
        console.log('speech bench: recogniser CPU ' + ($CPU1 - $CPU0) + ' ms over ' + ($SPEAK1 - $SPEAK0) + ' ms of the user speaking and the companion answering: ' + (100 * ($CPU1 - $CPU0) / ($SPEAK1 - $SPEAK0)).toFixed(1) + ' % of one core');
    " | tee "$OUT/bench.txt"
fi
echo "$PASSED passed, 0 failed"
