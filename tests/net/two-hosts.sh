#!/bin/sh
# Runs COMMAND on the first of two hosts of a test network of its own: the app
# host 198.18.0.1 and the service host 198.18.0.2 (the benchmarking range),
# each in a network namespace, joined by a wire through a VDE hub and
# vde-wirefilter (delay, jitter, bandwidth) with an nftables bridge filter on
# it (loss, partitions). Beside the wire, a control link straight from host to
# host (198.19.0.1 ─ 198.19.0.2), never impaired, carries only TCP to and from
# the service's port: a test steers the service and reads its record over it,
# so that traffic, which no real call has, does not queue with the call's on a
# small wire. Nothing else is reachable from either host.
#   tests/net/two-hosts.sh COMMAND [ARG...]
# COMMAND sees:
#   WRENFAL_NET_SERVICE_NS       the service host's namespace (ip netns exec it)
#   WRENFAL_NET_SERVICE_ADDRESS  198.18.0.2, over the wire: the app's call and signalling
#   WRENFAL_NET_SERVICE_PORT     the port the service listens on, on both links
#   WRENFAL_NET_CONTROL_ADDRESS  198.19.0.2, over the control link: the test's own requests
#   WRENFAL_NET_IMPAIR           tests/net/impair.sh, set for this network
#   WRENFAL_NET_APP_NS           the app host's namespace (where COMMAND runs)
# Everything it makes (namespaces, the hub, the filter, their processes and
# files) is removed on every way out. Exits 77 (CTest's skip) where it cannot
# be made here.
set -u
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}
for tool in ip nft vde_switch wirefilter setsid ping; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/deps.sh installs iproute2, iputils-ping, nftables, vde2)"
done
[ "$(id -u)" = 0 ] || skip "a test network needs root"

tag="wrenfal$$"
app="$tag-app"
svc="$tag-svc"
wire="$tag-wire"
D=$(mktemp -d /tmp/wrenfal-net.XXXXXX)

child=
cleanup() {
    status=$?
    trap - EXIT INT TERM HUP
    [ -n "$child" ] && kill "$child" 2>/dev/null
    for pidfile in "$D"/*.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        # The filter's pid is that of its session: the group goes with it.
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null
    done
    for ns in "$app" "$svc" "$wire"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    done
    sleep 0.2
    for ns in "$app" "$svc" "$wire"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$D"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

in_ns() {
    ns=$1
    shift
    ip netns exec "$ns" "$@"
}

ip netns add "$app" && ip netns add "$svc" && ip netns add "$wire" || skip "cannot make network namespaces here"
for ns in "$app" "$svc" "$wire"; do in_ns "$ns" ip link set lo up; done

# app0 ─ wa ┐bra┌ tapa ═ hub ═ wirefilter ═ tapb ┐brs┌ ws ─ svc0
ip link add app0 netns "$app" type veth peer name wa netns "$wire" &&
    ip link add svc0 netns "$svc" type veth peer name ws netns "$wire" || skip "cannot make veth links"
in_ns "$wire" sh -e -c '
    ip tuntap add dev tapa mode tap
    ip tuntap add dev tapb mode tap
    ip link add bra type bridge
    ip link add brs type bridge
    for dev in wa tapa; do ip link set "$dev" master bra; done
    for dev in ws tapb; do ip link set "$dev" master brs; done
    for dev in wa ws tapa tapb bra brs; do ip link set "$dev" up; done
' || skip "cannot make tap devices and bridges"
in_ns "$app" ip addr add 198.18.0.1/15 dev app0
in_ns "$svc" ip addr add 198.18.0.2/15 dev svc0
in_ns "$app" ip link set app0 up
in_ns "$svc" ip link set svc0 up
# Static neighbours: lost ARP frames would otherwise look like a partition.
amac=$(in_ns "$app" cat /sys/class/net/app0/address)
smac=$(in_ns "$svc" cat /sys/class/net/svc0/address)
in_ns "$app" ip neigh replace 198.18.0.2 lladdr "$smac" dev app0 nud permanent
in_ns "$svc" ip neigh replace 198.18.0.1 lladdr "$amac" dev svc0 nud permanent

# The control link. Only the service's port passes it, and its addresses
# never go on the wire: ICE would otherwise find a path over it (and the call
# would leave the wire), or fill the small wire with checks that cannot succeed.
port=7070
ip link add ctl0 netns "$app" type veth peer name ctl0 netns "$svc" || skip "cannot make veth links"
in_ns "$app" ip addr add 198.19.0.1/24 dev ctl0
in_ns "$svc" ip addr add 198.19.0.2/24 dev ctl0
in_ns "$app" ip link set ctl0 up
in_ns "$svc" ip link set ctl0 up
control_rules() { # NAMESPACE, how the service port shows going out and coming in (dport/sport)
    in_ns "$1" nft -f - <<RULES
table inet wrenfal_control {
    chain output {
        type filter hook output priority 0; policy accept;
        oifname "ctl0" tcp $2 $port accept
        oifname "ctl0" drop
        ip saddr 198.19.0.0/24 drop
    }
    chain input {
        type filter hook input priority 0; policy accept;
        iifname "ctl0" tcp $3 $port accept
        iifname "ctl0" drop
    }
}
RULES
}
control_rules "$app" dport sport && control_rules "$svc" sport dport || skip "cannot filter the control link"

in_ns "$wire" vde_switch --daemon --hub --tap tapa --sock "$D/hub" --pidfile "$D/hub.pid" \
    </dev/null >"$D/hub.log" 2>&1 || skip "vde_switch does not start"
i=0
while [ ! -S "$D/hub/ctl" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done

export WRENFAL_NET_WIRE_NS="$wire" WRENFAL_NET_APP_NS="$app" WRENFAL_NET_DIR="$D"
export WRENFAL_NET_SERVICE_NS="$svc" WRENFAL_NET_SERVICE_ADDRESS=198.18.0.2
export WRENFAL_NET_SERVICE_PORT="$port" WRENFAL_NET_CONTROL_ADDRESS=198.19.0.2
export WRENFAL_NET_IMPAIR="$here/impair.sh"
"$here/impair.sh" clear || skip "cannot set up the wire's filter"

# The path must carry a ping before anything runs on it.
i=0
until in_ns "$app" ping -c 1 -W 1 198.18.0.2 >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt 10 ] || skip "the test network carries nothing"
done

# In the background, so a signal to this script is handled at once (a
# foreground child would hold the trap until it ends); the trap ends it.
in_ns "$app" "$@" &
child=$!
wait "$child"
