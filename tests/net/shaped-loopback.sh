#!/bin/sh
# Inside a private network namespace (scripts/netns-run.sh): limits the loopback's rate and its TCP
# buffers, so that a large send takes as long as the rate says and its progress shows all along.
#   shaped-loopback.sh RATE COMMAND...     RATE as tc writes it, for example 1mbit
set -eu
rate=$1
shift
if ! ip link set lo mtu 1500 2>/dev/null || ! tc qdisc replace dev lo root tbf rate "$rate" burst 4kb latency 2s; then
    echo "SKIPPED: cannot shape the loopback here (needs tc in a network namespace of our own)" >&2
    exit 77
fi
# Small buffers, so that what a sender hands over leaves at the link's rate, not all at once.
if ! { echo "4096 16384 65536" >/proc/sys/net/ipv4/tcp_wmem && echo "4096 16384 65536" >/proc/sys/net/ipv4/tcp_rmem; } 2>/dev/null; then
    echo "SKIPPED: cannot set this namespace's TCP buffers" >&2
    exit 77
fi
WRENFAL_SHAPED_LOOPBACK=$rate exec "$@"
