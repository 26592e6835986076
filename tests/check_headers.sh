#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Compiles the host-facing headers in every language mode a host may use, warnings as errors,
# and checks that a failing layout check stops each mode's compile. A compiler that is not
# installed is skipped and said so.
#   check_headers.sh INCLUDE_DIR SOURCE "EXTRA FLAGS" COMPILER...
# A compiler whose name holds "++" is tried in the C++ modes, any other in the C modes.
set -uo pipefail
include=$1 source=$2
read -ra extra <<<"$3"
shift 3

c_modes=(c89 c99 c11 c17)
cxx_modes=(c++98 c++11 c++20)
failures=0 runs=0

compile() { # COMPILER LANGUAGE MODE [FLAG...]
  local compiler=$1 language=$2 mode=$3
  shift 3
  "$compiler" -x "$language" "-std=$mode" -pedantic-errors -Wall -Wextra -Werror "${extra[@]}" \
    -I "$include" "$@" -c "$source" -o /dev/null
}

for compiler in "$@"; do
  if ! command -v "$compiler" >/dev/null; then
    echo "SKIPPED $compiler: not installed"
    continue
  fi
  if [[ $compiler == *++* ]]; then
    language=c++ modes=("${cxx_modes[@]}")
  else
    language=c modes=("${c_modes[@]}")
  fi
  for mode in "${modes[@]}"; do
    runs=$((runs + 1))
    if ! compile "$compiler" "$language" "$mode"; then
      echo "FAILED  $compiler -std=$mode: the headers do not compile cleanly"
      failures=$((failures + 1))
    elif compile "$compiler" "$language" "$mode" -DTQ_FAILING_CHECK 2>/dev/null; then
      echo "FAILED  $compiler -std=$mode: a failing layout check went unnoticed"
      failures=$((failures + 1))
    else
      echo "ok      $compiler -std=$mode"
    fi
  done
done

if [ "$runs" -eq 0 ]; then
  echo "no compiler to try"
  exit 77
fi
echo "$runs modes tried, $failures failed"
[ "$failures" -eq 0 ]
