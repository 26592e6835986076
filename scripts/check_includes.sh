#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The include rule between the folders (docs/building.md, "Layout"): a room includes only the
# rooms it builds on, listed here; a program's folder includes any room but no other
# program's folder; no room includes a program's folder. An include without a folder (the
# generated tq_version.h, a header beside the file) is the folder's own. Lists each include
# that breaks the rule and fails; the tests, benchmarks, fuzzers and examples are not held to it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"

programs=(host conform station)
declare -A rooms=(
  [plugin]="protocol" [protocol]="plugin" [checked]="plugin protocol"
  [cli]="" [card]="cli" [capture]="cli" [startup]=""
  [files]="cli"
  [session]="files capture cli plugin"
  [serial]="session files cli plugin"
  [encoding]="session files card capture cli plugin"
  [emulator]="capture card cli startup plugin protocol"
)

# May the folder `from` include a header of the folder `to`?
allowed() {
  local from=$1 to=$2 program room
  [ "$from" = "$to" ] && return 0
  for program in "${programs[@]}"; do
    [ "$to" = "$program" ] && return 1
  done
  for program in "${programs[@]}"; do
    [ "$from" = "$program" ] && [ -n "${rooms[$to]+set}" ] && return 0
  done
  for room in ${rooms[$from]-}; do
    [ "$room" = "$to" ] && return 0
  done
  return 1
}

broken=0
for from in "${programs[@]}" "${!rooms[@]}"; do
  while IFS=: read -r file line text; do
    to=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    if ! allowed "$from" "$to"; then
      echo "$file:$line: $from/ may not include $to/ ($text)"
      broken=1
    fi
  done < <(git ls-files -co --exclude-standard "$from/*.c" "$from/*.cpp" "$from/*.h" |
    xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' /dev/null || true)
done
if [ "$broken" -ne 0 ]; then
  echo "includes break the rule between the folders (scripts/check_includes.sh, docs/building.md)"
  exit 1
fi
echo "includes ok: every folder includes only what it builds on"
