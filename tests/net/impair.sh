#!/bin/sh
# Changes the impairment of a test network's wire (made by two-hosts.sh, which
# sets WRENFAL_NET_WIRE_NS, WRENFAL_NET_APP_NS and WRENFAL_NET_DIR), and
# returns once the change is seen to act on the wire's frames: a test that
# measures after it measures the link it asked for.
#   impair.sh clear                    nothing in the way: no delay, loss or limit
#   impair.sh wire [-d MS[+JITTER]] [-N] [-b BYTES_PER_S]
#                                      delay (each way; with -N frames may overtake), bandwidth
#   impair.sh loss PERCENT             drops PERCENT of the frames each way (0 for none)
#   impair.sh partition on|off         drops every frame, or none again
#   impair.sh dropped                  prints how many frames the wire has dropped so far
# Exits 1, saying why, when the change does not take effect.
set -eu
: "${WRENFAL_NET_WIRE_NS:?run inside tests/net/two-hosts.sh}"
: "${WRENFAL_NET_APP_NS:?run inside tests/net/two-hosts.sh}"
: "${WRENFAL_NET_DIR:?run inside tests/net/two-hosts.sh}"
ns=$WRENFAL_NET_WIRE_NS
D=$WRENFAL_NET_DIR
service=198.18.0.2

fail() {
    echo "impair.sh: $*" >&2
    exit 1
}

# Pings the service host from the app host over the wire: COUNT pings, each
# given up after a second; succeeds when one came back.
probe() {
    ip netns exec "$WRENFAL_NET_APP_NS" ping -q -n -c "$1" -i 0.01 -W 1 "$service" >/dev/null 2>&1
}

# Frames the wire's rules have dropped since they were last set.
dropped() {
    ip netns exec "$ns" nft list table bridge wrenfal_wire 2>/dev/null |
        awk '/counter packets/ { for (i = 1; i < NF; i++) if ($i == "packets") n += $(i + 1) } END { print n + 0 }'
}

# The wire carries frames: some ping comes back (the loss may take a few).
carries() {
    i=0
    until probe 5; do
        i=$((i + 1))
        [ $i -lt 20 ] || fail "the wire carries nothing after: $*"
    done
}

# The rules drop frames: pings until the counter moves.
drops() {
    i=0
    while [ "$(dropped)" -eq 0 ]; do
        probe 20 || true
        i=$((i + 1))
        [ $i -lt 200 ] || fail "the wire drops nothing after: $*"
    done
}

# One filter at a time, in a session of its own so it goes with its feeder.
# The tap takes one filter at a time: the old one must be gone before the new
# one opens it, else the new one fails and the old one's settings stay.
restart_filter() {
    if [ -f "$D/filter.pid" ]; then
        old=$(cat "$D/filter.pid")
        rm -f "$D/filter.pid"
        kill -- "-$old" 2>/dev/null || true
        # Until none of its session lives (its exits wait for a reaper as zombies,
        # but they have let the tap go).
        i=0
        while ps -o stat= -s "$old" 2>/dev/null | grep -qv '^Z'; do
            i=$((i + 1))
            [ $i -lt 200 ] || fail "the old filter $old does not end"
            sleep 0.05
        done
    fi
    # wirefilter ends when its standard input does; `sleep infinity` keeps it open.
    ip netns exec "$ns" setsid -f sh -c 'echo $$ >"$0/filter.pid"; exec sh -c "sleep infinity | wirefilter -v $0/hub:tap://tapb $*"' "$D" "$@" \
        </dev/null >"$D/filter.log" 2>&1
    i=0
    while [ ! -s "$D/filter.pid" ]; do
        i=$((i + 1))
        [ $i -lt 200 ] || fail "the filter does not start"
        sleep 0.05
    done
    carries "wire $*"
    kill -0 "-$(cat "$D/filter.pid")" 2>/dev/null || fail "the filter ended: $(cat "$D/filter.log")"
}

# Frames cross two bridges each way: the rules act where they enter the wire
# from a host (wa from the app, ws from the service), so once each way.
rules() {
    ip netns exec "$ns" nft -f - <<RULES
table bridge wrenfal_wire
delete table bridge wrenfal_wire
table bridge wrenfal_wire {
    chain forward {
        type filter hook forward priority 0; policy accept;
        $1
    }
}
RULES
}

case "${1:-}" in
clear)
    restart_filter
    rules ""
    carries clear
    ;;
wire)
    shift
    restart_filter "$@"
    ;;
loss)
    pct=${2:?loss needs a percentage}
    # Per mille, so fractions such as 0.5 work too.
    pm=$(awk -v p="$pct" 'BEGIN { printf "%d", p * 10 }')
    if [ "$pm" -gt 0 ]; then
        rules "iifname { \"wa\", \"ws\" } numgen random mod 1000 < $pm counter drop"
        drops "loss $pct"
    else
        rules ""
        carries "loss $pct"
    fi
    ;;
partition)
    case "${2:-}" in
    on)
        rules "iifname { \"wa\", \"ws\" } counter drop"
        ! probe 1 || fail "a ping crossed the partition"
        [ "$(dropped)" -gt 0 ] || fail "the partition drops nothing"
        ;;
    off)
        rules ""
        carries "partition off"
        ;;
    *) echo "impair.sh: partition on|off" >&2; exit 2 ;;
    esac
    ;;
dropped)
    dropped
    ;;
*)
    sed -n '2,13p' "$0" >&2
    exit 2
    ;;
esac
