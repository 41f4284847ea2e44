#!/bin/sh
# Configures a built tree again with scripts/build.sh's settings and builds
# it: only the steps that run at every build may run (the source tree's
# revision, the link to the installed TLS library, and ninja's look at the
# globbed folders).  A flag that some CMake file sets differently on a
# second configure would rebuild what it reaches; test.sh after demo.sh
# would then build again, and so would every build after an edit of a
# CMake file.
#   check-reconfigure.sh   (the tree and settings are build.sh's: TW_BUILD_DIR,
#                           TW_SANITIZE, TW_DEBUG_INFO, TW_ARCH, TW_CMAKE_ARGS)
set -e
cd "$(dirname "$0")/.."
BUILD=$(scripts/build.sh --print-dir)
if [ ! -f "$BUILD/build.ninja" ]; then
  echo "check-reconfigure: $BUILD is not a built tree (build it with scripts/build.sh first)" >&2
  exit 2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# ninja prints "[done/total] description" for each step it runs.
if ! NINJA_STATUS='[%f/%t] ' scripts/build.sh >"$log" 2>&1; then
  cat "$log"
  echo "check-reconfigure: configuring and building $BUILD again failed" >&2
  exit 1
fi
steps=$(sed -n 's/^\[[0-9]*\/[0-9]*\] //p' "$log" |
  grep -v -x -e 'Re-checking globbed directories\.\.\.' \
    -e "Reading the source tree's revision" \
    -e 'Linking the installed OpenSSL as libssl-.*\.so' || true)
if [ -n "$steps" ]; then
  echo "check-reconfigure: a second configure of $BUILD made the build run again:" >&2
  echo "$steps" >&2
  echo "(ninja -C $BUILD -d explain, after another configure, says what changed)" >&2
  exit 1
fi
echo "check-reconfigure: configured $BUILD again; nothing but the steps of every build ran"
