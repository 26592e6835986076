#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The Debian packages each job needs, and their installation (run as root).
# Usage: scripts/install-deps.sh [demo|style|test|all]   (default all)
# Sourced (scripts/demo.sh, scripts/lint.sh, scripts/test.sh), it only defines the sets and
# ensure_packages.

# One row a package: the package, the first set that holds it (each set holds the ones before
# it: demo, style, test), and the names the CMake files find it by (find_package,
# find_program, tq_header_only, the compilers the toolchains and presets name), "-" for none.
# The test deps_table (tests/check_deps.py) checks every such name of the CMake files against
# this table, and every name the demo's configure of the default preset requires against the
# demo set, so that a fresh machine has what the quick start builds.
#
# demo: building the default preset (module, msf-host, emulator, msf-station, tests, manual
#   pages) and running the demo; msf-station's HTTP library is Boost.Beast, header-only, so
#   the cross builds take the same headers.
# style: the style check (scripts/lint.sh): the default preset's compile commands,
#   clang-format, and clang-tidy release 22 (bookworm-security), which unlike 14 does not
#   match its checks inside the system's and the libraries' headers.
# test: everything scripts/test.sh runs: every preset, the fuzzers, style, the licence check,
#   install, archives and Debian packages. The Linux targets other than x86-64 use Debian's
#   cross compilers, which install side by side (g++-multilib would remove them); i386
#   programs run with the i386 loader and C++ runtime, ARM ones under qemu-user. The browser
#   tests of msf-station drive Debian's Chromium through chromedriver and Selenium. The
#   Windows installers are made with wixl (msitools), their summary pinned with olefile. The
#   Python binding needs pyserial, and its package (python3-tq4715) setuptools, wheel and pip;
#   the C# binding Mono's compiler and runtime, and Mono.Posix for its example's SIGINT and
#   SIGTERM; the Pascal binding Free Pascal's compiler and run-time units (the rest of the fpc
#   suite is not needed), and its Windows host the Win64 run-time units built from fpc-source.
deps_table=(
  "cmake                  demo   cmake"
  "make                   demo   make"
  "g++                    demo   c++,g++,gcc"
  "libc6-dev              demo   Threads"
  "googletest             demo   -"
  "libgtest-dev           demo   GTest"
  "libcli11-dev           demo   CLI11"
  "nlohmann-json3-dev     demo   nlohmann_json"
  "libboost-dev           demo   Boost"
  "scdoc                  demo   scdoc"
  "clang-format           style  -"
  "clang-tidy-22          style  -"
  "python3                style  Python3,python3"
  "clang                  test   clang,clang++"
  "libclang-rt-14-dev     test   -"
  "libbenchmark-dev       test   benchmark"
  "valgrind               test   valgrind"
  "binutils               test   -"
  "file                   test   -"
  "pkg-config             test   -"
  "zip                    test   -"
  "unzip                  test   -"
  "mingw-w64              test   i686-w64-mingw32-gcc,x86_64-w64-mingw32-gcc,i686-w64-mingw32-gcc-posix,i686-w64-mingw32-g++-posix,i686-w64-mingw32-windres,x86_64-w64-mingw32-gcc-posix,x86_64-w64-mingw32-g++-posix,x86_64-w64-mingw32-windres"
  "wine                   test   wine,wineserver"
  "wine32                 test   -"
  "wine64                 test   wine64"
  "g++-i686-linux-gnu     test   i686-linux-gnu-gcc,i686-linux-gnu-g++"
  "libc6-i386             test   -"
  "lib32stdc++6           test   -"
  "g++-aarch64-linux-gnu  test   aarch64-linux-gnu-gcc,aarch64-linux-gnu-g++"
  "g++-arm-linux-gnueabihf test  arm-linux-gnueabihf-gcc,arm-linux-gnueabihf-g++"
  "qemu-user              test   -"
  "python3-jsonschema     test   -"
  "reuse                  test   -"
  "groff-base             test   -"
  "lintian                test   -"
  "dpkg-dev               test   -"
  "chromium               test   -"
  "chromium-driver        test   -"
  "python3-selenium       test   -"
  "wixl                   test   -"
  "msitools               test   -"
  "python3-olefile        test   -"
  "python3-serial         test   -"
  "python3-setuptools     test   -"
  "python3-wheel          test   -"
  "python3-pip            test   -"
  "mono-mcs               test   mcs"
  "mono-runtime           test   mono"
  "libmono-posix4.0-cil   test   -"
  "fp-compiler            test   fpc"
  "fp-units-rtl           test   -"
  "fpc-source             test   -"
)
# This project's own package, which the install test finds where it installed it.
deps_built_here=(Tq4715)

# Sets the array deps_SET to the packages of the table's rows in SET or a set before it.
deps_order=(demo style test)
deps_set() {
  local -n into="deps_$1"
  local row package set wanted=" " one
  for one in "${deps_order[@]}"; do
    wanted+="$one "
    [ "$one" = "$1" ] && break
  done
  into=()
  for row in "${deps_table[@]}"; do
    read -r package set _ <<<"$row"
    if [[ $wanted == *" $set "* ]]; then into+=("$package"); fi
  done
}
deps_set demo
deps_set style
deps_set test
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
