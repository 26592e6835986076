#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The unit's compile-time layout check: a copy of Tq4715.pas whose record lacks one of its 15
# slots, or whose channel table lacks one of its 5, must not compile, and fpc must name the
# check; the unit as it stands compiles.
#   layout_check.sh FPC TQ4715.PAS
set -uo pipefail
fpc=$1 unit=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# compiles NAME WANT-STATUS PATTERN SED-EXPRESSION: the unit edited by the expression.
compiles() {
  local name=$1 want=$2 pattern=$3 edit=$4
  mkdir "$dir/$name"
  sed "$edit" "$unit" >"$dir/$name/Tq4715.pas"
  if cmp -s "$unit" "$dir/$name/Tq4715.pas" && [ "$name" != as-is ]; then
    echo "FAILED  $name: the edit changed nothing"
    failures=$((failures + 1))
    return
  fi
  "$fpc" -l- -v0 -ve -FU"$dir/$name" "$dir/$name/Tq4715.pas" >"$dir/$name.out" 2>&1
  local status=$?
  if { [ "$want" = fails ] && { [ $status -eq 0 ] || ! grep -q "$pattern" "$dir/$name.out"; }; } ||
    { [ "$want" = builds ] && [ $status -ne 0 ]; }; then
    echo "FAILED  $name: exit $status, want the unit to be $want"
    sed 's/^/        /' "$dir/$name.out"
    failures=$((failures + 1))
  else
    echo "ok      $name $want"
  fi
}

compiles as-is builds '' 's/^//'
compiles record-one-slot-short fails 'TTqDeviceRecord must be 15 pointer-wide slots' \
  's/Reserved9: array\[0\.\.3\] of Pointer;/Reserved9: array[0..2] of Pointer;/'
compiles record-int32-slot fails 'TTqDeviceRecord must be 15 pointer-wide slots' \
  's/    Reserved0: Pointer; /    Reserved0: LongInt; /'
compiles table-one-slot-short fails 'TTqChannelOps must be 5 pointer-wide slots' \
  '/    Purge: TTqChannelPurge; { slot 4 }/d'
[ "$failures" -eq 0 ]
