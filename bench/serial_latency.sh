#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Latency of a full read of both tracks over a paced serial line: msf-host drives the
# emulated device, which sends and takes every byte at the line rate (10 bit times a byte).
# Prints the transaction's time (open to close, from the trace) beside the wire time of
# the bytes it exchanged, over several runs.
# Usage: bench/serial_latency.sh [BUILD_DIR] [BAUD] [RUNS]   (build/default 9600 5)
set -euo pipefail
build=${1:-build/default}
baud=${2:-9600}
runs=${3:-5}
host=$build/bin/msf-host
[ -x "$host" ] || { echo "no $host: build the default preset first" >&2; exit 1; }

digits() { head -c "$1" < <(yes 0123456789 | tr -d '\n'); }
# As much as the plug-in's buffer takes, more than a standard card holds: hence --lenient.
card="$(digits 79)|$(digits 119)"

echo "read 23 of a card of 79 + 119 bytes at $baud baud, $runs runs"
printf '%4s %8s %12s %12s %7s\n' run bytes measured_ms wire_ms ratio
for run in $(seq 1 "$runs"); do
  trace=$("$host" --emulate --lenient --pace --baud "$baud" --card "$card" --trace read 23 \
    2>&1 >/dev/null)
  awk -v run="$run" -v baud="$baud" '
    $4 == "open" { start = $2 }
    $4 == "close" { end = $2 }
    $4 == "write" { bytes += $5 }
    $4 == "read" && / got / { bytes += 1 }
    END {
      wire = bytes * 10 * 1000 / baud
      printf "%4d %8d %12.2f %12.2f %7.3f\n", run, bytes, end - start, wire, (end - start) / wire
    }' <<<"$trace"
done
