#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix, moves the prefix, and uses it as an integrator
# would: a host project of its own built with find_package(Tq4715) and with pkg-config, each
# loading the installed module; the installed example host built with the command the
# installed documents show; pkg-config's output clean; every link of the installed documents
# resolving; and the installed msf-host finding its module by itself.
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
# A package names the prefix it was made for (/usr), clean; unpacked under a scratch root, the
# root is pkg-config's sysroot. A moved prefix names its files from the .pc's folder.
pc_prefix=$(pkg-config --variable=prefix tq4715)
if [[ $pc_prefix != "$prefix"* ]]; then
  for flag in --variable=module --cflags --libs; do
    out=$(pkg-config "$flag" tq4715)
    if [[ $out == */.* || $out == *//* ]]; then fail "pkg-config $flag tq4715 is not clean: $out"; fi
  done
  [[ $prefix == *"$pc_prefix" ]] || fail "tq4715.pc names $pc_prefix, installed in $prefix"
  export PKG_CONFIG_SYSROOT_DIR=${prefix%"$pc_prefix"}
else
  out=$(pkg-config --define-prefix --variable=module tq4715)
  [[ $out == "$prefix"/* && $out != */.* ]] || fail "pkg-config --define-prefix names $out"
fi
module=$(pkg-config --variable=module tq4715)
checked=$(pkg-config --variable=checked_module tq4715)
[ -f "$module" ] || fail "pkg-config's module is not a file: $module"
[ "$(uname -s)" != Linux ] || [[ $(pkg-config --libs tq4715) == *-ldl* ]] ||
  fail "pkg-config --libs tq4715 lacks -ldl: $(pkg-config --libs tq4715)"
[ -f "$checked" ] || fail "pkg-config's checked module is not a file: $checked"
[ "${checked%/*}" = "${module%/*}" ] || fail "the checked module is not beside the module"
# shellcheck disable=SC2046 # the flags are words
if cc -std=c11 $(pkg-config --cflags tq4715) -DTQ4715_MODULE="\"$module\"" \
  -DTQ4715_CHECKED_MODULE="\"$checked\"" \
  "$here/install_consumer/consumer.c" -o "$work/consumer-pc" $(pkg-config --libs tq4715); then
  "$work/consumer-pc" || fail "the pkg-config consumer does not accept the installed module"
else
  fail "the pkg-config consumer does not build"
fi

echo "--- the installed example host, built with the installed documents' command"
docs=$prefix/share/doc/tq4715
command=$(grep -m 1 '^cc .*pkg-config --cflags tq4715' "$docs/docs/installing.md")
mkdir "$work/example"
cp "$docs/examples/host_posix.c" "$work/example/"
if [ -z "$command" ]; then
  fail "installing.md shows no command that builds the example"
elif (cd "$work/example" && bash -euc "$command") >"$work/log" 2>&1; then
  out=$("$work/example/host_posix" "$module" /dev/null read 2 2>&1) || true  # not a port
  [[ $out == *errUnavailable* || $out == *errNoAnswer* ]] ||
    fail "the installed example does not drive the module: $out"
  echo "built and ran: $command"
else
  cat "$work/log"
  fail "the installed example does not build with: $command"
fi
grep -qF "$command" "$docs/examples/host_posix.c" ||
  fail "host_posix.c's own comment does not show the command of installing.md"

echo "--- the installed documents' links"
mapfile -t documents < <(find "$docs" -name '*.md')
if command -v python3 >/dev/null; then
  python3 "$here/check_links.py" "${documents[@]}" || fail "links in the installed documents"
else
  echo "SKIPPED: no python3 to follow the installed documents' links"
fi

echo "--- the installed msf-host, without --plugin"
card='1234567890|12345'
if [ -x "$prefix/bin/msf-host" ]; then
  got=$(cd "$work" && "$prefix/bin/msf-host" --emulate --card "$card" read 23 2>"$work/log") ||
    { cat "$work/log"; fail "msf-host --emulate read 23 failed"; }
  [ "$got" = "$card" ] && echo "read back $got" || fail "msf-host read '$got', not '$card'"
  # Its help names the module it loads without --plugin as a plain path, not bin/../lib/….
  real=$(realpath "$module")
  [[ $("$prefix/bin/msf-host" --help) == *"--plugin PATH=$real"$'\n'* ]] ||
    fail "msf-host --help does not name its module $real"
else
  fail "no msf-host in $prefix/bin"
fi

echo "--- the installed msf-station, without --plugin"
if [ -x "$prefix/bin/msf-station" ]; then
  # It loads the installed module and prints its address, then stops on SIGTERM.
  XDG_STATE_HOME=$work "$prefix/bin/msf-station" --emulate >"$work/station.out" 2>"$work/log" &
  station=$!
  for _ in $(seq 200); do [ -s "$work/station.out" ] && break; sleep 0.05; done
  kill -TERM "$station" 2>/dev/null || true
  wait "$station" 2>/dev/null || true
  grep -qE '^http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{32}$' "$work/station.out" &&
    echo "msf-station served $(cut -d/ -f3 "$work/station.out")" ||
    { cat "$work/log"; fail "the installed msf-station printed no address"; }
elif [ "$(uname -s)" = Linux ]; then
  fail "no msf-station in $prefix/bin"
fi

if [ "$failures" -eq 0 ]; then
  echo "install ok: find_package, pkg-config and msf-host work from ${1/--installed/the prefix} ${2:-moved}"
fi
exit $((failures > 0))
