#!/bin/sh
# Runs a command inside a private network namespace holding only `lo`, so that
# WebRTC stacks gather no candidate outside 127.0.0.1. Exits 77 (CTest's skip
# code for these tests) with a clear message where no namespace can be made.
if ! command -v unshare >/dev/null 2>&1 || ! unshare -n true 2>/dev/null; then
    echo "SKIPPED: cannot create a private network namespace here (needs root or user namespaces)" >&2
    exit 77
fi
exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
