#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Checks the built plug-in module as a host and a packager see it: the one export, no
# dependency beyond the C library (and the loader), and the hardening of a shipped file; and the same
# hardening in each PROGRAM given (msf-host, msf-emulator), which must also be
# position-independent and import the fortified variants of the C library calls it makes.
# Fortification leaves no mark in a module whose C library calls have no checked variant,
# so it is checked in the compile commands of the module's sources instead.
# Usage: check_module.sh PATH/Tq4715.so [PATH/compile_commands.json [FILE...]]
#   each FILE a source (*.cpp) whose compile command is checked (by default the module's) or a
#   PROGRAM; an empty COMPILE_COMMANDS skips the compile commands' check
set -u
module=$1
commands=${2:-}
shift $(($# < 2 ? $# : 2))
sources=() programs=()
for file in "$@"; do
  case $file in
    *.cpp) sources+=("$file") ;;
    *) programs+=("$file") ;;
  esac
done
[ "${#sources[@]}" -gt 0 ] ||
  sources=(plugin/entry.cpp protocol/read_tracks.cpp protocol/write_tracks.cpp)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The hardening of one ELF file: immediate binding, no text relocations, RELRO, a stack that
# is not executable, and the stack protector.
hardened() {
  local file=$1 name=${1##*/} dynamic segments stack
  dynamic=$(readelf -dW "$file")
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$name: no immediate binding"
  grep -q 'TEXTREL' <<<"$dynamic" && fail "$name: text relocations: code is not position-independent"
  segments=$(readelf -lW "$file")
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$name: no RELRO segment"
  stack=$(grep 'GNU_STACK' <<<"$segments")
  [ -n "$stack" ] || fail "$name: no GNU_STACK header"
  grep -qE 'RWE' <<<"$stack" && fail "$name: executable stack"
  nm -D --undefined-only "$file" | grep -q '__stack_chk_fail' || fail "$name: no stack protector"
}

exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
[ "$exports" = "addDevice" ] || fail "exports are not just addDevice: $(echo $exports)"

# On ARM the stack protector's guard, __stack_chk_guard, lives in the dynamic loader
# (ld-linux-aarch64.so.1, ld-linux-armhf.so.3), which every process has loaded anyway.
needed=$(readelf -dW "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  grep -vE '^ld-linux-[a-z0-9]+\.so\.[0-9]+$' | sort)
[ "$needed" = "libc.so.6" ] || fail "NEEDED is not just libc.so.6: $(echo $needed)"

hardened "$module"

if [ -n "$commands" ]; then
  for source in "${sources[@]}"; do
    line=$(grep -B1 "\"file\": \".*/$source\"" "$commands" | grep '"command"')
    [ -n "$line" ] || { fail "$source is not in $commands"; continue; }
    for flag in -D_FORTIFY_SOURCE=2 -O2 -fstack-protector-strong -fPIC -fno-exceptions -fno-rtti; do
      grep -q -- " $flag " <<<"$line" || fail "$source is compiled without $flag"
    done
  done
fi

for program in "${programs[@]}"; do
  hardened "$program"
  readelf -hW "$program" | grep -qE 'Type:.*DYN' || fail "${program##*/}: not position-independent"
  nm -D --undefined-only "$program" | grep -qE ' __[a-z_]+_chk(@|$)' ||
    fail "${program##*/}: no fortified C library call"
done

if [ "$failures" -eq 0 ]; then
  echo "module ok: exports addDevice only, needs libc.so.6 only, hardened"
  [ "${#programs[@]}" -eq 0 ] || echo "programs hardened: ${programs[*]##*/}"
fi
exit $((failures > 0))
