#!/bin/sh
# Builds the project and runs the whole test suite.
#   TW_BUILD_DIR  build folder (default: build)
#   TW_SANITIZE   empty, asan (AddressSanitizer + UndefinedBehaviorSanitizer) or tsan
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_BUILD_DIR:-build}
TYPE=RelWithDebInfo
[ -n "${TW_SANITIZE:-}" ] && TYPE=Debug
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=$TYPE -DTW_WERROR=ON \
  -DTW_SANITIZE="${TW_SANITIZE:-}" >/dev/null
cmake --build "$BUILD"
JOBS=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" ${TW_CTEST_ARGS:-}
