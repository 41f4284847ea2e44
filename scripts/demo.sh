#!/bin/sh
# Sets up a fresh machine (packages, build) and runs the demo: the client
# library executing Smalltalk in the stand-in session process on loopback.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${TW_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD"
"$BUILD/tools/demo/twdemo"
