#!/bin/sh
# The app as a screen reader meets it: a private session bus with its own accessibility bus, the real
# `wrenfal` window under Xvfb + openbox, the reference service, and the tree read over AT-SPI by
# screens.py (Debian's python3 with pyatspi), which drives the keyboard with xdotool.
#
#   run.sh --app BUILD/app/wrenfal --fixture CALLS_FOLDER [--node node] [--out DIR]
#
# Goes into a private network namespace (only `lo`) and a private D-Bus session by itself.
# Exits 77 when a tool is missing or the buses or the display cannot be had.
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
PY=/usr/bin/python3
. "$top/tests/support/desktop.sh"

APP=""
FIXTURE=""
NODE=node
OUT=""
while [ $# -gt 0 ]; do
    case "$1" in
    --app) APP=$2; shift 2 ;;
    --fixture) FIXTURE=$2; shift 2 ;;
    --node) NODE=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$APP" ] || [ -z "$FIXTURE" ] || [ -z "$OUT" ]; then
    echo "usage: run.sh --app WRENFAL --fixture CALLS_FOLDER --out DIR [--node NODE]" >&2
    exit 2
fi
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

for tool in Xvfb openbox xdotool xprop ip "$NODE"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh installs it)"
done
"$PY" -c 'import pyatspi' 2>/dev/null || skip "$PY cannot import pyatspi (python3-pyatspi)"

# Only `lo` in sight: the service listens on 127.0.0.1 and the app may try a call.
if ip -o link show | grep -qv ': lo:'; then
    exec sh "$top/scripts/netns-run.sh" sh "$0" --app "$APP" --fixture "$FIXTURE" --node "$NODE" --out "$OUT"
fi

if [ -z "${WRENFAL_A11Y_SESSION:-}" ]; then
    exec sh "$here/with-a11y-bus.sh" sh "$0" --app "$APP" --fixture "$FIXTURE" --node "$NODE" --out "$OUT"
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.log
D=$(mktemp -d /tmp/wrenfal-a11y.XXXXXX)
XVFB=""
WM=""
PEER=""
cleanup() {
    for pid in $PEER $WM $XVFB; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$D"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

start_desktop "$OUT" "$D"
case $? in
0) ;;
77) skip "Xvfb did not start" ;;
*) echo "openbox did not start" >&2; exit 1 ;;
esac

"$NODE" "$top/peer/src/main.js" --port 0 --no-companion >"$D/peer.out" 2>"$OUT/peer.log" &
PEER=$!
i=0
until grep -q "listening on" "$D/peer.out" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt $((150 * ${WRENFAL_TEST_PATIENCE:-4})) ] || ! running "$PEER"; then
        echo "the reference service did not start (see $OUT/peer.log)" >&2
        exit 1
    fi
    sleep 0.1
done
URL=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$D/peer.out")

"$PY" "$here/screens.py" --app "$APP" --service "$URL" --fixture "$FIXTURE" --work "$D" --out "$OUT"
