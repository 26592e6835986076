#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The Debian packages each job needs, and their installation (run as root).
# Usage: scripts/install-deps.sh [demo|style|test|all]   (default all)
# Sourced (scripts/demo.sh, scripts/lint.sh, scripts/test.sh), it only defines the sets and
# ensure_packages.

# Building the default preset (module, msf-host, emulator, msf-station, tests) and running the
# demo; msf-station's HTTP library is Boost.Beast, header-only, so the cross builds take the
# same headers.
deps_demo=(cmake make g++ googletest libgtest-dev libcli11-dev nlohmann-json3-dev libboost-dev)
# The style check (scripts/lint.sh): the default preset's compile commands, clang-format, and
# clang-tidy release 22 (bookworm-security), which unlike 14 does not match its checks inside
# the system's and the libraries' headers, where 14 spent most of its time.
deps_style=("${deps_demo[@]}" clang-format clang-tidy-22 python3)
# Everything scripts/test.sh runs: every preset, the fuzzers, style, the licence check, the
# manual pages, install, archives and Debian packages. The Linux targets other than x86-64
# use Debian's cross compilers, which install side by side (g++-multilib would remove them);
# i386 programs run with the i386 loader and C++ runtime, ARM ones under qemu-user. The
# browser tests of msf-station drive Debian's Chromium through chromedriver and Selenium. The
# Python binding needs pyserial, and its package (python3-tq4715) setuptools, wheel and pip.
# The Pascal binding builds with Free Pascal's compiler and run-time units (the rest of the fpc
# suite is not needed), and its Windows host with the Win64 run-time units built from fpc-source.
deps_test=(
  "${deps_style[@]}" clang libclang-rt-14-dev libbenchmark-dev valgrind
  binutils file pkg-config zip unzip mingw-w64 wine wine32 wine64 wixl msitools python3-olefile
  g++-i686-linux-gnu libc6-i386 lib32stdc++6 g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  qemu-user python3-jsonschema reuse scdoc groff-base lintian dpkg-dev
  chromium chromium-driver python3-selenium
  python3-serial python3-setuptools python3-wheel python3-pip
  # The C# binding's tests: Mono's compiler and runtime, and Mono.Posix for the example's
  # SIGINT and SIGTERM.
  mono-mcs mono-runtime libmono-posix4.0-cil
  fp-compiler fp-units-rtl fpc-source
)
deps_all=("${deps_test[@]}")

# Prints the packages of SET (demo, test, all) that are not installed, one per line.
missing_packages() {
  local -n wanted="deps_$1"
  local package
  for package in "${wanted[@]}"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
      echo "$package"
  done
}

# Installs what SET lacks when run as root; otherwise names the packages and the command and
# fails. When nothing is missing it does nothing at all (no apt-get update).
ensure_packages() {
  local set=$1 self
  self=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/install-deps.sh
  if ! command -v dpkg-query >/dev/null; then
    local -n all="deps_$set"
    echo "not a Debian system, not checked; these packages are needed: ${all[*]}" >&2
    return 0
  fi
  local missing
  mapfile -t missing < <(missing_packages "$set")
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo $self $set" >&2
    return 1
  fi
  echo "installing the missing Debian packages: ${missing[*]}"
  "$self" "$set"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

set -euo pipefail
set=${1:-all}
case $set in
  demo | style | test | all) ;;
  *)
    echo "usage: scripts/install-deps.sh [demo|style|test|all]" >&2
    exit 2
    ;;
esac
declare -n packages="deps_$set"

export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package.
if [[ " ${packages[*]} " == *" wine32 "* ]]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
apt-get update -q
# Installing never removes a package: a conflict stops the install and names it instead.
apt-get install -y -q --no-remove "${packages[@]}"
