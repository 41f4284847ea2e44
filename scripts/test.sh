#!/bin/sh
# Builds the project (scripts/build.sh, whose settings it takes: TW_BUILD_DIR,
# TW_SANITIZE, TW_DEBUG_INFO, TW_ARCH, TW_CMAKE_ARGS) and runs the whole test
# suite.
#   TW_CTEST_ARGS  more arguments for ctest
set -e
cd "$(dirname "$0")/.."
BUILD=$(scripts/build.sh --print-dir)
scripts/build.sh
if [ "${TW_ARCH:-}" = x86 ] && ! scripts/x86-runs.sh; then
  echo "This kernel cannot run x86 programs: the x86 tree is built, its tests are not run."
  exit 0
fi
JOBS=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" ${TW_CTEST_ARGS:-}
