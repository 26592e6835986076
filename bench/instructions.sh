#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Instruction counts per transaction under callgrind, which counts the same on a noisy
# machine as on a quiet one: the plug-in's whole transaction beside its floor's, the
# channel's share, and the plug-in's own instructions per received byte.
# Usage: bench/instructions.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
build=${1:-build/default}
count=$build/bin/tq_count
iterations=1000
[ -x "$count" ] || { echo "no $count: build the default preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions collected inside functions matching PATTERN, per transaction.
measure() {
  local name=$1 mode=$2 pattern=$3 out=$work/$1.$2.$RANDOM
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect="$pattern" "$count" "$name" "$mode" "$iterations" >/dev/null 2>&1
  awk -v n="$iterations" '/^(summary|totals):/ {print $2 / n; exit}' "$out"
}

printf '%-18s %8s %8s %8s %8s %6s %8s %8s\n' case received plugin floor channel ratio \
  own/byte over/byte
for name in read_both_199 read_track2_37 write_both_148 refused_selector; do
  plugin=$(measure "$name" plugin runTransactions)
  floor=$(measure "$name" floor runTransactions)
  channel=$(measure "$name" floor '*ChannelTable<bench::ArrayChannel>::*')
  received=$("$count" "$name" floor 0)
  awk -v c="$name" -v r="$received" -v p="$plugin" -v f="$floor" -v ch="$channel" 'BEGIN {
    ratio = f > 0 ? p / f : 0; own = r > 0 ? (p - ch) / r : 0; over = r > 0 ? (p - f) / r : 0
    printf "%-18s %8d %8.0f %8.0f %8.0f %6.2f %8.2f %8.2f\n", c, r, p, f, ch, ratio, own, over }'
done
module=$(dirname "$count")/Tq4715.so
text=$(size -A "$module" | awk '$1 == ".text" {print $2}')
cat <<EOT
received: bytes the plug-in reads per transaction. plugin, floor: instructions per
transaction, the channel's included. channel: the channel functions' share. ratio:
plugin / floor. own/byte: (plugin - channel) / received, which includes the instructions of
calling the channel. over/byte: (plugin - floor) / received, what the plug-in adds to the
bare calls.
.text of $module: $text bytes
EOT
