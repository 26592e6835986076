#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The plug-in's cost, from the default build:
#   scripts/bench.sh                 times against the floor (Google Benchmark, median of 5)
#   scripts/bench.sh instructions    instruction counts under callgrind
#   scripts/bench.sh latency [BAUD]  a full read over a paced serial line against wire time
#   scripts/bench.sh encode [CARDS] [SWIPE] [KILLS]  a killed and resumed batch against one by one
#   scripts/bench.sh station [CARDS] [SWIPE] [RUNS] [PAGE_CARDS]  msf-station's batch against
#                    msf-host encode, its page's load time and weight, and a batch of
#                    PAGE_CARDS (10 000) through the page: its time, memory and slowest event
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" >/dev/null
case ${1:-time} in
  time)
    build/default/bin/tq_bench --benchmark_min_time=1 --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true
    ;;
  instructions) bench/instructions.sh build/default ;;
  latency) bench/serial_latency.sh build/default "${2:-9600}" ;;
  encode) bench/encode_batch.sh build/default "${2:-100}" "${3:-0.02}" "${4:-3}" ;;
  station)
    # Debian's python3-selenium belongs to the system's Python, for the page's load.
    python=$(command -v /usr/bin/python3 || command -v python3)
    "$python" bench/station.py build/default "${2:-100}" "${3:-0.02}" "${4:-5}" "${5:-10000}"
    ;;
  *)
    echo "usage: scripts/bench.sh [time|instructions|latency [BAUD]|encode [CARDS] [SWIPE] [KILLS]|station [CARDS] [SWIPE] [RUNS] [PAGE_CARDS]]" >&2
    exit 2
    ;;
esac
