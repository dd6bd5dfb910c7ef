#!/bin/sh
# The installed app as a new user meets it: an ordinary (non-root) user with an empty home (no settings
# at all) starts the packaged `wrenfal` (unpacked from the .deb by package.deb), which starts the companion
# it carries; after onboarding a press on "新故事" reaches "交谈中" with it. A second start on the same library leaves the
# first alone. The companion is gone once the app quits, and once the app is killed.
#
#   installed_app.sh --root UNPACKED_DEB --probe BUILD/tests/e2e/e2e_screen_probe --out DIR
#
# Runs as root (to drop to the user and to make a private network namespace, where the call's WebRTC
# stacks see only `lo`); exits 77 when that or a tool is missing.
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$top/tests/support/desktop.sh"

ROOT=""
PROBE=""
OUT=""
while [ $# -gt 0 ]; do
    case "$1" in
    --root) ROOT=$2; shift 2 ;;
    --probe) PROBE=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    *) echo "installed_app.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$ROOT" ] || [ -z "$PROBE" ] || [ -z "$OUT" ]; then
    echo "usage: installed_app.sh --root UNPACKED_DEB --probe SCREEN_PROBE --out DIR" >&2
    exit 2
fi
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root, to run the app as another, ordinary user"
for tool in setpriv Xvfb openbox xdotool xprop import ip ss node; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh installs it)"
done
[ -x "$ROOT/usr/bin/wrenfal" ] || skip "no unpacked package at $ROOT (package.deb makes it)"

if ip -o link show | grep -qv ': lo:'; then
    exec sh "$top/scripts/netns-run.sh" sh "$0" --root "$ROOT" --probe "$PROBE" --out "$OUT"
fi
if [ -z "${WRENFAL_PACKAGE_SOUND:-}" ]; then
    WRENFAL_PACKAGE_SOUND=1 exec sh "$top/tests/voice/with-pulse.sh" sh "$0" --root "$ROOT" --probe "$PROBE" \
        --out "$OUT"
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/*.log
D=$(mktemp -d /tmp/wrenfal-installed.XXXXXX)
chmod 755 "$D"
XVFB=""
WM=""
APP_PID=""
cleanup() {
    for pid in $APP_PID $WM $XVFB; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$D"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

PASSED=0
ok() {
    PASSED=$((PASSED + 1))
    echo "ok $PASSED - $*"
}
fail() {
    echo "not ok $((PASSED + 1)) - $*"
    [ -f "$D/cur.png" ] && cp "$D/cur.png" "$OUT/failed.png"
    echo "the app's log (with the companion's lines): $OUT/app.log"
    sed 's/^/    /' "$OUT/app.log" 2>/dev/null | tail -n 30
    exit 1
}

# The user: nobody, with an empty home of its own: no settings, no library, no service address anywhere.
USER_ID=65534
HOME_DIR=$D/home
mkdir -p "$HOME_DIR"
mkdir -m 700 "$D/run"
chown -R "$USER_ID:$USER_ID" "$HOME_DIR" "$D/run"
# The sound server is root's; the user reaches its socket (anonymous clients are let in).
chmod 711 "$(dirname "$XDG_RUNTIME_DIR")"
chmod 755 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/pulse"

start_desktop "$OUT" "$D"
case $? in
0) ;;
77) skip "Xvfb did not start" ;;
*) fail "openbox starts" ;;
esac

# Only ever run in the background: the job's pid is then the app's own.
as_user() {
    exec setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups \
        env -i HOME="$HOME_DIR" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$D/run" \
        PULSE_SERVER="$PULSE_SERVER" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$@"
}
launch() {
    as_user "$ROOT/usr/bin/wrenfal" >>"$OUT/app.log" 2>&1 &
    APP_PID=$!
}
# The companion the app started: its child running the packaged main.js.
companion_of() {
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        case $(tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null) in
        *"$ROOT/usr/lib/wrenfal/peer/src/main.js"*) echo "$child"; return 0 ;;
        esac
    done
    return 1
}
wait_gone() {
    i=0
    while running "$1"; do
        i=$((i + 1))
        [ $i -gt 100 ] && return 1
        sleep 0.1
    done
}

# The screen, read as the end-to-end run reads it: bands of ink and their colours. The talk button's disc,
# the call's status line ("交谈中" is three characters), the hint of the language page, a title at the top.
INK="23 22 18"
DISC="24 23 19"
STATE="102 99 94"
HINT="113 110 102"
WID=""
look() {
    import -window "$WID" "$D/cur.png" 2>/dev/null || return 1
    "$PROBE" bands "$D/cur.png" 0 0 0 0 >"$D/bands" || return 1
    eval "$(awk -v ink="$INK" -v disc="$DISC" -v state="$STATE" -v hint="$HINT" '
        { c = $6 " " $7 " " $8 }
        c == disc && $4 >= 40 && !d { d = 1; print "DISC_X=" $1 " DISC_Y=" $2 " DISC_W=" $3 " DISC_H=" $4 }
        c == state { s = $3 }
        c == hint { hints++ }
        c == ink && $2 < 100 && ($1 < 300 || $3 > 60) { title = 1 }
        NR == 1 { first = $3 }
        END {
            if (!d) print "DISC_W=0"
            print "STATUS_W=" (s ? s : 0) " HINTS=" (hints + 0) " TOP_TITLE=" (title + 0) " BANDS=" NR " FIRST_W=" (first + 0)
        }' "$D/bands")"
}
chars() { echo $(( ($1 * 10 + 24 + 87) / 174 )); }
wait_for() {
    limit=$(($(date +%s) + $1))
    shift
    while :; do
        if look && eval "$*"; then return 0; fi
        [ "$(date +%s)" -ge "$limit" ] && return 1
        sleep 0.1
    done
}
click() {
    xdotool mousemove --window "$WID" "$1" "$2" click 1
    xdotool mousemove --window "$WID" 8 8
}

# === 1. First start: the companion comes up; "新故事" reaches "交谈中" ===============================
launch
i=0
until WID=$(xdotool search --onlyvisible --name '^Wrenfal$' 2>/dev/null | head -n 1) && [ -n "$WID" ]; do
    i=$((i + 1))
    running "$APP_PID" || fail "the installed app starts as an ordinary user (it exited)"
    [ $i -gt 150 ] && fail "the window appears within 15 s"
    sleep 0.1
done
i=0
until COMPANION=$(companion_of "$APP_PID"); do
    i=$((i + 1))
    [ $i -gt 150 ] && fail "the app starts its companion"
    sleep 0.1
done
[ "$(stat -c %u "/proc/$COMPANION")" = "$USER_ID" ] || fail "the companion runs as the user"
i=0
until grep -q "companion answers at http://127.0.0.1:" "$OUT/app.log"; do
    i=$((i + 1))
    [ $i -gt 300 ] && fail "the app finds its companion answering"
    sleep 0.1
done
PORT=$(sed -n 's/.*answers at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$OUT/app.log" | tail -n 1)
LISTEN=$(ss -Hltn "sport = :$PORT" | awk '{ print $4 }')
[ "$LISTEN" = "127.0.0.1:$PORT" ] || fail "the companion listens on 127.0.0.1 only (ss shows: $LISTEN)"
ok "the app, run by uid $USER_ID with no address chosen, started its companion (pid $COMPANION) on 127.0.0.1:$PORT"

# Onboarding as a new user goes through it: the language page alternates English and Chinese; a touch
# while it shows Chinese (the narrower greeting) chooses it. Then a name, and the intro's four scenes.
wait_for 30 '[ "$HINTS" = 1 ] && [ "$BANDS" = 2 ]' || fail "the splash gives way to the language page"
english_w=$FIRST_W
wait_for 15 '[ "$HINTS" = 1 ] && [ "$BANDS" = 2 ] && [ "$FIRST_W" -lt $((english_w - 50)) ]' ||
    fail "the language page shows Chinese"
click 270 600
wait_for 10 '[ "$BANDS" = 3 ] && [ "$DISC_W" = 0 ]' || fail "the name page follows the language page"
xdotool type --delay 40 "Ada"
xdotool key Return
wait_for 10 '[ "$TOP_TITLE" = 1 ] && [ "$DISC_W" = 0 ]' || fail "the intro follows the name"
scene=0
while [ "$DISC_W" = 0 ] && [ $scene -lt 8 ]; do
    cp "$D/cur.png" "$D/scene.png"
    click 270 650
    scene=$((scene + 1))
    wait_for 10 '[ "$DISC_W" -gt 0 ] || [ "$("$PROBE" diff "$D/scene.png" "$D/cur.png" 0 370 0 280 40)" -gt 500 ]' ||
        fail "a tap moves the intro on (scene $scene)"
    # The new scene's text fades in: wait until two shots agree before the next tap.
    cp "$D/cur.png" "$D/prev.png"
    wait_for 5 '[ "$("$PROBE" diff "$D/prev.png" "$D/cur.png" 0 0 0 0)" = 0 ] || { cp "$D/cur.png" "$D/prev.png"; false; }' ||
        fail "intro scene $scene comes to rest"
done
wait_for 10 '[ "$DISC_W" -gt 0 ]' || fail "the intro ends on the welcome screen with its talk button"
grep -qx "wrenfal.language=zh-CN" "$HOME_DIR/.config/org.wrenfal.Wrenfal.ini" || fail "the language is saved"
grep -q "serverURL" "$HOME_DIR/.config/org.wrenfal.Wrenfal.ini" && fail "the app writes no service address"
cp "$D/cur.png" "$OUT/01-welcome.png"
ok "onboarding passed: Chinese chosen, a name given, the intro seen; no service address is stored"
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 30 '[ "$STATUS_W" -gt 0 ] && [ "$(chars "$STATUS_W")" -eq 3 ]' ||
    fail "the call reaches \"交谈中\" with the companion"
cp "$D/cur.png" "$OUT/02-talking.png"
grep -q "wrenfal-peer: call 0: talking" "$OUT/app.log" || fail "the companion says the call is talking"
ok "\"新故事\" reaches \"交谈中\" with the installed companion"

# === 2. A second start on the same library brings the first forward and leaves ===================
as_user "$ROOT/usr/bin/wrenfal" >"$OUT/second.log" 2>&1 &
SECOND=$!
wait_gone "$SECOND" || fail "a second start on the same library exits"
wait "$SECOND"
[ $? = 0 ] || fail "the second start exits with status 0"
running "$APP_PID" && running "$COMPANION" || fail "the first app and its companion still run"
[ "$(companion_of "$SECOND" 2>/dev/null)" = "" ] || fail "the second start started no companion"
ok "a second start exits at once (\"$(head -c 80 "$OUT/second.log")\"); the first goes on"

# === 3. Quit: the companion goes with the app ===================================================
xdotool windowactivate --sync "$WID" key --clearmodifiers alt+F4
wait_gone "$APP_PID" || fail "the app quits within 10 s of closing its window"
wait "$APP_PID"
APP_PID=""
wait_gone "$COMPANION" || fail "the companion ends when the app quits"
ok "closing the window ends the app and its companion"

# === 4. Killed: the companion notices its parent has gone ========================================
launch
i=0
until COMPANION=$(companion_of "$APP_PID"); do
    i=$((i + 1))
    [ $i -gt 150 ] && fail "the app starts its companion again"
    sleep 0.1
done
kill -KILL "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=""
wait_gone "$COMPANION" || fail "the companion ends when the app is killed"
ok "killing the app ends its companion too"
echo "$PASSED passed"
