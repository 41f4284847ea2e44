#!/bin/sh
# Says whether this machine can run an x86 (i386) program, and how.
#   x86-runs.sh             exits 0 and prints "native" or "emulated" when an
#                           i386 program runs; exits 1 when it cannot (a
#                           kernel built without IA-32 emulation answers
#                           "Exec format error") and says why on stderr
#   x86-runs.sh --register  the same, but first, when an i386 program cannot
#                           start, registers Debian's user-mode emulator
#                           (qemu-user-static's qemu-i386-static) with the
#                           kernel's binfmt_misc so that every i386 program,
#                           children included, runs under it.  Needs root:
#                           without it, or where binfmt_misc cannot be
#                           mounted, it says so and changes nothing.  Never
#                           registers where i386 programs already run (an
#                           entry there would take them from the processor).
#   CC                      the compiler of the probe (default cc, with -m32)
# The x86 tree still builds where nothing runs it; only its programs are not run.
set -e
register=0
[ "${1:-}" = --register ] && register=1

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The probe answers whether another program runs it: under emulation the
# file the kernel runs for this thread is a 64-bit ELF (the emulator), as
# tests/common/emulation.h tells it.
cat >"$dir/probe.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/syscall.h>
int main(void) {
  char path[64], ident[5] = "";
  snprintf(path, sizeof path, "/proc/self/task/%ld/exe", (long)syscall(SYS_gettid));
  int fd = open(path, O_RDONLY);
  if (fd >= 0) {
    if (read(fd, ident, 5) != 5) ident[0] = 0;
    close(fd);
  }
  puts(memcmp(ident, "\177ELF\002", 5) == 0 ? "emulated" : "native");
  return 0;
}
EOF
if ! ${CC:-cc} -m32 -o "$dir/probe" "$dir/probe.c" 2>"$dir/cc.err"; then
  echo "cannot build an x86 program: $(head -n 1 "$dir/cc.err")" >&2
  exit 1
fi

probe() { "$dir/probe" 2>"$dir/run.err"; }

if probe; then exit 0; fi
why=$(head -n 1 "$dir/run.err")
if [ $register -eq 0 ]; then
  echo "this machine cannot run an x86 program: ${why:-the probe failed}" >&2
  exit 1
fi

# Only a kernel that refuses the format itself is helped by an emulator.
case "$why" in
  *"Exec format error"*) ;;
  *) echo "this machine cannot run an x86 program: ${why:-the probe failed}" >&2; exit 1 ;;
esac

# Registration: the usual i386 ELF magic (class 32, little-endian, version
# 1, type executable or shared object, machine 3), and F: the emulator is
# opened now, so that it serves every mount namespace and chroot.
bfm=/proc/sys/fs/binfmt_misc
qemu=/usr/bin/qemu-i386-static
cannot() {
  echo "cannot register the x86 emulator: $1; x86 programs are not run" >&2
  exit 1
}
[ -x "$qemu" ] || cannot "$qemu is missing (Debian package qemu-user-static)"
[ "$(id -u)" -eq 0 ] || cannot "registering it needs root"
if [ ! -e "$bfm/register" ]; then
  mount -t binfmt_misc binfmt_misc "$bfm" 2>"$dir/mount.err" ||
    cannot "binfmt_misc cannot be mounted at $bfm ($(head -n 1 "$dir/mount.err"))"
fi
if [ -e "$bfm/qemu-i386" ]; then
  # Registered before, turned off since: on again.
  echo 1 >"$bfm/qemu-i386" 2>/dev/null || cannot "$bfm/qemu-i386 cannot be enabled"
else
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
    >"$bfm/register" 2>"$dir/reg.err" ||
    cannot "$bfm/register refused the entry ($(head -n 1 "$dir/reg.err"))"
fi
echo "registered $qemu for i386 programs (binfmt_misc entry qemu-i386)" >&2
probe || cannot "an i386 program still does not run: $(head -n 1 "$dir/run.err")"
