#!/bin/sh
# Installs every Debian package that the build, the tests and the fuzzers need:
#   build            cmake ninja-build g++ lld (the linker, several times
#                    faster than the default one; without it the default
#                    links), pkg-config, python3 (generates the
#                    TLS binding's name table), liblz4-dev, libkrb5-dev
#                    (GSSAPI), libssl-dev (the stand-in peer links OpenSSL; the
#                    client loads libssl.so.3 at run time), libcjson-dev (the
#                    interpreter reads a JSON Web Token file), zlib1g-dev
#                    (compressed client files)
#   tests            libgtest-dev, libgmock-dev (GoogleTest's CMake package names
#                    its mock library too), openssl (the certificate tests'
#                    conversions), krb5-kdc krb5-admin-server krb5-user (a
#                    scratch Kerberos realm for single sign-on)
#   sanitizers/fuzz  clang libclang-rt-14-dev
#   checks           python3-clang-14 (the Python binding of clang's libclang,
#                    for Debian's python3: scripts/check_unity.py, the check of
#                    the layers' unity builds, reads the sources through it)
#   benchmarks       libbenchmark-dev
#   the x86 build    g++-multilib and, through multiarch, the i386 forms of the
#                    libraries and of GoogleTest (clang's i386 sanitizer and
#                    fuzzer runtimes come with libclang-rt-14-dev)
#   the x86 tests    qemu-user-static: where the kernel cannot run i386
#                    programs itself ("Exec format error"), its qemu-i386 is
#                    registered with binfmt_misc (scripts/x86-runs.sh
#                    --register; root only) and runs them, children included
set -e
export DEBIAN_FRONTEND=noninteractive
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ lld pkg-config python3 liblz4-dev zlib1g-dev libkrb5-dev libssl-dev libcjson-dev iproute2 \
  libgtest-dev libgmock-dev openssl krb5-kdc krb5-admin-server krb5-user \
  clang libclang-rt-14-dev python3-clang-14 libbenchmark-dev \
  g++-multilib liblz4-dev:i386 zlib1g-dev:i386 libkrb5-dev:i386 libssl-dev:i386 \
  libcjson-dev:i386 libgtest-dev:i386 libgmock-dev:i386 qemu-user-static >/dev/null
# Not fatal: without root or binfmt_misc the x86 tree still builds, and the
# test and fuzz phases say that they ran nothing.
if how=$($SUDO "$(dirname "$0")/x86-runs.sh" --register); then
  echo "x86 programs run here: $how"
fi
