#!/bin/sh
# Builds Wrenfal and starts the app. With no service chosen (WRENFAL_SERVER_URL, the setting
# wrenfal.serverURL or `--server URL`) the app starts the local companion itself: from a build folder
# the source tree's peer/, installed the one it ships with. Arguments go to the app.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh build --target wrenfal
app=build/app/wrenfal

# Inside a network namespace of its own (when we may make one) the call's media stays on 127.0.0.1;
# elsewhere both sides still offer loopback candidates only.
if [ -z "${WRENFAL_IN_NETNS:-}" ] && [ -z "${WRENFAL_SERVER_URL:-}" ] && [ "$(id -u)" -eq 0 ] &&
    unshare -n true 2>/dev/null; then
    exec env WRENFAL_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$app" "$@"
fi
exec "$app" "$@"
