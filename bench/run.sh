#!/bin/sh
# Builds the transport benchmark and prints its table: the library against a
# raw socket moving the same bytes to the same responder (a process of its
# own), wall time, alternated runs, medians and spreads.
#   TW_BUILD_DIR    build folder (default: build)
#   TW_BENCH_RUNS   runs of each side (default 7)
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target transport_bench >/dev/null
"$BUILD/bench/transport_bench" "${TW_BENCH_RUNS:-7}"
