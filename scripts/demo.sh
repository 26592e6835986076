#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The main job: builds everything, then writes both tracks of a card on the emulated device
# and reads them back through the plug-in, with every channel call traced.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
source scripts/install-deps.sh
ensure_packages demo || exit 1
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
bin=$root/build/default/bin
echo "module: $bin/Tq4715.so"

card='4711081512345678=2912|0123456789012345678901234567890123'
echo
echo "== msf-host --emulate --trace write 23 '$card' read 23"
read_back=$("$bin/msf-host" --emulate --trace write 23 "$card" read 23)
echo "read back: $read_back"
if [ "$read_back" = "$card" ]; then
  echo "the data read back equals the data written"
else
  echo "MISMATCH: wrote '$card'" >&2
  exit 1
fi
