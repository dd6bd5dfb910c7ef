#!/bin/sh
# The installed app as a new user meets it: an ordinary (non-root) user with no service address chosen
# starts the packaged `wrenfal` (unpacked from the .deb by package.deb), which starts the companion it
# carries; a press on "新故事" reaches "交谈中" with it. A second start on the same library leaves the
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

# The user: nobody, with a home of its own and nothing in it but the language and the name, so the app
# opens on the welcome screen. No service address anywhere.
USER_ID=65534
HOME_DIR=$D/home
mkdir -p "$HOME_DIR/.config" "$HOME_DIR/.local/share/Wrenfal"
printf '[General]\nwrenfal.language=zh-CN\n' >"$HOME_DIR/.config/org.wrenfal.Wrenfal.ini"
printf '{"name":"Ada"}' >"$HOME_DIR/.local/share/Wrenfal/profile.json"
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

# The screen: the talk button's disc, and the call's status line ("交谈中" is three characters).
DISC="24 23 19"
STATE="102 99 94"
WID=""
look() {
    import -window "$WID" "$D/cur.png" 2>/dev/null || return 1
    "$PROBE" bands "$D/cur.png" 0 0 0 0 >"$D/bands" || return 1
    eval "$(awk -v disc="$DISC" -v state="$STATE" '
        { c = $6 " " $7 " " $8 }
        c == disc && $4 >= 40 && !d { d = 1; print "DISC_X=" $1 " DISC_Y=" $2 " DISC_W=" $3 " DISC_H=" $4 }
        c == state { s = $3 }
        END { if (!d) print "DISC_W=0"; print "STATUS_W=" (s ? s : 0) }' "$D/bands")"
}
chars() { echo $(( ($1 * 10 + 24 + 87) / 174 )); }
wait_for() {
    limit=$(($(date +%s) + $1))
    shift
    while :; do
        if look && eval "$*"; then return 0; fi
        [ "$(date +%s)" -ge "$limit" ] && return 1
        sleep 0.2
    done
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

wait_for 30 '[ "$DISC_W" -gt 0 ]' || fail "the welcome screen shows the talk button"
cp "$D/cur.png" "$OUT/01-welcome.png"
xdotool mousemove --window "$WID" $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2)) click 1
xdotool mousemove --window "$WID" 8 8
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
