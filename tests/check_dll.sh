#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Checks the built Windows DLL as a Windows host sees it: one export, addDevice, undecorated,
# and imports from the system's own DLLs only.
# Usage: check_dll.sh PATH/Tq4715.dll [objdump]
set -u
dll=$1
objdump=${2:-objdump}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dump=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }

# The name table lists "[ordinal] name" rows after its heading, up to a blank line.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF == 0 {on=0}
               on {print $NF}' <<<"$dump")
[ "$exports" = "addDevice" ] || fail "exports are not just addDevice: $(echo $exports)"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u)
for name in $imports; do
  case "${name,,}" in
    kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll | ucrtbase.dll) ;;
    *) fail "imports from a DLL that is not the system's: $name" ;;
  esac
done
[ -n "$imports" ] || fail "no import table found"

if [ "$failures" -eq 0 ]; then
  echo "dll ok: exports addDevice only; imports $(echo $imports)"
fi
exit $((failures > 0))
