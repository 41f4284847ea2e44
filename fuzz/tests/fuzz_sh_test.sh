#!/bin/sh
# scripts/fuzz.sh under the emulator: a failed run is let pass only when its
# log holds the one check of the sanitizer runtime that the emulator trips
# (AddrIsInMem in asan_poisoning.cpp) and no other check or report, and every
# input libFuzzer saved for it runs cleanly in the x86-64 build of the same
# target (here a stand-in for it that fails on an input starting "bad").
#   fuzz_sh_test.sh <source folder>
# Its scratch folder is a temporary one, never inside a build tree: the
# tree's own tests look through it for programs, and a stand-in target that
# comes and goes there would meet them.
FUZZ_SH=$1/scripts/fuzz.sh
fail() { echo "FAIL: $*"; exit 1; }

SCRATCH=$(mktemp -d) || fail "cannot make a scratch folder"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/native/fuzz" "$SCRATCH/work" || fail "cannot make $SCRATCH"
cat >"$SCRATCH/native/fuzz/t_fuzz" <<'EOF'
#!/bin/sh
for input; do :; done
case $(cat "$input") in
  bad*) echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow" >&2; exit 1 ;;
esac
exit 0
EOF
chmod +x "$SCRATCH/native/fuzz/t_fuzz"

# The emulator's check as the runtime prints it, and others.
EMU='AddressSanitizer: CHECK failed: asan_poisoning.cpp:36 "((AddrIsInMem(addr))) != (0)" (0x0, 0x0) (tid=20127)'
ALIGN='AddressSanitizer: CHECK failed: asan_poisoning.cpp:35 "((AddrIsAlignedByGranularity(addr))) != (0)" (0x1, 0x0) (tid=7)'
ALLOC='AddressSanitizer: CHECK failed: asan_allocator.cpp:190 "((old_chunk_state)) == ((CHUNK_QUARANTINE))" (0x2, 0x3) (tid=7)'
SAVED="artifact_prefix='./'; Test unit written to ./crash-11f6ad8e"
SLOW="artifact_prefix='./'; Test unit written to ./slow-unit-5ad2"

# expect VERDICT (0: not counted, 1: counted) WHAT SAVED-INPUT LOG-LINES...
# SAVED-INPUT is the content of the crash- file ("" for none).
expect() {
  verdict=$1 what=$2 input=$3
  shift 3
  rm -rf "$SCRATCH/work" && mkdir -p "$SCRATCH/work"
  [ -n "$input" ] && printf '%s' "$input" >"$SCRATCH/work/crash-11f6ad8e"
  printf '%s' "bad" >"$SCRATCH/work/slow-unit-5ad2"
  {
    echo "INFO: Seed: 952803011"
    echo "#3	NEW    cov: 3 ft: 3 corp: 2/2b lim: 4 exec/s: 0 rss: 32Mb L: 1/1 MS: 1 ChangeBinInt-"
    for line; do echo "$line"; done
    echo "stat::number_of_executed_units: 2"
  } >"$SCRATCH/t_fuzz.log"
  out=$(TW_FUZZ_NATIVE_BUILD_DIR="$SCRATCH/native" \
    sh "$FUZZ_SH" --judge-emulated t_fuzz "$SCRATCH/t_fuzz.log" "$SCRATCH/work" 2>&1)
  status=$?
  [ "$status" = "$verdict" ] || fail "$what: status $status, not $verdict: $out"
}

expect 0 "the emulator's check, its input clean natively" "ok" \
  "$SLOW" "$EMU" "    #0 0x55b063bfc4f1 in __asan::CheckUnwind() asan_rtl.cpp.o" \
  "    #2 0x55b063bf4734 in __asan::PoisonShadow(unsigned long, unsigned long, unsigned char)" \
  "MS: 0 ; base unit: 0000000000000000000000000000000000000000" "$SAVED" "Base64: eA=="
expect 0 "the emulator's check from a full path, no input saved" "" \
  "AddressSanitizer: CHECK failed: /src/compiler-rt/lib/asan/asan_poisoning.cpp:36 \"((AddrIsInMem(addr))) != (0)\" (0x0, 0x0) (tid=1)"
expect 0 "the emulator's check in two threads" "ok" "$EMU" "$EMU" "$SAVED"

expect 1 "the emulator's check, its input fails natively" "bad input" "$EMU" "$SAVED"
expect 1 "another check of the same file" "ok" "$ALIGN" "$SAVED"
expect 1 "another check of the runtime" "ok" "$ALLOC" "$SAVED"
expect 1 "the emulator's check and another" "ok" "$EMU" "$ALLOC" "$SAVED"
for report in "==20127==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010" \
  "fuzz/x.cpp:12:5: runtime error: signed integer overflow" \
  "==20127== ERROR: libFuzzer: deadly signal" "AddressSanitizer:DEADLYSIGNAL" \
  "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior fuzz/x.cpp:12:5" \
  "==20127==ERROR: LeakSanitizer: detected memory leaks"; do
  expect 1 "the emulator's check and: $report" "ok" "$report" "$EMU" "$SAVED"
done
expect 1 "a report alone" "ok" "==1== ERROR: libFuzzer: timeout after 10 seconds" "$SAVED"
expect 1 "a crash alone" "" "==1==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000"

rm -rf "$SCRATCH/native"
expect 1 "the emulator's check, with no x86-64 target to run its input" "ok" "$EMU" "$SAVED"
echo "ok"
