#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Signals at random moments against writes that never verify: ROUNDS runs, each either an
# msf-host encode of a few cards or one msf-host --verify write, against the emulated device
# with --weak-writes 1 (every write answers success and leaves a damaged card), each sent
# SIGINT, SIGTERM or SIGKILL after a random delay. No card may ever be journalled or reported
# "verified", and no write may exit 0. Prints the signals sent, where they landed and any
# breach, and exits 1 on a breach.
# Usage: bench/encode_signals.sh [BUILD_DIR] [ROUNDS]   (build/default 600)
set -euo pipefail
build=${1:-build/default}
rounds=${2:-600}
host=$build/bin/msf-host
[ -x "$host" ] || { echo "no $host: build the default preset first" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '1234567890=2512|11\n2234567890=2512|22\n3234567890=2512|33\n' >"$dir/cards.txt"
signals=(INT TERM KILL)
declare -A sent=() ended=()
breaches=0
for round in $(seq 1 "$rounds"); do
  rm -f "$dir/cards.txt.journal"
  signal=${signals[RANDOM % 3]}
  delay=$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", r % 80 / 1000 }')
  seed=$((RANDOM + 1))
  if ((round % 4 == 0)); then
    kind=write
    "$host" --emulate --weak-writes 1 --seed "$seed" --swipe-delay 0.01 --verify --json \
      write 23 '1234567890=2512|11' >"$dir/out" 2>"$dir/err" &
  else
    kind=encode
    "$host" --emulate --weak-writes 1 --seed "$seed" --swipe-delay 0.01 --json \
      encode "$dir/cards.txt" >"$dir/out" 2>"$dir/err" &
  fi
  pid=$!
  sleep "$delay"
  kill -s "$signal" "$pid" 2>/dev/null || true
  status=0
  { wait "$pid"; } 2>/dev/null || status=$?
  sent[$signal]=$((${sent[$signal]:-0} + 1))
  ended["$kind $status"]=$((${ended["$kind $status"]:-0} + 1))
  breach=""
  if [ -f "$dir/cards.txt.journal" ] && grep -q '"outcome":"verified"' "$dir/cards.txt.journal"; then
    breach="the journal holds a verified card"
  elif grep -qE '"(outcome|verify)":"verified"' "$dir/out"; then
    breach="--json reports verified"
  elif grep -q 'verified: the card reads back' "$dir/err"; then
    breach="a write said verified"
  elif [ "$kind" = write ] && [ "$status" -eq 0 ]; then
    breach="a write exited 0"
  fi
  if [ -n "$breach" ]; then
    breaches=$((breaches + 1))
    echo "round $round ($kind, SIG$signal after ${delay}s, seed $seed): $breach" >&2
  fi
done
echo "rounds: $rounds; signals: SIGINT ${sent[INT]:-0}, SIGTERM ${sent[TERM]:-0}, SIGKILL ${sent[KILL]:-0}"
for key in $(printf '%s\n' "${!ended[@]}" | tr ' ' '_' | sort); do
  echo "  ${key/_/ exit }: ${ended[${key/_/ }]}"
done
echo "breaches: $breaches"
[ "$breaches" -eq 0 ]
