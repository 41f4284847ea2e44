#!/bin/bash
# Lists the exports of the two client libraries that a C++ exception can
# leave, and those that can end in std::terminate (an exception thrown into
# a noexcept function).  No exception may cross an export into the
# application's C frames: inside the libraries a failure is an exception
# that the export's frame catches, and memory that runs out (std::bad_alloc
# from a std::string, a container, new) must be caught there too.
#
# It configures a clang tree of its own (TW_ESCAPE_CHECK_DIR, default
# build-escape-check; no tests, no optimisation) whose objects are LLVM
# bitcode (-flto); its reader, scripts/check_escapes.py (run by Debian's
# python3, as the unity check's reader is), builds the objects of each
# library's layers, links them into one module a library and reads the
# module's text.  For every function it works out which exceptions can
# leave it, to a fixed point over the call graph:
#   - a call (not an invoke) passes on whatever its callee lets out;
#   - an invoke passes on what the clauses of its landing pad do not catch
#     (a catch of a type catches that type and the types derived from it,
#     read from the module's type-info records and from the standard
#     library's hierarchy; catch (...) catches everything, and a "throw;" in
#     the function passes on what its clauses caught); an exception that
#     reaches a landing pad that calls std::terminate becomes "terminate",
#     which nothing catches;
#   - __cxa_throw throws the type it is given; operator new and the standard
#     library's __throw_* helpers throw theirs; a function declared nounwind
#     throws nothing; other functions of the C++ standard library that the
#     module only declares throw "std" (caught by catch (std::exception &));
#     std::mutex's lock and std::call_once throw nothing (their pthread
#     calls do not fail for the library's mutexes and once flags);
#   - C functions declared outside the module throw nothing (thread
#     cancellation is not used here), and neither do calls through a
#     pointer: the application's callbacks, the TLS library's functions
#     (both C), but also the library's own functions that a pointer may
#     call (user actions, callbacks, virtual functions).  That is the one
#     thing this reading cannot follow: TW_ESCAPE_CHECK_INDIRECT=1 lists the
#     library's functions whose address is taken and that an exception can
#     leave, to be read by hand.
# Each export's exceptions are reported where they start: the library's
# function that throws, or that calls the standard library's function that
# does, with the exports it reaches and the calls from one of them.  The
# standard library's checks of a caller's precondition (PRECONDITION below)
# are listed apart, with TW_ESCAPE_CHECK_PRECONDITIONS=1, and fail nothing;
# TW_ESCAPE_CHECK_EXPORTS=1 lists each export with what can leave it.
# The exports are the functions that the built libraries of a tree export
# (nm -D; the tree given as the first argument, default build, must be
# built).  It ends with status 1 when an exception can leave an export.
set -euo pipefail
cd "$(dirname "$0")/.."
TREE=${1:-build}
BUILD=${TW_ESCAPE_CHECK_DIR:-build-escape-check}
for lib in twkrpc twkts; do
  if ! ls "$TREE"/lib/lib$lib-*.so >/dev/null 2>&1; then
    echo "check-escapes: no built lib$lib in $TREE/lib" >&2
    exit 2
  fi
done
mkdir -p "$BUILD"
if ! CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-flto \
  -DCMAKE_AR="$(command -v llvm-ar)" >"$BUILD/configure.log" 2>&1; then
  cat "$BUILD/configure.log" >&2
  exit 1
fi
exec /usr/bin/python3 scripts/check_escapes.py "$BUILD" "$TREE"
