#!/bin/sh
# Configures and builds one build folder: build (optimised), build-asan, build-tsan, build-fuzz.
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
case "$dir" in
    build)      flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo" ;;
    build-asan) flags="-DCMAKE_BUILD_TYPE=Debug -DWRENFAL_SANITIZE=ON" ;;
    build-tsan) flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DWRENFAL_TSAN=ON -DWRENFAL_PARTS=library;prefs;service" ;;
    build-fuzz) flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DWRENFAL_FUZZ=ON -DWRENFAL_PARTS=library -DWRENFAL_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" ;;
    *) echo "build.sh: unknown build folder $dir" >&2; exit 2 ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" -G Ninja $flags
fi
cmake --build "$dir" "$@"
