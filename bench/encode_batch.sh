#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# What a resumable batch costs: CARDS cards written and read back one by one (one msf-host
# --verify write each), against the same cards as one msf-host encode that is killed with
# SIGKILL KILLS times and run again until it is done. Both drive one msf-emulator whose every
# read and write waits SWIPE seconds, as a person's swipe does. Checks that every line of the
# file ends verified exactly once in the journal, and prints both times and the overhead.
# Usage: bench/encode_batch.sh [BUILD_DIR] [CARDS] [SWIPE] [KILLS]   (build/default 100 0.02 3)
set -euo pipefail
build=${1:-build/default}
cards=${2:-100}
swipe=${3:-0.02}
kills=${4:-3}
host=$build/bin/msf-host
emulator=$build/bin/msf-emulator
for program in "$host" "$emulator"; do
  [ -x "$program" ] || { echo "no $program: build the default preset first" >&2; exit 1; }
done

dir=$(mktemp -d)
trap 'kill "$emulator_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
file=$dir/cards.txt
for card in $(seq 1 "$cards"); do
  printf '%016d=2512|%d\n' "$((4000000000000000 + card))" "$card"
done >"$file"

"$emulator" --swipe-delay "$swipe" --link "$dir/port" >"$dir/emulator.out" 2>/dev/null &
emulator_pid=$!
until [ -s "$dir/emulator.out" ]; do sleep 0.01; done

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

start=$(now)
while IFS= read -r line; do
  "$host" --port "$dir/port" --verify write 23 "$line" 2>/dev/null
done <"$file"
one_by_one=$(seconds "$start" "$(now)")

# Kills spread over the time the batch is expected to take.
interval=$(awk -v t="$one_by_one" -v k="$kills" 'BEGIN { printf "%.3f", t / (k + 1) }')
start=$(now)
for _ in $(seq 1 "$kills"); do
  "$host" --port "$dir/port" encode "$file" 2>>"$dir/runs.err" &
  sleep "$interval"
  kill -KILL $! 2>/dev/null || true
  wait $! 2>/dev/null || true
done
"$host" --port "$dir/port" encode "$file" 2>>"$dir/runs.err"
batch=$(seconds "$start" "$(now)")

# nlohmann-json writes keys in order: "card", "line", "outcome", "time".
verified=$(grep -oE '"line":[0-9]+,"outcome":"verified"' "$dir/cards.txt.journal" | sort |
  uniq -c | awk '$1 == 1 { once++ } END { print once + 0 }')
repeated=$(grep -oE '"line":[0-9]+,"outcome":"verified"' "$dir/cards.txt.journal" | sort |
  uniq -d | wc -l)
interrupted=$(grep -c '"outcome":"started"' "$dir/cards.txt.journal" || true)
interrupted=$((interrupted - $(grep -c '"outcome":"\(verified\|failed\|written\)"' \
  "$dir/cards.txt.journal")))

echo "$cards cards, swipes of $swipe s, $kills kills"
printf '%-34s %10s s\n' "one by one (write --verify each)" "$one_by_one"
printf '%-34s %10s s\n' "encode, killed $kills times, resumed" "$batch"
awk -v a="$one_by_one" -v b="$batch" 'BEGIN { printf "%-34s %10.1f %%\n", "overhead", (b / a - 1) * 100 }'
echo "lines verified exactly once: $verified of $cards; verified more than once: $repeated;" \
  "cards started and never finished: $interrupted"
reported=$(grep -c "was interrupted in an earlier run" "$dir/runs.err" || true)
echo "cards a kill cut short, reported and encoded again: $reported"
[ "$verified" -eq "$cards" ] && [ "$repeated" -eq 0 ]
