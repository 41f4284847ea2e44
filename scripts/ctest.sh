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
JOBS=${TW_CTEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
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
"$@" ctest --test-dir "$BUILD" --output-on-failure -j 8 -R "$PATTERN" >"$LOG" 2>&1 &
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
