#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Checks the built plug-in module as a host and a packager see it: the one export, no
# dependency beyond the C library, and the hardening of a shipped shared library.
# Fortification leaves no mark in a module whose C library calls have no checked variant,
# so it is checked in the compile commands of the module's sources instead.
# Usage: check_module.sh PATH/Tq4715.so [PATH/compile_commands.json [SOURCE...]]
# (the sources whose compile commands are checked; by default the module's)
set -u
module=$1
commands=${2:-}
shift $(($# < 2 ? $# : 2))
sources=("$@")
[ "${#sources[@]}" -gt 0 ] ||
  sources=(plugin/entry.cpp protocol/read_tracks.cpp protocol/write_tracks.cpp)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
[ "$exports" = "addDevice" ] || fail "exports are not just addDevice: $(echo $exports)"

needed=$(readelf -dW "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
[ "$needed" = "libc.so.6" ] || fail "NEEDED is not just libc.so.6: $(echo $needed)"

dynamic=$(readelf -dW "$module")
grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "no immediate binding"
grep -q 'TEXTREL' <<<"$dynamic" && fail "text relocations: code is not position-independent"

segments=$(readelf -lW "$module")
grep -q 'GNU_RELRO' <<<"$segments" || fail "no RELRO segment"
stack=$(grep 'GNU_STACK' <<<"$segments")
[ -n "$stack" ] || fail "no GNU_STACK header"
grep -qE 'RWE' <<<"$stack" && fail "executable stack"

nm -D --undefined-only "$module" | grep -q '__stack_chk_fail' || fail "no stack protector"

if [ -n "$commands" ]; then
  for source in "${sources[@]}"; do
    line=$(grep -B1 "\"file\": \".*/$source\"" "$commands" | grep '"command"')
    [ -n "$line" ] || { fail "$source is not in $commands"; continue; }
    for flag in -D_FORTIFY_SOURCE=2 -O2 -fstack-protector-strong -fPIC -fno-exceptions -fno-rtti; do
      grep -q -- " $flag " <<<"$line" || fail "$source is compiled without $flag"
    done
  done
fi

if [ "$failures" -eq 0 ]; then
  echo "module ok: exports addDevice only, needs libc.so.6 only, hardened"
fi
exit $((failures > 0))
