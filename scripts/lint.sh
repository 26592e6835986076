#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The include rule between the folders, then clang-format and clang-tidy over the project's
# own sources, against the default preset's compile commands.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/install-deps.sh"
ensure_packages style || exit 1
cd "$root"
"$root/scripts/check_includes.sh"
mapfile -t sources < <(git ls-files -co --exclude-standard '*.c' '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
# The default preset's commands, one source to a unit (the build merges them), configured in
# a folder of the check's own: nothing is built there.
cmake --preset default -B build/style -DTQ_UNITY_BUILD=OFF >/dev/null
# Windows-only units (*win32*, dll_main) are left to the Windows presets' compilers; a unit
# outside the default build (the fuzzers) borrows its neighbours' flags.
mapfile -t units < <(git ls-files -co --exclude-standard '*.cpp' | grep -vE 'dll_main|win32')
log=$(mktemp) commands=$(mktemp -d)
trap 'rm -rf "$log" "$commands"' EXIT
# The build's commands without its precompiled header, which is g++'s and which clang cannot
# read: each unit includes what it needs itself.
python3 - build/style/compile_commands.json "$commands/compile_commands.json" <<'PY'
import json, re, sys
units = json.load(open(sys.argv[1]))
for unit in units:
    unit["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", unit["command"])
json.dump(units, open(sys.argv[2], "w"))
PY
status=0
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 4 clang-tidy-22 -p "$commands" --quiet \
  >"$log" 2>&1 || status=$?
grep -v "warnings generated" "$log" || true
[ "$status" -eq 0 ] || { echo "clang-tidy found problems"; exit 1; }
echo "style ok: ${#sources[@]} files formatted, ${#units[@]} units tidy"
