#!/bin/sh
# Builds the project with ThreadSanitizer and runs every test executable of
# every layer under it.  Any report fails the run: the sanitizer ends a
# process that reported with a non-zero status, and halts at the first one.
#   TW_BUILD_DIR  build folder (default: build-tsan)
#
# Nothing is left out here.  The few tests that cannot run under any
# sanitizer are left out of sanitized builds (TW_SANITIZED) by the tests
# themselves, each with its reason beside it: those that crash on purpose
# to test the fault handlers (the sanitizer owns those signals), and those
# that need an allocation to answer null (the sanitizer's allocator ends
# the process instead).
set -e
cd "$(dirname "$0")/.."
export TW_BUILD_DIR="${TW_BUILD_DIR:-build-tsan}"
export TW_SANITIZE=tsan
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
# The sanitizer needs the usual address-space layout; kernels that
# randomise mappings more widely than it expects are asked not to, for this
# run only.
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R scripts/test.sh
fi
exec scripts/test.sh
