#!/bin/sh
# Builds the project (scripts/build.sh, whose settings it takes: TW_BUILD_DIR,
# TW_SANITIZE, TW_DEBUG_INFO, TW_ARCH, TW_CMAKE_ARGS), checks that a second
# configure of the tree leaves nothing to build (scripts/check-reconfigure.sh,
# a few seconds) and runs the whole test suite.
#   TW_CTEST_ARGS  more arguments for ctest (scripts/ctest.sh runs it)
#   TW_X86_REQUIRED  1: with TW_ARCH=x86, fail when this machine cannot run
#                  x86 programs (natively or under the emulator that
#                  scripts/x86-runs.sh --register sets up); otherwise the
#                  x86 tree is built and its tests are skipped, saying so
set -e
cd "$(dirname "$0")/.."
BUILD=$(scripts/build.sh --print-dir)
scripts/build.sh
scripts/check-reconfigure.sh
if [ "${TW_ARCH:-}" = x86 ]; then
  if ! how=$(scripts/x86-runs.sh --register); then
    if [ "${TW_X86_REQUIRED:-0}" = 1 ]; then
      echo "This machine cannot run x86 programs, and TW_X86_REQUIRED=1: failing."
      exit 1
    fi
    echo "This kernel cannot run x86 programs: the x86 tree is built, its tests are not run."
    exit 0
  fi
  if [ "$how" = emulated ]; then
    echo "The x86 tests run under user-mode emulation (qemu-i386 through binfmt_misc)."
  fi
fi
scripts/ctest.sh "$BUILD"
