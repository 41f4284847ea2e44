#!/bin/sh
# tw_stand_in run by hand: --help prints the usage and ends at once; a
# command line it cannot take (an option without its value, an unknown
# option, a stray word, a value it cannot take, an empty port file name) is
# refused with status 2 and a message that names it, never skipped or taken
# for 0 while the stand-in goes on to serve; a port file it cannot write ends
# it with status 1 and the reason; and a login with a wrong user or password
# is refused as a session process refuses it, counted with why, and no
# protocol fault, and does not use up a login: with --connections 1 the
# right login that follows succeeds, and the stand-in then ends by itself.
#   stand_in_options_test.sh <tw_stand_in> <twk_login_demo> <lib folder>
STAND_IN=$1
DEMO=$2
LIB=$3
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$("$STAND_IN" --help) || fail "--help: status $?"
echo "$out" | grep -q '^usage: tw_stand_in' || fail "--help printed: $out"

# args|what the message says (the reason, then the usage, on standard error)
while IFS='|' read -r args says; do
  # shellcheck disable=SC2086
  err=$("$STAND_IN" $args 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "$args: status $status"
  echo "$err" | grep -q -F "tw_stand_in: $says" || fail "$args: no \"$says\" in: $err"
done <<EOF
--port-file|option --port-file needs a value
--user DataCurator --connections|option --connections needs a value
--port-file --connections 1|option --port-file needs a value
--bogus 1|unknown option --bogus
stray --connections 1|"stray" is not an option
--connections 1 stray|"stray" is not an option
--connections abc|--connections takes a whole number from 1 to 2147483647, not "abc"
--connections 0|--connections takes a whole number from 1 to 2147483647, not "0"
--keep-tls yes|--keep-tls takes one of: 0, 1; not "yes"
--client rpc|--client takes one of: ts; not "rpc"
EOF

# An empty name (an unset shell variable) would have it serve with its port
# written nowhere; the guard ends a stand-in that takes it.
err=$(timeout 30 "$STAND_IN" --port-file "" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || fail "an empty port file name: status $status"
echo "$err" | grep -q -F 'tw_stand_in: --port-file takes a file name, not an empty one' ||
  fail "an empty port file name: $err"

err=$("$STAND_IN" --port-file "$DIR/missing/port" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "an unwritable port file: status $status"
echo "$err" | grep -q -F "tw_stand_in: cannot write the port file $DIR/missing/port (" ||
  fail "an unwritable port file: $err"

"$STAND_IN" --port-file "$DIR/port" --connections 1 >/dev/null 2>"$DIR/err" &
PEER=$!
while [ ! -s "$DIR/port" ] && kill -0 $PEER 2>/dev/null; do sleep 0.05; done
[ -s "$DIR/port" ] || fail "the stand-in did not start: $(cat "$DIR/err")"
NRS="!@127.0.0.1#nexil:$(cat "$DIR/port")!vellnetobject"
for credentials in "Bob swordfish" "DataCurator guess" "DataCurator swordfish"; do
  # shellcheck disable=SC2086
  TARNWELL_LIB=$LIB "$DEMO" "$NRS" $credentials >"$DIR/demo" 2>&1
  echo "$credentials: $?" >>"$DIR/statuses"
done
grep -q -x "DataCurator swordfish: 0" "$DIR/statuses" || fail "no login: $(cat "$DIR/statuses")"
# Its one login served, it ends by itself (the guard only keeps a stand-in
# that waits for another login from hanging the test).
if ! timeout 30 tail --pid=$PEER -s 0.05 -f /dev/null; then
  kill -9 $PEER
  fail "the stand-in did not end after the right login: $(cat "$DIR/err")"
fi
wait $PEER
status=$?
[ "$status" -eq 0 ] || fail "after the logins: status $status: $(cat "$DIR/err")"
for line in "refused logins: 2" \
  'refused login: user "Bob" is not the stand-in'"'"'s "DataCurator"' \
  "refused login: a wrong password (the TLS-SRP handshake failed)"; do
  grep -q -x -F "$line" "$DIR/err" || fail "no line \"$line\" in: $(cat "$DIR/err")"
done
! grep -q "protocol fault" "$DIR/err" || fail "a protocol fault: $(cat "$DIR/err")"
echo "ok"
