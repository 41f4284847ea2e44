#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   TW_FUZZ_SECONDS  seconds per target (default 20)
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${TW_FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_FUZZ=ON -DTW_WERROR=ON >/dev/null
cmake --build "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
ran=0
for src in fuzz/*_fuzz.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  exe=$(find "$BUILD" -type f -name "$name" -perm -u+x | head -n 1)
  [ -n "$exe" ] || { echo "fuzz target $name was not built"; exit 1; }
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "== fuzzing $name for ${SECONDS_EACH}s"
  # Each target runs in a scratch folder of its own: whatever a reader writes
  # to the current directory (trace files) stays there.
  work="$BUILD/run/$name"
  mkdir -p "$work"
  [ -n "$seeds" ] && seeds="$(pwd)/$seeds"
  (cd "$work" && "$exe" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" $seeds) 2>"$BUILD/$name.log" ||
    { tail -n 60 "$BUILD/$name.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$BUILD/$name.log" || true
  ran=$((ran + 1))
done
echo "fuzzed $ran targets"
