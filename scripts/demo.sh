#!/bin/sh
# Sets up a fresh machine (packages, build) and runs the demo: a C program
# that logs in to the stand-in session process (through the stand-in
# launcher), executes Smalltalk, shows a result and an error, and logs out;
# then vantor runs a script that does the same against the same stand-in.
# The tree is built by scripts/build.sh with the test suite's settings, so
# scripts/test.sh afterwards builds nothing again.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=$(scripts/build.sh --print-dir)
scripts/build.sh
scripts/run_demo.sh "$BUILD"
scripts/run_vantor_demo.sh "$BUILD"
