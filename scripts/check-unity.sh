#!/bin/bash
# Checks what the layers' unity builds rest on (cmake/TwLayer.cmake): a
# unity build compiles up to TW_UNITY_BATCH sources of a layer as one, so
# every batched source must leave nothing behind that changes the sources
# after it in its batch, and a new source changes which sources share a
# batch.  It fails on
#   - a file-local name that two batched sources of one layer both define:
#     in one batch that is a compile error, or another file's overload
#     picked without a word.  File-local: anything in an anonymous
#     namespace; a function or variable of internal linkage however it got
#     it (static in any position, a namespace-scope const or constexpr, a
#     parameter of a file-local type); a typedef, alias, namespace alias or
#     using-declaration at namespace scope; a variable template or concept
#     first declared in the source (libclang does not show their linkage);
#     the unscoped enumerators and anonymous unions' members of file-local
#     types.  Names are compared without their namespaces;
#   - a using directive at namespace scope: it changes name lookup in every
#     later source of the batch;
#   - a macro that a batched source defines and leaves defined at its end
#     (#undef it there; a header's macros are not the source's);
#   - a batched source that does not compile alone: in a batch, an include
#     it lacks may be supplied by the source before it;
#   - a line where a source's text shows, at namespace scope, what the
#     reader did not read (a static or using directive in column 0, a
#     #define, an anonymous namespace of which no name was read; lines that
#     the preprocessor left out excepted): a reader that reads nothing would
#     otherwise pass everything.
# Sources listed in tw_compile_alone are compiled alone by every build and
# are left out.
# It first runs its self-test (scripts/check-unity-selftest.sh: a scratch
# project with one planted fault of each kind, on which the check must fail
# naming each), unless TW_UNITY_CHECK_SELFTEST=0.  It then configures a
# clang tree of its own (TW_UNITY_CHECK_DIR, default build-unity-check; no
# tests), and its reader, scripts/check_unity.py, reads the batches from the
# unity sources CMake writes there and parses each batched source alone with
# its batch's compile command through clang.cindex (python3-clang-14, the
# Python binding of the libclang of the clang that compiles the tree), one a
# processor: one parse gives the errors and the syntax tree, of which the
# reader walks the namespace-scope declarations written in the source (one
# that a macro writes, where the macro is expanded), passing over the
# headers' without reading them.  TW_UNITY_CHECK_BLIND=1 makes the reader place
# nothing in any source, as a reader lost in a changed libclang would (the
# self-test's); the check must then fail.  Run from anywhere, without
# arguments; it prints every problem and ends with status 1 when there is
# one.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's python3: the binding is installed for it alone.
PYTHON=/usr/bin/python3
if ! "$PYTHON" -c 'import clang.cindex' 2>/dev/null; then
  echo "check-unity: $PYTHON cannot import clang.cindex, libclang's Python binding:" \
    "install python3-clang-14 (scripts/install-deps.sh)" >&2
  exit 1
fi
if [ "${TW_UNITY_CHECK_SELFTEST:-1}" != 0 ]; then
  scripts/check-unity-selftest.sh scripts/check-unity.sh
fi
BUILD=${TW_UNITY_CHECK_DIR:-build-unity-check}
mkdir -p "$BUILD"
if ! CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_WERROR=ON -DTW_DEBUG_INFO=OFF -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF \
  >"$BUILD/configure.log" 2>&1; then
  cat "$BUILD/configure.log" >&2
  exit 1
fi
exec "$PYTHON" scripts/check_unity.py "$BUILD"
