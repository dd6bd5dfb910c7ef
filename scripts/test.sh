#!/bin/sh
# Checks the formatting, then builds and runs every test: the optimised build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer run of the library's
# concurrency test and the packet tests, and a short fuzzing run. Prints CTest's summary of each.
set -u
cd "$(dirname "$0")/.."
status=0
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
    dir=$1; shift
    echo "== $dir"
    if ! sh scripts/build.sh "$dir"; then
        echo "== $dir: build failed"; status=1; return
    fi
    if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"; then
        status=1
    fi
}

# Every tracked C++ source as the repository's .clang-format sets it (build folders and node_modules are
# not tracked).
echo "== format"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; then
    echo "== format: run clang-format -i on the files above"; status=1
fi

run_suite build
run_suite build-asan
run_suite build-tsan -L tsan
run_suite build-fuzz -L fuzz

if [ "$status" -eq 0 ]; then echo "== all tests passed"; else echo "== some tests failed"; fi
exit "$status"
