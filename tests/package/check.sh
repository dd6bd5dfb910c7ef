#!/bin/sh
# Usage: check.sh BUILD_DIR OUT_DIR
# Builds the .deb with CPack, then: the metainfo passes appstreamcli, the desktop file passes
# desktop-file-validate, lintian finds no error, the package unpacks into a scratch root with every
# expected file, its binary runs from there, the local companion it carries starts from there and
# answers, and it depends only on installable runtime packages.
set -u
build=$1
out=$2
for tool in cpack appstreamcli desktop-file-validate lintian dpkg-deb apt-cache; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/deps.sh installs it)"
        exit 77
    fi
done
rm -rf "$out"
mkdir -p "$out"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log"
    fail "cpack could not build the package"
    exit 1
fi
deb=$(ls "$out"/*.deb)
echo "package: $deb"

root=$out/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack it"
id=org.wrenfal.Wrenfal
for file in usr/bin/wrenfal usr/bin/wrenfal-library \
    usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$id.svg \
    usr/share/doc/wrenfal/copyright usr/share/doc/wrenfal/changelog.gz usr/share/doc/wrenfal/LICENSE \
    usr/lib/wrenfal/peer/src/main.js usr/lib/wrenfal/peer/package-lock.json \
    usr/lib/wrenfal/peer/node_modules/ws/package.json \
    usr/lib/wrenfal/peer/node_modules/@roamhq/wrtc-linux-x64/wrtc.node; do
    [ -f "$root/$file" ] || fail "missing $file"
done
for size in 16 24 32 48 64 128 256 512; do
    png=$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png
    # A PNG whose header gives the size its folder names.
    if [ "$(od -An -tx1 -j16 -N8 "$png" 2>/dev/null | tr -d ' \n')" != "$(printf '%08x%08x' "$size" "$size")" ]; then
        fail "the ${size}x$size icon is missing or not $size pixels square"
    fi
done
[ -x "$root/usr/bin/wrenfal" ] || fail "usr/bin/wrenfal is not executable"
"$root/usr/bin/wrenfal-library" --help >/dev/null || fail "the installed wrenfal-library does not run"

# The companion as the app starts it: any free port, ended by the close of its standard input.
companion_log=$out/companion.log
if command -v node >/dev/null 2>&1; then
    fifo=$out/companion.in
    mkfifo "$fifo"
    node "$root/usr/lib/wrenfal/peer/src/main.js" --port 0 --exit-with-stdin <"$fifo" >"$companion_log" 2>&1 &
    companion=$!
    exec 4>"$fifo"
    i=0
    until grep -q "listening on http://127.0.0.1:" "$companion_log" 2>/dev/null; do
        i=$((i + 1))
        if [ $i -gt 300 ] || ! kill -0 "$companion" 2>/dev/null; then break; fi
        sleep 0.1
    done
    address=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$companion_log")
    if [ -z "$address" ]; then
        fail "the installed companion does not start: $(cat "$companion_log")"
    else
        status=$(node -e 'fetch(process.argv[1] + "/status").then(async r => console.log(r.status, await r.text()))' "$address")
        case $status in
            "200 "*'"configured":true'*) echo "installed companion at $address: $status" ;;
            *) fail "the installed companion's status: $status" ;;
        esac
    fi
    exec 4>&-
    i=0
    while kill -0 "$companion" 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt 100 ] && { fail "the companion outlives its closed input"; kill "$companion"; break; }
        sleep 0.1
    done
    wait "$companion" 2>/dev/null
else
    fail "node is not installed (scripts/deps.sh installs nodejs)"
fi

appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
# Lintian refuses nothing for running as root; tags at error level make it fail.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
    case $package in
        *-dev) fail "depends on the build package $package" ;;
    esac
    apt-cache show "$package" >/dev/null 2>&1 || fail "depends on $package, which no archive here has"
done
for package in libqt6widgets6 gstreamer1.0-plugins-bad gstreamer1.0-nice qt6-wayland fonts-noto-cjk \
    qt6-translations-l10n nodejs espeak-ng pocketsphinx pocketsphinx-en-us; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" || fail "does not depend on $package"
done

# No address at a domain the project does not own.
if dpkg-deb -f "$deb" Maintainer | grep -q "wrenfal\.org" || grep -rqs "wrenfal\.org" "$root/usr/share"; then
    fail "the package names an address at wrenfal.org"
fi
grep -q "^License: MIT" "$root/usr/share/doc/wrenfal/copyright" || fail "the copyright file does not say MIT"
grep -q "<project_license>MIT</project_license>" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo's project_license is not MIT"

[ "$failed" -eq 0 ] && echo "package checks passed"
exit "$failed"
