#!/bin/sh
# Installs everything Wrenfal needs to build, run and test on Debian 12.
# Idempotent: does nothing when every package is already there.
set -eu

PACKAGES="
cmake ninja-build g++ make pkg-config clang clang-format libclang-rt-14-dev
qt6-base-dev libqt6dbus6 dbus dbus-daemon qt6-websockets-dev qt6-svg-dev qcoro-qt6-dev qt6-wayland
libicu-dev libsimdjson-dev nlohmann-json3-dev zlib1g-dev libmimalloc-dev
libgtest-dev libgmock-dev libbenchmark-dev
gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-pulseaudio
libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev libnice-dev libssl-dev
pulseaudio pulseaudio-utils libpulse-dev
fonts-noto-core fonts-noto-cjk
xvfb xauth espeak-ng sox iproute2 util-linux time
pocketsphinx pocketsphinx-en-us festival festvox-us-slt-hts festvox-kallpc16k vde2 nftables iputils-ping
xdotool imagemagick openbox x11-utils
at-spi2-core python3-pyatspi gir1.2-atspi-2.0 weston
nodejs npm
dpkg-dev lintian desktop-file-utils appstream
qt6-translations-l10n cmark-gfm stress-ng
"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

# Node and npm may come from outside Debian on some machines; accept those.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
    missing=$(echo "$missing" | tr ' ' '\n' | grep -vx -e nodejs -e npm | tr '\n' ' ')
fi

if [ -n "$(echo "$missing" | tr -d ' ')" ]; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    echo "deps: installing$missing"
    $SUDO apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi

# The reference service's npm packages, from its lock file.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$here/peer/node_modules/.package-lock.json" ]; then
    (cd "$here/peer" && npm ci --no-audit --no-fund)
fi
