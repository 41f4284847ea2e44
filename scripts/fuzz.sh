#!/bin/sh
# Runs the libFuzzer targets within a fixed budget of fuzzing seconds, two
# at a time.  The targets are built in the sanitizer tree (scripts/test.sh
# with TW_SANITIZE=asan makes it); a tree without them is configured here.
#   TW_FUZZ_BUILD_DIR  the sanitizer tree (default: build-asan)
#   TW_FUZZ_TOTAL      fuzzing seconds shared by all targets (the phase takes
#                      about TOTAL / JOBS seconds, whatever the number of
#                      targets); default: TW_FUZZ_SECONDS for each target
#   TW_FUZZ_SECONDS    seconds per target when no total is given (default 20)
#   TW_FUZZ_JOBS       targets run at once (default 2)
#   TW_FUZZ_TARGETS    the targets to run, by name (default: every one)
#   TW_ARCH            x86: the targets built for x86 (-m32), in a tree of
#                      their own with no tests (default folder build-x86-fuzz):
#                      libFuzzer needs clang, and the x86 tests test the
#                      libraries as g++ builds them, unsanitized; where the
#                      kernel cannot run them, under the emulator that
#                      scripts/x86-runs.sh --register sets up
#   TW_X86_REQUIRED    1: with TW_ARCH=x86, fail when x86 programs cannot run
#                      here (otherwise the targets are built, not run)
#   TW_FUZZ_NATIVE_BUILD_DIR  with TW_ARCH=x86 under emulation, the x86-64
#                      tree whose targets run again the inputs of a run the
#                      emulator stopped (default: build-asan; below)
#   TW_DEBUG_INFO      OFF: line tables only, for a tree configured here
#   TW_CMAKE_ARGS      more arguments for a tree configured here
#
# How the budget is spent: a fixed total, in two rounds, so that a new target
# makes the others' share smaller but never the phase longer.
#   1. Every target runs for half of an even share, BASE = TOTAL / (2 N)
#      seconds (at least 1; a 1-second run takes 2, and is counted so).
#   2. A target whose coverage still grew in the second half of its run (the
#      last "NEW" line came after half of its executions; libFuzzer's final
#      stats give the count) is still growing.  The rest of the budget,
#      TOTAL less what the first round spent, is shared evenly by the
#      growing targets, which go on from the corpus they left.  Their count
#      is rounded up to a multiple of JOBS with the targets whose last NEW
#      came latest, so that no slot stays idle; when none grows, all of them
#      share it.  Where that share would be under 2 seconds, only as many of
#      the highest-ranked targets run as 2 seconds each can pay for.
# The rounds' lengths depend on the counts alone, never on machine speed:
# the phase takes about TOTAL / JOBS seconds however many targets still grow
# (integer division may leave a few seconds unspent, and an odd last pair of
# the first round leaves one slot idle).
#
# Under the emulator the sanitizer's allocator can meet an address space
# other than the one it laid out its shadow for (a large mapping that it then
# finds outside it) and stop on its own internal check, AddrIsInMem in
# asan_poisoning.cpp: a limit of the runtime under emulation, not a finding
# in the code.  A run stopped by that check and nothing else is shown, not
# counted, once every input libFuzzer saved for it (crash-, leak-, oom-,
# timeout-) has run cleanly in the x86-64 build of the same target.  Any
# other check of the runtime fails, as memory corruption that no report
# caught first can trip one; so does any report beside it.
#   fuzz.sh --judge-emulated NAME LOG WORK  decides so for target NAME's
#                      failed run (its log, its scratch folder; absolute
#                      paths) and exits 0 when it is not counted, 1 when it
#                      is (fuzz/tests/fuzz_sh_test.sh runs it on made-up logs)
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
NATIVE=${TW_FUZZ_NATIVE_BUILD_DIR:-build-asan}
case $NATIVE in /*) ;; *) NATIVE=$ROOT/$NATIVE ;; esac
# The caller's options, for the native runs (LeakSanitizer stays on there).
NATIVE_ASAN_OPTIONS=${ASAN_OPTIONS:-}

# The emulator's check, as the runtime prints it:
#   AddressSanitizer: CHECK failed: asan_poisoning.cpp:36 "((AddrIsInMem(addr))) != (0)" ...
EMULATOR_CHECK='AddressSanitizer: CHECK failed: ([^ ]*/)?asan_poisoning\.cpp:[0-9]+ "\(\(AddrIsInMem\('

# Whether a log holds the emulator's check and no other check or report.
only_the_emulators_check() {
  grep -q -E "$EMULATOR_CHECK" "$1" || return 1
  ! grep -v -E "$EMULATOR_CHECK" "$1" |
    grep -q -E "CHECK failed|ERROR: |runtime error:|Sanitizer:DEADLYSIGNAL|SUMMARY: |WARNING: .*Sanitizer"
}

# Runs target NAME's saved input again in the x86-64 tree, in a scratch
# folder of its own: NAME INPUT LOG.  Fails when it fails there, or cannot run.
rerun_natively() {
  r_exe="$NATIVE/fuzz/$1"
  if [ ! -x "$r_exe" ]; then
    echo "== $1: $r_exe, to run $2 again natively, was not built (scripts/fuzz.sh builds it)"
    return 1
  fi
  r_work="$(dirname "$2")/native"
  mkdir -p "$r_work"
  if (cd "$r_work" && ASAN_OPTIONS=$NATIVE_ASAN_OPTIONS "$r_exe" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$r_work/" "$2") >"$3" 2>&1; then
    echo "== $1: the input the emulated run saved, $2, runs cleanly in the x86-64 build"
    return 0
  fi
  echo "== $1: the input the emulated run saved, $2, fails in the x86-64 build too"
  tail -n 60 "$3"
  return 1
}

# Decides a failed run under the emulator: NAME LOG WORK (its scratch
# folder, where libFuzzer saved its inputs).  0: not counted.
emulated_failure_discounted() {
  only_the_emulators_check "$2" || return 1
  while read -r d_input; do
    case $(basename "$d_input") in
      crash-* | leak-* | oom-* | timeout-*) ;;
      *) continue ;;
    esac
    case $d_input in /*) ;; *) d_input="$3/${d_input#./}" ;; esac
    rerun_natively "$1" "$d_input" "$2.native" || return 1
  done <<EOF
$(sed -n 's/.*Test unit written to //p' "$2")
EOF
}

if [ "${1:-}" = --judge-emulated ]; then
  [ $# -eq 4 ] || { echo "usage: fuzz.sh --judge-emulated NAME LOG WORK" >&2; exit 2; }
  if emulated_failure_discounted "$2" "$3" "$4"; then
    echo "not counted"
    exit 0
  fi
  echo "counted"
  exit 1
fi

BUILD=${TW_FUZZ_BUILD_DIR:-build-asan}
JOBS=${TW_FUZZ_JOBS:-2}
EXTRA=""
case "${TW_ARCH:-}" in
  "") ;;
  x86)
    BUILD=${TW_FUZZ_BUILD_DIR:-build-x86-fuzz}
    EXTRA="-DCMAKE_TOOLCHAIN_FILE=$(pwd)/cmake/toolchain-x86.cmake -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF"
    ;;
  *) echo "TW_ARCH must be empty or x86" >&2; exit 2 ;;
esac
if ! grep -qs '^TW_FUZZ:BOOL=ON' "$BUILD/CMakeCache.txt"; then
  # Not a sanitizer tree with the fuzz targets (yet): configured afresh.
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
  # shellcheck disable=SC2086
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTW_SANITIZE=asan -DTW_FUZZ=ON -DTW_WERROR=ON -DTW_DEBUG_INFO="${TW_DEBUG_INFO:-ON}" \
    $EXTRA ${TW_CMAKE_ARGS:-}
fi
# shellcheck disable=SC2086
cmake --build "$BUILD" --target ${TW_FUZZ_TARGETS:-fuzz_targets}
if [ "${TW_ARCH:-}" = x86 ]; then
  if ! how=$(CC=clang scripts/x86-runs.sh --register); then
    if [ "${TW_X86_REQUIRED:-0}" = 1 ]; then
      echo "This machine cannot run x86 programs, and TW_X86_REQUIRED=1: failing."
      exit 1
    fi
    echo "This kernel cannot run x86 programs: the x86 fuzz targets are built, not run."
    exit 0
  fi
  if [ "$how" = emulated ]; then
    # LeakSanitizer stops the process's threads with ptrace, which the
    # emulator does not give: its end-of-run check spins for ever there.
    # AddressSanitizer and UndefinedBehaviorSanitizer still run.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    export ASAN_OPTIONS
    echo "The x86 fuzz targets run under user-mode emulation (qemu-i386 through binfmt_misc)," \
      "without LeakSanitizer (it needs ptrace, which the emulator lacks)."
    EMULATED=1
  fi
fi
BUILD=$(cd "$BUILD" && pwd)

# Runs one target for the given seconds in a scratch folder of its own
# (whatever a reader writes to the current directory, trace files, stays
# there); its log (log name given) is kept and its last lines are shown when
# it fails.
fuzz_one() {
  name=$1
  seconds=$2
  log=$3
  exe="$BUILD/fuzz/$name"
  [ -x "$exe" ] || { echo "fuzz target $name was not built"; return 1; }
  corpus="$BUILD/corpus/$name"
  work="$BUILD/run/$name"
  mkdir -p "$corpus" "$work"
  seeds=""
  [ -d "$ROOT/fuzz/corpus/$name" ] && seeds="$ROOT/fuzz/corpus/$name"
  # libFuzzer stops once more whole seconds than -max_total_time have passed
  # since its start, a second after the time it is given: a target given S
  # seconds is told S - 1 (1 at least; 0 would mean no limit).
  limit=$((seconds > 1 ? seconds - 1 : 1))
  if (cd "$work" && "$exe" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" $seeds) 2>"$log"; then
    echo "== $name (${seconds}s): $(grep -E 'stat::number_of_executed_units' "$log" || echo done)"
  elif [ "${EMULATED:-0}" = 1 ] && emulated_failure_discounted "$name" "$log" "$work"; then
    # The emulator's check alone, and what it saved runs natively (above).
    echo "== $name: stopped by the sanitizer runtime's own check, which the emulator can trip" \
      "(not a finding): $(grep -m1 -E "$EMULATOR_CHECK" "$log")"
  else
    echo "== $name FAILED"
    tail -n 60 "$log"
    return 1
  fi
}

# The share of a target's executions before its last NEW line, in
# thousandths (0 when none): above 500, coverage still grew in the second
# half of its run.
growth() {
  awk '
    /^#[0-9]+[ \t]+NEW/ { n = substr($1, 2) + 0; if (n > last) last = n }
    /stat::number_of_executed_units/ { total = $2 + 0 }
    END { print (total > 0 ? int(1000 * last / total) : 0) }
  ' "$1"
}

# Runs the named targets, JOBS at a time, for the given seconds each; the
# logs are $BUILD/<name><suffix>.log.  Fails when one failed.
fuzz_round() {
  seconds=$1
  suffix=$2
  shift 2
  count=0
  failed=0
  pids=""
  for name in "$@"; do
    fuzz_one "$name" "$seconds" "$BUILD/$name$suffix.log" &
    pids="$pids $!"
    count=$((count + 1))
    if [ $((count % JOBS)) -eq 0 ]; then
      for p in $pids; do wait "$p" || failed=1; done
      pids=""
    fi
  done
  for p in $pids; do wait "$p" || failed=1; done
  return $failed
}

names=${TW_FUZZ_TARGETS:-}
if [ -z "$names" ]; then
  for src in fuzz/*_fuzz.cpp; do
    [ -e "$src" ] && names="$names $(basename "$src" .cpp)"
  done
fi
# shellcheck disable=SC2086
set -- $names
n=$#
[ "$n" -gt 0 ] || { echo "no fuzz targets"; exit 1; }
total=${TW_FUZZ_TOTAL:-$((n * ${TW_FUZZ_SECONDS:-20}))}
base=$((total / (2 * n)))
[ "$base" -ge 1 ] || base=1
# libFuzzer's shortest bounded run: a target given 1 second still runs 2.
# Each round is charged what it spends.
SHORTEST=2
spent=$((base > SHORTEST ? base : SHORTEST))
rest=$((total - n * spent))

echo "fuzzing $n targets for ${total}s in all, $JOBS at a time: ${base}s each first"
fuzz_round "$base" "" "$@" || exit 1

# The targets ranked by growth; the growing ones, their count rounded up to
# a multiple of JOBS with the next in rank so that no slot stays idle (all
# of them when none grows).
ranked=$(for name in "$@"; do echo "$(growth "$BUILD/$name.log") $name"; done | sort -k1,1nr -k2)
grown=$(echo "$ranked" | awk '$1 > 500' | wc -l)
echo "coverage still grew in $grown of $n targets"
[ "$grown" -gt 0 ] || grown=$n
grown=$(((grown + JOBS - 1) / JOBS * JOBS))
[ "$grown" -le "$n" ] || grown=$n
# A share under the shortest run would still take that long each: then as
# many of them as the rest pays for, a multiple of JOBS where there are enough.
if [ $((rest / grown)) -lt "$SHORTEST" ] && [ "$rest" -ge "$SHORTEST" ]; then
  grown=$((rest / SHORTEST / JOBS * JOBS))
  [ "$grown" -ge 1 ] || grown=$((rest / SHORTEST))
fi
# shellcheck disable=SC2046
set -- $(echo "$ranked" | head -n "$grown" | awk '{ print $2 }')
more=$((rest / $#))
if [ "$more" -ge 1 ]; then
  echo "fuzzing $# targets for ${more}s more each:" "$@"
  fuzz_round "$more" ".more" "$@" || exit 1
fi
echo "fuzzed $n targets"
