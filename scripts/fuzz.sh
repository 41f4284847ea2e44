#!/bin/sh
# Runs each libFuzzer target for a bounded time, two at a time.  The targets
# are built in the sanitizer tree (scripts/test.sh with TW_SANITIZE=asan
# makes it); a tree without them is configured here.
#   TW_FUZZ_BUILD_DIR  the sanitizer tree (default: build-asan)
#   TW_FUZZ_SECONDS    seconds per target (default 20)
#   TW_FUZZ_JOBS       targets run at once (default 2)
#   TW_FUZZ_TARGETS    the targets to run, by name (default: every one)
#   TW_ARCH            x86: the targets built for x86 (-m32), in a tree of
#                      their own with no tests (default folder build-x86-fuzz)
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_FUZZ_BUILD_DIR:-build-asan}
SECONDS_EACH=${TW_FUZZ_SECONDS:-20}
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
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTW_SANITIZE=asan -DTW_FUZZ=ON -DTW_WERROR=ON $EXTRA
fi
# shellcheck disable=SC2086
cmake --build "$BUILD" --target ${TW_FUZZ_TARGETS:-fuzz_targets}
BUILD=$(cd "$BUILD" && pwd)
ROOT=$(pwd)

# Runs one target in a scratch folder of its own (whatever a reader writes to
# the current directory, trace files, stays there); its log is kept and its
# last lines are shown when it fails.
fuzz_one() {
  name=$1
  exe="$BUILD/fuzz/$name"
  [ -x "$exe" ] || { echo "fuzz target $name was not built"; return 1; }
  corpus="$BUILD/corpus/$name"
  work="$BUILD/run/$name"
  mkdir -p "$corpus" "$work"
  seeds=""
  [ -d "$ROOT/fuzz/corpus/$name" ] && seeds="$ROOT/fuzz/corpus/$name"
  if (cd "$work" && "$exe" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" $seeds) 2>"$BUILD/$name.log"; then
    echo "== $name: $(grep -E 'stat::number_of_executed_units' "$BUILD/$name.log" || echo done)"
  else
    echo "== $name FAILED"
    tail -n 60 "$BUILD/$name.log"
    return 1
  fi
}

names=${TW_FUZZ_TARGETS:-}
if [ -z "$names" ]; then
  for src in fuzz/*_fuzz.cpp; do
    [ -e "$src" ] && names="$names $(basename "$src" .cpp)"
  done
fi
echo "fuzzing each target for ${SECONDS_EACH}s, $JOBS at a time"
ran=0
failed=0
pids=""
for name in $names; do
  fuzz_one "$name" &
  pids="$pids $!"
  ran=$((ran + 1))
  if [ $((ran % JOBS)) -eq 0 ]; then
    for p in $pids; do wait "$p" || failed=1; done
    pids=""
  fi
done
for p in $pids; do wait "$p" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzed $ran targets"
