#!/bin/sh
# The thread-safe library's tests under ThreadSanitizer: the many-threads
# scenarios through the whole export surface.  Paths that crash on purpose
# are skipped in sanitizer builds.
#   TW_BUILD_DIR  build folder (default: build-tsan)
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_BUILD_DIR:-build-tsan}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW_WERROR=ON -DTW_SANITIZE=tsan \
  -DTW_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target threadsafe_tests
TARNWELL_LIB="$(cd "$BUILD" && pwd)/lib" TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  "$BUILD/tests/threadsafe/threadsafe_tests"
