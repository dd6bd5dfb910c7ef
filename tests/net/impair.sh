#!/bin/sh
# Changes the impairment of a test network's wire (made by two-hosts.sh, which
# sets WRENFAL_NET_WIRE_NS and WRENFAL_NET_DIR).
#   impair.sh clear                    nothing in the way: no delay, loss or limit
#   impair.sh wire [-d MS[+JITTER]] [-N] [-b BYTES_PER_S]
#                                      delay (each way; with -N frames may overtake), bandwidth
#   impair.sh loss PERCENT             drops PERCENT of the frames each way (0 for none)
#   impair.sh partition on|off         drops every frame, or none again
set -eu
: "${WRENFAL_NET_WIRE_NS:?run inside tests/net/two-hosts.sh}"
: "${WRENFAL_NET_DIR:?run inside tests/net/two-hosts.sh}"
ns=$WRENFAL_NET_WIRE_NS
D=$WRENFAL_NET_DIR

# One filter at a time, in a session of its own so it goes with its feeder.
restart_filter() {
    if [ -f "$D/filter.pid" ]; then
        kill -- "-$(cat "$D/filter.pid")" 2>/dev/null || true
        rm -f "$D/filter.pid"
        sleep 0.1
    fi
    # wirefilter ends when its standard input does; `sleep infinity` keeps it open.
    ip netns exec "$ns" setsid -f sh -c 'echo $$ >"$0/filter.pid"; exec sh -c "sleep infinity | wirefilter -v $0/hub:tap://tapb $*"' "$D" "$@" \
        </dev/null >"$D/filter.log" 2>&1
    i=0
    while [ ! -f "$D/filter.pid" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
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
    ;;
wire)
    shift
    restart_filter "$@"
    ;;
loss)
    pct=${2:?loss needs a percentage}
    # Per mille, so fractions such as 0.5 work too.
    pm=$(awk -v p="$pct" 'BEGIN { printf "%d", p * 10 }')
    if [ "$pm" -gt 0 ]; then rules "iifname { \"wa\", \"ws\" } numgen random mod 1000 < $pm drop"; else rules ""; fi
    ;;
partition)
    case "${2:-}" in
    on) rules "iifname { \"wa\", \"ws\" } drop" ;;
    off) rules "" ;;
    *) echo "impair.sh: partition on|off" >&2; exit 2 ;;
    esac
    ;;
*)
    sed -n '2,9p' "$0" >&2
    exit 2
    ;;
esac
