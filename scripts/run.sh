#!/bin/sh
# Builds Wrenfal, starts the local companion service on 127.0.0.1 and the app
# pointed at it. Set WRENFAL_SERVER_URL yourself to use another service instead.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh build --target wrenfal
app=build/app/wrenfal
if [ ! -x "$app" ]; then
    echo "Wrenfal's application is not built yet: nothing to run."
    exit 0
fi

if [ -n "${WRENFAL_SERVER_URL:-}" ]; then
    exec "$app"
fi

# Inside a network namespace of its own (when we may make one) the call's
# media stays on 127.0.0.1; elsewhere both sides still offer loopback only.
if [ -z "${WRENFAL_IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env WRENFAL_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && exec sh "$0"' "$0"
fi

port=${WRENFAL_COMPANION_PORT:-4317}
log=$(mktemp -t wrenfal-companion.XXXXXX)
npm --prefix peer start --silent -- --port "$port" >"$log" 2>&1 &
companion=$!
trap 'kill "$companion" 2>/dev/null || true; rm -f "$log"' EXIT INT TERM

# Wait for the companion's one "listening" line (at most 15 s).
i=0
until grep -q "listening on" "$log" 2>/dev/null; do
    if ! kill -0 "$companion" 2>/dev/null || [ "$i" -ge 150 ]; then
        echo "The local companion service did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    i=$((i + 1))
    sleep 0.1
done
echo "Local companion listening on http://127.0.0.1:$port"

WRENFAL_SERVER_URL="http://127.0.0.1:$port" "$app"
