#!/usr/bin/env bash
# Installs from Debian's packages everything the builds and tests need (run as root).
set -euo pipefail

packages=(
  cmake g++ clang clang-format clang-tidy libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev valgrind binutils file
  g++-multilib mingw-w64 wine wine32 wine64
)

export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q "${packages[@]}"
