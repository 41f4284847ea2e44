#!/bin/sh
# Builds the benchmarks that measure against a baseline in the same run and
# prints their tables: each against a raw socket (or the bare TLS calls, or
# one thread) moving the same bytes to the same responder, a process of its
# own with TCP_NODELAY that records nothing; wall time; client and responder
# pinned, sharing one CPU and on two ("[1 CPU]", "[2 CPUs]"); library and
# baseline runs alternated, medians and spreads ((max - min) / median);
# results checked outside the timed part.  The ratio column is the median of
# the rounds' baseline time / library time (1.00: as fast as the baseline),
# followed by the lowest and highest round; "!" marks a row whose rounds lie
# more than 0.05 apart.  See bench/README.md.
#   TW_BUILD_DIR    build folder (default: build)
#   TW_BENCH_RUNS   runs of each side (default: each program's own)
#   TW_BENCH_ONLY   names of the programs to run (default: all below)
#   TW_BENCH_CPUS   CPUs to pin to, "a,b,..." (default: those the process may use)
set -e
cd "$(dirname "$0")/.."
BUILD=${TW_BUILD_DIR:-build}
ALL="exports_bench ts_exports_call_bench transport_bench rpc_roundtrip_bench socket_bench tls_bench
  object_transfer_bench ts_call_bench
  login_bench nb_poll_bench"
RUN=${TW_BENCH_ONLY:-$ALL}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" --target $RUN >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
status=0
for b in $RUN; do
  echo
  # shellcheck disable=SC2086
  "$BUILD/bench/$b" ${TW_BENCH_RUNS:-} 2>/dev/null || status=1
  if [ "$b" = exports_bench ]; then
    # Compression, once enabled, stays for the process: a run of its own.
    echo
    "$BUILD/bench/$b" "${TW_BENCH_RUNS:-5}" compressed 2>/dev/null || status=1
  fi
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
done
exit $status
