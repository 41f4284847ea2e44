#!/bin/sh
# The fuzz targets' costly set-up is made before libFuzzer times any input,
# so that a slow machine cannot turn it into a time-out: the login to the
# in-process stand-in (the targets on vt_fuzz_session.h) and the TLS
# library's start-up (every target that points the library at the build's
# TLS link, TW_FUZZ_LIB_DIR).  Run with -help=1, libFuzzer calls
# LLVMFuzzerInitialize, prints its flags and ends without running a single
# input; the set-up must show all the same, in traces that the loader and
# the library keep whatever the machine's speed: the loader's record of the
# TLS library loaded by name (LD_DEBUG=files), and for a login the socket
# trace of its two connections, to the launcher and to the session process
# (TW_DEBUG_SOCKETS; a login that fails ends the target with abort).
#   fuzz_set_up_test.sh <source folder> <folder of the built fuzz targets>
SRC=$1
BIN=$2
fail() { echo "FAIL: $*"; exit 1; }

SCRATCH=$(mktemp -d) || fail "cannot make a scratch folder"
trap 'rm -rf "$SCRATCH"' EXIT
checked=0
for source in "$SRC"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  login=0
  grep -q '#include "vt_fuzz_session.h"' "$source" && login=1
  [ $login = 1 ] || grep -q TW_FUZZ_LIB_DIR "$source" || continue
  [ -x "$BIN/$name" ] || fail "$name was not built in $BIN"
  mkdir "$SCRATCH/$name"
  (cd "$SCRATCH/$name" && LD_DEBUG=files TW_DEBUG_SOCKETS=1 "$BIN/$name" -help=1) \
    >"$SCRATCH/$name.log" 2>&1
  status=$?
  [ $status -eq 0 ] || fail "$name -help=1 ended with $status: $(tail -n 20 "$SCRATCH/$name.log")"
  # The targets that change files run only inside their sandbox, and set
  # nothing up (nor run any input) where there is none.
  if grep -q "no Landlock sandbox here" "$SCRATCH/$name.log"; then
    echo "$name: no Landlock sandbox here, not checked"
    continue
  fi
  grep -q 'file=[^ ]*/libssl-4\.0\.0\.a8-[0-9]*\.so .*dynamically loaded' "$SCRATCH/$name.log" ||
    fail "$name: the TLS library is not loaded before the first input"
  if [ $login = 1 ]; then
    connects=$(grep -c 'starting SocketConnect' "$SCRATCH/$name.log")
    [ "$connects" -ge 2 ] || fail "$name: no login before the first input ($connects connections)"
  fi
  echo "$name: set up before the first input"
  checked=$((checked + 1))
done
[ $checked -gt 0 ] || fail "no target with a set-up was found in $SRC/fuzz"
echo "ok"
