#!/bin/sh
# Runs the README's "Try it by hand" and "Use it from C" steps as a reader
# pastes them: the fenced sh blocks of each section, in order, in a scratch
# copy of the clone (links to the sources, "build" a link to the tree) with
# a scratch HOME.  Then checks what the README says they show.
#   readme_steps.sh SOURCE_DIR BUILD_DIR WORK_DIR
#
# The blocks run without -e, as a pasted shell would run them: a step that
# fails shows in the output checks below.
set -u
SRC=$1
BUILD=$2
WORK=$3

rm -rf "$WORK"
mkdir -p "$WORK/clone" "$WORK/home"
for entry in "$SRC"/* "$SRC"/.[!.]*; do
  [ -e "$entry" ] || continue
  case "$(basename "$entry")" in
    build | build-* | .git) ;;
    *) ln -s "$entry" "$WORK/clone/$(basename "$entry")" ;;
  esac
done
ln -s "$BUILD" "$WORK/clone/build"

# The fenced sh blocks of one section ("## <title>" up to the next "## ").
blocks() {
  awk -v title="## $1" '
    /^## / { inside = ($0 == title); next }
    inside && /^```sh$/ { fenced = 1; next }
    inside && fenced && /^```$/ { fenced = 0; next }
    inside && fenced { print }
  ' "$SRC/README.md"
}

failed=0
fail() {
  echo "FAILED: $1"
  failed=1
}

# run NAME TITLE [SED]: the section's blocks, edited by SED when given.
run() {
  name=$1
  blocks "$2" | sed -e "${3:-}" >"$WORK/$name.sh"
  [ -s "$WORK/$name.sh" ] || fail "no sh block in the section \"$2\""
  (cd "$WORK/clone" &&
    env -u LD_LIBRARY_PATH -u TARNWELL -u TARNWELL_LIB -u PKG_CONFIG_PATH HOME="$WORK/home" \
      sh "$WORK/$name.sh") >"$WORK/$name.out" 2>&1
  echo "---- $2: output"
  cat "$WORK/$name.out"
}

expect() {
  grep -q -x -F -- "$2" "$WORK/$1.out" || fail "$1: no line \"$2\""
}

# What the README says vantor shows, and the stand-in's report that the
# block shows at its end: one login and one logout, none refused, and no
# protocol fault.
by_hand_checks() {
  expect "$1" "successful login"
  expect "$1" "7"
  expect "$1" "Logging out session 1."
  expect "$1" "logins: 1"
  expect "$1" "logouts: 1"
  expect "$1" "refused logins: 0"
  ! grep -q "protocol fault" "$WORK/$1.out" || fail "$1: the stand-in reports a protocol fault"
  [ ! -e "$WORK/clone/stand-in.port" ] || fail "$1: the block left stand-in.port behind"
}
run by_hand "Try it by hand"
by_hand_checks by_hand
# The same without -q, as a user at a terminal runs vantor: its banner
# first, and the login flags the stand-in takes as well.
run by_hand_banner "Try it by hand" "s|build/bin/vantor -q|build/bin/vantor|"
grep -q -F "PROGRAM: vantor" "$WORK/by_hand_banner.out" || fail "by_hand_banner: no banner"
expect by_hand_banner 'neither vantorini.vtr nor $HOME/vantorini.vtr were found'
grep -q -E '^\[[0-9/]+ [0-9:.]+ [A-Z]+\]$' "$WORK/by_hand_banner.out" ||
  fail "by_hand_banner: no time-stamp line"
grep -q -F "  twk login: currSession 1 " "$WORK/by_hand_banner.out" ||
  fail "by_hand_banner: no line naming the session"
by_hand_checks by_hand_banner
# A stand-in that cannot start (its port file's folder is missing) ends at
# once: the block's wait ends with it, and the block shows why instead of
# running vantor.
run by_hand_no_start "Try it by hand" \
  "s|--port-file stand-in.port|--port-file no-such-folder/stand-in.port|"
expect by_hand_no_start "the stand-in did not start; its log says why:"
grep -q -F "vantor_stand_in: cannot write the port file no-such-folder/stand-in.port" \
  "$WORK/by_hand_no_start.out" || fail "by_hand_no_start: the stand-in's reason is not shown"
! grep -q "vantor> " "$WORK/by_hand_no_start.out" || fail "by_hand_no_start: vantor ran"

# The wait is bounded by the clock, not by a count of pauses that stretch
# on a loaded machine: with every pause lasting at least a second and a
# stand-in that serves but writes no port file, the block gives up after
# about 10 s, so after at most a dozen pauses (a load can only make them
# fewer), where a count would take its 100 whatever they last; and says so.
mkdir -p "$WORK/slow"
printf '#!/bin/sh\necho >>"%s"\nexec /bin/sleep 1\n' "$WORK/slow/pauses" >"$WORK/slow/sleep"
chmod +x "$WORK/slow/sleep"
: >"$WORK/slow/pauses"
run by_hand_slow_pauses "Try it by hand" "1i PATH=\"$WORK/slow:\$PATH\"
s|--port-file stand-in.port ||"
pauses=$(wc -l <"$WORK/slow/pauses")
expect by_hand_slow_pauses "the stand-in did not start; its log says why:"
! grep -q "vantor> " "$WORK/by_hand_slow_pauses.out" || fail "by_hand_slow_pauses: vantor ran"
[ "$pauses" -gt 0 ] || fail "by_hand_slow_pauses: the block's wait took no pause"
[ "$pauses" -le 12 ] || fail "by_hand_slow_pauses: the wait took $pauses pauses of a second"

run from_c "Use it from C"
grep -q -E '^\[[0-9/]+ [0-9:.]+ [A-Z]+\]$' "$WORK/from_c.out" || fail "from_c: no time-stamp line"
grep -q -F "  twk login: currSession 1 " "$WORK/from_c.out" || fail "from_c: no line naming the session"
expect from_c "3+4 = 7"
expect from_c "logged out"
# The program built through the CMake package starts without LD_LIBRARY_PATH:
# with no arguments it prints its usage and ends with status 2 (127 would
# mean that its libraries were not found).
if [ -x "$WORK/clone/app/build/login_demo" ]; then
  env -u LD_LIBRARY_PATH "$WORK/clone/app/build/login_demo" >/dev/null 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "the program built with CMake ended with $status"
else
  fail "the CMake step built no program"
fi
for left in stand-in.port stand-in.log; do
  [ ! -e "$WORK/clone/$left" ] || fail "the steps left $left behind"
done
exit $failed
