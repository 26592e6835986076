#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix, moves the prefix, and uses it as an integrator
# would: a host project of its own built with find_package(Tq4715) and with pkg-config, each
# loading the installed module; and the installed msf-host finding its module by itself.
# With --installed, it uses a prefix installed otherwise (an unpacked Debian package's usr/).
# Usage: tests/install_test.sh BUILD_DIR | --installed PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$1" = --installed ]; then
  prefix=$(cd "$2" && pwd)
else
  build=$(cd "$1" && pwd)
  cmake --install "$build" --prefix "$work/installed" >/dev/null
  # Nothing may depend on where it was installed.
  mv "$work/installed" "$work/prefix"
  prefix=$work/prefix
fi

echo "--- find_package(Tq4715)"
if cmake -S "$here/install_consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$work/log" 2>&1 &&
  cmake --build "$work/cmake" >>"$work/log" 2>&1; then
  "$work/cmake/consumer" || fail "the find_package consumer does not accept the installed module"
else
  cat "$work/log"
  fail "the find_package consumer does not build"
fi
if cmake -S "$here/install_consumer" -B "$work/cmake-2" -DCMAKE_PREFIX_PATH="$prefix" \
  -DTQ4715_WANTED=2.0 >"$work/log" 2>&1; then
  fail "find_package(Tq4715 2.0) accepted version 1"
else
  echo "find_package(Tq4715 2.0) refused, as it should"
fi

echo "--- pkg-config tq4715"
pc=$(find "$prefix" -name tq4715.pc)
export PKG_CONFIG_PATH=${pc%/*}
module=$(pkg-config --variable=module tq4715)
checked=$(pkg-config --variable=checked_module tq4715)
[ -f "$module" ] || fail "pkg-config's module is not a file: $module"
[ -f "$checked" ] || fail "pkg-config's checked module is not a file: $checked"
[ "${checked%/*}" = "${module%/*}" ] || fail "the checked module is not beside the module"
# shellcheck disable=SC2046 # the flags are words
if cc -std=c11 $(pkg-config --cflags tq4715) -DTQ4715_MODULE="\"$module\"" \
  -DTQ4715_CHECKED_MODULE="\"$checked\"" \
  "$here/install_consumer/consumer.c" -o "$work/consumer-pc" -ldl; then
  "$work/consumer-pc" || fail "the pkg-config consumer does not accept the installed module"
else
  fail "the pkg-config consumer does not build"
fi

echo "--- the installed msf-host, without --plugin"
card='1234567890|12345'
if [ -x "$prefix/bin/msf-host" ]; then
  got=$(cd "$work" && "$prefix/bin/msf-host" --emulate --card "$card" read 23 2>"$work/log") ||
    { cat "$work/log"; fail "msf-host --emulate read 23 failed"; }
  [ "$got" = "$card" ] && echo "read back $got" || fail "msf-host read '$got', not '$card'"
else
  fail "no msf-host in $prefix/bin"
fi

if [ "$failures" -eq 0 ]; then
  echo "install ok: find_package, pkg-config and msf-host work from ${1/--installed/the prefix} ${2:-moved}"
fi
exit $((failures > 0))
