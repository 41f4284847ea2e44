#!/bin/sh
# Installs every Debian package that the build, the tests and the fuzzers need.
set -e
export DEBIAN_FRONTEND=noninteractive
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  libssl-dev openssl zlib1g-dev liblz4-dev libcjson-dev libkrb5-dev \
  krb5-kdc krb5-admin-server krb5-user util-linux procps >/dev/null
