#!/bin/sh
# Builds the project with ThreadSanitizer and runs, under it, the tests that
# run the client's code on more than one thread: the thread-safe library's
# and the transport's tests whole (many-threads scenarios, breaks, locks,
# waits and closes among threads, and every test added there later), and of
# the other layers the test files that start threads or the
# keyboard-interrupt thread (cmake/TwLayer.cmake chooses them by their text
# when the tree is configured).  A test with one client thread cannot show a
# race; the plain and AddressSanitizer trees run every test.  Any report
# fails the run: the sanitizer halts at the first one and the process ends
# with a non-zero status.
#   TW_BUILD_DIR   build folder (default: build-tsan)
#   TW_DEBUG_INFO  OFF keeps only the line tables (CI): reports still name
#                  each frame's file and line
#   TW_CMAKE_ARGS  more arguments for the configure step (a compiler cache)
#
# The few tests that cannot run under any sanitizer are left out of
# sanitized builds (TW_SANITIZED) by the tests themselves, each with its
# reason beside it: those that crash on purpose to test the fault handlers
# (the sanitizer owns those signals), and those that need an allocation to
# answer null (the sanitizer's allocator ends the process instead).  The
# benchmarks are not built: no test runs them.
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_BUILD_DIR:-build-tsan}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW_WERROR=ON -DTW_SANITIZE=tsan \
  -DTW_BUILD_BENCH=OFF -DTW_DEBUG_INFO="${TW_DEBUG_INFO:-ON}" ${TW_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The sanitizer needs the usual address-space layout; on kernels that
# randomise mappings more widely than it expects, randomisation is turned
# off for this run only.
RUN=""
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  RUN="setarch $(uname -m) -R"
fi
# shellcheck disable=SC2086
scripts/ctest.sh "$BUILD" $RUN
