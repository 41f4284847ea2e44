#!/bin/sh
# Brings a built tree up to date, then configures it again with
# scripts/build.sh's settings and builds it: only the steps that run at
# every build may run (the source tree's revision, the link to the installed
# TLS library, and ninja's look at the globbed folders).  A flag that some
# CMake file sets differently on a second configure would rebuild what it
# reaches; test.sh after demo.sh would then build again, and so would every
# build after an edit of a CMake file.  The check fails too when it finds
# not even the revision's step in the build's output: it could not read it.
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
# Up to date first, without configuring: what an edit or a commit since the
# last build brings is not the second configure's.
if ! cmake --build "$BUILD" >"$log" 2>&1; then
  cat "$log"
  echo "check-reconfigure: building $BUILD failed" >&2
  exit 1
fi
# ninja prints "[done/total] description" for each step it runs.
if ! NINJA_STATUS='[%f/%t] ' scripts/build.sh >"$log" 2>&1; then
  cat "$log"
  echo "check-reconfigure: configuring and building $BUILD again failed" >&2
  exit 1
fi
ran=$(sed -n 's/^\[[0-9]*\/[0-9]*\] //p' "$log")
# The revision is read at every build: a log in which it is not seen is one
# this check cannot read, and would otherwise pass whatever was rebuilt.
if ! printf '%s\n' "$ran" | grep -q -x "Reading the source tree's revision"; then
  cat "$log"
  echo "check-reconfigure: no step of the build read in its output" \
    "(not even the revision, read at every build)" >&2
  exit 1
fi
steps=$(printf '%s\n' "$ran" |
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
