#!/bin/sh
# Builds Wrenfal and starts it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh build
if [ ! -x build/app/wrenfal ]; then
    echo "Wrenfal's application is not built yet: nothing to run."
    exit 0
fi
exec build/app/wrenfal
