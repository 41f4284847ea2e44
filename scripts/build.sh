#!/bin/sh
# Configures and builds a tree; scripts/test.sh and scripts/demo.sh both
# call it, so that the demo's tree is the test suite's tree (one
# configuration, built once).
#   TW_BUILD_DIR   build folder (default: build)
#   TW_SANITIZE    empty, asan (AddressSanitizer + UndefinedBehaviorSanitizer)
#                  or tsan.  The asan tree is built with clang and builds the
#                  fuzz targets too (scripts/fuzz.sh runs them from it), but
#                  not the benchmarks.
#   TW_DEBUG_INFO  OFF builds the plain tree without debug information (CI)
#   TW_ARCH        x86: the x86 libraries and their tests (-m32 with the i386
#                  packages, cmake/toolchain-x86.cmake; build folder build-x86,
#                  no benchmarks); empty: the machine's own (x86-64)
#   TW_CMAKE_ARGS  more arguments for the configure step
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_BUILD_DIR:-build}
[ "${TW_ARCH:-}" = x86 ] && BUILD=${TW_BUILD_DIR:-build-x86}
# --print-dir: only name the tree these settings build (for the callers).
if [ "${1:-}" = --print-dir ]; then
  echo "$BUILD"
  exit 0
fi
TYPE=RelWithDebInfo
EXTRA="-DTW_DEBUG_INFO=${TW_DEBUG_INFO:-ON}"
case "${TW_ARCH:-}" in
  "") ;;
  x86)
    EXTRA="$EXTRA -DCMAKE_TOOLCHAIN_FILE=$(pwd)/cmake/toolchain-x86.cmake -DTW_BUILD_BENCH=OFF"
    # The toolchain is read only when a tree is first configured.
    if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -q '^CMAKE_TOOLCHAIN_FILE:' "$BUILD/CMakeCache.txt"; then
      rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
    fi
    ;;
  *) echo "TW_ARCH must be empty or x86" >&2; exit 2 ;;
esac
case "${TW_SANITIZE:-}" in
  "") ;;
  asan)
    TYPE=Debug
    export CC=${CC:-clang} CXX=${CXX:-clang++}
    # Benchmarks measure nothing under the sanitizers: not built here.
    EXTRA="$EXTRA -DTW_FUZZ=ON -DTW_BUILD_BENCH=OFF"
    # A tree configured with another compiler (the sanitizer tree was once
    # built with g++) is configured afresh: the compiler of a tree is fixed.
    if [ -f "$BUILD/CMakeCache.txt" ] &&
       ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$BUILD/CMakeCache.txt"; then
      echo "$BUILD was configured with another compiler: configuring it afresh with $CXX"
      rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
    fi
    ;;
  *) TYPE=Debug ;;
esac
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=$TYPE -DTW_WERROR=ON \
  -DTW_SANITIZE="${TW_SANITIZE:-}" $EXTRA ${TW_CMAKE_ARGS:-}
cmake --build "$BUILD"
