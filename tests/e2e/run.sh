#!/bin/sh
# The whole loop as a user runs it: the real `wrenfal` binary in a real X window (Xvfb + openbox),
# real sound through a private PulseAudio server whose microphone is fed with espeak-ng speech, the
# reference service, real input events (xdotool), real files. Each step is checked from the library
# files, from what the service received and from the pixels of the window, and leaves a screenshot.
#
#   run.sh --app BUILD/app/wrenfal --probe BUILD/tests/e2e/e2e_screen_probe [--node node] [--out DIR]
#
# It runs inside a private network namespace holding only `lo` (scripts/netns-run.sh; it goes into
# one itself when started outside): the call's WebRTC stacks gather candidates on every interface.
# Exits 77 when a tool is missing or no namespace can be made.
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$top/tests/support/desktop.sh"

APP=""
PROBE=""
NODE=node
OUT=""
while [ $# -gt 0 ]; do
    case "$1" in
    --app) APP=$2; shift 2 ;;
    --probe) PROBE=$2; shift 2 ;;
    --node) NODE=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$APP" ] || [ -z "$PROBE" ]; then
    echo "usage: run.sh --app WRENFAL --probe SCREEN_PROBE [--node NODE] [--out DIR]" >&2
    exit 2
fi
[ -n "$OUT" ] || OUT=$(cd "$(dirname "$APP")/.." && pwd)/tests/e2e/out

for tool in Xvfb openbox xdotool xprop import espeak-ng paplay ip "$NODE"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (scripts/deps.sh installs it)" >&2
        exit 77
    fi
done

if [ ! -d "$top/peer/node_modules/@roamhq/wrtc" ]; then
    echo "SKIPPED: the reference service's npm packages are not installed (scripts/deps.sh)" >&2
    exit 77
fi

# Only `lo` may be in sight: run again inside a private network namespace when other links are.
if ip -o link show | grep -qv ': lo:'; then
    exec sh "$top/scripts/netns-run.sh" sh "$0" --app "$APP" --probe "$PROBE" --node "$NODE" --out "$OUT"
fi

# The sound server comes first: the voice tests' helper starts it and runs this script again inside.
if [ -z "${WRENFAL_E2E_SOUND:-}" ]; then
    WRENFAL_E2E_SOUND=1 exec sh "$top/tests/voice/with-pulse.sh" sh "$0" --app "$APP" --probe "$PROBE" \
        --node "$NODE" --out "$OUT"
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/*.log "$OUT"/*.txt
D=$(mktemp -d /tmp/wrenfal-e2e.XXXXXX)
QUERY="$here/query.js"
PEER_MAIN="$top/peer/src/main.js"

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

# --- reporting ---------------------------------------------------------------------------------
PASSED=0
STEP=0
now_ms() { date +%s%3N; }
# Every bound on a wait is this many times what the step takes on an idle machine: the run waits
# for states, and a busy machine (CI on a developer's desktop) only makes it wait longer.
PATIENCE=${WRENFAL_TEST_PATIENCE:-4}
patient_ms() { echo $(($1 * PATIENCE)); }
# True while the process runs (a child that has exited stays a zombie until waited for).
START_MS=$(now_ms)
elapsed() { echo "$(( ($(now_ms) - START_MS) / 1000 ))s"; }
say() { echo "e2e [$(elapsed)]: $*"; }
ok() {
    PASSED=$((PASSED + 1))
    echo "ok $PASSED - $*"
}
fail() {
    echo "not ok $((PASSED + 1)) - $*"
    [ -f "$D/cur.png" ] && cp "$D/cur.png" "$OUT/failed.png" && echo "e2e: last screenshot: $OUT/failed.png"
    [ -f "$D/bands" ] && { echo "e2e: what the screen showed (x y w h pixels colour):"; sed 's/^/    /' "$D/bands"; }
    echo "e2e: the app's log is $OUT/app.log, the service's $OUT/peer.log"
    echo "$PASSED passed, 1 failed"
    exit 1
}
# Keeps the current screenshot under the next step number.
keep() {
    STEP=$((STEP + 1))
    cp "$D/cur.png" "$OUT/$(printf %02d "$STEP")-$1.png"
}

# --- the service and the library -----------------------------------------------------------------
control() {
    body=${2-}
    [ -n "$body" ] || body='{}'
    "$NODE" "$QUERY" post "$URL" "$1" "$body" >/dev/null || fail "the service takes POST $1 $body"
}
received() { "$NODE" "$QUERY" received "$URL" "$1"; }
library() { "$NODE" "$QUERY" library "$XDG_DATA_HOME/Wrenfal" "$1"; }

start_peer() {
    "$NODE" "$PEER_MAIN" --port "${1:-0}" --no-companion >"$D/peer.out" 2>>"$OUT/peer.log" &
    PEER=$!
    i=0
    until grep -q "listening on" "$D/peer.out" 2>/dev/null; do
        i=$((i + 1))
        if [ $i -gt "$(patient_ms 150)" ] || ! running "$PEER"; then
            fail "the reference service starts"
        fi
        sleep 0.1
    done
    URL=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$D/peer.out")
}
stop_peer() {
    kill "$PEER" 2>/dev/null
    wait "$PEER" 2>/dev/null
    PEER=""
}

# --- the window -------------------------------------------------------------------------------
WID=""
find_window() {
    WID=$(xdotool search --onlyvisible --name '^Wrenfal$' 2>/dev/null | head -n 1)
    [ -n "$WID" ]
}
launch() {
    env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb HOME="$D/home" XDG_DATA_HOME="$XDG_DATA_HOME" \
        XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_CACHE_HOME="$D/home/.cache" WRENFAL_SERVER_URL="$URL" \
        "$APP" >>"$OUT/app.log" 2>&1 &
    APP_PID=$!
}
# Closes the window as a user does (the window manager's Alt+F4) and waits for the app to exit.
quit_app() {
    xdotool key --clearmodifiers alt+F4
    i=0
    while running "$APP_PID"; do
        i=$((i + 1))
        [ $i -gt "$(patient_ms 100)" ] && fail "the app exits after its window is closed"
        sleep 0.1
    done
    wait "$APP_PID"
    QUIT_STATUS=$?
    APP_PID=""
}
click() {
    xdotool mousemove --window "$WID" "$1" "$2" click 1
    # The pointer leaves, so no hover changes what the next screenshot shows.
    xdotool mousemove --window "$WID" 8 8
}

# --- what the window shows ----------------------------------------------------------------------
# Colours of the paper theme, as the screens paint their texts and shapes.
INK="23 22 18"
DISC="24 23 19"
ORB="22 21 17"
NOTICE="93 91 85"
STATE="102 99 94"
HINT="113 110 102"

shot() { import -window "$WID" "$D/cur.png" 2>/dev/null; }

# Takes a screenshot and reads it: every horizontal band of ink with its colour, and from them the
# talk button's disc, icon and label, the notice, the call status line, the orb, the garden's title.
look() {
    shot || return 1
    "$PROBE" bands "$D/cur.png" 0 0 0 0 >"$D/bands" || return 1
    eval "$(awk -v ink="$INK" -v disc="$DISC" -v orb="$ORB" -v notice="$NOTICE" -v state="$STATE" \
        -v hint="$HINT" '
        { x[NR] = $1; y[NR] = $2; w[NR] = $3; h[NR] = $4; c[NR] = $6 " " $7 " " $8 }
        END {
            d = 0; o = 0; s = 0; nw = 0; nl = 0; lw = 0; title = 0; link = 0; sprout = 0; hints = 0
            for (i = 1; i <= NR; i++) {
                if (c[i] == disc && h[i] >= 40 && d == 0) d = i
                if (c[i] == orb && h[i] >= 60) o = i
                if (c[i] == state) s = i
                if (c[i] == notice) { nl++; if (w[i] > nw) nw = w[i] }
                if (c[i] == ink && y[i] < 100 && (x[i] < 300 || w[i] > 60)) title = 1
                if (c[i] == hint) hints++
                if (h[i] >= 100 && c[i] != orb) sprout = 1
            }
            if (d > 0) {
                for (i = d + 1; i <= NR; i++) if (y[i] > y[d] + h[d]) { lw = w[i]; break }
                for (i = 1; i < d; i++)
                    if (c[i] == ink && y[i] + h[i] < y[d] && y[i] + h[i] > y[d] - 30) link = 1
            }
            printf "DISC_X=%d DISC_Y=%d DISC_W=%d DISC_H=%d\n", x[d], y[d], w[d], h[d]
            printf "HAS_DISC=%d LABEL_W=%d NOTICE_W=%d NOTICE_LINES=%d STATUS_W=%d\n", (d > 0), lw, nw, nl, s ? w[s] : 0
            printf "ORB_W=%d ORB_H=%d TOP_TITLE=%d LINK=%d SPROUT=%d HINTS=%d BANDS=%d\n", o ? w[o] : 0, o ? h[o] : 0, title, link, sprout, hints, NR
        }' "$D/bands")"
    ICON=none
    if [ "$HAS_DISC" = 1 ]; then
        set -- $("$PROBE" colour "$D/cur.png" "$DISC_X" "$DISC_Y" "$DISC_W" "$DISC_H" 255 255 255)
        if [ "$1" != none ]; then
            if [ "$3" -le 17 ] && [ "$4" -le 17 ]; then ICON=square; elif [ "$4" -ge 20 ]; then ICON=bars; fi
        fi
    fi
    if [ "$ORB_W" -gt 0 ]; then SCREEN=voice
    elif [ "$HAS_DISC" = 1 ] && [ "$TOP_TITLE" = 1 ]; then SCREEN=garden
    elif [ "$HAS_DISC" = 1 ] && [ "$SPROUT" = 1 ]; then SCREEN=welcome
    elif [ "$BANDS" -eq 0 ]; then SCREEN=blank
    else SCREEN=other
    fi
    return 0
}

# Characters of a line of 15-point text with 2.4 letter spacing (labels, call status), from its
# width in pixels: every CJK character advances 17.4.
chars() { echo $(( ($1 * 10 + 24 + 87) / 174 )); }
# A 13-point notice of N CJK characters (and Latin of the given width) is 13 N + latin wide.
notice_is() { [ "$NOTICE_W" -ge $(($1 * 13 + ${2:-0} - 4)) ] && [ "$NOTICE_W" -le $(($1 * 13 + ${2:-0} + 4)) ]; }
# Talk button: mode's icon and label length ("新故事" 3, "结束交谈" 4, "继续上次交谈" 6, "重新连接" 4, "已结束" 3).
button_is() { [ "$HAS_DISC" = 1 ] && [ "$ICON" = "$1" ] && [ "$(chars "$LABEL_W")" -eq "$2" ]; }
status_is() { [ "$STATUS_W" -gt 0 ] && [ "$(chars "$STATUS_W")" -eq "$1" ]; }

# wait_for SECONDS CONDITION...: looks at the window until the condition (shell code over look's
# variables) holds; false when the time runs out.
wait_for() {
    limit=$(($(now_ms) + $(patient_ms $(($1 * 1000)))))
    shift
    while :; do
        if look && eval "$*"; then return 0; fi
        [ "$(now_ms)" -ge "$limit" ] && return 1
        sleep 0.1
    done
}
describe() {
    echo "screen=$SCREEN button=$ICON/$(chars "$LABEL_W") chars notice=${NOTICE_W}px status=${STATUS_W}px orb=${ORB_W}x${ORB_H}"
}

# --- the garden --------------------------------------------------------------------------------
# The timeline's dots, the stepper's and the topics' text, the tree's unrelated labels.
DOT="35 34 31"
MUTED="104 101 93"
UNRELATED="130 126 117"

# Shoots until two shots in a row are alike (every animation has ended), then looks; false after SECONDS.
wait_still() {
    limit=$(($(now_ms) + $(patient_ms $(($1 * 1000)))))
    shot || return 1
    while :; do
        cp "$D/cur.png" "$D/prev.png"
        sleep 0.15
        shot || return 1
        if [ "$("$PROBE" diff "$D/prev.png" "$D/cur.png" 0 0 0 0)" = 0 ]; then look; return 0; fi
        [ "$(now_ms)" -ge "$limit" ] && return 1
    done
}
# Joins runs ("x y w", from `screen_probe runs`) that touch or lie within GAP pixels along x into
# glyphs or dots: "left top width height" each, left to right.
clusters() {
    sort -n -k1,1 -k2,2 | awk -v gap="$1" '
        { if (n == 0 || $1 > right[n] + gap) { n++; left[n] = $1; right[n] = $1 + $3; top[n] = $2; bottom[n] = $2 }
          else { if ($1 + $3 > right[n]) right[n] = $1 + $3; if ($2 < top[n]) top[n] = $2; if ($2 > bottom[n]) bottom[n] = $2 } }
        END { for (i = 1; i <= n; i++) print left[i], top[i], right[i] - left[i], bottom[i] - top[i] + 1 }'
}
# Where the garden's parts lie in the current shot: the window's size, the timeline's dots (the "Tree"
# button's first) and their row, the column, the tree's area above the branch name, the branch name's band.
garden_geometry() {
    set -- $("$PROBE" size "$D/cur.png")
    WIN_W=$1 WIN_H=$2
    # The screens' column is at most 580 wide, centred.
    COL_W=$((WIN_W < 580 ? WIN_W : 580))
    COL_X=$(((WIN_W - COL_W) / 2))
    "$PROBE" runs "$D/cur.png" 0 $((WIN_H / 2)) 0 0 $DOT 2 | clusters 2 >"$D/dots"
    DOTS=$(wc -l <"$D/dots")
    DOT_Y=$(awk 'NR == 1 { print $2 + int($4 / 2) }' "$D/dots")
    [ -n "$DOT_Y" ] || DOT_Y=$((WIN_H - 200))
    TREE_TOP=$(awk -v ink="$INK" '$6 " " $7 " " $8 == ink { print $2 + $4 + 12; exit }' "$D/bands")
    TREE_H=$((DOT_Y - 110 - TREE_TOP))
    BRANCH_Y=$((DOT_Y - 105))
    # Ink's own darkness only: the reading view's muted links at its end may lie where the branch name goes.
    set -- $("$PROBE" ink "$D/cur.png" 0 "$BRANCH_Y" 0 48 200)
    BRANCH_X=0 BRANCH_W=0
    [ "$1" = none ] || { BRANCH_X=$1 BRANCH_W=$3; }
}
# The stepper's glyphs ("‹", the counter, "›"; an arrow drawn dimmed is missing), left to right. The
# stepper ends 12 points beyond the reading view's margin; the title ends 8 points before it.
stepper() {
    left=$(awk -v x="$COL_X" -v w="$COL_W" 'BEGIN { m = 0.09 * w; if (m < 24) m = 24; print int(x + w - m + 12 - 84) }')
    "$PROBE" runs "$D/cur.png" "$left" $((TREE_TOP + 46)) 0 60 $MUTED 1 40 | clusters 5 >"$D/stepper"
    STEP_N=$(wc -l <"$D/stepper")
    # Arrows are narrow, the counter wide.
    AT_FIRST=$(awk 'NR == 1 { print ($3 > 12) }' "$D/stepper")
    AT_LAST=$(awk 'END { print ($3 > 12) }' "$D/stepper")
}
tree_differs() { "$PROBE" diff "$1" "$2" 0 "$TREE_TOP" 0 "$TREE_H" 40; }

# The garden at rest, read: look's variables and garden_geometry's.
rest() {
    wait_still 20 || fail "the garden comes to rest${1:+ $1}"
    garden_geometry
}
# Clicks the newest timeline point and reads its conversation at the first insight: by the underlined
# label of a highlighted node when one is on the tree, else the point opens it by itself. Then "‹"
# until it is drawn dimmed. HIGHLIGHTED says which it was.
open_newest_first_insight() {
    set -- $(tail -n 1 "$D/dots")
    cp "$D/cur.png" "$D/before.png"
    click $(($1 + $3 / 2)) $(($2 + $4 / 2))
    wait_for 5 '[ "$(tree_differs "$D/before.png" "$D/cur.png")" -gt 50 ]' ||
        fail "clicking the newest timeline point changes the garden"
    rest "after the newest point was clicked"
    HIGHLIGHTED=0
    if [ "$BRANCH_W" -gt 0 ]; then
        HIGHLIGHTED=1
        cp "$D/cur.png" "$D/highlighted.png"
        # An underline between two pixel rows is drawn as two grey rows, the darker at most 116 from ink.
        "$PROBE" runs "$D/cur.png" 0 "$TREE_TOP" 0 "$TREE_H" $INK 30 125 >"$D/underlines"
        [ -s "$D/underlines" ] || fail "the newest conversation's labels are underlined in ink"
        [ "$("$PROBE" colour "$D/cur.png" 0 "$TREE_TOP" 0 "$TREE_H" $UNRELATED)" != none ] ||
            fail "the other conversation's labels take the unrelated colour"
        set -- $(head -n 1 "$D/underlines")
        click $(($1 + $3 / 2)) $(($2 - 8))
        wait_for 5 'garden_geometry; [ "$BRANCH_W" = 0 ]' || fail "clicking a highlighted label opens the reading view"
        rest "in the reading view"
    fi
    stepper
    i=0
    while [ "$AT_FIRST" = 0 ]; do
        i=$((i + 1))
        [ $i -gt 3 ] && fail "\"‹\" leads back to the first insight"
        cp "$D/cur.png" "$D/before.png"
        set -- $(head -n 1 "$D/stepper")
        click $(($1 + $3 / 2)) $(($2 + $4 / 2))
        wait_for 5 '[ "$(tree_differs "$D/before.png" "$D/cur.png")" -gt 50 ]' || fail "\"‹\" steps back"
        rest "after a step back"
        stepper
    done
}
# One walk through the garden at the window's current size; SIZE names the screenshots.
walk_garden() {
    size=$1
    rest "at $size"
    keep "$size-overview"
    cp "$D/cur.png" "$D/overview.png"
    [ "$DOTS" = 3 ] || fail "at $size the timeline shows \"总树\" and both conversations ($DOTS dots)"

    open_newest_first_insight
    [ "$HIGHLIGHTED" = 1 ] && cp "$D/highlighted.png" "$OUT/$(printf %02d $((STEP + 1)))-$size-highlighted.png" &&
        STEP=$((STEP + 1))
    keep "$size-reading-first"
    cp "$D/cur.png" "$D/reading-first.png"
    [ "$STEP_N" = 2 ] && [ "$AT_LAST" = 0 ] ||
        fail "at the first of several insights \"‹\" is dimmed, the counter and \"›\" are not ($STEP_N glyphs)"
    set -- $(tail -n 1 "$D/stepper")
    click $(($1 + $3 / 2)) $(($2 + $4 / 2))
    wait_for 5 '[ "$(tree_differs "$D/reading-first.png" "$D/cur.png")" -gt 50 ]' || fail "\"›\" steps to the next insight"
    rest "after a step"
    stepper
    keep "$size-reading-next"
    [ "$AT_FIRST" = 0 ] || fail "on the second insight \"‹\" is drawn in full"
    set -- $(head -n 1 "$D/stepper")
    click $(($1 + $3 / 2)) $(($2 + $4 / 2))
    wait_for 5 '[ "$(tree_differs "$D/reading-first.png" "$D/cur.png")" = 0 ]' ||
        fail "\"‹\" returns to the first insight as it was"
    ok "$size: the newest point $([ "$HIGHLIGHTED" = 1 ] && echo "highlights its nodes, its label" || echo "by itself") opens the first insight; \"›\" and \"‹\" step"

    # The close button's 44-point square ends 12 points beyond the margin.
    close_x=$(awk -v x="$COL_X" -v w="$COL_W" 'BEGIN { m = 0.09 * w; if (m < 24) m = 24; print int(x + w - m + 12 - 22) }')
    click "$close_x" $((TREE_TOP + 31))
    wait_for 5 'garden_geometry; [ "$BRANCH_W" -gt 0 ]' || fail "\"×\" brings back the tree and the branch name"
    rest "after closing"
    keep "$size-closed"
    if [ "$HIGHLIGHTED" = 1 ]; then
        [ "$(tree_differs "$D/highlighted.png" "$D/cur.png")" = 0 ] || fail "closing returns to the highlighted tree"
    fi
    set -- $(head -n 1 "$D/dots")
    click $(($1 + $3 / 2)) $(($2 + $4 / 2))
    wait_for 5 '[ "$(tree_differs "$D/overview.png" "$D/cur.png")" = 0 ]' || fail "\"总树\" returns to the whole tree"
    ok "$size: \"×\" returns to the tree, \"总树\" to the whole tree"

    # A topic: the first row of labels whose darkest colour is the muted one; its first label.
    set -- $("$PROBE" bands "$D/cur.png" 0 "$TREE_TOP" 0 "$TREE_H" | awk -v muted="$MUTED" '$6 " " $7 " " $8 == muted { print; exit }')
    [ $# = 8 ] || fail "the tree shows a topic label at $size"
    branch_before=$BRANCH_W
    click $(($1 + 10)) $(($2 + $4 / 2))
    wait_for 5 '[ "$(tree_differs "$D/overview.png" "$D/cur.png")" -gt 50 ]' || fail "clicking a topic narrows the tree"
    rest "narrowed"
    keep "$size-topic"
    [ "$BRANCH_W" -gt 0 ] && [ "$BRANCH_W" != "$branch_before" ] ||
        fail "the branch name shows the topic (${branch_before}px before, ${BRANCH_W}px now)"
    click $((BRANCH_X + BRANCH_W / 2)) $((BRANCH_Y + 24))
    wait_for 5 '[ "$(tree_differs "$D/overview.png" "$D/cur.png")" = 0 ]' || fail "the branch name returns to the whole tree"
    ok "$size: a topic narrows the tree and names the branch; the branch name returns to the whole tree"

    # Ctrl+wheel away from the user (up) zooms in about the pointer, as in Linux viewers; a drag then
    # moves the zoomed tree.
    cx=$((WIN_W / 2)) cy=$((TREE_TOP + TREE_H / 2))
    xdotool mousemove --window "$WID" "$cx" "$cy" keydown ctrl click 4 click 4 keyup ctrl
    xdotool mousemove --window "$WID" 8 8
    wait_for 5 '[ "$(tree_differs "$D/overview.png" "$D/cur.png")" -gt 500 ]' || fail "Ctrl+wheel zooms the tree"
    rest "zoomed"
    keep "$size-zoomed"
    cp "$D/cur.png" "$D/zoomed.png"
    xdotool mousemove --window "$WID" "$cx" "$cy" mousedown 1
    for d in 4 12 24 36 48; do xdotool mousemove --window "$WID" $((cx + d)) $((cy + d / 2)); done
    xdotool mouseup 1 mousemove --window "$WID" 8 8
    wait_for 5 '[ "$(tree_differs "$D/zoomed.png" "$D/cur.png")" -gt 500 ]' || fail "a drag moves the zoomed tree"
    rest "dragged"
    keep "$size-dragged"
    [ "$BRANCH_W" -gt 0 ] || fail "a drag opens nothing"
    click $((BRANCH_X + BRANCH_W / 2)) $((BRANCH_Y + 24))
    wait_for 5 '[ "$(tree_differs "$D/overview.png" "$D/cur.png")" = 0 ]' || fail "the branch name brings the zoomed tree back whole"
    ok "$size: Ctrl+wheel zooms, a drag moves, the branch name resets"
}

# --- the desktop -----------------------------------------------------------------------------
# A window manager, as on a desktop: it activates the new window (keyboard focus) and closes it on Alt+F4.
start_desktop "$OUT" "$D"
case $? in
0) ;;
77) echo "SKIPPED: Xvfb did not start" >&2; exit 77 ;;
*) fail "openbox starts" ;;
esac

mkdir -p "$D/home" "$D/data" "$D/config"
export XDG_DATA_HOME="$D/data" XDG_CONFIG_HOME="$D/config"
espeak-ng -w "$D/speech.wav" "I keep coming back to the roses in my garden."
start_peer 0
PORT=${URL##*:}
say "display $DISPLAY, service $URL, sound server $PULSE_SERVER"

# === 1. First launch: splash, language, name, intro, welcome ====================================
LAUNCH_MS=$(now_ms)
launch
until find_window; do
    running "$APP_PID" || fail "the app starts (it exited: see app.log)"
    [ $(($(now_ms) - LAUNCH_MS)) -gt "$(patient_ms 15000)" ] && fail "the window appears"
    sleep 0.02
done
WINDOW_MS=$(now_ms)
# The first frame with ink in it is the first painted frame of the splash's sprout.
until look && [ "$BANDS" -gt 0 ]; do
    [ $(($(now_ms) - LAUNCH_MS)) -gt "$(patient_ms 15000)" ] && fail "the splash paints"
    sleep 0.02
done
INK_MS=$(now_ms)
keep splash
[ "$HAS_DISC" = 0 ] && [ "$TOP_TITLE" = 0 ] || fail "the first screen is the splash (no title, no talk button): $(describe)"
ok "first launch: window after $((WINDOW_MS - LAUNCH_MS)) ms, splash ink after $((INK_MS - LAUNCH_MS)) ms"
sleep 1.2
look
keep splash-sprout

# The language page opens in English, then alternates every 4 s; the page is at full opacity when
# its hint has the hint colour. Choose Simplified Chinese: wait for the narrower greeting.
wait_for 20 '[ "$HINTS" = 1 ] && [ "$BANDS" = 2 ]' || fail "the splash gives way to the language page"
LANGUAGE_MS=$(now_ms)
english_w=$(awk 'NR == 1 { print $3 }' "$D/bands")
keep language-en
ok "the splash ends on the language page after $((LANGUAGE_MS - LAUNCH_MS)) ms"
wait_for 10 '[ "$HINTS" = 1 ] && [ "$BANDS" = 2 ] && [ "$(awk "NR == 1 { print \$3 }" "$D/bands")" -lt $((english_w - 50)) ]' ||
    fail "the language page switches to Chinese within 10 s"
keep language-zh
click 270 600
CHOSEN_MS=$(now_ms)
until grep -qx "wrenfal.language=zh-CN" "$XDG_CONFIG_HOME/org.wrenfal.Wrenfal.ini" 2>/dev/null; do
    [ $(($(now_ms) - CHOSEN_MS)) -gt "$(patient_ms 2000)" ] &&
        fail "touching the page while it shows Chinese saves the language zh-CN"
    sleep 0.05
done
ok "language chosen: zh-CN saved in the settings"

# The name page: the question, the field's line, the dimmed hint. The field takes the keyboard by
# itself: type a name and press Return.
wait_for 5 '[ "$BANDS" = 3 ] && [ "$HAS_DISC" = 0 ]' || fail "the name page follows the language page"
keep name
xdotool type --delay 40 "Ada"
xdotool key Return
wait_for 5 '[ "$TOP_TITLE" = 1 ] && [ "$HAS_DISC" = 0 ]' || fail "the intro follows the name"
[ "$(library 'profile && profile.name')" = "Ada" ] || fail "the name is saved in profile.json"
ok "name entered: profile.json holds Ada; the intro shows"

# Four intro scenes; every one but the last has the skip button; a tap anywhere else advances.
scene=0
while [ $scene -lt 4 ]; do
    keep "intro-$scene"
    cp "$D/cur.png" "$D/scene.png"
    skip=$("$PROBE" ink "$D/cur.png" 440 20 100 70)
    if [ $scene -lt 3 ]; then
        [ "$skip" != none ] || fail "intro scene $scene has the skip button"
    else
        [ "$skip" = none ] || fail "the last intro scene has no skip button"
    fi
    click 270 650
    scene=$((scene + 1))
    [ $scene -lt 4 ] || break
    wait_for 5 '[ "$("$PROBE" diff "$D/scene.png" "$D/cur.png" 0 370 0 280 40)" -gt 500 ]' ||
        fail "a tap moves the intro on to scene $scene"
    sleep 0.8 # the new scene's text fades in over 0.68 s
    look
done
wait_for 10 '[ "$SCREEN" = welcome ] && button_is bars 3' || fail "the intro ends on the welcome screen with \"新故事\": $(describe)"
sleep 0.6
look
keep welcome
ok "intro passed: the welcome screen with the sprout, the title and \"新故事\""
[ "$(library 'calls.length')" = 0 ] || fail "nothing is stored before the first call"

# === 2. "新故事": the call screen, "交谈中", turn lines, the orb =====================================
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
CALL_MS=$(now_ms)
wait_for 15 '[ "$SCREEN" = voice ] && status_is 3 && button_is square 4' ||
    fail "the call screen shows \"交谈中\" and \"结束交谈\": $(describe)"
TALKING_MS=$(now_ms)
keep call-talking
CALL1=$(library 'calls.length === 1 && calls[0].lines[0].type === "call" && calls[0].lines[0].focus.mode === "new" && calls[0].id')
[ -n "$CALL1" ] && [ "$CALL1" != false ] || fail "the call wrote its opening line to calls/<id>.jsonl"
received "r.calls.length === 1 && r.calls[0].state.channel === 'open' && JSON.parse(r.calls[0].opening).conversation === '$CALL1'" >/dev/null ||
    fail "the service has the call's opening for $CALL1 and an open data channel"
LIVE1=$(received 'r.calls[0].answer.live')
ok "call $CALL1 talking $((TALKING_MS - CALL_MS)) ms after the press (live id $LIVE1)"

# The orb while nobody speaks, then while the service speaks.
quiet_w=0
for n in 1 2 3 4; do
    look
    [ "$ORB_W" -gt "$quiet_w" ] && quiet_w=$ORB_W
    cp "$D/cur.png" "$D/orb-quiet.png"
    sleep 0.25
done
control /control/say '{"text":"I hear you. Tell me more about the roses in your garden, and why they matter so much to you."}'
# Looks until the orb has swelled (the widest shot so far), or the bound runs out.
loud_w=0
SAY_MS=$(now_ms)
cp "$D/orb-quiet.png" "$D/orb-loud.png"
until [ "$loud_w" -ge $((quiet_w + 10)) ] &&
    [ "$("$PROBE" diff "$D/orb-quiet.png" "$D/orb-loud.png" 120 150 300 300 40)" -gt 1000 ]; do
    [ $(($(now_ms) - SAY_MS)) -gt "$(patient_ms 3000)" ] && break
    sleep 0.1
    look
    if [ "$ORB_W" -gt "$loud_w" ]; then
        loud_w=$ORB_W
        cp "$D/cur.png" "$D/orb-loud.png"
    fi
done
cp "$D/orb-loud.png" "$D/cur.png"
keep call-service-speaking
moved=$("$PROBE" diff "$D/orb-quiet.png" "$D/orb-loud.png" 120 150 300 300 40)
[ "$loud_w" -ge $((quiet_w + 10)) ] && [ "$moved" -gt 1000 ] ||
    fail "the orb swells while the service speaks (quiet ${quiet_w}px, speaking ${loud_w}px wide, $moved pixels changed)"
ok "the orb swells from ${quiet_w}px to ${loud_w}px while the service speaks ($moved pixels changed)"

# Scripted input transcripts (the service cannot transcribe) and the real microphone.
control /control/events '{"events":[
  {"atMs":0,"event":{"type":"session.input_transcript.delta","delta":"I keep coming back to","start_ms":120,"end_ms":900}},
  {"atMs":150,"event":{"type":"session.input_transcript.delta","delta":" the roses in my garden, every single spring.","start_ms":900,"end_ms":2400}}]}'
paplay -d micfeed "$D/speech.wav" || fail "speech plays into the virtual microphone"
i=0
until library "calls[0].lines.filter(l => l.type === 'turn' && l.role === 'user').length === 2" >/dev/null; do
    i=$((i + 1))
    [ $i -gt "$(patient_ms 50)" ] && fail "the two input deltas became user turn lines"
    sleep 0.1
done
library "calls[0].lines.filter(l => l.type === 'turn' && l.role === 'assistant').map(l => l.text).join('').includes('Tell me more about the roses')" >/dev/null ||
    fail "the service's output deltas became assistant turn lines"
library "calls[0].lines.filter(l => l.type === 'turn').every(l => l.live === '$LIVE1')" >/dev/null ||
    fail "every turn line carries the call's live id"
[ "$(received 'r.calls[0].audio.micVoicedFrames')" -gt 50 ] || fail "the service hears the microphone's speech"
TURNS1=$(library "calls[0].lines.filter(l => l.type === 'turn').length")
ok "$TURNS1 turn lines (user and assistant, live id kept); the service heard $(received 'r.calls[0].audio.micVoicedFrames') voiced frames of the microphone"

# === 3. End the call: "已结束", the garden, the ending line, the review, "正在回顾" ==================
# A slow status reply after the call keeps the ended call screen up long enough to see; a slow
# review keeps the notice up.
control /control/status '{"delayMs":1500,"count":1}'
control /control/review '{"delayMs":2500}'
look
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 3 'button_is square 3' || fail "pressing the button shows \"已结束\": $(describe)"
keep call-ended
status_is 4 || fail "the call status reads \"正在结束\": $(describe)"
ok "pressing \"结束交谈\" shows \"已结束\" and \"正在结束\""
wait_for 10 '[ "$SCREEN" = garden ] && notice_is 4' || fail "the garden shows the notice \"正在回顾\": $(describe)"
keep garden-reviewing
button_is bars 3 || fail "the garden offers \"新故事\" again: $(describe)"
library "calls[0].lines.some(l => l.type === 'end')" >/dev/null || fail "the file has its ending line"
ok "back to the garden with \"新故事\"; the ending line is written; \"正在回顾\" shows"
garden_geometry
[ "$DOTS" = 0 ] || fail "before its review the timeline shows no point ($DOTS dots)"
wait_for 10 '[ "$NOTICE_W" = 0 ]' || fail "the notice goes when the review is in: $(describe)"
# The new branch and the new timeline point grow in: shots while they move, until the garden is still.
cp "$D/cur.png" "$D/growth-early.png"
keep garden-growth-early
GROWTH_MS=$(now_ms)
frames=1
while :; do
    cp "$D/cur.png" "$D/prev.png"
    sleep 0.15
    shot || fail "a screenshot of the growing garden"
    frames=$((frames + 1))
    [ "$frames" = 6 ] && cp "$D/cur.png" "$OUT/$(printf %02d $((STEP + 1)))-garden-growth-mid.png"
    [ "$("$PROBE" diff "$D/prev.png" "$D/cur.png" 0 0 0 0)" = 0 ] && break
    [ $(($(now_ms) - GROWTH_MS)) -gt "$(patient_ms 20000)" ] && fail "the garden's growth ends"
done
STEP=$((STEP + 1))
look
garden_geometry
keep garden-reviewed
[ "$DOTS" = 2 ] || fail "after the review the timeline shows the \"总树\" button and one point ($DOTS dots)"
grown=$(tree_differs "$D/growth-early.png" "$D/cur.png")
timeline_grown=$("$PROBE" diff "$D/growth-early.png" "$D/cur.png" 0 $((DOT_Y - 20)) 0 60 40)
[ "$frames" -ge 4 ] && [ "$grown" -gt 200 ] && [ "$timeline_grown" -gt 20 ] ||
    fail "the tree and the timeline grow after the review ($frames frames, $grown tree and $timeline_grown timeline pixels changed)"
ok "after the review the new branch and the timeline point grow in ($frames shots over $(($(now_ms) - GROWTH_MS)) ms; $grown tree, $timeline_grown timeline pixels changed)"
library "calls[0].lines[calls[0].lines.length - 1].type === 'review' && calls[0].lines.filter(l => l.type === 'review').length === 1" >/dev/null ||
    fail "the review is appended as the last line"
received "r.reviews.length === 1 && r.reviews[0].status === 200" >/dev/null || fail "the service reviewed one packet"
ok "the review is appended to calls/$CALL1.jsonl and the notice goes"
control /control/review '{}'

# === 4. Quit and relaunch: the garden; the service gone: offline notice and reconnect ==============
quit_app
[ "$QUIT_STATUS" = 0 ] || fail "the app exits with status 0 when its window is closed (got $QUIT_STATUS)"
ok "Alt+F4 closes the window and the app exits with status 0"
RELAUNCH_MS=$(now_ms)
launch
until find_window; do
    [ $(($(now_ms) - RELAUNCH_MS)) -gt "$(patient_ms 15000)" ] && fail "the window appears again"
    sleep 0.02
done
REWINDOW_MS=$(now_ms)
until look && [ "$BANDS" -gt 0 ]; do
    [ $(($(now_ms) - RELAUNCH_MS)) -gt "$(patient_ms 15000)" ] && fail "the relaunched splash paints"
    sleep 0.02
done
REINK_MS=$(now_ms)
wait_for 20 '[ "$SCREEN" = garden ] && button_is bars 3 && [ "$NOTICE_W" = 0 ]' ||
    fail "the relaunched app opens on the garden with \"新故事\": $(describe)"
GARDEN_MS=$(now_ms)
keep relaunch-garden
ok "relaunch: straight to the garden, no onboarding"
sleep 2
IDLE_RSS=$(awk '/^VmRSS/ { print $2 }' "/proc/$APP_PID/status")
IDLE_HWM=$(awk '/^VmHWM/ { print $2 }' "/proc/$APP_PID/status")
echo "idle garden: VmRSS $IDLE_RSS kB, VmHWM $IDLE_HWM kB" >"$OUT/measures.txt"

stop_peer
look
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 30 '[ "$SCREEN" = garden ] && button_is bars 4 && notice_is 14 54' ||
    fail "with the service gone a call fails into the offline notice and \"重新连接\": $(describe)"
keep offline
[ "$(library 'calls.length')" = 1 ] || fail "the failed call leaves no file behind"
ok "service gone: \"连不上 Wrenfal，可以先看看从前的谈话\" and \"重新连接\"; no file left by the failed call"
start_peer "$PORT"
# A service that has just started may answer its first status late on a busy machine, which is
# offline again: the user presses once more, as the button offers.
presses=0
while :; do
    presses=$((presses + 1))
    click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
    wait_for 10 '[ "$SCREEN" = garden ] && button_is bars 3 && [ "$NOTICE_W" = 0 ]' && break
    [ "$presses" -lt 3 ] || fail "\"重新连接\" with the service back gives \"新故事\" and no notice: $(describe)"
done
keep reconnected
ok "service back: \"重新连接\" brings back \"新故事\""

# === 5. A call lost mid-way, then resumed ========================================================
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 15 '[ "$SCREEN" = voice ] && status_is 3' || fail "the second call talks: $(describe)"
CALL2=$(library "calls.length === 2 && calls[1].id")
[ -n "$CALL2" ] && [ "$CALL2" != false ] || fail "the second call has its own file"
control /control/events '{"events":[{"event":{"type":"session.input_transcript.delta","delta":"Where was I? The roses, and the frost that took them last year.","start_ms":100,"end_ms":2100}}]}'
i=0
until library "calls[1].lines.some(l => l.type === 'turn')" >/dev/null; do
    i=$((i + 1))
    [ $i -gt "$(patient_ms 50)" ] && fail "the second call stores its turn"
    sleep 0.1
done
# Longer than the 25 s reconnect window with its last one-second retry.
control /control/drop '{"how":"terminate","refuseMs":28000}'
DROP_MS=$(now_ms)
wait_for 5 '[ "$SCREEN" = voice ] && status_is 6' || fail "the dropped call shows \"正在重新连接\": $(describe)"
keep call-reconnecting
ok "the service drops the call: \"正在重新连接\""
wait_for 40 '[ "$SCREEN" = garden ]' || fail "the lost call closes after the reconnect window: $(describe)"
LOST_MS=$(now_ms)
keep call-lost
notice_is 12 || fail "the notice reads \"连接中断，交谈可能未完成\": $(describe)"
button_is bars 6 || fail "the button offers \"继续上次交谈\": $(describe)"
[ "$LINK" = 1 ] || fail "the footer offers \"结束上次交谈\": $(describe)"
library "!calls[1].lines.some(l => l.type === 'end')" >/dev/null || fail "the lost call has no ending line"
ok "lost after $((LOST_MS - DROP_MS)) ms: \"连接中断，交谈可能未完成\", \"结束上次交谈\", \"继续上次交谈\"; no ending line"

# Resume once the service takes calls again, this time with the companion on: it greets, hears the
# microphone and answers when the user falls quiet, as in `make run`.
while [ $(($(now_ms) - DROP_MS)) -lt 28500 ]; do sleep 0.2; done
control /control/companion '{"enabled":true,"greetAfterMs":300,"nudgeAfterMs":60000}'
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 15 '[ "$SCREEN" = voice ] && status_is 3' || fail "\"继续上次交谈\" opens the call again: $(describe)"
keep call-resumed
received "JSON.parse(r.calls[r.calls.length - 1].opening).conversation === '$CALL2' && r.calls[r.calls.length - 1].turns.length > 0" >/dev/null ||
    fail "the resumed call's opening names $CALL2 and carries its stored turns"
library "calls.length === 2 && calls[1].lines.filter(l => l.type === 'call').length === 1" >/dev/null ||
    fail "resuming writes no new file and no second opening line"
ok "\"继续上次交谈\" resumes $CALL2 (same file, its turns sent again)"
LIVE2=$(received 'r.calls[r.calls.length - 1].answer.live')
companion_turns() { library "calls[1].lines.filter(l => l.type === 'turn' && l.role === 'assistant' && l.live === '$LIVE2').length"; }
wait_until_quiet() {
    last=-1
    while :; do
        count=$(companion_turns)
        [ "$count" = "$last" ] && break
        last=$count
        sleep 1.5
    done
}
i=0
until [ "$(companion_turns)" -gt 0 ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "the companion greets in the resumed call"
    sleep 0.1
done
wait_until_quiet
greeted=$(companion_turns)
voiced=$(received 'r.calls[r.calls.length - 1].audio.micVoicedFrames')
paplay -d micfeed "$D/speech.wav" || fail "speech plays into the virtual microphone"
i=0
until [ "$(companion_turns)" -gt "$greeted" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "the companion answers the microphone's speech within 10 s"
    sleep 0.1
done
[ "$(received 'r.calls[r.calls.length - 1].audio.micVoicedFrames')" -gt $((voiced + 50)) ] ||
    fail "the companion heard the speech it answers"
wait_until_quiet
reply=$(library "calls[1].lines.filter(l => l.type === 'turn' && l.role === 'assistant' && l.live === '$LIVE2').slice($greeted).map(l => l.text).join('')")
look
keep call-companion
ok "by voice: the companion greets ($greeted words), hears the microphone and answers:$reply"
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 15 '[ "$SCREEN" = garden ] && button_is bars 3' || fail "ending the resumed call returns to the garden: $(describe)"
i=0
until library "calls[1].lines.some(l => l.type === 'end') && calls[1].lines[calls[1].lines.length - 1].type === 'review'" >/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "the resumed call ends and is reviewed"
    sleep 0.1
done
look
keep garden-final
ok "the resumed call ends and is reviewed"

# === 6. The garden: highlight, reading, stepping, topic, zoom and drag at two sizes; "接着聊" ======
walk_garden 540x780
xdotool windowsize --sync "$WID" 1000 800
walk_garden 1000x800
open_newest_first_insight
wait_for 5 'button_is bars 3' || fail "the reading view offers \"接着聊\": $(describe)"
keep continue
FIRST_INSIGHT=$(library "calls[1].lines.filter(l => l.type === 'review').pop().insights[0].id")
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 15 '[ "$SCREEN" = voice ] && status_is 3' || fail "\"接着聊\" opens a call: $(describe)"
keep call-continued
library "calls.length === 3 && calls[2].lines[0].type === 'call' && calls[2].lines[0].focus.mode === 'continue' && calls[2].lines[0].focus.conversation === '$CALL2' && calls[2].lines[0].focus.id === '$FIRST_INSIGHT'" >/dev/null ||
    fail "the new call's opening line is on $CALL2's first insight $FIRST_INSIGHT: $(library 'calls[2] && JSON.stringify(calls[2].lines[0].focus)')"
ok "\"接着聊\" opens a call on $CALL2's first insight ($FIRST_INSIGHT)"
click $((DISC_X + DISC_W / 2)) $((DISC_Y + DISC_H / 2))
wait_for 15 '[ "$SCREEN" = garden ] && button_is bars 3' || fail "ending the continued call returns to the garden: $(describe)"
ok "ending the continued call returns to the garden with \"新故事\""

# === 7. The transcript of the newest conversation, and deleting it ==============================
i=0
until library "calls.every(c => !c.lines.some(l => l.type === 'end') || !c.lines.some(l => l.type === 'turn') || c.lines.some(l => l.type === 'review'))" >/dev/null; do
    i=$((i + 1))
    [ $i -gt 200 ] && fail "every ended conversation is reviewed before the transcript is read"
    sleep 0.1
done
rest "before reading a transcript"
DOTS_BEFORE=$DOTS
CALLS_BEFORE=$(library "calls.map(c => c.id).sort().join(' ')")
open_newest_first_insight
# The muted lines of the reading view above the origin line: the piece's end ("全文", then
# "删除这次谈话"), or the transcript's delete link (its speakers' lines join their paragraphs' bands).
reading_links() {
    "$PROBE" bands "$D/cur.png" "$COL_X" $((TREE_TOP + 40)) "$COL_W" $((DOT_Y - 102 - TREE_TOP)) |
        awk -v muted="$MUTED" '$6 " " $7 " " $8 == muted' >"$D/links"
    LINKS=$(wc -l <"$D/links")
}
reading_links
[ "$LINKS" -ge 2 ] || fail "the piece ends in \"全文\" and \"删除这次谈话\" ($LINKS muted lines)"
cp "$D/cur.png" "$D/piece.png"
set -- $(tail -n 2 "$D/links" | head -n 1)
click $(($1 + 10)) $(($2 + $4 / 2))
wait_for 5 '[ "$(tree_differs "$D/piece.png" "$D/cur.png")" -gt 50 ]' || fail "\"全文\" shows the transcript"
rest "in the transcript"
keep transcript
reading_links
[ "$LINKS" -ge 1 ] || fail "the transcript ends in its delete link ($LINKS muted lines)"
xdotool key Escape
wait_for 5 '[ "$(tree_differs "$D/piece.png" "$D/cur.png")" -lt 200 ]' || fail "Escape returns to the piece"
ok "\"全文\" shows the conversation's transcript; Escape returns to the piece"
rest "back on the piece"
reading_links

set -- $(tail -n 2 "$D/links" | head -n 1)
click $(($1 + 10)) $(($2 + $4 / 2))
wait_for 5 '[ "$(tree_differs "$D/piece.png" "$D/cur.png")" -gt 50 ]' || fail "\"全文\" shows the transcript again"
rest "in the transcript again"
reading_links
cp "$D/cur.png" "$D/transcript.png"
set -- $(tail -n 1 "$D/links")
click $(($1 + 10)) $(($2 + $4 / 2))
wait_for 5 '[ "$(tree_differs "$D/transcript.png" "$D/cur.png")" -gt 50 ]' || fail "\"删除这次谈话\" asks first"
rest "with the question"
keep delete-question
[ "$(library "calls.map(c => c.id).sort().join(' ')")" = "$CALLS_BEFORE" ] || fail "asking deletes nothing"
# "取消" has the focus; "删除" is next to it.
xdotool key Tab space
i=0
until [ "$(library "calls.length")" = $(($(echo $CALLS_BEFORE | wc -w) - 1)) ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "\"删除\" moves one conversation out of the library"
    sleep 0.1
done
CALLS_AFTER=" $(library "calls.map(c => c.id).sort().join(' ')") "
GONE=
for id in $CALLS_BEFORE; do
    case "$CALLS_AFTER" in *" $id "*) ;; *) GONE=$id ;; esac
done
[ -n "$GONE" ] || fail "the deleted conversation is one of those there were"
[ -f "$XDG_DATA_HOME/Trash/files/$GONE.jsonl" ] && [ -f "$XDG_DATA_HOME/Trash/info/$GONE.jsonl.trashinfo" ] ||
    fail "$GONE is in the trash with its info file"
grep -q "^Path=$XDG_DATA_HOME/Wrenfal/calls/$GONE.jsonl\$" "$XDG_DATA_HOME/Trash/info/$GONE.jsonl.trashinfo" ||
    fail "the trash info names where $GONE was"
wait_for 10 'garden_geometry; [ "$BRANCH_W" -gt 0 ]' || fail "after deleting, the garden shows the tree again"
rest "after deleting"
keep garden-after-delete
[ "$DOTS" = $((DOTS_BEFORE - 1)) ] || fail "the timeline loses the deleted conversation's point ($DOTS_BEFORE dots before, $DOTS now)"
ok "\"删除这次谈话\" asks, then moves $GONE to the trash; the garden goes on without its point"

IDLE2_RSS=$(awk '/^VmRSS/ { print $2 }' "/proc/$APP_PID/status")
IDLE2_HWM=$(awk '/^VmHWM/ { print $2 }' "/proc/$APP_PID/status")
quit_app
{
    echo "after three calls: VmRSS $IDLE2_RSS kB, VmHWM $IDLE2_HWM kB"
    echo "first start-up: window $((WINDOW_MS - LAUNCH_MS)) ms, first splash ink $((INK_MS - LAUNCH_MS)) ms, language page $((LANGUAGE_MS - LAUNCH_MS)) ms"
    echo "second start-up: window $((REWINDOW_MS - RELAUNCH_MS)) ms, first splash ink $((REINK_MS - RELAUNCH_MS)) ms, garden $((GARDEN_MS - RELAUNCH_MS)) ms"
    echo "first call: talking $((TALKING_MS - CALL_MS)) ms after the press; lost call closed $((LOST_MS - DROP_MS)) ms after the drop"
} >>"$OUT/measures.txt"
sed 's/^/e2e: /' "$OUT/measures.txt"
say "screenshots in $OUT"
echo "$PASSED passed, 0 failed"
