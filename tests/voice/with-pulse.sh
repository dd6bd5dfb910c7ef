#!/bin/sh
# Runs a command with a private PulseAudio server of its own: a null sink
# "speaker" (the default sink), a null sink "micfeed" whose monitor is remapped
# into the source "virtmic" (the default source), and a silent source looped
# into both sinks so neither idles in 2 s blocks. Play into the microphone with
# `paplay -d micfeed file.wav`. Nothing is written outside a temporary folder.
# Exits 77 (CTest's skip code) when no server can be started here.
set -u

if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v parec >/dev/null 2>&1; then
    echo "SKIPPED: pulseaudio and pulseaudio-utils are not installed" >&2
    exit 77
fi

D=$(mktemp -d /tmp/wrenfal-pulse.XXXXXX)
mkdir -p "$D/run" "$D/pahome"
chmod 700 "$D/run"
cat >"$D/pa.conf" <<'EOF'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=speaker
load-module module-null-sink sink_name=micfeed
load-module module-remap-source source_name=virtmic master=micfeed.monitor
load-module module-null-source source_name=keepalive
load-module module-loopback source=keepalive sink=speaker latency_msec=20
load-module module-loopback source=keepalive sink=micfeed latency_msec=20
set-default-sink speaker
set-default-source virtmic
EOF

export HOME="$D/pahome"
export XDG_RUNTIME_DIR="$D/run"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
export PULSE_COOKIE="$D/cookie"

# Debug level: that is where the server logs underruns.
export WRENFAL_PULSE_LOG="$D/pulse.log"
pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$D/pa.conf" --log-level=debug --log-target="file:$WRENFAL_PULSE_LOG" &
pa=$!
cleanup() {
    kill "$pa" 2>/dev/null
    wait "$pa" 2>/dev/null
    rm -rf "$D"
}
trap cleanup EXIT INT TERM

# Usable once the microphone yields its first bytes (about 2 s after start).
ready=no
i=0
while [ $i -lt 100 ]; do
    got=$(timeout 2 parec -d virtmic --latency-msec=20 2>/dev/null | head -c 1 | wc -c)
    if [ "$got" -gt 0 ]; then
        ready=yes
        break
    fi
    if ! kill -0 "$pa" 2>/dev/null; then break; fi
    sleep 0.1
    i=$((i + 1))
done
if [ "$ready" != yes ]; then
    echo "SKIPPED: the PulseAudio server did not start" >&2
    cat "$D/pulse.log" >&2 2>/dev/null
    exit 77
fi

"$@"
