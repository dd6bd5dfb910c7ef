#!/bin/sh
# The app natively on Wayland: a private weston with its headless backend (the CPU renderer, so its
# screenshooter can read the output back), a private accessibility bus, and check.py.
#
#   run.sh --app BUILD/app/wrenfal --out DIR
#
# Exits 77 where weston, its headless backend, Qt's Wayland plugin or pyatspi is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
APP=""
OUT=""
while [ $# -gt 0 ]; do
    case "$1" in
    --app) APP=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$APP" ] || [ -z "$OUT" ]; then
    echo "usage: run.sh --app WRENFAL --out DIR" >&2
    exit 2
fi
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

if [ -z "${WRENFAL_A11Y_SESSION:-}" ]; then
    for tool in weston weston-screenshooter convert; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh installs it)"
    done
    "$PY" -c 'import pyatspi' 2>/dev/null || skip "$PY cannot import pyatspi (python3-pyatspi)"
    plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
    [ -e "$plugins/platforms/libqwayland-generic.so" ] || skip "Qt's Wayland platform plugin is missing (qt6-wayland)"
    exec sh "$here/../a11y/with-a11y-bus.sh" sh "$0" --app "$APP" --out "$OUT"
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.log "$OUT"/*.png
WORK=$(mktemp -d /tmp/wrenfal-wayland.XXXXXX)
SOCKET=wrenfal-$$
# --debug lets the screenshooter client in; the headless output has no seat, so no pointer or keys.
weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 --idle-time=0 --no-config \
    --socket="$SOCKET" --debug --log="$OUT/weston.log" >/dev/null 2>&1 &
WESTON=$!
trap 'kill "$WESTON" 2>/dev/null && wait "$WESTON" 2>/dev/null; rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM
i=0
until [ -S "$XDG_RUNTIME_DIR/$SOCKET" ] && grep -q "launching.*weston-desktop-shell" "$OUT/weston.log" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt $((100 * ${WRENFAL_TEST_PATIENCE:-4})) ] || ! kill -0 "$WESTON" 2>/dev/null; then
        cat "$OUT/weston.log" >&2
        skip "weston's headless backend did not start here"
    fi
    sleep 0.05
done
export WAYLAND_DISPLAY=$SOCKET
"$PY" "$here/check.py" --app "$APP" --work "$WORK" --out "$OUT"
