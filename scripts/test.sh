#!/bin/sh
# Builds the project (scripts/build.sh, whose settings it takes: TW_BUILD_DIR,
# TW_SANITIZE, TW_DEBUG_INFO, TW_ARCH, TW_CMAKE_ARGS) and runs the whole test
# suite.
#   TW_CTEST_ARGS  more arguments for ctest
set -e
cd "$(dirname "$0")/.."
BUILD=$(scripts/build.sh --print-dir)
scripts/build.sh
JOBS=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" ${TW_CTEST_ARGS:-}
