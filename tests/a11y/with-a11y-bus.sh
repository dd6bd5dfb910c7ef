#!/bin/sh
# Runs a command on a private D-Bus session with its own accessibility bus, as a desktop session has
# them: the runtime folder is a fresh private one, set before the session so the accessibility bus's
# socket lands there too; the bus is up (org.a11y.Bus.GetAddress answers) before the command starts.
# Exits 77 where the tools are missing or the bus does not come up.
set -u
BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

if [ -z "${WRENFAL_A11Y_SESSION:-}" ]; then
    for tool in dbus-run-session dbus-send; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh installs it)"
    done
    [ -x "$BUS_LAUNCHER" ] || skip "$BUS_LAUNCHER is missing (at-spi2-core)"
    RUNTIME=$(mktemp -d /tmp/wrenfal-a11y-run.XXXXXX)
    chmod 700 "$RUNTIME"
    XDG_RUNTIME_DIR=$RUNTIME WRENFAL_A11Y_SESSION=1 dbus-run-session -- sh "$0" "$@"
    status=$?
    rm -rf "$RUNTIME"
    exit $status
fi
export XDG_RUNTIME_DIR

"$BUS_LAUNCHER" --launch-immediately >"$XDG_RUNTIME_DIR/at-spi.log" 2>&1 &
BUS=$!
trap 'kill "$BUS" 2>/dev/null && wait "$BUS" 2>/dev/null' EXIT
trap 'exit 1' INT TERM
i=0
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    2>/dev/null | grep -q 'unix:'; do
    i=$((i + 1))
    if [ $i -gt $((100 * ${WRENFAL_TEST_PATIENCE:-4})) ] || ! kill -0 "$BUS" 2>/dev/null; then
        cat "$XDG_RUNTIME_DIR/at-spi.log" >&2
        skip "the accessibility bus did not start"
    fi
    sleep 0.05
done
"$@"
