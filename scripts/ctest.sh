#!/bin/sh
# Runs a built tree's test suite: ctest with one test a processor, and beside
# it, outside those slots, the tests that spend their time waiting
# (tests/waiting_tests.txt says which and why), which would otherwise hold a
# slot for a minute while a processor stays idle.  One pattern picks the
# waiting tests (-R) and leaves them out of the rest (-E): every test of the
# tree runs once.  The waiting tests' output follows the rest's.
#   usage: scripts/ctest.sh BUILD_DIR [COMMAND...]   (COMMAND runs ctest,
#          setarch -R for the ThreadSanitizer tree, say)
#   TW_CTEST_ARGS  more arguments for ctest; when given, the suite runs as one
#                  ctest as they choose, without the split
#   TW_CTEST_JOBS  tests run at once outside the waiting ones (default: one a
#                  processor)
set -e
BUILD=$1
shift
PROCESSORS=$(nproc 2>/dev/null || echo 2)
JOBS=${TW_CTEST_JOBS:-$PROCESSORS}
# The waiting tests use a small share of a processor each (a fifth at most,
# by their list's rule), so two of them a processor run beside the suite
# without taking its processors from it; a fixed count would crowd a small
# machine (eight at once beside a suite that already fills two cores) and
# hold back a large one.  Sixteen at most: their bursts of work (handshakes,
# start-ups) land together when they start together, and the list holds
# hardly more than that.
WAITING_JOBS=$((2 * PROCESSORS))
if [ "$WAITING_JOBS" -gt 16 ]; then WAITING_JOBS=16; fi
if [ -n "${TW_CTEST_ARGS:-}" ]; then
  # shellcheck disable=SC2086
  exec "$@" ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" $TW_CTEST_ARGS
fi
LIST=$(dirname "$0")/../tests/waiting_tests.txt
PATTERN="^($(grep -v '^#' "$LIST" | grep . | sed 's/[.]/\\./g' | paste -sd'|'))\$"
# The test programs' lists are read (each program run with --gtest_list_tests,
# where its list is older than the program) once, before the two runs: two
# ctest runs reading them at once would both write the same list files.
"$@" ctest --test-dir "$BUILD" -N >/dev/null
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
"$@" ctest --test-dir "$BUILD" --output-on-failure -j "$WAITING_JOBS" -R "$PATTERN" >"$LOG" 2>&1 &
WAITING=$!
STATUS=0
"$@" ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -E "$PATTERN" || STATUS=$?
WAIT_STATUS=0
wait "$WAITING" || WAIT_STATUS=$?
echo
echo "The tests that wait (tests/waiting_tests.txt), run beside the others:"
cat "$LOG"
[ "$STATUS" -ne 0 ] && exit "$STATUS"
exit "$WAIT_STATUS"
