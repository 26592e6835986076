#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Builds the fuzzers and runs each for SECONDS (default 60), both at once, starting from the
# seed corpus. Any finding fails the run and leaves the input in build/fuzz/findings/; copy it
# into fuzz/regressions/NAME/ once the fault is mended.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
seconds=${1:-60}
run_preset fuzz

status=0
pids=()
for name in read write; do
  work=build/fuzz/corpus/$name
  findings=build/fuzz/findings/$name
  mkdir -p "$work" "$findings"
  build/fuzz/bin/${name}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1 &
  pids+=($!)
done
for index in 0 1; do
  name=$([ "$index" -eq 0 ] && echo read || echo write)
  if wait "${pids[$index]}"; then
    echo "$name fuzzer: no finding in ${seconds}s"
  else
    echo "$name fuzzer: FINDING, see build/fuzz/$name.log and build/fuzz/findings/$name/"
    status=1
  fi
  grep -E '^#[0-9]+.*(DONE|cov:)' "build/fuzz/$name.log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "build/fuzz/$name.log" || true
done
exit "$status"
