#!/bin/sh
# tw_stand_in run by hand: --help prints the usage and ends at once, and an
# option given without its value (or an unknown one) is refused with status 2
# and the usage, never skipped while the stand-in goes on to serve.
#   stand_in_options_test.sh <tw_stand_in>
STAND_IN=$1
fail() { echo "FAIL: $*"; exit 1; }

out=$("$STAND_IN" --help) || fail "--help: status $?"
echo "$out" | grep -q '^usage: tw_stand_in' || fail "--help printed: $out"

for args in "--port-file" "--user DataCurator --connections" "--bogus 1"; do
  # shellcheck disable=SC2086
  err=$("$STAND_IN" $args 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "$args: status $status"
  echo "$err" | grep -q '^usage: tw_stand_in' || fail "$args: no usage in: $err"
done
echo "ok"
