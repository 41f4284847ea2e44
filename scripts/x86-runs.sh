#!/bin/sh
# Exits 0 when this machine can run an x86 (i386) program, 1 when it cannot:
# a kernel built without IA-32 emulation answers "Exec format error".  The x86
# tree still builds there; only its programs cannot be run.
set -e
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return 0; }\n' >"$dir/probe.c"
${CC:-cc} -m32 -o "$dir/probe" "$dir/probe.c" 2>/dev/null || exit 1
"$dir/probe" 2>/dev/null
